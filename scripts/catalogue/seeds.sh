#!/usr/bin/env bash
# Rewrites the invariant seeds engine/galois/tables/seeds-N from the catalogue texts, with
# the invariant search of the galois component (no peer system needed). Takes about a minute.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target galois_make_seeds
./build/engine/galois/galois_make_seeds engine/galois/tables "$@"
