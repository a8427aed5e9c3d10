# GoogleTest for the test suite: Debian's prebuilt archives (libgtest-dev) in
# a native build; in a cross build they are for the wrong machine, so the
# sources of Debian's googletest package are built with the cross compiler.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(YARVO_GOOGLETEST_SOURCE "/usr/src/googletest"
    CACHE PATH "GoogleTest sources (Debian: googletest)")
if(NOT EXISTS "${YARVO_GOOGLETEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found in "
                      "${YARVO_GOOGLETEST_SOURCE}; install Debian's googletest")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${YARVO_GOOGLETEST_SOURCE}"
                 "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
# Its warnings are its own to mend: GCC 12 at -O3 finds -Wrestrict ones in
# the C++ library it inlines.
set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
