# Cross build for Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64),
# target x86_64-w64-mingw32.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(triple x86_64-w64-mingw32)
set(mingw_bits 64)
set(mingw_extra_flags "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
