# trelk_component(<name> [DEPS targets...] [TEST_DEPS targets...] [LINUX_TEST_DEPS targets...])
#
# One component is one folder and one static library named after it. Its
# sources are the .cpp files beside its CMakeLists (a component may pass
# SOURCES to choose them itself); its tests are tests/*.cpp, plus
# tests/linux/*.cpp on Linux only (checks against Linux reference libraries).
# The sources, and the tests, build as one unity unit each (TRELK_UNITY);
# NO_UNITY names the files, relative to the folder, that keep a translation
# unit of their own because their file-local names clash with a neighbour's.
#
# Which test files make the test program depends on the tree:
# - the Windows cross build takes only those cmake/wine_tests.cmake names
#   (TRELK_WINE_ALL_TESTS=ON takes them all);
# - TRELK_TEST_SUITES (a regular expression of suite names, as the thread
#   sanitizer tree is given) takes only the files that define a test of one
#   of those suites.
# A component left with no test file gets no test program.
set(TRELK_WINE_TESTS "" CACHE INTERNAL "")
# Seconds one test may run; every test added gets this limit.
set(TRELK_TEST_TIMEOUT 300 CACHE STRING "per-test time limit in seconds")
# Options the test programs' own files compile with after the tree's: a
# tree may build them cheaper than the libraries they test (which keep the
# tree's optimisation), as the checks live in the code under test.
set(TRELK_TEST_COMPILE_OPTIONS "" CACHE STRING "compile options of the test programs' own files")
set(TRELK_TEST_SUITES "" CACHE STRING "only the test files defining a suite this expression matches")
option(TRELK_WINE_ALL_TESTS "the Windows tree builds every test program whole" OFF)
# Which unit test files a Linux tree builds, so that CI compiles each one
# once: "release" only those cmake/release_tests.cmake names (what needs the
# shipped optimisation), "instrumented" every other one (the address
# sanitizer tree), "all" every file (a developer's plain configure, and the
# thread sanitizer tree, which TRELK_TEST_SUITES narrows instead).
set(TRELK_TEST_SET all CACHE STRING "unit test files this tree builds: all, release or instrumented")
set_property(CACHE TRELK_TEST_SET PROPERTY STRINGS all release instrumented)
if(NOT TRELK_TEST_SET MATCHES "^(all|release|instrumented)$")
  message(FATAL_ERROR "TRELK_TEST_SET is all, release or instrumented, not ${TRELK_TEST_SET}")
endif()
# 0: every test is a ctest test of its own, run in a process of its own.
# N: each test program runs as N processes, each with its share of the tests
# (GoogleTest's sharding), for a tree whose programs are slow to start: an
# instrumented program spends about 70 ms starting and ending, which over
# thousands of tests costs more than the tests themselves.
set(TRELK_TEST_SHARDS 0 CACHE STRING "processes per test program (0: one per test)")

# trelk_test_program_options(<target>): how a test program's own files
# compile and link. Under the one-definition check they carry no
# intermediate code and their links no merge: each test program's files are
# one unity unit, which the compiler sees whole, and the libraries they test
# are checked where the module and the tools link them. (The launcher still
# names each static library once: ld gives the members of an archive of
# objects with intermediate code twice when the archive is named twice.)
function(trelk_test_program_options target)
  target_compile_options(${target} PRIVATE ${TRELK_TEST_COMPILE_OPTIONS})
  if(TRELK_ODR_CHECK)
    target_compile_options(${target} PRIVATE -fno-lto)
    set_target_properties(${target} PROPERTIES CXX_LINKER_LAUNCHER "${PROJECT_SOURCE_DIR}/cmake/odr-link;--link-only")
  endif()
endfunction()

# trelk_register_tests(<target> [ENVIRONMENT var=value...]): the program's
# tests for ctest, each limited to TRELK_TEST_TIMEOUT seconds so that a
# deadlock fails rather than hangs the run.
function(trelk_register_tests target)
  cmake_parse_arguments(R "" "" "ENVIRONMENT" ${ARGN})
  if(TRELK_TEST_SHARDS GREATER 0)
    math(EXPR last "${TRELK_TEST_SHARDS} - 1")
    foreach(index RANGE ${last})
      add_test(NAME ${target}/${index} COMMAND ${target})
      set(environment ${R_ENVIRONMENT} GTEST_TOTAL_SHARDS=${TRELK_TEST_SHARDS} GTEST_SHARD_INDEX=${index})
      set_tests_properties(${target}/${index} PROPERTIES TIMEOUT ${TRELK_TEST_TIMEOUT} ENVIRONMENT "${environment}")
    endforeach()
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${R_ENVIRONMENT}" TIMEOUT ${TRELK_TEST_TIMEOUT})
  endif()
endfunction()
include(wine_tests)
include(release_tests)

# trelk_test_helper(<name> <source>): a helper several test programs link
# (e.g. the replaced allocation functions), compiled once per tree as the
# object library <name>, and left out of its own folder's test glob. It is
# built only for a test program that links it: the release and Windows trees
# build all, and most of the helpers' programs are not theirs.
set(TRELK_TEST_HELPER_SOURCES "" CACHE INTERNAL "")
function(trelk_test_helper name source)
  get_filename_component(source ${source} ABSOLUTE)
  set(TRELK_TEST_HELPER_SOURCES ${TRELK_TEST_HELPER_SOURCES} ${source} CACHE INTERNAL "")
  if(TRELK_BUILD_TESTS)
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${source})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# The files of <tests> (absolute) that the list <variable> names, into <out>:
# <tests> for ALL, the named files of the component's tests/ folder (each
# checked to be one of them), or nothing when <variable> is not defined.
function(trelk_listed_tests variable tests out)
  set(listed "")
  if(NOT DEFINED ${variable})
  elseif(${variable} STREQUAL "ALL")
    set(listed ${tests})
  else()
    foreach(file IN LISTS ${variable})
      set(file ${CMAKE_CURRENT_SOURCE_DIR}/tests/${file})
      if(NOT file IN_LIST tests)
        message(FATAL_ERROR "${variable} names ${file}, which is no test file of this folder")
      endif()
      list(APPEND listed ${file})
    endforeach()
  endif()
  set(${out} ${listed} PARENT_SCOPE)
endfunction()

# The test files of <tests> (absolute) that the tree builds, into <out>.
function(trelk_chosen_tests name tests out)
  if(CMAKE_CROSSCOMPILING AND NOT TRELK_WINE_ALL_TESTS)
    trelk_listed_tests(TRELK_WINE_TESTS_${name} "${tests}" chosen)
  elseif(TRELK_TEST_SET STREQUAL "release")
    trelk_listed_tests(TRELK_RELEASE_TESTS_${name} "${tests}" chosen)
  elseif(TRELK_TEST_SET STREQUAL "instrumented")
    trelk_listed_tests(TRELK_RELEASE_TESTS_${name} "${tests}" released)
    set(chosen ${tests})
    if(released)
      list(REMOVE_ITEM chosen ${released})
    endif()
  else()
    set(chosen ${tests})
  endif()
  if(TRELK_TEST_SUITES)
    set(kept "")
    foreach(file IN LISTS chosen)
      file(STRINGS ${file} found REGEX "^(TYPED_)?TEST(_F|_P)?\\((${TRELK_TEST_SUITES}),")
      if(found)
        list(APPEND kept ${file})
      endif()
    endforeach()
    set(chosen ${kept})
  endif()
  set(${out} ${chosen} PARENT_SCOPE)
endfunction()

function(trelk_component name)
  cmake_parse_arguments(C "" "" "SOURCES;DEPS;TEST_DEPS;LINUX_TEST_DEPS;NO_UNITY" ${ARGN})
  if(NOT C_SOURCES)
    file(GLOB C_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(file IN LISTS C_NO_UNITY)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  add_library(${name} STATIC ${C_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC trelk_deps ${C_DEPS})

  if(NOT TRELK_BUILD_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT WIN32)
    file(GLOB linux_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/linux/*.cpp)
    list(APPEND tests ${linux_tests})
  endif()
  if(tests AND TRELK_TEST_HELPER_SOURCES)
    list(REMOVE_ITEM tests ${TRELK_TEST_HELPER_SOURCES})
  endif()
  trelk_chosen_tests(${name} "${tests}" tests)
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests})
  target_link_libraries(${name}_tests PRIVATE ${name} ${C_TEST_DEPS} GTest::gtest GTest::gtest_main)
  trelk_test_program_options(${name}_tests)
  if(NOT WIN32)
    target_link_libraries(${name}_tests PRIVATE ${C_LINUX_TEST_DEPS})
  endif()
  if(CMAKE_CROSSCOMPILING)
    set(TRELK_WINE_TESTS ${TRELK_WINE_TESTS} ${name}_tests CACHE INTERNAL "")
  else()
    trelk_register_tests(${name}_tests ENVIRONMENT "TRELK_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  endif()
endfunction()
