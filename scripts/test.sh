#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: natively through ctest, and
# the Windows build of the same suites under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"
wine_status=0
wine_summary=$(bash "$root/scripts/wine-tests.sh" "$root/build/windows") || wine_status=$?
ctest_status=0
ctest --test-dir "$root/build/linux" --output-on-failure -j "$(nproc)" || ctest_status=$?
echo "$wine_summary"
[ "$ctest_status" -eq 0 ] && [ "$wine_status" -eq 0 ]
