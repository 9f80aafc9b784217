#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: natively through ctest, the
# Windows build of the same suites under wine, and the native suites and the fuzz harnesses once
# more under AddressSanitizer and UndefinedBehaviorSanitizer (build/linux-asan, build/linux-fuzz).
# The checked stages run alongside wine with their output in build/sanitize.log and
# build/fuzz.log; the closing lines sum up every stage. Run as root (also through sudo), it
# hands build/ back to the clone's owner.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Made as root, build/ (the checked builds, the wine prefix, the logs) goes back to the clone's
# owner.
source "$root/scripts/sudo-user.sh"
trap 'hand_over "$root/build"' EXIT
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"
rm -f "$root"/build/{ctest,sanitize,fuzz}.log

# Natively first, with the machine to itself.
ctest_status=0
ctest --test-dir "$root/build/linux" --output-on-failure -j "$(nproc)" | tee "$root/build/ctest.log" ||
  ctest_status=$?

# Wine takes about one core; the checked builds take the rest.
export VELTO_JOBS=$(($(nproc) > 2 ? $(nproc) - 1 : 1))
(
  status=0
  start=$SECONDS
  bash "$root/scripts/sanitize.sh" >"$root/build/sanitize.log" 2>&1 || status=1
  echo "sanitize stage: $((SECONDS - start)) s" >>"$root/build/sanitize.log"
  start=$SECONDS
  bash "$root/scripts/fuzz.sh" >"$root/build/fuzz.log" 2>&1 || status=1
  echo "fuzz stage: $((SECONDS - start)) s" >>"$root/build/fuzz.log"
  exit "$status"
) &
checked=$!
wine_status=0
wine_summary=$(bash "$root/scripts/wine-tests.sh" "$root/build/windows") || wine_status=$?
checked_status=0
wait "$checked" || checked_status=$?

set +e
if [ "$checked_status" -ne 0 ]; then
  for log in "$root/build/sanitize.log" "$root/build/fuzz.log"; do
    echo "--- the end of $log"
    tail -n 40 "$log"
  done
fi
echo
summary() { grep -E "$1" "$2" 2>/dev/null | tail -n "${3:-1}"; }
echo "sanitizers: $(summary 'tests passed|tests failed' "$root/build/sanitize.log" 2 | paste -sd ';' - | sed 's/;/; real windows: /' | grep . || echo 'stopped before the tests ran')"
summary '^fuzz: ' "$root/build/fuzz.log" 20 || echo "fuzz: stopped before the harnesses ran"
summary ' stage: ' "$root/build/sanitize.log"
summary ' stage: ' "$root/build/fuzz.log"
echo "whole run: $SECONDS s"
summary 'tests passed|tests failed' "$root/build/ctest.log"
echo "$wine_summary"
[ "$ctest_status" -eq 0 ] && [ "$wine_status" -eq 0 ] && [ "$checked_status" -eq 0 ]
