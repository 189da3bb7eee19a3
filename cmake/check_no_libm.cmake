# cmake -DNM=<nm> -DLIBRARIES=<a;b;...> -P check_no_libm.cmake
#
# Fails when any of the static libraries references one of the C library's
# transcendental functions: those round differently on every platform, and
# the libraries that use this check promise the same bits everywhere.
if(NOT NM OR NOT LIBRARIES)
  message(FATAL_ERROR "NM and LIBRARIES must be given")
endif()
set(forbidden sin cos tan exp log pow atan tanh sincos exp2 log2 log10 atan2 expm1 log1p)
set(found "")
foreach(library IN LISTS LIBRARIES)
  if(NOT EXISTS "${library}")
    message(FATAL_ERROR "${library} does not exist")
  endif()
  execute_process(COMMAND "${NM}" -u "${library}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    # "U name" or "U name@VERSION"; member headers and blank lines drop out.
    if(NOT line MATCHES "^U ([A-Za-z0-9_]+)")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    foreach(f IN LISTS forbidden)
      if(name STREQUAL f OR name STREQUAL "${f}f" OR name STREQUAL "${f}l"
         OR name STREQUAL "__${f}_finite" OR name STREQUAL "__${f}f_finite")
        list(APPEND found "${library}: ${name}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "C library transcendental functions referenced:\n  ${text}")
endif()
message(STATUS "no C library transcendental functions referenced")
