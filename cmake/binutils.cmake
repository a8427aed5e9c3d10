# GNU Binutils' disassembler, built from Debian's binutils-source tarball as
# static, position-independent archives for the PowerPC family alone.
#
# It is configured and built under the build tree, once for each set of
# settings (compiler, C flags of the build type, target): a multi-config
# generator gets one Binutils build per configuration.  Binutils gets the C
# flags the rest of the build gets for its type, so the user's CFLAGS, the
# build type's optimisation and debug information, hardening and prefix maps
# reach it too.

include(ExternalProject)

set(BINUTILS_TARBALL "/usr/src/binutils/binutils-2.40.tar.xz"
    CACHE FILEPATH "GNU Binutils source tarball (Debian: binutils-source)")
set(BINUTILS_TARGET "powerpc64-linux-gnu"
    CACHE STRING "Binutils target: decides libbfd's architecture table")
set(BINUTILS_EXTRA_CFLAGS ""
    CACHE STRING "Extra compiler flags for Binutils (sanitizers)")
cmake_host_system_information(RESULT _binutils_cores
                              QUERY NUMBER_OF_LOGICAL_CORES)
set(BINUTILS_JOBS "${_binutils_cores}" CACHE STRING
    "Jobs of Binutils' make under generators without a job server (Ninja)")

if(NOT EXISTS "${BINUTILS_TARBALL}")
  message(FATAL_ERROR "Binutils tarball ${BINUTILS_TARBALL} not found; "
                      "install Debian's binutils-source")
endif()

# Binutils' configure scripts refuse these characters in their source and
# build paths, both of which lie in the build tree: say so now rather than
# halfway through the build.
foreach(_binutils_char " " "\t" "\n" "\\" "\"" "#" "$" "&" "'" "`")
  string(FIND "${CMAKE_BINARY_DIR}" "${_binutils_char}" _binutils_at)
  if(NOT _binutils_at EQUAL -1)
    message(FATAL_ERROR
      "The build tree's path \"${CMAKE_BINARY_DIR}\" contains a blank or one "
      "of the characters \\ \" # $ & ' `, which GNU Binutils' configure "
      "(run inside the build tree) cannot take.  Choose a build directory "
      "whose path has none of them, for instance: cmake -B /tmp/yarvo-build")
  endif()
endforeach()

find_program(BINUTILS_MAKE NAMES gmake make REQUIRED)
find_program(BINUTILS_TAR NAMES tar REQUIRED)

# What the archives need whatever the build type: code for a shared library,
# sections the link can drop, nothing exported, and the build's sanitizers.
set(_binutils_own_cflags
    -fPIC -ffunction-sections -fdata-sections -fvisibility=hidden
    ${BINUTILS_SANITIZE_CFLAGS} ${BINUTILS_EXTRA_CFLAGS})

# The compiler as CMake runs it, with the argument given along with it
# (CC="wrapper gcc").
string(STRIP "${CMAKE_C_COMPILER_ARG1}" _binutils_cc)
string(STRIP "${CMAKE_C_COMPILER} ${_binutils_cc}" _binutils_cc)

set(_binutils_host_args "")
set(_binutils_tool_env "")
if(CMAKE_CROSSCOMPILING)
  list(APPEND _binutils_host_args "--host=${BINUTILS_TARGET}")
  # The toolchain's archiver, not whatever configure guesses from --host.
  list(APPEND _binutils_tool_env "AR=${CMAKE_AR}" "RANLIB=${CMAKE_RANLIB}")
endif()

# A text as the literal of a generator expression.
function(_binutils_genex_literal out text)
  string(REPLACE ">" "$<ANGLE-R>" text "${text}")
  string(REPLACE "," "$<COMMA>" text "${text}")
  string(REPLACE ";" "$<SEMICOLON>" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Each configuration's C flags and build directory, as generator expressions
# that pick the one being built.  The directory is named after the settings:
# Binutils' configure refuses to run again in a directory configured with
# other flags.
get_property(_binutils_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(_binutils_multi_config)
  set(_binutils_configs ${CMAKE_CONFIGURATION_TYPES})
else()
  set(_binutils_configs "${CMAKE_BUILD_TYPE}")
endif()
set(_binutils_root "${CMAKE_BINARY_DIR}/binutils")
set(_binutils_cflags "")
set(_binutils_dir "")
foreach(_binutils_config IN LISTS _binutils_configs)
  string(TOUPPER "${_binutils_config}" _binutils_upper)
  string(JOIN " " _binutils_flags ${CMAKE_C_FLAGS}
         ${CMAKE_C_FLAGS_${_binutils_upper}} ${_binutils_own_cflags})
  string(REGEX REPLACE "  +" " " _binutils_flags "${_binutils_flags}")
  string(STRIP "${_binutils_flags}" _binutils_flags)
  string(MD5 _binutils_settings "${_binutils_cc};${_binutils_flags};${_binutils_host_args};${BINUTILS_TARGET}")
  string(SUBSTRING "${_binutils_settings}" 0 8 _binutils_settings)
  _binutils_genex_literal(_binutils_flags "${_binutils_flags}")
  string(APPEND _binutils_cflags
         "$<$<CONFIG:${_binutils_config}>:${_binutils_flags}>")
  string(APPEND _binutils_dir
         "$<$<CONFIG:${_binutils_config}>:build-${_binutils_settings}>")
endforeach()
set(BINUTILS_SOURCE_DIR "${_binutils_root}/src")
set(BINUTILS_BINARY_DIR "${_binutils_root}/${_binutils_dir}")

set(_binutils_archives
    "${BINUTILS_BINARY_DIR}/opcodes/.libs/libopcodes.a"
    "${BINUTILS_BINARY_DIR}/bfd/.libs/libbfd.a"
    "${BINUTILS_BINARY_DIR}/libsframe/.libs/libsframe.a"
    "${BINUTILS_BINARY_DIR}/libiberty/libiberty.a"
    "${BINUTILS_BINARY_DIR}/zlib/libz.a")

# Under Makefiles, Binutils' make joins the build's job server, so -jN holds
# for the whole build; other generators have none to share.
if(CMAKE_GENERATOR MATCHES "Unix Makefiles")
  set(_binutils_make "$(MAKE)")
else()
  set(_binutils_make "${BINUTILS_MAKE}" "-j${BINUTILS_JOBS}")
endif()

ExternalProject_Add(binutils
  # The system tar: CMake's own extractor refuses the tarball's hard links.
  DOWNLOAD_COMMAND ${BINUTILS_TAR} -xf "${BINUTILS_TARBALL}" -C <SOURCE_DIR> --strip-components=1
  PREFIX "${_binutils_root}"
  SOURCE_DIR "${BINUTILS_SOURCE_DIR}"
  # The steps run in the directory of the configuration being built.
  BINARY_DIR "${_binutils_root}"
  CONFIGURE_COMMAND
    ${CMAKE_COMMAND} -E make_directory "${BINUTILS_BINARY_DIR}"
    COMMAND ${CMAKE_COMMAND} -E chdir "${BINUTILS_BINARY_DIR}"
    ${CMAKE_COMMAND} -E env
      "CC=${_binutils_cc}" "CFLAGS=${_binutils_cflags}" MAKEINFO=true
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
  BUILD_COMMAND ${_binutils_make} -C "${BINUTILS_BINARY_DIR}" MAKEINFO=true
                all-opcodes
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${_binutils_archives}
  LOG_CONFIGURE TRUE
  LOG_BUILD TRUE
  LOG_OUTPUT_ON_FAILURE TRUE)

# Clean removes this configuration's whole Binutils build: its archives
# alone would leave libtool's records and make believing them built.  The
# next build configures and builds Binutils again.
set_property(TARGET binutils APPEND PROPERTY
  ADDITIONAL_CLEAN_FILES "${BINUTILS_BINARY_DIR}")

# What the library and the tests that reach the disassembler link against.
add_library(binutils_disassembler INTERFACE)
add_dependencies(binutils_disassembler binutils)
target_include_directories(binutils_disassembler SYSTEM INTERFACE
  "${BINUTILS_SOURCE_DIR}/include" "${BINUTILS_BINARY_DIR}/bfd")
target_link_libraries(binutils_disassembler INTERFACE ${_binutils_archives})
