#!/usr/bin/env bash
# Builds the native suites once more with AddressSanitizer and UndefinedBehaviorSanitizer (gcc)
# in build/linux-asan and runs them through ctest. Any report fails its test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/linux-asan"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELTO_SANITIZE=ON \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build "$build" -j "${VELTO_JOBS:-$(nproc)}"
# Leaks are reported at exit; a report of either kind is a failure with its stack printed.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The host scanner test loads the plug-in into an uninstrumented program, where the sanitizer
# runtime cannot be loaded: it runs in the plain build only.
# The real-window suites load the system's OpenGL driver (Mesa), which is not instrumented and
# keeps a few allocations past its own unloading; they run with every check but the leak report,
# whereas the editor's own code is leak-checked by the headless suites.
windows='^(test_window|test_page_window|test_reload)$'
status=0
ctest --test-dir "$build" --output-on-failure -j "${VELTO_JOBS:-$(nproc)}" \
  -E "^host_qtractor_scan\$|$windows" || status=$?
ASAN_OPTIONS="${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0}" \
  ctest --test-dir "$build" --output-on-failure -j "${VELTO_JOBS:-$(nproc)}" -R "$windows" || status=$?
exit "$status"
