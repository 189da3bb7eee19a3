# trelk_share_pch(): with TRELK_PCH, the tree's targets read the headers
# most of their units share from one precompiled header per set of compile
# options, instead of parsing them in each unit (each target is one unity
# unit, so a precompiled header of its own would save nothing). Call it
# after every target and its options are defined. TRELK_PCH=ON shares them
# with every library, program and test program, TRELK_PCH=TESTS with the
# test programs only.
#
# The compilers refuse a precompiled header built with other optimisation,
# sanitizer or position-independence options, so the targets are grouped by
# their own options and by whether they are programs (-fPIE) or libraries
# (-fPIC); each group reuses the header of a holder target built with
# exactly those options.
#
# The test programs' holders precompile GoogleTest and the standard and fmt
# headers the tests share as well as the JSON header: their files compile
# unoptimised, so parsing and instantiating the headers is most of their
# time. clang's optimised libraries spend theirs in the back end (the same
# headers there saved nothing), so they share the JSON header alone; g++
# spends most of a voice's or a model's unit parsing the standard headers
# and the JSON header, and its libraries share those.
set(TRELK_TEST_PCH_HEADERS <gtest/gtest.h> <filesystem> <thread> <expected> <span> <numbers>
  <optional> <atomic> <mutex> <chrono> <fmt/format.h>)
set(TRELK_GNU_LIBRARY_PCH_HEADERS <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <expected>
  <functional> <map> <memory> <optional> <span> <string> <string_view> <unordered_map> <unordered_set>
  <utility> <variant> <vector>)
set(TRELK_PCH OFF CACHE STRING "share precompiled headers across the tree's targets: OFF, ON or TESTS")
set_property(CACHE TRELK_PCH PROPERTY STRINGS OFF ON TESTS)

function(trelk_pch_targets directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    trelk_pch_targets(${subdirectory} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# What a g++ target that reads a shared precompiled header of the given
# kind needs besides.
#
# g++ 12 drops the diagnostic pragmas of a header it reads from a
# precompiled one, among them libstdc++'s own in <bits/char_traits.h>,
# which silence its flow analysis's false reports of string copies past
# their bounds; the same units compile clean without the precompiled
# header. A target that reads one leaves those three out, and the Linux
# tree, which builds its libraries and programs without one, still warns of
# them in the code it ships.
#
# fmt compiles its own inline functions at -Og in an unoptimised unit
# (`#pragma GCC optimize` between push and pop). Read from a precompiled
# header, g++ 12 keeps the pragma's __OPTIMIZE__ defined after the pop, so
# every header the unit includes next takes its optimised form:
# <emmintrin.h>'s shifts become functions whose count must be a constant
# that an unoptimised unit cannot fold, and the unit does not compile. The
# test programs' header holds fmt, so their groups leave its pragma out (an
# option: CMake drops a function-style compile definition unsaid).
function(trelk_pch_gnu_options target kind)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow)
  if(kind STREQUAL "test")
    target_compile_options(${target} PRIVATE "-DFMT_GCC_PRAGMA(arg)=")
  endif()
endfunction()

function(trelk_share_pch)
  if(NOT TRELK_PCH)
    return()
  endif()
  if(NOT TRELK_PCH MATCHES "^(ON|TESTS)$")
    message(FATAL_ERROR "TRELK_PCH is OFF, ON or TESTS, not ${TRELK_PCH}")
  endif()
  set(library_headers <nlohmann/json.hpp>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(PREPEND library_headers ${TRELK_GNU_LIBRARY_PCH_HEADERS})
  endif()
  trelk_pch_targets(${PROJECT_SOURCE_DIR} targets)
  # The groups first: each key's options and its targets.
  set(keys "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND "GTest::gtest" IN_LIST links)
      set(kind test)
    elseif(type STREQUAL "EXECUTABLE")
      set(kind program)
    elseif(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      set(kind library)
    else()
      continue()
    endif()
    if(TRELK_PCH STREQUAL "TESTS" AND NOT kind STREQUAL "test")
      continue()
    endif()
    # fmt's compiled core reads no JSON, and every holder links it.
    if(NOT source_dir MATCHES "^${PROJECT_SOURCE_DIR}(/|$)" OR source_dir MATCHES "/(bench|deps)(/|$)")
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    # g++ takes a precompiled header whatever warnings the unit asks for.
    set(key_options ${options})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      list(FILTER key_options EXCLUDE REGEX "^-W")
    endif()
    # One list item per group: the options' own separators become spaces.
    string(REPLACE ";" " " key "${kind}|${key_options}")
    list(FIND keys "${key}" index)
    if(index EQUAL -1)
      list(LENGTH keys index)
      list(APPEND keys "${key}")
      set(pch_kind_${index} ${kind})
      set(pch_options_${index} "${options}")
    endif()
    list(APPEND pch_targets_${index} ${target})
  endforeach()
  # A header shared by fewer than three targets takes longer to build than
  # it saves them (about six seconds against two a unit).
  list(LENGTH keys groups)
  if(groups EQUAL 0)
    return()
  endif()
  math(EXPR last "${groups} - 1")
  foreach(index RANGE ${last})
    list(LENGTH pch_targets_${index} count)
    if(count LESS 3)
      continue()
    endif()
    set(holder trelk_pch_${index})
    set(kind ${pch_kind_${index}})
    if(kind STREQUAL "test")
      add_executable(${holder} EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/pch_holder.cpp)
      target_link_libraries(${holder} PRIVATE GTest::gtest)
      target_precompile_headers(${holder} PRIVATE ${TRELK_TEST_PCH_HEADERS})
    elseif(kind STREQUAL "program")
      add_executable(${holder} EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/pch_holder.cpp)
    else()
      add_library(${holder} OBJECT EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/pch_holder.cpp)
    endif()
    set_target_properties(${holder} PROPERTIES UNITY_BUILD OFF)
    target_compile_options(${holder} PRIVATE ${pch_options_${index}})
    target_link_libraries(${holder} PRIVATE trelk_deps)
    target_precompile_headers(${holder} PRIVATE ${library_headers})
    trelk_pch_gnu_options(${holder} ${kind})
    foreach(target IN LISTS pch_targets_${index})
      target_precompile_headers(${target} REUSE_FROM ${holder})
      trelk_pch_gnu_options(${target} ${kind})
    endforeach()
  endforeach()
endfunction()
