#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [release|asan] [extra cmake arguments...]
# release -> build/release, asan -> build/asan (AddressSanitizer + UBSan).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
shift || true

args=(-G Ninja -DTRANSONIA_WERROR=ON)
case "$kind" in
  release) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    args+=(-DCMAKE_BUILD_TYPE=Debug -DTRANSONIA_SANITIZE=ON -DTRANSONIA_BUILD_BENCH=OFF) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac

dir="$top/build/$kind"
cmake -S "$top" -B "$dir" "${args[@]}" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
