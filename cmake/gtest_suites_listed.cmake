# cmake -DPROGRAM=<GoogleTest program> "-DSUITES=a|b" -P gtest_suites_listed.cmake
#
# Fails unless every test suite of PROGRAM is named in SUITES exactly once and SUITES names
# no suite the program lacks: a program run as one test per suite (tovik_display_test_suites
# in tovik.cmake) then never leaves a new suite out, nor runs one twice.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/lines_matching.cmake)
# A suite's line starts at the margin and ends with a dot (and, for a typed suite, the type's
# comment); the tests below it are indented.
lines_matching(program_suites "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$" ${PROGRAM} --gtest_list_tests)
string(REPLACE "|" ";" SUITES "${SUITES}")
set(faults)
foreach(suite IN LISTS program_suites)
  if(NOT suite IN_LIST SUITES)
    list(APPEND faults "the suite ${suite} is in no test")
  endif()
endforeach()
set(seen)
foreach(suite IN LISTS SUITES)
  if(suite IN_LIST seen)
    list(APPEND faults "the suite ${suite} is named twice")
  elseif(NOT suite IN_LIST program_suites)
    list(APPEND faults "the program has no suite ${suite}")
  endif()
  list(APPEND seen "${suite}")
endforeach()
if(faults)
  list(JOIN faults "; " faults)
  message(FATAL_ERROR "${PROGRAM}: ${faults}.")
endif()
