#!/usr/bin/env bash
# A real host's scanner lists the plug-in: qtractor_plugin_scan reads "CLAP:<path>" lines and
# prints "CLAP|name|audio in:out|midi in:out|params in:out|flags|path|index|id" per plug-in.
# It exits 0 even when it fails, so the line itself is checked.
set -uo pipefail
plugin=$1
scan=$(command -v qtractor_plugin_scan || true)
for candidate in /usr/lib/*/qtractor/qtractor_plugin_scan /usr/lib/qtractor/qtractor_plugin_scan; do
  [ -n "$scan" ] && break
  [ -x "$candidate" ] && scan=$candidate
done
if [ -z "$scan" ]; then
  echo "qtractor_plugin_scan is not installed: run scripts/deps.sh (Debian package qtractor)"
  exit 1
fi
output=$(echo "CLAP:$plugin" | QT_QPA_PLATFORM=offscreen timeout 120 "$scan" 2>&1)
line=$(grep -a '^CLAP|' <<<"$output" | head -n1)
if [ -z "$line" ]; then
  echo "qtractor_plugin_scan listed no plug-in for $plugin; it said:"
  echo "$output" | tail -n 20
  exit 1
fi
IFS='|' read -r _ name audio midi params _ path _ <<<"$line"
status=0
check() {
  if [ "$2" != "$3" ]; then
    echo "$1: expected '$3', got '$2' in: $line"
    status=1
  fi
}
check name "$name" Velto
check "audio in:out" "$audio" 2:2
check "midi in:out" "$midi" 1:0
check "params in:out" "$params" 18:0
check path "$path" "$plugin"
[ "$status" -eq 0 ] && echo "listed: $line"
exit "$status"
