# Small helpers so every folder declares its library and tests the same way.

# Libraries and tests are compiled in unity batches (see tovik_library and tovik_test).
# Configured with -DTOVIK_UNITY_BUILD=OFF every source is compiled on its own, which shows
# any header or source that leans on an include made by its neighbour in a batch: each
# file must include what it uses, so the program builds either way.
option(TOVIK_UNITY_BUILD "Compile libraries and tests in unity batches" ON)

# The JSON library's header ends with the `_json` and `_json_pointer` string-literal
# operators, plain inline functions whose bodies name the library's parser. GCC therefore
# instantiates the whole parser for `const char*` input at the end of every unit that
# includes the header, used or not: about half of the fixed cost of each unit. Nothing here
# uses those literals, so every target includes a copy of the header, made at configure
# time, in which both operators are deleted (a use fails to compile, naming the operator).
# If the installed header reads differently, the build uses it as installed.
get_target_property(tovik_json_include_dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
find_file(tovik_json_header nlohmann/json.hpp PATHS ${tovik_json_include_dirs} NO_DEFAULT_PATH REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tovik_json_header})
file(READ ${tovik_json_header} tovik_json_text)
string(FIND "${tovik_json_text}" "{\n    return nlohmann::json::parse(s, s + n);\n}" tovik_json_at)
string(FIND "${tovik_json_text}" "{\n    return nlohmann::json::json_pointer(std::string(s, n));\n}" tovik_json_pointer_at)
if(tovik_json_at EQUAL -1 OR tovik_json_pointer_at EQUAL -1)
  message(STATUS "nlohmann/json.hpp has no literal operators of the expected form; it is used as installed")
else()
  string(REPLACE "{\n    return nlohmann::json::parse(s, s + n);\n}" "= delete;"
         tovik_json_text "${tovik_json_text}")
  string(REPLACE "{\n    return nlohmann::json::json_pointer(std::string(s, n));\n}" "= delete;"
         tovik_json_text "${tovik_json_text}")
  # A value's destructor flattens its arrays and objects onto a vector before freeing them,
  # so that deep nesting cannot exhaust the stack; that vector is allocated, and a failed
  # allocation inside the destructor ends the process. In the copy, a flattening that finds
  # no memory stops there, and what it did not reach is destroyed level by level below (our
  # reader bounds the nesting at 128 levels).
  set(tovik_json_flatten_start "std::vector<basic_json> stack;\n\n                // move the top-level items to stack")
  set(tovik_json_flatten_end "// since it doesn't have any children\n                }\n            }")
  string(FIND "${tovik_json_text}" "${tovik_json_flatten_start}" tovik_json_flatten_at)
  string(FIND "${tovik_json_text}" "${tovik_json_flatten_end}" tovik_json_flatten_end_at)
  if(tovik_json_flatten_at EQUAL -1 OR tovik_json_flatten_end_at EQUAL -1)
    message(STATUS "nlohmann/json.hpp destroys its values in another form; its destructor is used as installed")
  else()
    string(REPLACE "${tovik_json_flatten_start}"
           "std::vector<basic_json> stack;\n                try {\n\n                // move the top-level items to stack"
           tovik_json_text "${tovik_json_text}")
    string(REPLACE "${tovik_json_flatten_end}"
           "// since it doesn't have any children\n                }\n                } catch (const std::bad_alloc&) {\n                }\n            }"
           tovik_json_text "${tovik_json_text}")
  endif()
  # Comparing a value with a scalar first makes a value of that scalar: for a text, an
  # allocation, inside a comparison the library declares noexcept, so a failed allocation
  # there (`value == "items"`) ends the process. In the copy those comparisons may throw.
  foreach(tovik_json_scalar_form "(ScalarType rhs) const" "(const_reference lhs, ScalarType rhs)"
                                 "(ScalarType lhs, const_reference rhs)")
    string(REPLACE "${tovik_json_scalar_form} noexcept" "${tovik_json_scalar_form}" tovik_json_text
           "${tovik_json_text}")
  endforeach()
  # Rewritten only when it changes, so configuring again rebuilds nothing.
  file(WRITE ${PROJECT_BINARY_DIR}/json_header/json.hpp.new "${tovik_json_text}")
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/json_header/nlohmann)
  file(COPY_FILE ${PROJECT_BINARY_DIR}/json_header/json.hpp.new
       ${PROJECT_BINARY_DIR}/json_header/nlohmann/json.hpp ONLY_IF_DIFFERENT)
  # A system folder, searched before the installed one; the library's other headers are
  # still found where they are installed.
  include_directories(BEFORE SYSTEM ${PROJECT_BINARY_DIR}/json_header)
endif()

# Three precompiled headers serve the whole build: one for the libraries (built optimised),
# one for the hot libraries (at their level, below) and one for the tests (built with
# tovik_test_flags). Each is made once, by a small anchor library, and every library or
# test reuses one, so the standard headers, the JSON library and GoogleTest are parsed
# three times per build instead of once per unit.
set(tovik_pch_anchor ${PROJECT_BINARY_DIR}/pch_anchor.cpp)
if(NOT EXISTS ${tovik_pch_anchor})
  file(WRITE ${tovik_pch_anchor} "// Compiled only to make the shared precompiled header.\n")
endif()
# All end with json/json_instance.h, which keeps the JSON library's value and writer out of
# every unit: they are compiled once, in tovik_json_instance, which every library and test
# links.
set(tovik_common_headers
  <algorithm> <cstdint> <expected> <functional> <map> <memory> <optional> <set> <span>
  <string> <string_view> <utility> <variant> <vector> <nlohmann/json.hpp>
  ${PROJECT_SOURCE_DIR}/src/json/json_instance.h)
add_library(tovik_library_pch STATIC ${tovik_pch_anchor})
target_link_libraries(tovik_library_pch PUBLIC nlohmann_json::nlohmann_json Threads::Threads)
target_precompile_headers(tovik_library_pch PRIVATE ${tovik_common_headers})
add_library(tovik_test_pch STATIC ${tovik_pch_anchor})
target_link_libraries(tovik_test_pch PUBLIC nlohmann_json::nlohmann_json Threads::Threads GTest::gtest GTest::gmock)
target_compile_options(tovik_test_pch PRIVATE -O0 -g0)
# GoogleTest only: no test uses GoogleMock, whose header costs every test unit a fifth of a
# second; a test that needs it includes <gmock/gmock.h> itself.
target_precompile_headers(tovik_test_pch PRIVATE ${tovik_common_headers} <gtest/gtest.h>)
# The libraries on the paths whose own code costs a user time (the task list, Home and the
# task page read and answer tens of thousands of rows): the JSON reader and writer, the
# records and their row readers, the store, the dispatcher and the workers' and results'
# reads. A Release build compiles them at TOVIK_HOT_OPT_LEVEL,
# after the level every other source gets, so that flag wins (CMakeLists.txt says why and
# gives the figures). They share a precompiled header made at their own level: GCC 12
# accepts a header made at -O1 in a unit compiled at -O2 and then crashes in its
# interprocedural constant propagation.
set(tovik_hot_libraries tovik_support tovik_json tovik_json_instance tovik_records tovik_store tovik_ipc
    tovik_workers tovik_items tovik_app)

# tovik_optimisation_level(TARGET)
# Gives a hot library its level; any other target keeps the build type's.
function(tovik_optimisation_level name)
  if(name IN_LIST tovik_hot_libraries)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:${TOVIK_HOT_OPT_LEVEL}>)
  endif()
endfunction()

add_library(tovik_hot_library_pch STATIC ${tovik_pch_anchor})
target_link_libraries(tovik_hot_library_pch PUBLIC nlohmann_json::nlohmann_json Threads::Threads)
target_compile_options(tovik_hot_library_pch PRIVATE $<$<CONFIG:Release>:${TOVIK_HOT_OPT_LEVEL}>)
target_precompile_headers(tovik_hot_library_pch PRIVATE ${tovik_common_headers})

add_library(tovik_json_instance STATIC ${PROJECT_SOURCE_DIR}/src/json/json_instance.cpp
            ${PROJECT_SOURCE_DIR}/src/json/json_serializer_instance.cpp)
target_link_libraries(tovik_json_instance PUBLIC nlohmann_json::nlohmann_json)
tovik_optimisation_level(tovik_json_instance)

# The unity batches of a library follow its folders: the sources of one folder (the area's
# top or one of its sub-folders) are batched together and never with another folder's, so
# a file shares a batch with files of its own concern, and a file added to one folder
# moves no other folder's batches. A folder of more than tovik_unity_batch_files sources
# is split, in the order its CMakeLists lists them, into the fewest batches of at most that
# many files, as even as the count allows. Twelve rather than six saves about 15 % of the
# libraries' compile time (the fixed cost of a unit is paid half as often), and 24 rather
# than twelve another 5 % (377 s against 360 s of compile jobs, two jobs on two cores),
# while a batch still compiles in well under a minute alone. A file whose private helpers
# share a name with another file's, or one that alone costs about as much as a batch (over
# 5 s of CPU), is marked SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists and compiled
# on its own. A folder of fewer than four sources would be a unit of its own, paying a
# unit's fixed cost (the area's headers parsed again) for one to three files: a library's
# small folders are therefore batched together, in the order their sources are listed, so
# a file added to a small folder may move the other small folders' batches. That costs the
# libraries' compile jobs 5 % less again (339 s against 357 s, ten jobs on ten cores; 140
# units rather than 171). A file that brings nlohmann::json into its area's namespace (`using
# nlohmann::json;`) hides the `json::` helpers from every later file of its batch, so a
# file of the same folder names them `tovik::json::`.
set(tovik_unity_batch_files 24)
set(tovik_unity_small_folder 4)

# tovik_unity_groups(TARGET)
# Gives every source of TARGET its unity batch by the rule above. Called at the end of the
# folder's CMakeLists (tovik_library defers it there), so properties set after the target
# are seen.
function(tovik_unity_groups target)
  get_target_property(sources ${target} SOURCES)
  set(folders)
  foreach(source IN LISTS sources)
    get_source_file_property(skipped ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT source MATCHES "\\.cpp$" OR skipped)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source OUTPUT_VARIABLE path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(GET path PARENT_PATH folder)
    if(folder STREQUAL "")
      set(folder top)
    endif()
    string(MAKE_C_IDENTIFIER "${folder}" folder)
    list(APPEND folders ${folder})
    list(APPEND folder_sources_${folder} ${source})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(small_sources)
  set(kept_folders)
  foreach(folder IN LISTS folders)
    list(LENGTH folder_sources_${folder} count)
    if(count LESS tovik_unity_small_folder)
      list(APPEND small_sources ${folder_sources_${folder}})
    else()
      list(APPEND kept_folders ${folder})
    endif()
  endforeach()
  set(folders ${kept_folders})
  if(small_sources)
    set(folder_sources_small_folders ${small_sources})
    list(APPEND folders small_folders)
  endif()
  foreach(folder IN LISTS folders)
    list(LENGTH folder_sources_${folder} count)
    math(EXPR batches "(${count} + ${tovik_unity_batch_files} - 1) / ${tovik_unity_batch_files}")
    set(index 0)
    foreach(source IN LISTS folder_sources_${folder})
      math(EXPR batch "${index} * ${batches} / ${count}")
      set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${folder}_${batch})
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# tovik_library(NAME SOURCES file... [DEPENDS target...])
# Builds a static library whose include root is src/, so headers are included as
# "json/reader.h", "support/result.h" and so on. Its sources are compiled in unity batches
# by folder (see tovik_unity_groups).
function(tovik_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} tovik_json_instance)
  if(name IN_LIST tovik_hot_libraries)
    target_precompile_headers(${name} REUSE_FROM tovik_hot_library_pch)
  else()
    target_precompile_headers(${name} REUSE_FROM tovik_library_pch)
  endif()
  tovik_optimisation_level(${name})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${TOVIK_UNITY_BUILD})
  if(TOVIK_UNITY_BUILD)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tovik_unity_groups [[${name}]])")
  endif()
endfunction()

# tovik_test_flags(TARGET)
# Test sources are compiled without optimisation and without debug information: they
# are run once per build, so the three- to four-fold cheaper compile far outweighs their
# slower run (the code under test is the optimised libraries they link). Rebuild a test
# with -g by hand when it needs a debugger.
function(tovik_test_flags name)
  target_compile_options(${name} PRIVATE -O0 -g0)
endfunction()

# tovik_test(NAME SOURCES file... [DEPENDS target...] [UNITY_BATCH n] [TIMEOUT seconds])
# TIMEOUT (default 300) limits each case; a program of long simulations sets its own.
# One GoogleTest program per area; every TEST becomes its own CTest case. The sources are
# compiled in unity batches of UNITY_BATCH files (default 24): the templates that every
# test instantiates (GoogleTest's, the JSON library's) are then compiled once per batch
# rather than once per file, and each test unit's fixed cost (the precompiled header, those
# templates) is paid once a batch. Batches of 24 rather than 12 cost the tests' compile jobs
# 9 % less (328 s against 361 s, six jobs on six cores) and keep the longest test unit under
# 9 s; a batch of the whole program makes one unit as long as that program (the run
# engine's tests took 46 s in one unit of 46 files), and one batch of 40 cost more than
# batches of 12: a long unit also holds the build's last minutes on two cores. Helpers in
# a test file's anonymous namespace must therefore have names no other test file of the
# program uses; a file that cannot share a batch is marked SKIP_UNITY_BUILD_INCLUSION in
# its CMakeLists.
function(tovik_test name)
  cmake_parse_arguments(ARG "" "UNITY_BATCH;TIMEOUT" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_UNITY_BATCH)
    set(ARG_UNITY_BATCH 24)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} tovik_json_instance GTest::gtest GTest::gtest_main
                        GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TOVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TOVIK_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata"
    TOVIK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  tovik_test_flags(${name})
  target_precompile_headers(${name} REUSE_FROM tovik_test_pch)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${TOVIK_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE ${ARG_UNITY_BATCH})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# tovik_test_support(NAME SOURCES file... DEPENDS target...)
# The bodies of a fixture that several test programs share, compiled once with the tests'
# flags into a static library those programs name in DEPENDS, rather than again in every
# unit that includes the fixture's header (which then holds declarations and templates).
function(tovik_test_support name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} tovik_json_instance GTest::gtest)
  tovik_test_flags(${name})
  target_precompile_headers(${name} REUSE_FROM tovik_test_pch)
endfunction()

include(GoogleTest)

# tovik_display_test(NAME name [TIMEOUT seconds] COMMAND program [argument...])
# A test run under an X server of its own (tests/app/with_private_display.cpp), on a display
# number the server picks itself, so that any number of such tests run side by side.
# TIMEOUT defaults to 600.
function(tovik_display_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "COMMAND" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND $<TARGET_FILE:with_private_display> ${ARG_COMMAND})
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# tovik_display_test_suites(TARGET program SUITES suite... [TIMEOUT seconds])
# A GoogleTest program of windowed tests as one test per suite, TARGET.suite, each under an
# X server of its own (tovik_display_test), so that its suites run side by side; and
# TARGET.suites, which fails unless SUITES names every suite of the program exactly once.
function(tovik_display_test_suites)
  cmake_parse_arguments(ARG "" "TARGET;TIMEOUT" "SUITES" ${ARGN})
  foreach(suite IN LISTS ARG_SUITES)
    tovik_display_test(NAME ${ARG_TARGET}.${suite} TIMEOUT ${ARG_TIMEOUT}
                       COMMAND $<TARGET_FILE:${ARG_TARGET}> --gtest_filter=${suite}.*)
  endforeach()
  list(JOIN ARG_SUITES "|" suites)
  add_test(NAME ${ARG_TARGET}.suites
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${ARG_TARGET}> "-DSUITES=${suites}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/gtest_suites_listed.cmake)
endfunction()
