# The MinGW-w64 cross build shared by the Windows toolchain files; they set ZENDREL_MINGW_TRIPLET.
set(CMAKE_SYSTEM_NAME Windows)

# The POSIX-threads flavour: its C++ library has std::mutex and std::thread, which GoogleTest needs.
set(CMAKE_C_COMPILER ${ZENDREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZENDREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZENDREL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZENDREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program stands alone: no MinGW runtime DLLs beside it. The linker writes no time stamp into
# the PE header, so the same sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# Windows has its own front end; Qt 6 and the benchmarks' libraries are the host's, not the target's.
set(ZENDREL_WITH_QT OFF CACHE BOOL "Build the Qt 6 program")
set(ZENDREL_WITH_BENCH OFF CACHE BOOL "Build the benchmarks")
