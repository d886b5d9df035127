# Warnings are errors in our own code; Qt, QCoro and the other libraries come in as system headers.
function(orvik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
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

# orvik_loadable_module(NAME DIR LIBS...): the shared module `liborvik-NAME.so` from the .cpp files of DIR,
# linked against LIBS, which the static library `orvik_NAME` opens on first use (platform/LoadableModule) instead
# of linking LIBS into every program. Built with `orvik_NAME` (so with every program that links it) into
# ORVIK_MODULE_BUILD_DIR and installed into ORVIK_MODULE_INSTALL_DIR; it exports only its entry point.
function(orvik_loadable_module name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  set(module orvik_${name}_module)
  add_library(${module} MODULE ${sources})
  set_target_properties(${module} PROPERTIES OUTPUT_NAME orvik-${name} PREFIX lib
                        LIBRARY_OUTPUT_DIRECTORY ${ORVIK_MODULE_BUILD_DIR}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${module} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${module} PRIVATE ${ARGN})
  # A symbol missing from LIBS fails the build, not the first use.
  target_link_options(${module} PRIVATE LINKER:--no-undefined)
  orvik_warnings(${module})
  add_dependencies(orvik_${name} ${module})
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

# orvik_tests(FOLDER MODULE [SLOW pattern...]): one GoogleTest executable from tests/FOLDER, every case visible to
# CTest and labelled with the executable's folder (e.g. "core", "platform_ffmpeg"). Cases matching a SLOW pattern
# (GoogleTest filter syntax) are labelled "slow" instead, so `ctest -LE slow` is the quick inner loop.
# Each property takes one value: the discovery passes a list value on as separate words, which would shift every
# later property by one.
function(orvik_tests folder module)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SLOW")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" label ${folder})
  set(exe ${label}_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${module} orvik_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${exe} PRIVATE ORVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                            ORVIK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  orvik_warnings(${exe})
  set(quick_filter "*")
  if(arg_SLOW)
    list(JOIN arg_SLOW ":" slow_filter)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${slow_filter}"
                         TEST_LIST ${exe}_slow
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 LABELS slow)
    set(quick_filter "-${slow_filter}")
  endif()
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${quick_filter}"
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 LABELS ${label})
endfunction()
