# The real program: ondrivel.exe with the win32 backend and its resources.
file(GLOB win32_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win32/*.cpp)
if(win32_sources)
  add_library(ondrivel_win32 STATIC ${win32_sources})
  target_link_libraries(ondrivel_win32 PUBLIC ondrivel_platform)
endif()
