# Run after a test program is linked (cmake -P): lists its GoogleTest cases and registers one ctest test per
# suite, run as one process with `--gtest_filter=<Suite>.*`, so that the program starts once a suite rather
# than once a case (under the sanitizers a start and LeakSanitizer's scan at exit cost more than most cases).
# GoogleTest prints its own list of the cases that failed at the end of the test's output.
#
# TEST_EXECUTABLE, TEST_WORKING_DIR, CTEST_FILE, DISCOVERY_TIMEOUT: as gtest_discover_tests has them.
# TEST_FILTER: the cases to register.
# TEST_PROPERTIES: ctest properties of every test.

cmake_minimum_required(VERSION 3.25)

function(_corvanel_argument out argument)
  if(argument MATCHES "[^-./:a-zA-Z0-9_*]")
    set(${out} "[==[${argument}]==]" PARENT_SCOPE)
  else()
    set(${out} "${argument}" PARENT_SCOPE)
  endif()
endfunction()

function(_corvanel_register name filter)
  set(line "add_test([==[${name}]==] ")
  foreach(argument "${TEST_EXECUTABLE}" "--gtest_filter=${filter}")
    _corvanel_argument(quoted "${argument}")
    string(APPEND line " ${quoted}")
  endforeach()
  string(APPEND line ")\nset_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY")
  _corvanel_argument(quoted "${TEST_WORKING_DIR}")
  string(APPEND line " ${quoted}")
  foreach(property IN LISTS TEST_PROPERTIES)
    _corvanel_argument(quoted "${property}")
    string(APPEND line " ${quoted}")
  endforeach()
  string(APPEND line ")\n")
  set_property(GLOBAL APPEND_STRING PROPERTY corvanel_suite_script "${line}")
endfunction()

if(NOT EXISTS "${TEST_EXECUTABLE}")
  message(FATAL_ERROR "The test program ${TEST_EXECUTABLE} is not built.")
endif()

# Sets <prefix>suites to the program's suites among `filter`'s cases, and <prefix>cases_<suite> to each one's
# cases that run.
function(_corvanel_list prefix filter)
  execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests "--gtest_filter=${filter}"
    WORKING_DIRECTORY "${TEST_WORKING_DIR}" TIMEOUT ${DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
  endif()
  # A typed or parameterised case's line ends with its parameter as a comment, which may hold any character.
  string(REGEX REPLACE " *#[^\n]*" "" output "${output}")
  string(REPLACE ";" "" output "${output}")
  string(REPLACE "\n" ";" output "${output}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS output)
    if(line MATCHES "^  +([^ ]+)$")
      set(case "${CMAKE_MATCH_1}")
      # A disabled case is not run by a suite's filter; a suite of disabled cases alone is no test.
      if(suite AND NOT case MATCHES "^DISABLED_")
        if(NOT suite IN_LIST suites)
          list(APPEND suites "${suite}")
          set("listed_${suite}" "")
        endif()
        list(APPEND "listed_${suite}" "${case}")
      endif()
    elseif(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_|/DISABLED_")
        set(suite "")
      endif()
    endif()
  endforeach()
  set(${prefix}suites "${suites}" PARENT_SCOPE)
  foreach(suite IN LISTS suites)
    set(${prefix}cases_${suite} "${listed_${suite}}" PARENT_SCOPE)
  endforeach()
endfunction()

if(NOT TEST_FILTER)
  set(TEST_FILTER "*")
endif()
_corvanel_list("" "${TEST_FILTER}")
# A suite some of whose cases other tests run (end-to-end cases among others) names the rest one by one.
_corvanel_list("all_" "*")
set_property(GLOBAL PROPERTY corvanel_suite_script "")
foreach(suite IN LISTS suites)
  list(LENGTH "cases_${suite}" count)
  list(LENGTH "all_cases_${suite}" all)
  if(count EQUAL all)
    _corvanel_register("${suite}" "${suite}.*")
  else()
    list(TRANSFORM "cases_${suite}" PREPEND "${suite}." OUTPUT_VARIABLE names)
    list(JOIN names ":" names)
    _corvanel_register("${suite}" "${names}")
  endif()
endforeach()
get_property(script GLOBAL PROPERTY corvanel_suite_script)
file(WRITE "${CTEST_FILE}" "${script}")
