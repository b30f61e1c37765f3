# Small helpers so every folder declares its library and tests the same way.

# tovik_library(NAME SOURCES file... [DEPENDS target...])
# Builds a static library whose include root is src/, so headers are included as
# "json/reader.h", "support/result.h" and so on.
function(tovik_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# tovik_test_flags(TARGET)
# Test sources are compiled without optimisation and without debug information: they
# are run once per build, so the three- to four-fold cheaper compile far outweighs their
# slower run (the code under test is the optimised libraries they link). Rebuild a test
# with -g by hand when it needs a debugger.
function(tovik_test_flags name)
  target_compile_options(${name} PRIVATE -O0 -g0)
endfunction()

# tovik_test(NAME SOURCES file... [DEPENDS target...])
# One GoogleTest program per area; every TEST becomes its own CTest case.
function(tovik_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TOVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TOVIK_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata"
    TOVIK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  tovik_test_flags(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# Precompiles the heavy nlohmann header for a target that includes it in sources.
function(tovik_precompile_json name)
  target_precompile_headers(${name} PRIVATE <nlohmann/json.hpp> <string> <vector> <optional>)
endfunction()

include(GoogleTest)
