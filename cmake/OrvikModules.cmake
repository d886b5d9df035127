# Warnings are errors in our own code; Qt, QCoro and the other libraries come in as system headers. In a unity
# build (CMAKE_UNITY_BUILD, CI's) GCC takes each source included into a batch for a header and flags a coroutine
# whose frame holds a type from the file's anonymous namespace, which is sound in a source file.
function(orvik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_UNITY_BUILD)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# orvik_resources(): the static library `orvik_resources` holding every file below resources/ as a Qt resource,
# and the built-in pets' frames drawn at build time (cmake/PetArt.cmake).
function(orvik_resources)
  # Absolute paths: qt_add_resources resolves relative ones against the calling folder, not BASE.
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
  list(FILTER files EXCLUDE REGEX "\\.cpp$")
  add_library(orvik_resources STATIC ${CMAKE_SOURCE_DIR}/resources/resources.cpp)
  target_link_libraries(orvik_resources PUBLIC Qt6::Core)
  if(files)
    qt_add_resources(orvik_resources "orvik" PREFIX "/" BASE ${CMAKE_SOURCE_DIR}/resources FILES ${files})
  endif()
  orvik_pet_art(orvik_resources)
endfunction()

# orvik_loadable_module(NAME DIR [OPENED_BY TARGET] LIBS...): the shared module `liborvik-NAME.so` from the .cpp
# files of DIR, linked against LIBS, which the static library `orvik_NAME` (or TARGET) opens on first use
# (platform/LoadableModule) instead of linking LIBS into every program. Built with that library (so with every
# program that links it) into ORVIK_MODULE_BUILD_DIR and installed into ORVIK_MODULE_INSTALL_DIR; it exports only
# its entry point. Its code is the object library `orvik_NAME_code` (with LIBS), which a test may link to reach the
# module's classes directly.
function(orvik_loadable_module name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "OPENED_BY" "")
  set(opener orvik_${name})
  if(arg_OPENED_BY)
    set(opener ${arg_OPENED_BY})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  set(code orvik_${name}_code)
  add_library(${code} OBJECT ${sources})
  set_target_properties(${code} PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${code} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${code} PUBLIC ${arg_UNPARSED_ARGUMENTS})
  orvik_warnings(${code})
  set(module orvik_${name}_module)
  add_library(${module} MODULE)
  set_target_properties(${module} PROPERTIES OUTPUT_NAME orvik-${name} PREFIX lib
                        LIBRARY_OUTPUT_DIRECTORY ${ORVIK_MODULE_BUILD_DIR})
  target_link_libraries(${module} PRIVATE ${code})
  # A symbol missing from LIBS fails the build, not the first use.
  target_link_options(${module} PRIVATE LINKER:--no-undefined)
  add_dependencies(${opener} ${module})
  install(TARGETS ${module} LIBRARY DESTINATION ${ORVIK_MODULE_INSTALL_DIR})
endfunction()

# orvik_module(NAME DIR DEPS...): a static library `orvik_NAME` from the .cpp files of DIR. Sub-folders are
# libraries of their own.
function(orvik_module name dir)
  # Headers are listed too, so AUTOMOC sees every Q_OBJECT header even before a .cpp includes it.
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  set(cpp_sources ${sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  if(cpp_sources)
    add_library(orvik_${name} STATIC ${sources})
    target_include_directories(orvik_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(orvik_${name} PUBLIC ${ARGN})
    orvik_warnings(orvik_${name})
  else()
    add_library(orvik_${name} INTERFACE)
    target_include_directories(orvik_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(orvik_${name} INTERFACE ${ARGN})
  endif()
endfunction()

# How long CTest lets one test run before it ends it (each test carries it, so it wins over ctest --timeout):
# only a hang reaches it, so it lies far above what the longest test takes on two cores busy with many times
# their worth of other work (the many-process hook-script race: about 9 minutes beside eight busy loops),
# several times more under the sanitizers.
if(ORVIK_SANITIZE)
  set(ORVIK_TEST_TIMEOUT 3600)
else()
  set(ORVIK_TEST_TIMEOUT 1800)
endif()

# orvik_tests(FOLDER MODULE [SLOW pattern...] [SERIAL pattern...] [SANITIZED pattern...]): one GoogleTest
# executable from tests/FOLDER. Its cases are listed after every link (cmake/GTestGroups.cmake): each GoogleTest
# suite becomes one CTest test labelled with the executable's folder (e.g. "core", "platform_ffmpeg"), and each
# case matching a SLOW pattern (GoogleTest filter syntax) a test of its own labelled "slow" instead, so
# `ctest -LE slow` is the quick inner loop. The slow cases matching a SANITIZED pattern are labelled
# "sanitized" too: the sanitizer run (scripts/sanitize-tests.sh) takes them beside the quick ones.
function(orvik_tests folder module)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SLOW;SERIAL;SANITIZED")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" label ${folder})
  set(exe ${label}_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${module} orvik_testsupport GTest::gtest GTest::gmock)
  # The pictures the code under test reads are decoded by the picture reader.
  if(TARGET orvik_picture_reader)
    add_dependencies(${exe} orvik_picture_reader)
  endif()
  target_compile_definitions(${exe} PRIVATE ORVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                            ORVIK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  orvik_warnings(${exe})
  # SERIAL cases are slow ones that run alone: what they measure is the program's own pace.
  list(APPEND arg_SLOW ${arg_SERIAL})
  list(JOIN arg_SLOW ":" slow_filter)
  list(JOIN arg_SERIAL ":" serial_filter)
  list(JOIN arg_SANITIZED ":" sanitized_filter)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_list.cmake)
  # A change to the listing script lists the cases again.
  set_property(TARGET ${exe} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/GTestGroups.cmake)
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${exe}> -DOUT=${ctest_file} -DLABEL=${label}
            -DSLOW=${slow_filter} -DSERIAL=${serial_filter} -DSANITIZED=${sanitized_filter}
            -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR} -DTIMEOUT=${ORVIK_TEST_TIMEOUT}
            -P ${CMAKE_SOURCE_DIR}/cmake/GTestGroups.cmake
    BYPRODUCTS ${ctest_file} VERBATIM)
  # An executable that was not built (the sanitizer build makes only some) shows as one failing test.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
  file(WRITE ${include_file}
       "if(EXISTS [==[${ctest_file}]==])\n  include([==[${ctest_file}]==])\nelse()\n"
       "  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
