# trelk_share_pch(): with TRELK_PCH, every library and program of the tree
# reads the JSON header from one precompiled header per set of compile
# options, instead of parsing it in each of its units (each target is one
# unity unit, so a precompiled header of its own would save nothing). Call
# it after every target and its options are defined.
#
# clang refuses a precompiled header built with other optimisation,
# sanitizer or position-independence options, so the targets are grouped by
# their own options and by whether they are programs (-fPIE) or libraries
# (-fPIC); each group reuses the header of a holder target built with
# exactly those options.
#
# The test programs' holders precompile GoogleTest and the standard and fmt
# headers the tests share as well: their files compile unoptimised, so
# parsing and instantiating the headers is most of their time, where the
# optimised libraries spend theirs in the back end (the same headers there
# saved nothing).
set(TRELK_TEST_PCH_HEADERS <gtest/gtest.h> <filesystem> <thread> <expected> <span> <numbers>
  <optional> <atomic> <mutex> <chrono> <fmt/format.h>)
option(TRELK_PCH "share a precompiled JSON header across the tree's targets (clang)" OFF)

function(trelk_pch_targets directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    trelk_pch_targets(${subdirectory} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(trelk_share_pch)
  if(NOT TRELK_PCH)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TRELK_PCH is made for clang")
  endif()
  trelk_pch_targets(${PROJECT_SOURCE_DIR} targets)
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
    # fmt's compiled core reads no JSON, and every holder links it.
    if(NOT source_dir MATCHES "^${PROJECT_SOURCE_DIR}(/|$)" OR source_dir MATCHES "/(bench|deps)(/|$)")
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    # One list item per group: the options' own separators become spaces.
    string(REPLACE ";" " " key "${kind}|${options}")
    list(FIND keys "${key}" index)
    if(index EQUAL -1)
      list(LENGTH keys index)
      list(APPEND keys "${key}")
      set(holder trelk_pch_${index})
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
      target_compile_options(${holder} PRIVATE ${options})
      target_link_libraries(${holder} PRIVATE trelk_deps)
      target_precompile_headers(${holder} PRIVATE <nlohmann/json.hpp>)
    endif()
    target_precompile_headers(${target} REUSE_FROM trelk_pch_${index})
  endforeach()
endfunction()
