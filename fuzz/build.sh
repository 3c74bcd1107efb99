#!/usr/bin/env bash
# Builds every fuzz harness as a libFuzzer program (clang,
# -fsanitize=fuzzer,address,undefined) into build/fuzz, and generates the
# seed corpora into build/fuzz/corpus.
#   fuzz/build.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
dir="$top/build/fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRANSONIA_FUZZ=ON \
  -DTRANSONIA_BUILD_APP=OFF -DTRANSONIA_BUILD_TESTS=OFF -DTRANSONIA_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target fuzz_all -j"$(nproc)"
"$top/fuzz/make_corpus.sh" "$dir/corpus"
