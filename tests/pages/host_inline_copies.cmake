# cmake -DHOST=<page-test-host> -DPROGRAM=<tovik> -P host_inline_copies.cmake
#
# Fails when the page test host defines an out-of-line copy of a std::string member
# function that the program itself does not have: linked first, such a copy (an unoptimised
# accessor, say) is the one every library of the host calls, so the page tests and the
# benchmarks would time a slower program than the one people run.
cmake_minimum_required(VERSION 3.25)
find_program(NM nm REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/lines_matching.cmake)
function(string_members binary out)
  lines_matching(members "^[0-9a-f]+ W (std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::.*)$"
                 ${NM} -C --defined-only ${binary})
  set(${out} ${members} PARENT_SCOPE)
endfunction()
string_members(${HOST} host_members)
string_members(${PROGRAM} program_members)
set(only_in_host)
foreach(member IN LISTS host_members)
  if(NOT member IN_LIST program_members)
    list(APPEND only_in_host "${member}")
  endif()
endforeach()
if(only_in_host)
  list(JOIN only_in_host "\n  " listed)
  message(FATAL_ERROR "The page test host has copies of std::string members that the program does not:\n  ${listed}")
endif()
