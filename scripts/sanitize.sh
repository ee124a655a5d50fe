#!/usr/bin/env bash
# Builds every test once more with AddressSanitizer and UndefinedBehaviorSanitizer (in
# build-sanitize/) and runs them all: a finding ends its test program, which fails the test.
# Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALMORA_SANITIZE=ON -DPALMORA_BUILD_BENCH=OFF
cmake --build build-sanitize -j"$(nproc)"
# The client handles a failed allocation itself (its tests ask for impossible sizes): the
# sanitizer must answer null as the system would, not end the program.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
# Fontconfig keeps what it allocates for the life of the process (the error box draws its text
# through Xft): leaks inside it are its own.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/leak-suppressions.txt:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd build-sanitize && ctest --output-on-failure -j"$(nproc)" "$@"
