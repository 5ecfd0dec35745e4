# Every fuzz/*.cpp defines LLVMFuzzerTestOneInput. With ONDRIVEL_FUZZ (clang) it links
# libFuzzer; otherwise it gets a small driver that replays files, so gcc builds and
# the native tests can run the seed corpus through the same target.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
list(FILTER fuzz_sources EXCLUDE REGEX "replay_main\\.cpp$")
foreach(source ${fuzz_sources})
  get_filename_component(name ${source} NAME_WE)
  if(ONDRIVEL_FUZZ)
    add_executable(fuzz_${name} ${source})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    add_executable(fuzz_${name} ${source} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()
  target_link_libraries(fuzz_${name} PRIVATE ondrivel_app ondrivel_sim)
endforeach()
