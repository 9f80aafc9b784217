#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/linux-fuzz and runs them side by side, each for
# VELTO_FUZZ_SECONDS (20) from its seeds in tests/fuzz/seeds/<harness> and what earlier runs on
# this machine added in build/linux-fuzz/corpus/<harness>. A finding fails the run; its input is
# kept in build/linux-fuzz/findings/<harness>/ and its path printed. Replay one with
#   build/linux-fuzz/fuzz/<harness> <input>
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/linux-fuzz"
seconds=${VELTO_FUZZ_SECONDS:-20}
set -e
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELTO_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "${VELTO_JOBS:-$(nproc)}" --target fuzzers
set +e

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
names=() pids=()
for seeds in "$root"/tests/fuzz/seeds/*/; do
  name=$(basename "$seeds")
  mkdir -p "$build/corpus/$name" "$build/findings/$name"
  # -timeout: an input that takes seconds is a finding too.
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name/" "$build/corpus/$name" "$seeds" \
    >"$build/$name.log" 2>&1 &
  names+=("$name") pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  log="$build/$name.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    echo "fuzz: $name: ${runs:-0} inputs, no finding"
  else
    failed=$((failed + 1))
    echo "fuzz: $name FAILED (log: $log)"
    grep -E 'fuzz check failed|ERROR: |SUMMARY: |runtime error' "$log" | head -n 8
    sed -n 's/.*Test unit written to \(.*\)$/fuzz: input saved at \1/p' "$log"
  fi
done
[ "$failed" -eq 0 ]
