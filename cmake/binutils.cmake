# GNU Binutils' disassembler, built from Debian's binutils-source tarball as
# static, position-independent archives for the PowerPC family alone.
#
# It is configured and built once per build tree, under the build tree, and
# only rebuilt when the tarball or the settings below change.

include(ExternalProject)

set(BINUTILS_TARBALL "/usr/src/binutils/binutils-2.40.tar.xz"
    CACHE FILEPATH "GNU Binutils source tarball (Debian: binutils-source)")
set(BINUTILS_TARGET "powerpc64-linux-gnu"
    CACHE STRING "Binutils target: decides libbfd's architecture table")
set(BINUTILS_EXTRA_CFLAGS ""
    CACHE STRING "Extra compiler flags for Binutils (sanitizers)")

if(NOT EXISTS "${BINUTILS_TARBALL}")
  message(FATAL_ERROR "Binutils tarball ${BINUTILS_TARBALL} not found; "
                      "install Debian's binutils-source")
endif()

find_program(BINUTILS_MAKE NAMES gmake make REQUIRED)
find_program(BINUTILS_TAR NAMES tar REQUIRED)
cmake_host_system_information(RESULT _binutils_jobs
                              QUERY NUMBER_OF_LOGICAL_CORES)

set(_binutils_cflags
    "-O2 -g -fPIC -ffunction-sections -fdata-sections -fvisibility=hidden ${BINUTILS_SANITIZE_CFLAGS} ${BINUTILS_EXTRA_CFLAGS}")

set(_binutils_host_args "")
set(_binutils_tool_env "")
if(CMAKE_CROSSCOMPILING)
  list(APPEND _binutils_host_args "--host=${BINUTILS_TARGET}")
  # The toolchain's archiver, not whatever configure guesses from --host.
  list(APPEND _binutils_tool_env "AR=${CMAKE_AR}" "RANLIB=${CMAKE_RANLIB}")
endif()

# One build directory per set of settings: Binutils' configure refuses to
# run again in a directory configured with other flags.
string(MD5 _binutils_settings
  "${CMAKE_C_COMPILER};${_binutils_cflags};${_binutils_host_args};${BINUTILS_TARGET}")
string(SUBSTRING "${_binutils_settings}" 0 8 _binutils_settings)
set(_binutils_root "${CMAKE_BINARY_DIR}/binutils")
set(BINUTILS_SOURCE_DIR "${_binutils_root}/src")
set(BINUTILS_BINARY_DIR "${_binutils_root}/build-${_binutils_settings}")

set(_binutils_archives
    "${BINUTILS_BINARY_DIR}/opcodes/.libs/libopcodes.a"
    "${BINUTILS_BINARY_DIR}/bfd/.libs/libbfd.a"
    "${BINUTILS_BINARY_DIR}/libsframe/.libs/libsframe.a"
    "${BINUTILS_BINARY_DIR}/libiberty/libiberty.a"
    "${BINUTILS_BINARY_DIR}/zlib/libz.a")

ExternalProject_Add(binutils
  # The system tar: CMake's own extractor refuses the tarball's hard links.
  DOWNLOAD_COMMAND ${BINUTILS_TAR} -xf "${BINUTILS_TARBALL}" -C <SOURCE_DIR> --strip-components=1
  PREFIX "${_binutils_root}"
  SOURCE_DIR "${BINUTILS_SOURCE_DIR}"
  BINARY_DIR "${BINUTILS_BINARY_DIR}"
  CONFIGURE_COMMAND
    ${CMAKE_COMMAND} -E env
      "CC=${CMAKE_C_COMPILER}" "CFLAGS=${_binutils_cflags}" MAKEINFO=true
      ${_binutils_tool_env}
    <SOURCE_DIR>/configure
      ${_binutils_host_args}
      --target=${BINUTILS_TARGET}
      --disable-nls --without-zstd --with-pic
      --disable-shared --enable-static
      --disable-werror --disable-plugins
      --disable-gdb --disable-gdbserver --disable-sim --disable-readline
      --disable-libdecnumber --disable-gprofng --disable-libctf
      --disable-ld --disable-gold --disable-gas --disable-binutils
      --disable-gprof --without-debuginfod
  BUILD_COMMAND ${BINUTILS_MAKE} -j${_binutils_jobs} MAKEINFO=true all-opcodes
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${_binutils_archives}
  LOG_CONFIGURE TRUE
  LOG_BUILD TRUE
  LOG_OUTPUT_ON_FAILURE TRUE)

# What the library and the tests that reach the disassembler link against.
add_library(binutils_disassembler INTERFACE)
add_dependencies(binutils_disassembler binutils)
target_include_directories(binutils_disassembler SYSTEM INTERFACE
  "${BINUTILS_SOURCE_DIR}/include" "${BINUTILS_BINARY_DIR}/bfd")
target_link_libraries(binutils_disassembler INTERFACE ${_binutils_archives})
