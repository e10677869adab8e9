# velkin_gtest_suites(TARGET [PROPERTIES name value …]): one CTest test for each test
# suite of a GoogleTest program, listed from the program after each link. A test process costs
# a few hundred milliseconds under the sanitizers, and table-driven suites hold dozens of small
# cases: a process per suite pays that once while a failure still names its suite.
set(VELKIN_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/ListGTestSuites.cmake")

function(velkin_gtest_suites target)
    cmake_parse_arguments(S "" "" "PROPERTIES" ${ARGN})
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
    set(properties "")
    foreach(word IN LISTS S_PROPERTIES)
        string(APPEND properties " [==[${word}]==]")
    endforeach()
    file(WRITE "${dir}/properties.cmake" "set(suite_properties [===[${properties}]===])\n")
    file(WRITE "${dir}/include.cmake"
        "if(EXISTS \"${dir}/tests.cmake\")\n"
        "    include(\"${dir}/tests.cmake\")\n"
        "else()\n"
        "    add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -D "program=$<TARGET_FILE:${target}>" -D "name=${target}" -D "dir=${dir}"
                -P "${VELKIN_GTEST_SUITES_SCRIPT}"
        VERBATIM)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${dir}/include.cmake")
endfunction()
