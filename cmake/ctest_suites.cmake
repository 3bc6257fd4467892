# Run by CTest before it runs anything: registers the tests of one GoogleTest program.
# Set by the including file: program, prefix, workdir, environment (a list of NAME=value),
# listing (the file of add_test lines to write), long_tests (the seconds the long tests take),
# alone_tests (the tests that need a program of their own), lower_priority (the command before a
# test that runs at a lower priority) and including (this file's includer).
#
# Starting a sanitized Qt program costs about a second, more than most tests take, so the tests
# of a suite (a fixture's tests, or a table's rows) run together in one program, a group of them
# a CTest test. The long tests, most of which wait, run in small groups or one a program and
# start first, so that they overlap the rest. With ORLIMAR_CTEST_EACH set in the environment
# every test runs in a program of its own.

if(NOT EXISTS "${program}")
  add_test("${prefix}NOT_BUILT" "${prefix}NOT_BUILT")
  return()
endif()

set(mode grouped)
if(DEFINED ENV{ORLIMAR_CTEST_EACH} AND NOT "$ENV{ORLIMAR_CTEST_EACH}" STREQUAL "")
  set(mode each)
endif()
set(listing "${listing}.${mode}.cmake")

if(EXISTS "${listing}" AND "${listing}" IS_NEWER_THAN "${program}"
   AND "${listing}" IS_NEWER_THAN "${long_tests}" AND "${listing}" IS_NEWER_THAN "${alone_tests}"
   AND "${listing}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
   AND "${listing}" IS_NEWER_THAN "${including}")
  include("${listing}")
  return()
endif()

execute_process(COMMAND "${program}" --gtest_list_tests
  WORKING_DIRECTORY "${workdir}" TIMEOUT 60
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  string(REPLACE "\n" "\n    " output "${output}${errors}")
  message(FATAL_ERROR "Listing the tests of ${program} failed (${result}):\n    ${output}")
endif()

# The file of long tests: "<seconds> [timing] <regular expression of prefix.Suite.Test>" a line.
# A long test mostly waits and runs beside busy ones without a "cpus" slot; one marked "timing"
# waits on pauses it must see on time, so it alone runs at the normal priority and every other
# test, with the programs it starts, at a lower one.
set(long_costs)
set(long_patterns)
file(STRINGS "${long_tests}" long_lines REGEX "^[0-9]")
set(long_kinds)
foreach(line IN LISTS long_lines)
  string(REGEX MATCH "^([0-9]+)[ \t]+(timing[ \t]+)?(.+)$" ok "${line}")
  list(APPEND long_costs "${CMAKE_MATCH_1}")
  list(APPEND long_patterns "${CMAKE_MATCH_3}")
  if(CMAKE_MATCH_2 STREQUAL "")
    list(APPEND long_kinds wait)
  else()
    list(APPEND long_kinds timing)
  endif()
endforeach()
list(LENGTH long_patterns long_count)

# The file of tests that need a program of their own: a regular expression a line.
file(STRINGS "${alone_tests}" alone_patterns REGEX "^[^#]")

# A bracket argument that holds any text of a test name or property.
function(quoted var text)
  set(${var} "[==[${text}]==]" PARENT_SCOPE)
endfunction()

set(body "")
quoted(qenvironment "${environment}")

# The command that runs every test not marked "timing" at a lower priority (ORLIMAR_LOWER_PRIORITY,
# a list): under load a pause such a test waits on still ends on time, for busy tests give way.
set(lower "")
foreach(word IN LISTS lower_priority)
  quoted(qword "${word}")
  string(APPEND lower "${qword} ")
endforeach()

# add_one(name filter cost count waits on_time): one CTest test running the tests the filter
# names. A test that keeps a core busy takes a "cpus" slot; with a resource file (scripts/test
# with ORLIMAR_TEST_OVERLAP=N) the long tests, which mostly wait, take a "waits" slot instead and
# run beside them.
# Only a test marked "timing" runs at the normal priority.
macro(add_one name filter cost count waits on_time)
  quoted(qname "${name}")
  quoted(qprogram "${program}")
  quoted(qfilter "--gtest_filter=${filter}")
  quoted(qdir "${workdir}")
  # A test may take a few minutes on a loaded machine; a suite half a minute a test more; a long
  # one five times what it takes on a loaded machine.
  math(EXPR timeout "300 + 30 * (${count} - 1)")
  math(EXPR long_timeout "5 * ${cost}")
  if(long_timeout GREATER timeout)
    set(timeout ${long_timeout})
  endif()
  if(timeout GREATER 1200)
    set(timeout 1200)
  endif()
  set(command "${lower}")
  if("${on_time}" STREQUAL "ON")
    set(command "")
  endif()
  string(APPEND body "add_test(${qname} ${command}${qprogram} ${qfilter})\n"
    "set_tests_properties(${qname} PROPERTIES WORKING_DIRECTORY ${qdir}"
    " ENVIRONMENT ${qenvironment} TIMEOUT ${timeout} COST ${cost})\n")
  if("${waits}" STREQUAL "OFF")
    string(APPEND body "set_tests_properties(${qname} PROPERTIES RESOURCE_GROUPS cpus:1)\n")
  else()
    # Counted apart from the busy tests, so that the long ones, started first, never fill
    # every place CTest has and hold the busy ones back until they have all ended.
    string(APPEND body "set_tests_properties(${qname} PROPERTIES RESOURCE_GROUPS waits:1)\n")
  endif()
  # A lone test that skips itself shows as skipped; in a suite the others' results stand.
  if(${count} EQUAL 1)
    string(APPEND body "set_tests_properties(${qname} PROPERTIES"
      " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
  endif()
endmacro()

# A suite's tests run in groups of at most 32 tests and, by the seconds in the file of long
# tests (a second for a test not in it), at most a minute, so that no group holds up the end of
# a run on two cores.
set(most_tests 32)
set(most_seconds 60)
if(mode STREQUAL "each")
  set(most_tests 1)
endif()

macro(close_group)
  if(group_count GREATER 0)
    list(APPEND suite_filters "${group_filter}")
    list(APPEND suite_seconds "${group_seconds}")
    list(APPEND suite_counts "${group_count}")
    if(group_listed EQUAL group_count)
      list(APPEND suite_waits ON)
    else()
      list(APPEND suite_waits OFF)
    endif()
    if(group_timing GREATER 0)
      list(APPEND suite_timing ON)
    else()
      list(APPEND suite_timing OFF)
    endif()
  endif()
  set(group_listed 0)
  set(group_timing 0)
  set(group_filter "")
  set(group_seconds 0)
  set(group_count 0)
endmacro()

macro(flush_suite)
  close_group()
  list(LENGTH suite_filters groups)
  set(part 0)
  foreach(filter seconds count waits on_time IN ZIP_LISTS suite_filters suite_seconds suite_counts
          suite_waits suite_timing)
    math(EXPR part "${part} + 1")
    math(EXPR cost "1 + ${seconds}")
    if(count EQUAL 1)
      add_one("${prefix}${filter}" "${filter}" "${cost}" 1 ${waits} ${on_time})
    elseif(groups EQUAL 1)
      add_one("${prefix}${suite}" "${suite}.*" "${cost}" "${count}" ${waits} ${on_time})
    else()
      add_one("${prefix}${suite}.part${part}" "${filter}" "${cost}" "${count}" ${waits} ${on_time})
    endif()
  endforeach()
  set(suite_filters "")
  set(suite_seconds "")
  set(suite_counts "")
  set(suite_waits "")
  set(suite_timing "")
endmacro()

string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(suite "")
set(suite_filters "")
set(suite_seconds "")
set(suite_counts "")
set(suite_waits "")
set(suite_timing "")
set(group_listed 0)
set(group_timing 0)
set(group_filter "")
set(group_seconds 0)
set(group_count 0)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    flush_suite()
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    set(test "${CMAKE_MATCH_1}")
    if(test MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
      continue()
    endif()
    set(full "${prefix}${suite}.${test}")
    set(seconds 1)
    set(listed 0)
    set(test_timing 0)
    if(long_count GREATER 0)
      math(EXPR last "${long_count} - 1")
      foreach(i RANGE ${last})
        list(GET long_patterns ${i} pattern)
        if(full MATCHES "^${pattern}$")
          list(GET long_costs ${i} seconds)
          list(GET long_kinds ${i} kind)
          set(listed 1)
          if(kind STREQUAL "timing")
            set(test_timing 1)
          endif()
          break()
        endif()
      endforeach()
    endif()
    set(alone OFF)
    foreach(pattern IN LISTS alone_patterns)
      if(full MATCHES "^${pattern}$")
        set(alone ON)
      endif()
    endforeach()
    math(EXPR together "${group_seconds} + ${seconds}")
    if(alone OR group_count GREATER_EQUAL most_tests OR
       (group_count GREATER 0 AND together GREATER most_seconds))
      close_group()
    endif()
    if(group_count GREATER 0)
      string(APPEND group_filter ":")
    endif()
    string(APPEND group_filter "${suite}.${test}")
    math(EXPR group_seconds "${group_seconds} + ${seconds}")
    math(EXPR group_count "${group_count} + 1")
    math(EXPR group_listed "${group_listed} + ${listed}")
    math(EXPR group_timing "${group_timing} + ${test_timing}")
    if(alone)
      close_group()
    endif()
  endif()
endforeach()
flush_suite()

file(WRITE "${listing}" "${body}")
include("${listing}")
