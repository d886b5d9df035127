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

# orvik_tests(FOLDER MODULE): one GoogleTest executable from tests/FOLDER, every case visible to CTest.
function(orvik_tests folder module)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" exe ${folder})
  set(exe ${exe}_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${module} orvik_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${exe} PRIVATE ORVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                            ORVIK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  orvik_warnings(${exe})
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8" TIMEOUT 300)
endfunction()
