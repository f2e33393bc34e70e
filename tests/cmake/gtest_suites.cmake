# cmake -DBINARY=<gtest binary> -DOUT=<file> -DLABEL=<label> -DPREFIX=<name prefix> -P gtest_suites.cmake
# Writes one CTest entry per test suite of the binary (run after each build of it): a suite runs
# as one process, which prints the result of each of its tests, instead of one process per test.
execute_process(COMMAND ${BINARY} --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE status
                TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BINARY} --gtest_list_tests failed (${status})")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(count 0)
foreach(line IN LISTS lines)
  # Suite lines start at column 0 and end with a dot, before an optional "  # TypeParam" comment.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    string(APPEND content "add_test(\"${PREFIX}${suite}\" \"${BINARY}\" \"--gtest_filter=${suite}.*\" \"--gtest_color=no\")\n"
                          "set_tests_properties(\"${PREFIX}${suite}\" PROPERTIES LABELS \"${LABEL}\")\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${BINARY} lists no test suite")
endif()
file(WRITE ${OUT}.new "${content}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
