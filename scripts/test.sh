#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the in-process tests
# under AddressSanitizer and UBSan first, then the whole suite (the end-to-end
# tests start their own X server).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# The fault tests stay out of the sanitized run: the sanitizer cannot follow a
# signal handler that jumps back across stacks, which is how faults are
# recovered from.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DFORTH_SANITIZE=ON
cmake --build build-asan -j"$(nproc)" --target forth_test
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1 \
  build-asan/tests/forth_test --gtest_filter='-*/Faults.*:*/Interrupts.*' --gtest_brief=1

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
