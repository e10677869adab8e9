# Run after a GoogleTest program links (see GTestSuites.cmake): writes ${dir}/tests.cmake with
# one test per suite that ${program} lists.
execute_process(COMMAND "${program}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} --gtest_list_tests failed (${result}):\n${errors}")
endif()
include("${dir}/properties.cmake")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
    # A suite's line starts in the first column: "Suite." or "Instance/Suite.  # GetParam() …".
    if(line MATCHES "^([^ ][^ ]*)\\.")
        set(test "${name}.${CMAKE_MATCH_1}")
        string(APPEND content "add_test([==[${test}]==] [==[${program}]==] [==[--gtest_filter=${CMAKE_MATCH_1}.*]==])\n")
        if(suite_properties)
            string(APPEND content "set_tests_properties([==[${test}]==] PROPERTIES${suite_properties})\n")
        endif()
    endif()
endforeach()
file(WRITE "${dir}/tests.cmake.new" "${content}")
file(RENAME "${dir}/tests.cmake.new" "${dir}/tests.cmake")
