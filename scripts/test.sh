#!/usr/bin/env bash
# Installs what is missing, builds twice and runs every test:
#  - build/release: GCC, optimised, warnings as errors; all tests.
#  - build/asan: clang with address and undefined-behaviour sanitizers and
#    libFuzzer coverage; all tests again, fuzzers for KL_FUZZ_SECONDS each.
source "$(dirname "$0")/setup.sh"
setup_packages
export KL_DISPLAY=headless
fuzz_seconds=${KL_FUZZ_SECONDS:-10}

build_preset release
ctest --test-dir "$KL_ROOT/build/release" -j "$KL_JOBS" --output-on-failure --label-exclude fuzz

build_preset asan -DKL_FUZZ_SECONDS="$fuzz_seconds"
ctest --test-dir "$KL_ROOT/build/asan" -j "$KL_JOBS" --output-on-failure
