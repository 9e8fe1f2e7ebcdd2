# What both MinGW-w64 toolchain files share. They set triple (the target),
# mingw_bits (32 or 64) and mingw_extra_flags, then include this file.
set(CMAKE_SYSTEM_NAME Windows)

# The POSIX threading variant: GoogleTest needs std::mutex, which the win32
# variant of this GCC lacks. Everything links statically, so no thread DLL
# ships with the programs or the modules.
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
# M_PI and friends, as glibc gives them under strict -std=c++20.
set(CMAKE_CXX_FLAGS_INIT "-D_USE_MATH_DEFINES ${mingw_extra_flags}")
set(CMAKE_C_FLAGS_INIT "-D_USE_MATH_DEFINES ${mingw_extra_flags}")
# The host programs and the test fixtures carry their runtime too, so that
# Wine finds every DLL they need among its system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_OBJDUMP ${triple}-objdump CACHE FILEPATH "")

# Libraries from the MinGW tree only; header-only libraries (CLI11) may come
# from the build machine's /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config answers for the MinGW tree, never with the build machine's
# libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${triple}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Tests run under Wine, in a private prefix of the build's bitness inside the
# build folder.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  get_filename_component(_panel_source ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_panel_source}/tests/wine/run ${mingw_bits} ${CMAKE_BINARY_DIR}/wineprefix)
endif()
