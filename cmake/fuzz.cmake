# libFuzzer harnesses for the parsers of outside input (`make fuzz`).
#
# A library with a folder fuzz/ beside its sources gets, for every
# fuzz/<name>_fuzz.cpp (which defines LLVMFuzzerTestOneInput and keeps its
# body in fuzz/<name>_fuzz.h), a harness <name>_fuzz in <build>/fuzz when
# PF_FUZZ is on; its seeds and every input that ever failed live in
# fuzz/corpus/<name>/, which the library's tests replay through the same
# body in every build (PF_FUZZ_CORPUS names the corpus folder there).
#
# - A harness may define LLVMFuzzerInitialize too. Its body (an inline
#   function such as pfFuzzDataPool or plFuzzRGBImage) takes the bytes,
#   drives the parser the way a program would and returns whether the input
#   was accepted.
# - The seeds are named seed-* (valid inputs the project's own writers made;
#   the replay test requires that they are accepted); an input that once
#   made the harness fail is kept under the name libFuzzer gave it once its
#   cause is fixed.
# - With -DPF_FUZZ=ON every library is compiled with
#   -fsanitize=fuzzer-no-link,address,undefined, all the harnesses are the
#   target fuzzers, and <build>/fuzz/manifest lists name and corpus. The
#   replay test runs every file through the body with testing/fuzzreplay.h
#   (replayCorpus(dir, fn) calls fn(path, bytes) for every file under a trace
#   naming it and fails on an empty folder; corpusFiles, fileBytes, isSeed for
#   replays that need more).
# - make fuzz installs clang and libclang-rt-14-dev (scripts/bootstrap fuzz),
#   builds fuzzers in build-fuzz and runs scripts/run-fuzzers: each harness
#   for FUZZ_SECONDS (60) with a 10 s per-input limit; new inputs go to
#   build-fuzz/fuzz/corpus/<name>/, failing ones to
#   build-fuzz/fuzz/crashes/<name>/. The default build and make test never run
#   a fuzzer.
# - Clang does not know -fno-lifetime-dse; it is passed to GCC only.
# - A harness that makes or deletes toolkit objects runs each input through
#   pfFuzzCheckArena (toolkit/pipeline/fuzzarena.h): a harness runs no frame,
#   and pfDelete of a node (or pfAsyncDelete) waits for one, so after each
#   input _pfSweepDeletes completes the waiting deletions (what the database
#   stage's sweep does once every stage has passed them; only while every
#   stage runs in the calling process, else -1 and nothing is done). The
#   shared arena's bytes in use (size less plArenaBytesFree) are compared
#   before and after the input; an input that grew them is run three times
#   more, and growth on every one of those runs aborts the harness ("the input
#   leaves N bytes in the shared arena each time it is read"): one-time growth
#   (a list's room, each buffer's id table, a first-use record) stops
#   repeating, a leak does not.
# - The effects' harness deletes, besides the effects, the scenes the input
#   made and the attachment requests its object, player and scene paragraphs
#   left (fxmod::dropRequests; only configuration consumes them). A deleted
#   ksScene deletes its toolkit scene when no channel holds it (the objects'
#   trees leave it first); a deleted ksObject deletes its owner list unless it
#   was handed to a node as user data (or through getOwners), where it is
#   emptied and kept. Replay tests use pfFuzzArenaLeak (0 when
#   nothing leaks, or when it cannot be told: stages forked, no shared arena).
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
