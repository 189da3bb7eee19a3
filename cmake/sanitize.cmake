# Sanitizer and fuzzing builds (Linux only).
#
# TRELK_SANITIZE: a list of sanitizers every target is built with, e.g.
#   -DTRELK_SANITIZE="address;undefined" or -DTRELK_SANITIZE=thread.
#   Any report ends the program (no recovery), so a test that trips one fails.
# TRELK_FUZZ: builds the libFuzzer targets of fuzz/ (needs clang with
#   libFuzzer); every target gets, unless TRELK_SANITIZE says otherwise,
#   address and undefined, and the libraries that read the fuzzers' input
#   the fuzzer's coverage instrumentation (fuzz/CMakeLists.txt names them).
#   Only the fuzz drivers link libFuzzer itself, so one tree (build/asan)
#   serves both the unit tests and the fuzz targets.
set(TRELK_SANITIZE "" CACHE STRING "Sanitizers for every target (address;undefined or thread)")
option(TRELK_FUZZ "Build the fuzz targets (clang with libFuzzer)" OFF)

if(TRELK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TRELK_FUZZ needs clang with libFuzzer (CMAKE_CXX_COMPILER=clang++-19)")
  endif()
  if(NOT TRELK_SANITIZE)
    set(TRELK_SANITIZE address undefined)
  endif()
  # libstdc++ 12's stable_sort calls get_temporary_buffer, which the same
  # library deprecates in C++23, and clang reports that inside the library's
  # own header at every stable_sort. Only with such a library is the
  # warning left out.
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -Werror=deprecated-declarations)
  check_cxx_source_compiles([[
    #include <algorithm>
    #include <vector>
    int main() { std::vector<int> v{2, 1}; std::stable_sort(v.begin(), v.end()); return v[0]; }
  ]] TRELK_STABLE_SORT_NOT_DEPRECATED)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT TRELK_STABLE_SORT_NOT_DEPRECATED)
    add_compile_options(-Wno-deprecated-declarations)
  endif()
endif()

if(TRELK_SANITIZE)
  if(WIN32 OR CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "TRELK_SANITIZE is for the Linux build only")
  endif()
  list(JOIN TRELK_SANITIZE "," trelk_sanitizers)
  add_compile_options(-fsanitize=${trelk_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${trelk_sanitizers})
  # The library's own bounds checks (operator[], front() of an empty
  # container) catch what lies inside an allocation, where ASan cannot.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()
