# The build's layout and the functions every folder's CMakeLists.txt calls.
#
# - One static library per source folder, made with pf_library(name DEPS ...)
#   (below): every .cpp in the folder is a source, every tests/*.cpp
#   goes into one test program <name>_tests (linked with gtest_main, the
#   pftesting helpers and the library), discovered by CTest.

# Every test program, including those made outside pf_library, goes through
# pf_test_program: it joins the `tests` target (what the sanitizer pass of
# CI builds: the test programs and what they run, no benchmarks, no other
# demos) and takes the test compile options.
add_custom_target(tests)

# Test sources are compiled lighter than the libraries they test: they are
# four fifths of the build, and -O2 code generation and full debug
# information were two fifths of each one's compile. -Og keeps the
# optimiser's warnings; -g1 keeps the line tables a sanitizer report or a
# backtrace needs; frame pointers let the sanitizers' unwinder walk through
# the tests' frames. The libraries keep the build type's flags.
set(PF_TEST_OPTIONS -Og -g1 -fno-omit-frame-pointer CACHE STRING "Compile options of the test sources")

# Test programs are compiled as unity builds: each batch of test sources is
# one compile, so the standard library and GoogleTest headers, and the
# templates of theirs that every test source instantiates, are compiled once
# a batch instead of once a source: the tests compile in about a fourth of
# the CPU time (docs/MEASUREMENTS.md, "Build and CI time"). File-local names
# in the test sources of one program must therefore be distinct (or live in
# a namespace named after their file). PF_TEST_UNITY=OFF compiles them one
# by one again.
option(PF_TEST_UNITY "Compile the test programs as unity builds" ON)
set(PF_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per unity batch (0: one batch a program)")
set(PF_TEST_SOURCES_A_SHARD 4 CACHE STRING "Test sources for each process `make test` runs a test program in")

function(pf_test_program target)
  # The test sources are compiled the same in the sanitized build as in the
  # plain one, so the compiler cache gives the sanitized build the plain
  # build's test objects instead of compiling them again: they were half
  # of its compile. What the tests exercise, the libraries and programs,
  # is still instrumented, and the program is linked with the runtimes,
  # which check every allocation and every call into the C library.
  if(PF_SANITIZE_OPTIONS)
    get_target_property(_opts ${target} COMPILE_OPTIONS)
    list(REMOVE_ITEM _opts ${PF_SANITIZE_OPTIONS})
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${_opts})
  endif()
  target_compile_options(${target} PRIVATE ${PF_TEST_OPTIONS})
  if(PF_TEST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${PF_TEST_UNITY_BATCH})
    # A fixture in a source's anonymous namespace under a test of external
    # linkage is what GCC warns of in headers; in a batch every source is
    # included, so the warning says nothing.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  add_dependencies(tests ${target})
endfunction()

# pf_add_tests(target [SHARDS n] [EACH] [RUN_SERIAL] [TIMEOUT s]): the
# program's tests for ctest. `make test` runs the tests labelled `run`:
# the program split into `n` processes (GoogleTest's shards, a test in
# every n-th place to each), by default one for every
# PF_TEST_SOURCES_A_SHARD test sources. A process a test spent twice to
# three times the CPU of the test itself, most of it the GL driver's and
# the toolkit's start, paid again by every test; a shard pays it once.
# Each test is also registered alone (label `each`, for
# `ctest -R Suite.Test`); with EACH those are what `make test` runs, for
# a program whose tests need a process each.
function(pf_add_tests target)
  cmake_parse_arguments(ARG "EACH;RUN_SERIAL" "SHARDS;TIMEOUT;SOURCES" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(_label each)
  if(ARG_EACH)
    set(_label run)
  endif()
  set(_props TIMEOUT ${ARG_TIMEOUT} LABELS ${_label})
  if(ARG_RUN_SERIAL)
    list(APPEND _props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
  if(ARG_EACH)
    return()
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
    if(ARG_SOURCES)
      math(EXPR ARG_SHARDS "(${ARG_SOURCES} + ${PF_TEST_SOURCES_A_SHARD} - 1) / ${PF_TEST_SOURCES_A_SHARD}")
    endif()
  endif()
  math(EXPR _last "${ARG_SHARDS} - 1")
  foreach(_i RANGE ${_last})
    add_test(NAME ${target}/${_i} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target}/${_i} PROPERTIES LABELS run
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${_i}"
      TIMEOUT 1800)
    if(ARG_RUN_SERIAL)
      set_tests_properties(${target}/${_i} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endfunction()

# pf_test_built(target NAME path [NAME path ...]): in the target's sources,
# NAME is the path of something the build made (a program, a data folder),
# given from the build folder and found under it at run time. A definition
# that names the build folder would make every build folder's test objects
# different, and the sanitized build could not reuse the plain one's.
function(pf_test_built target)
  set(_args ${ARGN})
  while(_args)
    list(POP_FRONT _args _name _path)
    target_compile_definitions(${target} PRIVATE
      "${_name}=pftest::built(\"$<PATH:RELATIVE_PATH,${_path},${CMAKE_BINARY_DIR}>\")")
  endwhile()
endfunction()

# One library per source folder: every .cpp beside the CMakeLists is a
# source, headers sit next to them, tests live in tests/ beside it.
function(pf_library name)
  cmake_parse_arguments(ARG "EACH" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(_tests)
      add_executable(${name}_tests ${_tests})
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} pftesting GTest::gtest_main GTest::gmock)
      pf_test_program(${name}_tests)
      list(LENGTH _tests _count)
      set(_each)
      if(ARG_EACH)
        set(_each EACH)
      endif()
      pf_add_tests(${name}_tests SOURCES ${_count} ${_each})
    endif()
  endif()
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
    pf_fuzzers(${name} ${ARG_TEST_DEPS})
  endif()
endfunction()
