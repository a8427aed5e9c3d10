# Cross build for the library's own platform: 64-bit big-endian PowerPC Linux
# with the ELFv1 ABI (Debian's g++-powerpc64-linux-gnu and
# libc6-dev-ppc64-cross).  Tests run under qemu-ppc64, which finds the target's
# dynamic loader and libraries under the sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ppc64)

set(YARVO_CROSS_TRIPLE powerpc64-linux-gnu)
set(YARVO_CROSS_SYSROOT "/usr/${YARVO_CROSS_TRIPLE}")

set(CMAKE_C_COMPILER "${YARVO_CROSS_TRIPLE}-gcc")
set(CMAKE_CXX_COMPILER "${YARVO_CROSS_TRIPLE}-g++")
set(CMAKE_AR "/usr/bin/${YARVO_CROSS_TRIPLE}-ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "/usr/bin/${YARVO_CROSS_TRIPLE}-ranlib" CACHE FILEPATH "")
set(CMAKE_NM "/usr/bin/${YARVO_CROSS_TRIPLE}-nm" CACHE FILEPATH "")
set(CMAKE_READELF "/usr/bin/${YARVO_CROSS_TRIPLE}-readelf" CACHE FILEPATH "")

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH "${YARVO_CROSS_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc64 -L "${YARVO_CROSS_SYSROOT}")
