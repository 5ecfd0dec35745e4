# The release package, run as a script by the Windows build (cmake -P):
#
#   cmake -DEXE=<ondrivel.exe> -DSOURCE=<source dir> -DOUTPUT=<dir> -DNAME=<zip name> -P package.cmake
#
# Makes <OUTPUT>/<NAME> holding ondrivel.exe, README.md and LICENSE at its top level, and
# <OUTPUT>/<NAME>.sha256 in the form "sha256sum --check" reads.
foreach(variable EXE SOURCE OUTPUT NAME)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "package.cmake: ${variable} is not set")
  endif()
endforeach()

set(stage ${OUTPUT}/package)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
file(COPY ${EXE} ${SOURCE}/README.md ${SOURCE}/LICENSE DESTINATION ${stage})
file(REMOVE ${OUTPUT}/${NAME} ${OUTPUT}/${NAME}.sha256)

execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT}/${NAME} --format=zip
          ondrivel.exe README.md LICENSE
  WORKING_DIRECTORY ${stage}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "package.cmake: making ${NAME} failed (${status})")
endif()

# Run in the output folder, so that the checksum line names the zip without a path.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E sha256sum ${NAME}
  WORKING_DIRECTORY ${OUTPUT}
  OUTPUT_FILE ${OUTPUT}/${NAME}.sha256
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "package.cmake: the checksum of ${NAME} failed (${status})")
endif()
file(REMOVE_RECURSE ${stage})
