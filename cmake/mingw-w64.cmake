# Cross-building for 64-bit Windows with Debian's mingw-w64 compilers
# (g++-mingw-w64-x86-64-posix). The posix-threads flavour is required: the
# win32-threads one has no std::thread or std::mutex.
# scripts/build-windows-deps.sh builds the libraries below the windows and the
# conversions with this same file.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DGL7_BUILD_GUI=OFF
#
# scripts/build-windows.sh does this, with googletest cross-built from
# Debian's source package and the header-only libraries made findable.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GL7_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GL7_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GL7_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${GL7_MINGW_TRIPLE}-windres)

# Headers, libraries and packages come from the Windows sysroot only: a host
# header or library in a Windows build is always a mistake. Packages built
# for Windows elsewhere (googletest) are named by their <Package>_DIR.
# GL7_WINDOWS_DEPS lists the prefixes of the libraries cross-built by
# scripts/build-windows-deps.sh (Qt, FFmpeg, libsoxr, eSpeak NG): they are
# Windows sysroots too.
set(CMAKE_FIND_ROOT_PATH /usr/${GL7_MINGW_TRIPLE} ${GL7_WINDOWS_DEPS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GL7_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each .exe stands alone: the C and C++ runtimes and winpthreads linked in,
# no DLL to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Deliberately no CMAKE_CROSSCOMPILING_EMULATOR: nothing built here runs at
# build time. The executables run under Wine only from scripts/test-windows.sh,
# inside a namespace where no real serial port can be reached.
