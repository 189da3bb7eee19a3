# trelk_component(<name> [DEPS targets...] [TEST_DEPS targets...] [LINUX_TEST_DEPS targets...])
#
# One component is one folder and one static library named after it. Its
# sources are the .cpp files beside its CMakeLists (a component may pass
# SOURCES to choose them itself); its tests are tests/*.cpp, plus
# tests/linux/*.cpp on Linux only (checks against Linux reference libraries).
# Sources and tests build in unity batches (TRELK_UNITY); NO_UNITY names the
# files, relative to the folder, that keep a translation unit of their own
# because their file-local names clash with a neighbour's.
set(TRELK_WINE_TESTS "" CACHE INTERNAL "")
# Seconds one test may run; every test added gets this limit.
set(TRELK_TEST_TIMEOUT 300 CACHE STRING "per-test time limit in seconds")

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
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests})
  target_link_libraries(${name}_tests PRIVATE ${name} ${C_TEST_DEPS} GTest::gtest GTest::gtest_main)
  if(NOT WIN32)
    target_link_libraries(${name}_tests PRIVATE ${C_LINUX_TEST_DEPS})
  endif()
  if(CMAKE_CROSSCOMPILING)
    set(TRELK_WINE_TESTS ${TRELK_WINE_TESTS} ${name}_tests CACHE INTERNAL "")
  else()
    # A deadlock fails its test after TRELK_TEST_TIMEOUT seconds rather than
    # hanging the run.
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "TRELK_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
                 TIMEOUT ${TRELK_TEST_TIMEOUT})
  endif()
endfunction()
