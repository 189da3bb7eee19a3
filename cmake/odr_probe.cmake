# cmake -DCXX=<g++> -DAR=<ar> -DLAUNCHER=<odr-link> -DSOURCES=<folder> -DWORK=<folder> -P odr_probe.cmake
#
# Proves the one-definition check live: a program whose record a static
# library member defines otherwise must fail its link through the launcher,
# naming the record, and leave no program behind; the same two files with
# matching definitions must link. Objects are compiled as the tree compiles
# them, with their intermediate code beside the machine code.
foreach(var CXX AR LAUNCHER SOURCES WORK)
  if(NOT ${var})
    message(FATAL_ERROR "${var} must be given")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(result "${result}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(compile source object)
  run("${CXX}" -O2 -flto=auto -ffat-lto-objects -c "${SOURCES}/${source}" -o ${object} ${ARGN})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "compiling ${source} failed:\n${out}")
  endif()
endfunction()

# One library of each kind, then the program linked against each as the
# tree's links are: the program's object first, the archive after.
compile(program.cpp program.o)
foreach(kind same clash)
  if(kind STREQUAL same)
    compile(library.cpp library_${kind}.o -DTRELK_PROBE_SAME)
  else()
    compile(library.cpp library_${kind}.o)
  endif()
  run("${AR}" qc lib${kind}.a library_${kind}.o)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "archiving library_${kind}.o failed:\n${out}")
  endif()
  run("${LAUNCHER}" "${CXX}" -O2 -fno-lto program.o -o program_${kind} lib${kind}.a)
  set(result_${kind} "${result}")
  set(out_${kind} "${out}")
endforeach()

if(NOT result_same EQUAL 0 OR NOT EXISTS "${WORK}/program_same")
  message(FATAL_ERROR "matching definitions failed to link:\n${out_same}")
endif()
if(result_clash EQUAL 0)
  message(FATAL_ERROR "two definitions of one record linked without a complaint:\n${out_clash}")
endif()
if(NOT out_clash MATCHES "Reading[^\n]*One Definition Rule")
  message(FATAL_ERROR "the clash failed the link, but not by the one-definition check:\n${out_clash}")
endif()
if(EXISTS "${WORK}/program_clash")
  message(FATAL_ERROR "the link that failed the check left its program behind")
endif()
message(STATUS "the one-definition check fails a clash and passes matching definitions")
