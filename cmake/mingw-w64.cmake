# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain. The
# POSIX thread model compilers are the ones with std::thread. Everything is
# linked statically so zelt.exe needs no DLL beside it. Libraries built by
# scripts/build-windows-deps are found through ZELT_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELT_MINGW_TRIPLE}-windres)

set(ZELT_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps" CACHE PATH
    "Prefix of the libraries cross-built by scripts/build-windows-deps")
set(CMAKE_FIND_ROOT_PATH /usr/${ZELT_MINGW_TRIPLE} ${ZELT_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the Windows libraries only, never the machine's own.
set(ENV{PKG_CONFIG_LIBDIR} "${ZELT_WINDOWS_DEPS}/lib/pkgconfig:/usr/${ZELT_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
