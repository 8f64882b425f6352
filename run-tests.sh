#!/usr/bin/env bash
# Builds everything and runs every test:
#  1. a warnings-as-errors build with all unit and end-to-end tests;
#  2. the unit tests once more under AddressSanitizer and UBSan;
#  3. the fuzz targets built with libFuzzer and run briefly on their corpora.
set -euo pipefail
cd "$(dirname "$0")"
jobs=${QOR_JOBS:-$(nproc)}  # all cores unless QOR_JOBS says otherwise

tools/install-deps.sh

echo "== build (warnings are errors)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
echo "== unit and end-to-end tests"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== unit tests under AddressSanitizer and UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -LE e2e -j"$jobs"

echo "== fuzz targets, briefly on their seed corpora"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQOR_FUZZ=ON
for dir in fuzz/*/; do
  name=$(basename "$dir")
  cmake --build build-fuzz --target "$name" -j"$jobs"
  corpus=$(mktemp -d)
  cp -r "$dir/corpus/." "$corpus/"
  (cd "$corpus" && "$OLDPWD/build-fuzz/bin/$name" -max_total_time="${QOR_FUZZ_SECONDS:-30}" -timeout=10 \
     -print_final_stats=1 "$corpus" 2>&1 | tail -n 4)
  rm -rf "$corpus"
done
echo "== all tests passed"
