#!/usr/bin/env bash
# Installs what is missing, builds twice and runs every test:
#  - build/release: GCC, optimised, warnings as errors; all tests.
#  - build/asan: clang with address and undefined-behaviour sanitizers and
#    libFuzzer coverage; all tests again, fuzzers for KL_FUZZ_SECONDS each.
source "$(dirname "$0")/setup.sh"
setup_packages
export KL_DISPLAY=headless
fuzz_seconds=${KL_FUZZ_SECONDS:-10}

build_tree "$KL_ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DKL_WERROR=ON
ctest --test-dir "$KL_ROOT/build/release" -j "$KL_JOBS" --output-on-failure --label-exclude fuzz

build_tree "$KL_ROOT/build/asan" -DCMAKE_BUILD_TYPE=Debug -DKL_SANITIZE=ON -DKL_FUZZ=ON -DKL_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKL_FUZZ_SECONDS="$fuzz_seconds"
ctest --test-dir "$KL_ROOT/build/asan" -j "$KL_JOBS" --output-on-failure
