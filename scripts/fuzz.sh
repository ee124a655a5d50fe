#!/usr/bin/env bash
# Builds the fuzz targets with clang (in build-fuzz/) and runs each from its seeds for
# FUZZ_SECONDS seconds (default 30), as many at once as there are cores. Any finding fails the
# run; the input that found it is kept in build-fuzz/findings/.
# Usage: scripts/fuzz.sh [target...]   (targets are the names in fuzz/, e.g. url_fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 \
  -DCMAKE_CXX_COMPILER=clang++-16 -DPALMORA_FUZZ=ON -DPALMORA_BUILD_TESTS=OFF -DPALMORA_BUILD_BENCH=OFF
cmake --build build-fuzz -j"$(nproc)" --target palmora_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in build-fuzz/fuzz/*_fuzz; do targets+=("$(basename "$program")"); done
fi
# Source lines in the reports; the sanitizers' runtime does not follow the usual symlink itself.
if symbolizer=$(command -v llvm-symbolizer); then
  export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(readlink -f "$symbolizer")}"
fi
runs=build-fuzz/runs
rm -rf "$runs"
mkdir -p "$runs" build-fuzz/findings

run_target() {
  local target=$1
  # New inputs go to a scratch corpus; the seeds stay as the build made them.
  mkdir -p "$runs/$target.corpus"
  set +e
  "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$target-" \
    "$runs/$target.corpus" "build-fuzz/fuzz/seeds/$target" >"$runs/$target.log" 2>&1
  echo $? >"$runs/$target.status"
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  run_target "$target" &
done
wait

passed=0
failed=0
printf '%-28s %12s %8s  %s\n' target executions seconds result
for target in "${targets[@]}"; do
  status=$(cat "$runs/$target.status")
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$target.log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$runs/$target.log" | tail -1)
  if [ "$status" = 0 ]; then
    passed=$((passed + 1))
    result=ok
  else
    failed=$((failed + 1))
    result="FINDING (exit $status), see $runs/$target.log"
  fi
  printf '%-28s %12s %8s  %s\n' "$target" "${executions:-?}" "${took:-?}" "$result"
done
for target in "${targets[@]}"; do
  if [ "$(cat "$runs/$target.status")" != 0 ]; then
    echo "---- $target"
    tail -n 60 "$runs/$target.log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
