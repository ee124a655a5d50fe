#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j"$(nproc)" "$@")
# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of
# every fuzz target; see the README's developer section.
bash scripts/sanitize.sh "$@"
bash scripts/fuzz.sh
echo "all checks took $SECONDS s"
