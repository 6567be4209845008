# Strict warnings: every component, its tests and the Python module compile with
# -Wunused-parameter -Wmissing-declarations -Wshadow=local on g++ (clang has no
# -Wshadow=local, and its -Wmissing-declarations means something else: there only
# -Wunused-parameter), errors under QN_WERROR like every other warning. The components of
# QN_LAX_COMPONENTS are exempt for now; each leaves the list once it builds clean.
set(QN_LAX_COMPONENTS)

function(qn_strict_warnings target component)
  if(component IN_LIST QN_LAX_COMPONENTS)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(flags -Wunused-parameter -Wmissing-declarations -Wshadow=local)
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(flags -Wunused-parameter)
  endif()
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${flags}>")
endfunction()

# qn_component(<name> [SOURCES ...] DEPS ...)
#   a static library qn_<name> with public headers under include/, linked only to the
#   components and libraries named in DEPS. Without SOURCES it takes every src/*.cpp.
#   Each source compiles on its own (no unity batches): file-local helpers of one name in
#   two files of a component must never clash, nor become silent overloads of each other.
function(qn_component name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QN_ALL_COMPONENTS qn_${name})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  endif()
  if(A_SOURCES)
    add_library(qn_${name} STATIC ${A_SOURCES})
    target_include_directories(qn_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                          PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(qn_${name} PUBLIC ${A_DEPS})
    qn_strict_warnings(qn_${name} ${name})
  else()
    add_library(qn_${name} INTERFACE)
    target_include_directories(qn_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(qn_${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# The shared test support (testing/): the helpers of qn_testing.hpp, compiled once, and the
# precompiled GoogleTest header every test program reuses. Its compile settings are those of
# the test programs, so that the one precompiled header fits them all.
function(qn_testing_support)
  if(EMSCRIPTEN OR NOT QN_TESTS OR TARGET qn_testing)
    return()
  endif()
  add_library(qn_testing STATIC ${CMAKE_SOURCE_DIR}/testing/qn_testing.cpp)
  set_target_properties(qn_testing PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(qn_testing PRIVATE -fPIE)
  target_include_directories(qn_testing PUBLIC ${CMAKE_SOURCE_DIR}/testing)
  target_link_libraries(qn_testing PUBLIC qn_core GTest::gtest)
  target_compile_definitions(qn_testing PRIVATE
    QN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_precompile_headers(qn_testing PRIVATE <gtest/gtest.h> <cstdint> <string> <vector>)
endfunction()

# qn_tests(<name> [SOURCES ...] DEPS ...)
#   one GoogleTest program <name>_test whose cases ctest lists one by one. Without SOURCES
#   it takes every tests/*.cpp; with none, no program is made.
#   The WebAssembly build compiles no tests.
function(qn_tests name)
  if(EMSCRIPTEN OR NOT QN_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT A_SOURCES)
    return()
  endif()
  qn_testing_support()
  add_executable(${name}_test ${A_SOURCES})
  target_include_directories(${name}_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name}_test PRIVATE ${A_DEPS} qn_testing GTest::gtest GTest::gtest_main)
  target_precompile_headers(${name}_test REUSE_FROM qn_testing)
  qn_strict_warnings(${name}_test ${name})
  # The test sources are compiled in batches of eight (a unity build): most of a test
  # file's compile time goes to loading the GoogleTest header and instantiating its
  # templates, which a batch pays once. File-scope names of one test file must therefore
  # not clash with those of another file of the same program.
  set_target_properties(${name}_test PROPERTIES UNITY_BUILD ${QN_UNITY} UNITY_BUILD_BATCH_SIZE 8)
  # g++ 12 reports std::string concatenations of literals at -O2 as out-of-bounds copies
  # (false positives of its middle end); tests build such paths and messages freely.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name}_test PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  endif()
  target_compile_definitions(${name}_test PRIVATE
    QN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
