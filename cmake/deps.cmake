# Header-only libraries from Debian's packages. The cross build cannot use
# /usr/include as a whole (glibc's headers would shadow mingw's), so the
# library folders are linked into one folder of the build and only that
# folder is searched.
set(TRELK_DEPS_INCLUDE ${CMAKE_BINARY_DIR}/deps-include)
file(MAKE_DIRECTORY ${TRELK_DEPS_INCLUDE})
foreach(dep nlohmann boost fmt concurrentqueue)
  if(NOT EXISTS /usr/include/${dep})
    message(FATAL_ERROR "/usr/include/${dep} is missing: run scripts/deps first")
  endif()
  if(NOT EXISTS ${TRELK_DEPS_INCLUDE}/${dep})
    file(CREATE_LINK /usr/include/${dep} ${TRELK_DEPS_INCLUDE}/${dep} SYMBOLIC)
  endif()
endforeach()

add_library(trelk_deps INTERFACE)
target_include_directories(trelk_deps SYSTEM INTERFACE ${TRELK_DEPS_INCLUDE})
# Debian packages no Windows build of fmt, so fmt's core is compiled here,
# once per tree, from its headers (deps/fmt, built with the tree's own
# options); every other unit sees only the calls.
target_link_libraries(trelk_deps INTERFACE trelk_fmt)

if(TRELK_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # No Windows build of GoogleTest is packaged: build it from Debian's sources.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
    # Only the test programs link it: built as their own files are.
    target_compile_options(gtest PRIVATE ${TRELK_TEST_COMPILE_OPTIONS})
    target_compile_options(gtest_main PRIVATE ${TRELK_TEST_COMPILE_OPTIONS})
  else()
    find_package(GTest REQUIRED)
    # Our own hashes are checked against OpenSSL's on Linux, our CRC-32
    # against zlib's.
    find_package(OpenSSL REQUIRED COMPONENTS Crypto)
    find_package(ZLIB REQUIRED)
    include(GoogleTest)
    enable_testing()
  endif()
endif()
