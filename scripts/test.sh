#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the layout check and
# the in-process tests under AddressSanitizer and UBSan first, then a Release
# build of everything, then the whole suite (the end-to-end tests start their
# own X server and their own virtual machines).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# One layout for all the code: what clang-format would change fails the run.
git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror

# The fault tests stay out of the sanitized run: the sanitizer cannot follow a
# signal handler that jumps back across stacks, which is how faults are
# recovered from.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DFORTH_SANITIZE=ON -DFORTH_TESTS=ON
cmake --build build-asan -j"$(nproc)" --target forth_test
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1 \
  build-asan/tests/forth_test --gtest_filter='-*/Faults.*:*/Interrupts.*:*/TwoWays.*:*/StdFaults.*:*/StdTwoWays.*:*/StdFaultLines.*' --gtest_brief=1

# Every target as a packager or a first-time user builds it: the strict
# warnings hold in Release too, where the optimiser sees more.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DFORTH_TESTS=ON
cmake --build build-release -j"$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFORTH_TESTS=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

# The Debian package, unpacked where dpkg would install it into a scratch
# folder: its dependencies computed, the programs and examples tested there,
# and the manual pages well formed and naming files that are there.
rm -f build/forth_*_i386.deb
cmake --build build --target package
deb=$(ls build/forth_*_i386.deb)
root=build/package-root
rm -rf "$root"
dpkg -x "$deb" "$root"
dpkg-deb --field "$deb" Depends | grep -q 'libsdl1\.2debian' || {
  echo "$deb: no dependency on SDL 1.2" >&2
  exit 1
}
FORTH_TEST_SDL=$root/usr/bin/forth-sdl FORTH_TEST_SVGA=$root/usr/bin/forth-svga \
  FORTH_TEST_EXAMPLES=$root/usr/share/doc/forth/examples FORTH_TEST_LIBRARY=$root/usr/share/doc/forth/fast.fs \
  FORTH_TEST_GLOSSARY=$root/usr/share/doc/forth/docs/glossary.md \
  build/tests/programs/programs_test --gtest_brief=1
for page in "$root"/usr/share/man/man1/forth-sdl.1.gz "$root"/usr/share/man/man1/forth-svga.1.gz; do
  warnings=$(zcat "$page" | groff -man -ww -z -Tutf8 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page: $warnings" >&2
    exit 1
  fi
  for file in $(zcat "$page" | sed -n '/^\.SH FILES/,/^\.SH [^F]/s|^\.I \(/.*\)$|\1|p'); do
    [ -e "$root$file" ] || {
      echo "$page names $file, which the package does not hold" >&2
      exit 1
    }
  done
done
echo "$deb: tested"
