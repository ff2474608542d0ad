# Cross-compiles a 64-bit Windows build of the same sources (g++-mingw-w64-x86-64), for testing
# under Wine on machines that can run 32-bit code neither natively nor through qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZENDREL_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
