# Cross-building for 64-bit Windows with Debian's MinGW-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw x86_64-w64-mingw32)
# The compilers of the POSIX thread model: the C++ library's threads,
# mutexes and condition variables are there (the Win32 model's have none).
set(CMAKE_C_COMPILER ${mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Programs a configure step runs, such as a library's own checks, run under Wine.
find_program(GAVREL_WINE NAMES wine64 wine)
if(GAVREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GAVREL_WINE})
endif()
