# Build conventions shared by every folder: warnings, sanitizers, and the
# helpers that declare platform modules, programs, tests, fuzzers and
# benchmarks the same way everywhere.

add_compile_options(-Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
  # GCC 12 reports overlaps and overflows inside std::string's own inlined
  # code at -O3 that cannot happen (its false positives, not ours).
  add_compile_options(-Wno-restrict -Wno-stringop-overflow -Wno-array-bounds)
endif()
if(KL_WERROR)
  add_compile_options(-Werror)
endif()

find_program(KL_CCACHE ccache)
if(KL_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KL_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KL_CCACHE})
endif()

if(KL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KL_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KL_FUZZ needs clang (libFuzzer)")
endif()
if(KL_FUZZ)
  # Every object gets coverage so that the fuzzers see inside the platform.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# kl_module(NAME <name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library kl_<name>; includes are spelled from the repository root
# ("platform/win/win.h").
function(kl_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(kl_${M_NAME} STATIC ${M_SOURCES})
  target_include_directories(kl_${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kl_${M_NAME} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# kl_test(NAME <name> SOURCES ... [DEPS ...])
# A GoogleTest executable; its cases are listed when the tests run, so a
# sanitizer build never runs a binary at build time. Tests run headless.
function(kl_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # Tests reach inside the platform and the programs: the whole tree.
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  # KL_SANITIZED: 1 in the sanitizer build, where programs run many times
  # slower; the longest full-program runs are made once, in the optimised build.
  if(KL_SANITIZE)
    set(sanitized 1)
  else()
    set(sanitized 0)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    KL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KL_BINARY_DIR="${PROJECT_BINARY_DIR}" KL_SANITIZED=${sanitized})
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT KL_DISPLAY=headless
    DISCOVERY_TIMEOUT 60)
endfunction()

# kl_fuzzer(NAME <name> SOURCES ... [DEPS ...] [CORPUS dir])
# With KL_FUZZ on: a libFuzzer binary, and a CTest case that runs it for
# KL_FUZZ_SECONDS (default 10) on its corpus. Without KL_FUZZ the entry point
# is still compiled into a small driver that replays the corpus, so the
# target cannot rot and every corpus file stays a regression test.
set(KL_FUZZ_SECONDS 10 CACHE STRING "Seconds each fuzzer runs under CTest")
function(kl_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${F_NAME} ${F_SOURCES})
  target_include_directories(fuzz_${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_${F_NAME} PRIVATE ${F_DEPS})
  if(KL_FUZZ)
    target_link_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer)
    set(args -max_total_time=${KL_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10)
  else()
    target_sources(fuzz_${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz_replay_main.cpp)
    set(args)
  endif()
  # libFuzzer adds what it finds to its first folder: a scratch one in the
  # build tree, so the corpus in the sources only changes by hand.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz_${F_NAME}_found)
  file(MAKE_DIRECTORY ${work})
  if(KL_FUZZ AND F_CORPUS)
    add_test(NAME fuzz_${F_NAME} COMMAND fuzz_${F_NAME} ${args} ${work} ${F_CORPUS})
  elseif(KL_FUZZ)
    add_test(NAME fuzz_${F_NAME} COMMAND fuzz_${F_NAME} ${args} ${work})
  else()
    add_test(NAME fuzz_${F_NAME} COMMAND fuzz_${F_NAME} ${F_CORPUS})
  endif()
  set_tests_properties(fuzz_${F_NAME} PROPERTIES LABELS fuzz ENVIRONMENT "KL_DISPLAY=headless")
endfunction()

# kl_bench(NAME <name> SOURCES ... [DEPS ...]): a Google Benchmark binary.
# Benchmarks are run by hand or by scripts/bench.sh, never by CTest.
function(kl_bench)
  if(NOT KL_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${B_NAME} ${B_SOURCES})
  target_include_directories(bench_${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_${B_NAME} PRIVATE ${B_DEPS} benchmark::benchmark Threads::Threads)
  target_compile_definitions(bench_${B_NAME} PRIVATE
    KL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KL_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()
