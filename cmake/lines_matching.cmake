# For the check scripts run with cmake -P: the first capture of MATCH in each line that the
# command COMMAND... writes, in order, into OUT; the script fails when the command does.
# A line's semicolons become commas, so that each line stays one item of the list.
function(lines_matching out match)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed: ${failed}")
  endif()
  string(REPLACE ";" "," output "${output}")
  string(REPLACE "\n" ";" output "${output}")
  set(found)
  foreach(line IN LISTS output)
    if(line MATCHES "${match}")
      list(APPEND found "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
