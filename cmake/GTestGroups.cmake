# Run by `cmake -P` after a test executable is linked (orvik_tests in OrvikModules.cmake): lists its cases and
# writes the CTest file that registers them. A test executable takes up to a second to start and draw its first
# widget (Qt, fonts, many shared libraries), far longer than most cases run, so its quick cases run a few dozen to
# a process: GoogleTest's own sharding splits them into CTest tests of at most SHARD_CASES cases each, labelled
# LABEL ("store_tests 2/6"). The cases matching SLOW (a GoogleTest filter) are tests of their own, labelled "slow"
# instead, so the long ones still run side by side and `ctest -LE slow` skips them. The cases matching ALONE
# measure their whole process (its peak memory), which the cases before them in it would sway: each runs in a
# process of its own, labelled LABEL. GoogleTest names the failing case in the output either way.
#
# Inputs: EXE (the executable), OUT (the file to write), LABEL, SLOW and ALONE (filters, may be empty), WORKDIR,
# TIMEOUT.
cmake_minimum_required(VERSION 3.25)

foreach(var EXE OUT LABEL WORKDIR TIMEOUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "GTestGroups.cmake needs -D${var}=...")
  endif()
endforeach()

# Listing runs no case; a sanitizer build's leak report at exit (Qt's process-lifetime caches) must not fail it.
if(NOT DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} detect_leaks=0)
endif()
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${EXE}" --gtest_list_tests WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 60
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "Listing the cases of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()

# A filter pattern as a regular expression: '*' any text, '?' one character, everything else literal.
function(filter_to_regex filter out)
  set(regexes)
  string(REPLACE ":" ";" patterns "${filter}")
  foreach(pattern IN LISTS patterns)
    string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" regex "${pattern}")
    string(REPLACE "*" ".*" regex "${regex}")
    string(REPLACE "?" "." regex "${regex}")
    list(APPEND regexes "^${regex}$")
  endforeach()
  set(${out} "${regexes}" PARENT_SCOPE)
endfunction()

set(slow_regexes)
if(SLOW)
  filter_to_regex("${SLOW}" slow_regexes)
endif()
set(alone_regexes)
if(ALONE)
  filter_to_regex("${ALONE}" alone_regexes)
endif()

# Value-parameterised and typed cases carry a "  # GetParam() = ..." comment that may hold any character.
string(REGEX REPLACE "  +#[^\n]*" "" listing "${listing}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(script "")
set(cases 0)
set(entries 0)
set(suite "")
set(quick_cases 0)
set(SHARD_CASES 20)

macro(add_entry name filter label environment)
  string(APPEND script "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${label}]==] TIMEOUT ${TIMEOUT}"
         " WORKING_DIRECTORY [==[${WORKDIR}]==] ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen${environment}]==])\n")
  math(EXPR entries "${entries} + 1")
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  +([^ ]+)$")
    if(suite STREQUAL "")
      message(FATAL_ERROR "Unexpected line in the listing of ${EXE}: '${line}'")
    endif()
    set(name "${suite}.${CMAKE_MATCH_1}")
    math(EXPR cases "${cases} + 1")
    set(slow FALSE)
    foreach(regex IN LISTS slow_regexes)
      if(name MATCHES "${regex}")
        set(slow TRUE)
      endif()
    endforeach()
    set(alone FALSE)
    foreach(regex IN LISTS alone_regexes)
      if(name MATCHES "${regex}")
        set(alone TRUE)
      endif()
    endforeach()
    if(slow)
      add_entry("${name}" "${name}" slow "")
    elseif(alone)
      add_entry("${name}" "${name}" "${LABEL}" "")
    else()
      math(EXPR quick_cases "${quick_cases} + 1")
    endif()
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "Unexpected line in the listing of ${EXE}: '${line}'")
  endif()
endforeach()

if(cases EQUAL 0)
  message(FATAL_ERROR "${EXE} lists no case")
endif()
# GoogleTest deals the filtered cases out to the shards in turn, so each shard gets some of every suite.
if(quick_cases GREATER 0)
  math(EXPR shards "(${quick_cases} + ${SHARD_CASES} - 1) / ${SHARD_CASES}")
  get_filename_component(exe_name "${EXE}" NAME)
  set(apart "${SLOW}")
  if(ALONE)
    list(APPEND apart "${ALONE}")
  endif()
  list(JOIN apart ":" apart)
  set(quick_filter "*")
  if(NOT apart STREQUAL "")
    set(quick_filter "*-${apart}")
  endif()
  foreach(index RANGE 1 ${shards})
    math(EXPR shard_index "${index} - 1")
    add_entry("${exe_name} ${index}/${shards}" "${quick_filter}" "${LABEL}"
              ";GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard_index}")
  endforeach()
endif()
string(PREPEND script "# ${cases} cases in ${entries} tests, listed from ${EXE} by cmake/GTestGroups.cmake\n")
file(WRITE "${OUT}" "${script}")
