#!/usr/bin/env bash
# The Windows velto-render under wine (run by scripts/wine-tests.sh, with the prefix and display
# set up): accented and CJK names for every path of the command line (input, output, --plugin,
# --corpus), in folders of such names, --plugin NAME for a file in the current folder, and the
# default plug-in beside the executable.
set -uo pipefail
build=$1
render="$build/tools/velto-render/velto-render.exe"
work="$build/velto_render_wine_work"
rm -rf "$work"
mkdir -p "$work/José/音楽" "$work/plug-ïn"
cd "$work" || exit 1
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
cp "$build/velto.clap" "plug-ïn/velto.clap"
cp "$build/velto.clap" velto.clap

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
# 4800 frames of 16-bit mono at 48 kHz, an impulse of 0.5 at frame 1000.
{
  printf 'RIFF'; le32 $((36 + 9600)); printf 'WAVEfmt '; le32 16; le16 1; le16 1; le32 48000
  le32 96000; le16 2; le16 16; printf 'data'; le32 9600
  head -c 2000 /dev/zero; printf '\x00\x40'; head -c 7598 /dev/zero
} >"José/entrée.wav"

# run NAME ARGS...: wine's output goes to a file (a pipe can hang on processes that inherit it).
run() {
  local name=$1
  shift
  wine "$render" "$@" >out.txt 2>&1
  local rc=$?
  [ "$rc" -eq 0 ] || fail "$name: exit code $rc: $(tr -d '\r' <out.txt)"
}
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

run "accented and CJK paths" --plugin "plug-ïn/velto.clap" "José/entrée.wav" "José/音楽/sortie-é 低音.wav"
[ "$(size_of "José/音楽/sortie-é 低音.wav")" -eq $((58 + 4800 * 4)) ] || fail "accented and CJK paths: no output of 4800 frames"
run "backslashes" --plugin 'plug-ïn\velto.clap' 'José\entrée.wav' 'José\音楽\ß.wav'
cmp -s "José/音楽/ß.wav" "José/音楽/sortie-é 低音.wav" || fail "backslashes: another output"
run "a plug-in in the current folder" --plugin velto.clap "José/entrée.wav" "José/音楽/ici.wav"
cmp -s "José/音楽/ici.wav" "José/音楽/sortie-é 低音.wav" || fail "a plug-in in the current folder: another output"
run "corpus" --plugin velto.clap --corpus "José/コーパス"
[ "$(ls "José/コーパス" | grep -c -- '-velto\.wav$')" -eq 8 ] || fail "corpus: $(ls "José/コーパス")"
ls -A "José" "José/音楽" | grep -q '\.tmp$' && fail "temporary files left: $(ls -A José José/音楽)"
# A name as long as a folder takes: the temporary name is shortened to fit beside it.
long="$(printf 'a%.0s' $(seq 251)).wav"
run "a name of 255 characters" --plugin velto.clap "José/entrée.wav" "José/$long"
cmp -s "José/$long" "José/音楽/sortie-é 低音.wav" || fail "a name of 255 characters: another output"
# Without --plugin: the plug-in beside the executable, never a path of the machine that built it.
mkdir -p "portable"
cp "$render" "$build/velto.clap" portable/
wine portable/velto-render.exe "José/entrée.wav" "José/音楽/beside.wav" >out.txt 2>&1 ||
  fail "the plug-in beside the executable: $(tr -d '\r' <out.txt)"
cmp -s "José/音楽/beside.wav" "José/音楽/sortie-é 低音.wav" || fail "the plug-in beside the executable: another output"
grep -q -a -F "$build" "$render" && fail "the executable holds the build folder's path"

cd "$build" && rm -rf "$work"
echo "velto-render under wine: $failures failure(s)"
[ "$failures" -eq 0 ]
