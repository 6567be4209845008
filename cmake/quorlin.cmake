# qn_component(<name> [SOURCES ...] DEPS ...)
#   a static library qn_<name> with public headers under include/, linked only to the
#   components and libraries named in DEPS. Without SOURCES it takes every src/*.cpp.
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
  else()
    add_library(qn_${name} INTERFACE)
    target_include_directories(qn_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(qn_${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# qn_tests(<name> [SOURCES ...] DEPS ...)
#   one GoogleTest program <name>_test whose cases ctest lists one by one. Without SOURCES
#   it takes every tests/*.cpp; with none, no program is made.
#   The WebAssembly build compiles no tests.
function(qn_tests name)
  if(EMSCRIPTEN)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT A_SOURCES)
    return()
  endif()
  add_executable(${name}_test ${A_SOURCES})
  target_include_directories(${name}_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/testing)
  target_link_libraries(${name}_test PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name}_test PRIVATE
    QN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QN_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
  gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
