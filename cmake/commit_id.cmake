# Writes OUTPUT, a header naming the commit that the sources in SOURCE are a checkout of (40
# hexadecimal digits), or "unknown" when they are no checkout of their own, such as a copy
# inside some other repository. The file is rewritten only when that changes. Run at every
# build, so that a new commit is named without configuring again:
#
#   cmake -DSOURCE=<source dir> -DOUTPUT=<header> -P commit_id.cmake
#
# Uncommitted changes are not marked: two clean clones of a commit make the same header.
set(commit "unknown")
find_program(ONDRIVEL_GIT git)
if(ONDRIVEL_GIT)
  execute_process(COMMAND ${ONDRIVEL_GIT} -C ${SOURCE} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE}" source)
    if(top STREQUAL source)
      execute_process(COMMAND ${ONDRIVEL_GIT} -C ${SOURCE} rev-parse --verify HEAD
                      OUTPUT_VARIABLE head RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT failed AND head MATCHES "^[0-9a-f]+$")
        set(commit "${head}")
      endif()
    endif()
  endif()
endif()

set(text "#pragma once
// Generated at build time by cmake/commit_id.cmake: the commit the check kit was built from.
#include <string_view>

namespace ondrivel {

inline constexpr std::string_view BUILD_COMMIT = \"${commit}\";

}  // namespace ondrivel
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
