# Cross build for Windows with MinGW-w64 (Debian's g++-mingw-w64-i686),
# target i686-w64-mingw32.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(triple i686-w64-mingw32)
set(mingw_bits 32)
# SSE2 arithmetic, as in the 64-bit build: doubles without x87 excess
# precision, so that both bitnesses compute the same values.
set(mingw_extra_flags "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
