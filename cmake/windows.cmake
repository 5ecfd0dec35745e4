# The real program: ondrivel.exe with the win32 backend and its resources, the check kit's
# port_check.exe, and the Windows-only programs that the Wine end-to-end tests run
# (tests/e2e). Included by CMakeLists.txt for Windows targets, cross (MinGW-w64 on Linux) or
# native (MinGW or MSVC).

set(ondrivel_libraries ondrivel_common ondrivel_platform ondrivel_adapters ondrivel_engines ondrivel_tray
    ondrivel_render ondrivel_probe ondrivel_app)

# The win32 backend: a layer of its own on the port, as the sim is.
ondrivel_library(ondrivel_win32 src/platform/win32 ondrivel_platform)
# Imported at load time: only DLLs that Windows always takes from its own folder (with
# kernel32 and msvcrt). shell32, pdh and shcore are not linked: the backend loads them from
# the system folder at run time, since the loader would look for an imported DLL's own
# dependencies beside the exe first (Wine does so for shell32's).
target_link_libraries(ondrivel_win32 PUBLIC user32 gdi32 advapi32)
list(APPEND ondrivel_libraries ondrivel_win32)

# The same exe from the same sources wherever they lie: no source or build folder in
# the objects (__FILE__, debug information), no link time in the PE header.
set(ondrivel_reproducible_options
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)

# Small code: with MinGW every function and datum in a section of its own, so that the
# linker drops what nothing uses; with MSVC the C runtime linked in statically.
foreach(library ${ondrivel_libraries})
  get_target_property(type ${library} TYPE)
  if(NOT type STREQUAL "STATIC_LIBRARY")
    continue()
  endif()
  if(MSVC)
    set_property(TARGET ${library} PROPERTY MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  else()
    target_compile_options(${library} PRIVATE -ffunction-sections -fdata-sections ${ondrivel_reproducible_options})
  endif()
endforeach()

# Options of every Windows executable built here: wide-character entry points, static
# runtime, and for the release builds stripped and garbage-collected.
function(ondrivel_windows_executable target)
  if(MSVC)
    set_property(TARGET ${target} PROPERTY MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE)
  else()
    target_compile_options(${target} PRIVATE -municode -ffunction-sections -fdata-sections ${ondrivel_reproducible_options})
    target_link_options(${target} PRIVATE -municode -Wl,--gc-sections -Wl,--no-insert-timestamp
                        $<$<CONFIG:MinSizeRel,Release>:-s>)
  endif()
endfunction()

# The icon group, drawn at build time by tools/make_icons.cpp from the same bar geometry as
# the notification icon. The tool runs on the build machine: when cross-compiling it is
# built with the host's C++ compiler, otherwise as an ordinary target.
set(icon_tool_sources
    ${CMAKE_SOURCE_DIR}/tools/make_icons.cpp
    ${CMAKE_SOURCE_DIR}/src/tray/bars.cpp
    ${CMAKE_SOURCE_DIR}/src/common/numeric.cpp)
set(icon_tool_headers
    ${CMAKE_SOURCE_DIR}/src/tray/bars.hpp
    ${CMAKE_SOURCE_DIR}/src/common/numeric.hpp)
if(CMAKE_CROSSCOMPILING)
  find_program(ONDRIVEL_HOST_CXX NAMES c++ g++ clang++ REQUIRED
               DOC "The build machine's C++ compiler, for the build-time tools")
  set(icon_tool ${CMAKE_BINARY_DIR}/tools/make_icons${CMAKE_HOST_EXECUTABLE_SUFFIX})
  add_custom_command(
    OUTPUT ${icon_tool}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools
    COMMAND ${ONDRIVEL_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -I${CMAKE_SOURCE_DIR}/src
            ${icon_tool_sources} -o ${icon_tool}
    DEPENDS ${icon_tool_sources} ${icon_tool_headers}
    COMMENT "Building the icon tool for the build machine"
    VERBATIM)
  set(icon_tool_command ${icon_tool})
  set(icon_tool_dependency ${icon_tool})
else()
  add_executable(ondrivel_make_icons ${icon_tool_sources})
  target_include_directories(ondrivel_make_icons PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set(icon_tool_command $<TARGET_FILE:ondrivel_make_icons>)
  set(icon_tool_dependency ondrivel_make_icons)
endif()
set(ONDRIVEL_ICON_FILE ${CMAKE_BINARY_DIR}/ondrivel.ico)
add_custom_command(
  OUTPUT ${ONDRIVEL_ICON_FILE}
  COMMAND ${icon_tool_command} ${ONDRIVEL_ICON_FILE}
  DEPENDS ${icon_tool_dependency}
  COMMENT "Drawing the icon group"
  VERBATIM)

# The manifest and the resource script, with the paths and the version filled in.
set(ONDRIVEL_MANIFEST_FILE ${CMAKE_BINARY_DIR}/ondrivel.manifest)
configure_file(${CMAKE_SOURCE_DIR}/res/ondrivel.manifest.in ${ONDRIVEL_MANIFEST_FILE} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/res/ondrivel.rc.in ${CMAKE_BINARY_DIR}/ondrivel.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/ondrivel.rc PROPERTIES
  OBJECT_DEPENDS "${ONDRIVEL_ICON_FILE};${ONDRIVEL_MANIFEST_FILE}")

# The entry point, src/main: the composition root above every layer.
add_executable(ondrivel WIN32
  ${CMAKE_SOURCE_DIR}/src/main/windows_main.cpp
  ${CMAKE_BINARY_DIR}/ondrivel.rc
  ${ONDRIVEL_ICON_FILE})
target_link_libraries(ondrivel PRIVATE ondrivel_app ondrivel_win32)
ondrivel_windows_executable(ondrivel)
if(MSVC)
  # The manifest comes from the resource script; the linker must not add its own.
  target_link_options(ondrivel PRIVATE /MANIFEST:NO)
endif()

# The check kit's exe, built with every release (console subsystem): the port's contract, the
# same checks test_contract runs against the sim (its GoogleTest runner, *_test.cpp, stays
# out), against the win32 backend on a user's machine; the Wine harness runs it too.
# The kit's report names the commit it was built from: taken from git at every build (the
# header changes only with the commit).
set(ONDRIVEL_COMMIT_HEADER ${CMAKE_BINARY_DIR}/generated/build_commit.hpp)
add_custom_target(ondrivel_build_commit
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DOUTPUT=${ONDRIVEL_COMMIT_HEADER}
          -P ${CMAKE_SOURCE_DIR}/cmake/commit_id.cmake
  BYPRODUCTS ${ONDRIVEL_COMMIT_HEADER}
  COMMENT "Naming the commit for the check kit"
  VERBATIM)
file(GLOB contract_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/contract/*.cpp)
list(FILTER contract_sources EXCLUDE REGEX "_test\\.cpp$")
add_executable(port_check ${CMAKE_SOURCE_DIR}/tests/e2e/port_check.cpp ${CMAKE_SOURCE_DIR}/tests/e2e/check_kit.cpp
                          ${contract_sources})
target_include_directories(port_check PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(port_check PRIVATE ondrivel_app ondrivel_win32)
add_dependencies(port_check ondrivel_build_commit)
ondrivel_windows_executable(port_check)

# Windows-only test programs, run under Wine by tests/e2e/run.sh (console subsystem).
if(ONDRIVEL_TESTS)
  add_executable(e2e_helper ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_helper.cpp)
  target_link_libraries(e2e_helper PRIVATE user32 shell32 version ntdll)
  ondrivel_windows_executable(e2e_helper)

  # The DLL the harness plants beside a copy of the exe under system DLLs' names
  # (e2e-planted/planted.dll): no runtime, its entry point writes a marker when loaded.
  add_library(planted_dll SHARED ${CMAKE_SOURCE_DIR}/tests/e2e/planted_dll.cpp)
  set_target_properties(planted_dll PROPERTIES PREFIX "" OUTPUT_NAME planted
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e-planted)
  if(MSVC)
    target_link_options(planted_dll PRIVATE /NODEFAULTLIB /ENTRY:planted_main)
  else()
    target_compile_options(planted_dll PRIVATE -fno-exceptions -fno-asynchronous-unwind-tables)
    target_link_options(planted_dll PRIVATE -nostdlib -Wl,--entry,planted_main -Wl,--no-undefined)
  endif()
  target_link_libraries(planted_dll PRIVATE kernel32)

  # The graphics test doubles (tests/e2e/doubles), into e2e-doubles/: kmt_double.dll, the
  # kernel graphics interface, and pdh.dll, which the harness puts in place of the prefix's.
  set(doubles_dir ${CMAKE_SOURCE_DIR}/tests/e2e/doubles)
  foreach(double kmt pdh)
    add_library(${double}_double SHARED ${doubles_dir}/${double}_double.cpp ${doubles_dir}/scenario.cpp
                ${doubles_dir}/${double}_double.def)
    set_target_properties(${double}_double PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e-doubles)
    if(NOT MSVC)
      target_compile_options(${double}_double PRIVATE -ffunction-sections -fdata-sections)
      target_link_options(${double}_double PRIVATE -Wl,--gc-sections $<$<CONFIG:MinSizeRel,Release>:-s>)
    endif()
  endforeach()
  set_target_properties(pdh_double PROPERTIES OUTPUT_NAME pdh)

  # The stand-in gdi32.dll (into e2e-doubles/): every export a forwarder, to the prefix's own
  # gdi32 under the name wine_gdi32.dll or, for the four kernel graphics entry points, to
  # kmt_double.dll. The names come from the export table of Wine's gdi32 as installed here; the
  # harness checks them against the prefix's before each use. Without Wine or Python there is
  # no stand-in, and the harness names it as missing.
  find_file(ONDRIVEL_WINE_GDI32 gdi32.dll
    PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows /usr/lib64/wine/x86_64-windows
          /usr/local/lib/wine/x86_64-windows /opt/wine-stable/lib/wine/x86_64-windows /opt/wine-stable/lib64/wine/x86_64-windows
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
    DOC "Wine's 64-bit gdi32.dll, whose export names the stand-in gdi32 forwards")
  find_package(Python3 COMPONENTS Interpreter)
  if(ONDRIVEL_WINE_GDI32 AND Python3_Interpreter_FOUND)
    set(stand_in_def ${CMAKE_BINARY_DIR}/gdi32_stand_in.def)
    add_custom_command(
      OUTPUT ${stand_in_def}
      COMMAND Python3::Interpreter ${doubles_dir}/gdi32_stand_in.py def ${ONDRIVEL_WINE_GDI32} ${stand_in_def}
      DEPENDS ${doubles_dir}/gdi32_stand_in.py ${ONDRIVEL_WINE_GDI32}
      COMMENT "Listing the stand-in gdi32's forwarders"
      VERBATIM)
    add_library(gdi32_stand_in SHARED ${doubles_dir}/gdi32_stand_in.cpp ${stand_in_def})
    set_target_properties(gdi32_stand_in PROPERTIES PREFIX "" OUTPUT_NAME gdi32
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e-doubles)
    target_compile_options(gdi32_stand_in PRIVATE -fno-exceptions -fno-asynchronous-unwind-tables)
    target_link_options(gdi32_stand_in PRIVATE -nostdlib -Wl,--entry,gdi32_stand_in_main -Wl,--no-undefined
                        $<$<CONFIG:MinSizeRel,Release>:-s>)
  else()
    message(STATUS "No Wine gdi32.dll or no Python 3: the stand-in gdi32 for the Wine tests is not built")
  endif()
endif()

# The idle reference that bench/wine/cost.sh runs beside the program to measure its cost.
if(ONDRIVEL_BENCHMARKS)
  add_executable(idle_reference WIN32 ${CMAKE_SOURCE_DIR}/bench/wine/idle_reference.cpp)
  ondrivel_windows_executable(idle_reference)
endif()

# The release package beside the exe: ondrivel-<version>-win64.zip (ondrivel.exe, README.md,
# LICENSE), and the check kit beside it: ondrivel-<version>-win64-checks.zip (port_check.exe,
# README.txt on how to run it and what to send, LICENSE); each with its .sha256 and byte for
# byte the same for every build of a commit (see cmake/package.py). They run on every build,
# since a new commit dates the entries anew even when no packed file changed; they rewrite
# the files only when their content changes.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(ONDRIVEL_PACKAGE ondrivel-${PROJECT_VERSION}-win64.zip)
  add_custom_target(ondrivel_package ALL
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/package.py release $<TARGET_FILE:ondrivel> ${CMAKE_SOURCE_DIR}
            ${CMAKE_BINARY_DIR} ${ONDRIVEL_PACKAGE}
    DEPENDS ondrivel
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${ONDRIVEL_PACKAGE} ${CMAKE_BINARY_DIR}/${ONDRIVEL_PACKAGE}.sha256
    COMMENT "Packing ${ONDRIVEL_PACKAGE}"
    VERBATIM)
  set(ONDRIVEL_CHECK_KIT ondrivel-${PROJECT_VERSION}-win64-checks.zip)
  add_custom_target(ondrivel_check_kit ALL
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/package.py checks $<TARGET_FILE:port_check> ${CMAKE_SOURCE_DIR}
            ${CMAKE_BINARY_DIR} ${ONDRIVEL_CHECK_KIT}
    DEPENDS port_check
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${ONDRIVEL_CHECK_KIT} ${CMAKE_BINARY_DIR}/${ONDRIVEL_CHECK_KIT}.sha256
    COMMENT "Packing ${ONDRIVEL_CHECK_KIT}"
    VERBATIM)
else()
  message(STATUS "No Python 3: the release package and the check kit are not made")
endif()
