# Cross-compiling for 64-bit Windows with Debian's mingw-w64. The -posix compilers use winpthreads,
# which std::thread and std::mutex need (the -win32 ones lack them with this GCC).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZUB_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZUB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZUB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZUB_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ZUB_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZUB_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ZUB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
