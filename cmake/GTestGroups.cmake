# Run by `cmake -P` after a test executable is linked (orvik_tests in OrvikModules.cmake): lists its cases and
# writes the CTest file that registers them. A test executable takes up to a second to start (Qt, the compiled-in
# pet frames, many shared libraries), far longer than most cases run, so each GoogleTest suite is one CTest test
# running all its cases in one process; the cases matching SLOW (a GoogleTest filter) are tests of their own,
# labelled "slow" instead of LABEL, so the long ones still run side by side and `ctest -LE slow` skips them.
# GoogleTest names the failing case in the output either way.
#
# Inputs: EXE (the executable), OUT (the file to write), LABEL, SLOW (filter, may be empty), SERIAL (the slow
# cases that run alone, may be empty), SANITIZED (the slow cases also labelled "sanitized", may be empty),
# WORKDIR, TIMEOUT.
cmake_minimum_required(VERSION 3.25)

foreach(var EXE OUT LABEL WORKDIR TIMEOUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "GTestGroups.cmake needs -D${var}=...")
  endif()
endforeach()

# Listing runs no case; a sanitizer build's leak report at exit (Qt's process-lifetime caches) must not fail it.
# Its limit only ends a hang: a busy machine may take long to start a sanitized executable.
if(NOT DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} detect_leaks=0)
endif()
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${EXE}" --gtest_list_tests WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 600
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
set(serial_regexes)
if(SERIAL)
  filter_to_regex("${SERIAL}" serial_regexes)
endif()
set(sanitized_regexes)
if(SANITIZED)
  filter_to_regex("${SANITIZED}" sanitized_regexes)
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

macro(add_entry name filter label)
  string(APPEND script "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${label}]==] TIMEOUT ${TIMEOUT}"
         " WORKING_DIRECTORY [==[${WORKDIR}]==] ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
  math(EXPR entries "${entries} + 1")
endmacro()

macro(close_suite)
  if(NOT suite STREQUAL "" AND quick_cases GREATER 0)
    if(SLOW)
      add_entry("${suite}.*" "${suite}.*-${SLOW}" "${LABEL}")
    else()
      add_entry("${suite}.*" "${suite}.*" "${LABEL}")
    endif()
  endif()
  set(quick_cases 0)
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.$")
    close_suite()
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
    if(slow)
      set(labels slow)
      foreach(regex IN LISTS sanitized_regexes)
        if(name MATCHES "${regex}")
          set(labels "slow;sanitized")
        endif()
      endforeach()
      add_entry("${name}" "${name}" "${labels}")
      foreach(regex IN LISTS serial_regexes)
        if(name MATCHES "${regex}")
          string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES RUN_SERIAL TRUE)\n")
        endif()
      endforeach()
    else()
      math(EXPR quick_cases "${quick_cases} + 1")
    endif()
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "Unexpected line in the listing of ${EXE}: '${line}'")
  endif()
endforeach()
close_suite()

if(cases EQUAL 0)
  message(FATAL_ERROR "${EXE} lists no case")
endif()
string(PREPEND script "# ${cases} cases in ${entries} tests, listed from ${EXE} by cmake/GTestGroups.cmake\n")
file(WRITE "${OUT}" "${script}")
