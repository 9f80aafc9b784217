#!/usr/bin/env bash
# Runs every Windows test program of a build folder under wine (in a private prefix and a private
# X display) and prints one closing line: "wine: N passed, N failed" (counted in tests).
# Progress goes to standard error; the closing line alone to standard output.
set -uo pipefail
build=$(cd "$1" && pwd)
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names files on Linux in the character set of the locale: without a UTF-8 locale (LANG
# unset, as on a fresh machine or under a clean environment) a Windows name such as "täble ♪.wav"
# has no Linux name and its file is "not found". C.UTF-8 is always there.
export LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"
# Wine refuses a prefix of another user: one that an earlier run through sudo handed back to the
# user is taken back by root (and handed back again at the end of test.sh).
if [ "$(stat -c %u "$WINEPREFIX")" != "$(id -u)" ] && [ "$(id -u)" -eq 0 ]; then
  chown -R -h "$(id -u):$(id -g)" "$WINEPREFIX"
fi

exec 3>"$build/xvfb.display"
Xvfb -displayfd 3 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wineserver -k 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s "$build/xvfb.display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$build/xvfb.display")"

wineserver -p >/dev/null 2>&1
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

passed=0 failed=0 broken=0

# Every Windows binary must import system DLLs only: a missing DLL under a host gives no message.
system_dll='^(kernel32|user32|gdi32|opengl32|advapi32|shell32|ole32|oleaut32|comdlg32|imm32|winmm|ws2_32|msvcrt|ucrtbase|dwmapi|uxtheme|shcore|version|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
for bin in "$build"/tests/*.exe "$build"/*.clap "$build"/*/*.clap "$build"/tools/*.exe; do
  [ -e "$bin" ] || continue
  others=$(x86_64-w64-mingw32-objdump -p "$bin" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | grep -v -E "$system_dll")
  if [ -n "$others" ]; then
    failed=$((failed + 1)); echo "imports: $(basename "$bin") needs $others" >&2
  else
    passed=$((passed + 1))
  fi
done
for exe in "$build"/tests/*.exe; do
  [ -e "$exe" ] || continue
  name=$(basename "$exe")
  out=$(cd "$build" && wine "$exe" --gtest_brief=1 2>&1 | tr -d '\r')
  rc=$?
  p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' <<<"$out" | tail -n1)
  f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' <<<"$out" | tail -n1)
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
  if [ "$rc" -ne 0 ] || [ -z "$p$f" ]; then
    broken=$((broken + 1))
    [ -z "$f" ] && failed=$((failed + 1))
    echo "wine: $name exited with $rc" >&2
    echo "$out" | tail -n 40 >&2
  else
    echo "wine: $name: ${p:-0} passed" >&2
  fi
done
# The command line of the Windows velto-render: non-ASCII paths from the wide command line.
if [ -e "$build/tools/velto-render/velto-render.exe" ]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  if out=$(bash "$root/tests/host/velto_render_wine_test.sh" "$build" 2>&1); then
    passed=$((passed + 1))
    echo "wine: velto-render's command line passed" >&2
  else
    failed=$((failed + 1))
    echo "wine: velto-render's command line failed" >&2
    echo "$out" | tail -n 20 >&2
  fi
fi
echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$broken" -eq 0 ]
