#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target palmora
exec ./build/palmora "$@"
