# cmake -DCHECKER=<CheckLayerIncludes.cmake> -DFIXTURE=<folder> -DWIDGETS_HEADERS_DIR=<folder> -P ...
# Runs the include check on a small tree whose crossing includes are known and
# fails unless it reports exactly the lines listed in <FIXTURE>/expected.txt.
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -DWIDGETS_HEADERS_DIR=${WIDGETS_HEADERS_DIR} -P ${CHECKER}
  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a tree with crossing includes.")
endif()
string(REGEX MATCHALL "[^\n]+: #include [^\n]+" reported "${output}")
file(STRINGS ${FIXTURE}/expected.txt expected)
if(NOT reported STREQUAL expected)
  list(JOIN reported "\n" reported_text)
  list(JOIN expected "\n" expected_text)
  message(FATAL_ERROR "Reported:\n${reported_text}\nExpected:\n${expected_text}")
endif()
