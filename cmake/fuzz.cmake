# libFuzzer harnesses for the parsers of outside input (`make fuzz`).
#
# A library with a folder fuzz/ beside its sources gets, for every
# fuzz/<name>_fuzz.cpp (which defines LLVMFuzzerTestOneInput and keeps its
# body in fuzz/<name>_fuzz.h), a harness <name>_fuzz in <build>/fuzz when
# PF_FUZZ is on; its seeds and every input that ever failed live in
# fuzz/corpus/<name>/, which the library's tests replay through the same
# body in every build (PF_FUZZ_CORPUS names the corpus folder there).
option(PF_FUZZ "Build the libFuzzer harnesses (clang only)" OFF)

if(PF_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PF_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage for every library; the fuzzer's own main is linked into the
  # harnesses only.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

# Called by pf_library for a library that has a fuzz/ folder.
function(pf_fuzzers name)
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  if(TARGET ${name}_tests)
    target_compile_definitions(${name}_tests PRIVATE PF_FUZZ_CORPUS="${_dir}/corpus")
  endif()
  if(NOT PF_FUZZ)
    return()
  endif()
  file(GLOB _harnesses CONFIGURE_DEPENDS ${_dir}/*_fuzz.cpp)
  foreach(_src ${_harnesses})
    get_filename_component(_target ${_src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" _corpus ${_target})
    add_executable(${_target} ${_src})
    target_link_libraries(${_target} PRIVATE ${name} ${ARGN})
    target_link_options(${_target} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzzers ${_target})
    set_property(GLOBAL APPEND PROPERTY PF_FUZZ_LIST "${_corpus} ${_dir}/corpus/${_corpus}")
  endforeach()
endfunction()

# The list scripts/run-fuzzers works through: "<name> <corpus folder>".
function(pf_write_fuzz_manifest)
  get_property(_list GLOBAL PROPERTY PF_FUZZ_LIST)
  list(JOIN _list "\n" _text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/manifest "${_text}\n")
endfunction()

if(PF_FUZZ)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL pf_write_fuzz_manifest)
endif()
