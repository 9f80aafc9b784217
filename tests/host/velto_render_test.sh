#!/usr/bin/env bash
# velto-render from the outside: bad input gives one line on standard error, a non-zero exit and
# no output file (an existing one stays as it was); good input renders.
set -uo pipefail
render=$1
plugin=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }

# A 16-bit PCM file of a square wave: wav FILE RATE CHANNELS FRAMES
wav() {
  local file=$1 rate=$2 channels=$3 frames=$4
  local bytes=$((frames * channels * 2))
  {
    printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '; le32 16; le16 1; le16 "$channels"
    le32 "$rate"; le32 $((rate * channels * 2)); le16 $((channels * 2)); le16 16
    printf 'data'; le32 "$bytes"
    local period
    period=$(printf '\x20\x20%.0s' $(seq $((channels * 200))); printf '\xe0\xe0%.0s' $(seq $((channels * 200))))
    local n=0
    while [ $n -lt "$frames" ]; do printf '%s' "$period"; n=$((n + 400)); done | head -c "$bytes"
  } >"$file"
}

# expect_failure NAME OUTPUT ARGS...: non-zero exit, one line of error, OUTPUT not created.
expect_failure() {
  local name=$1 out=$2
  shift 2
  "$render" "$@" >stdout.txt 2>stderr.txt
  local rc=$?
  [ "$rc" -ne 0 ] || fail "$name: exit code 0"
  [ "$(wc -l <stderr.txt)" -eq 1 ] || fail "$name: expected one line of error, got: $(cat stderr.txt)"
  grep -q '^velto-render: ' stderr.txt || fail "$name: error not prefixed: $(cat stderr.txt)"
  [ ! -e "$out" ] || fail "$name: $out was written"
  echo "ok: $name: $(cat stderr.txt)"
}

wav in.wav 48000 1 9600
wav in2.wav 44100 2 4410
printf 'RIFF\x04\x00\x00\x00WAVE' >broken.wav
head -c 30 in.wav >short.wav

expect_failure "no arguments" out.wav
expect_failure "one file" out.wav in.wav
expect_failure "unknown option" out.wav --frobnicate in.wav out.wav
expect_failure "bad block size" out.wav --plugin "$plugin" --block 0 in.wav out.wav
expect_failure "block not a number" out.wav --plugin "$plugin" --block 12x in.wav out.wav
expect_failure "missing plug-in" out.wav --plugin "$work/missing.clap" in.wav out.wav
expect_failure "plug-in that is no library" out.wav --plugin "$work/in.wav" in.wav out.wav
expect_failure "unknown parameter" out.wav --plugin "$plugin" --set wobble=3 in.wav out.wav
expect_failure "parameter by display name" out.wav --plugin "$plugin" --set Mix=50 in.wav out.wav
expect_failure "bad value" out.wav --plugin "$plugin" --set mix=lots in.wav out.wav
expect_failure "bad enum value" out.wav --plugin "$plugin" --set source=midi in.wav out.wav
expect_failure "set without value" out.wav --plugin "$plugin" --set mix in.wav out.wav
expect_failure "missing input" out.wav --plugin "$plugin" nothing.wav out.wav
expect_failure "not a WAV file" out.wav --plugin "$plugin" broken.wav out.wav
expect_failure "truncated WAV file" out.wav --plugin "$plugin" short.wav out.wav
expect_failure "note beyond the input" out.wav --plugin "$plugin" --note-on 9600:33 in.wav out.wav
expect_failure "bad note key" out.wav --plugin "$plugin" --note-on 10:128 in.wav out.wav
expect_failure "bad velocity" out.wav --plugin "$plugin" --note-on 10:33:2 in.wav out.wav
expect_failure "output folder missing" missing/out.wav --plugin "$plugin" in.wav missing/out.wav
expect_failure "corpus with a parameter" out.wav --plugin "$plugin" --set mix=50 --corpus corpus

printf 'keep' >kept.wav
"$render" --plugin "$plugin" --set nope=1 in.wav kept.wav 2>/dev/null && fail "kept: exit code 0"
[ "$(cat kept.wav)" = keep ] || fail "a failed render replaced an existing output file"

# size of a 32-bit float file without optional chunks: 58 header bytes + 4 per sample
expect_render() {
  local name=$1 out=$2 size=$3
  shift 3
  if ! "$render" --plugin "$plugin" "$@" 2>stderr.txt; then
    fail "$name: $(cat stderr.txt)"
    return
  fi
  [ -s stderr.txt ] && fail "$name: wrote to standard error: $(cat stderr.txt)"
  [ "$(stat -c %s "$out")" -eq "$size" ] || fail "$name: $out has $(stat -c %s "$out") bytes, expected $size"
  echo "ok: $name"
}
expect_render "mono render" out.wav $((58 + 9600 * 4)) in.wav out.wav
expect_render "stereo render of a mono file" st.wav $((58 + 9600 * 8)) --stereo in.wav st.wav
expect_render "mono render of a stereo file" mo.wav $((58 + 4410 * 4)) --mono --block 64 in2.wav mo.wav
expect_render "parameters and notes" notes.wav $((58 + 9600 * 4)) --set source=MIDI --set mix=50 \
  --set "output=-3 dB" --set note=A1 --note-on 100:33:0.5 --note-off 5000:33 in.wav notes.wav
expect_render "render over the input" in2.wav $((58 + 4410 * 8)) --block 1000 in2.wav in2.wav
cmp -s out.wav notes.wav && fail "parameters and notes made no difference"
leftovers=$(ls -A | grep -v -E '^(in|in2|broken|short|kept|out|st|mo|notes)\.wav$|^std(out|err)\.txt$')
[ -z "$leftovers" ] || fail "files left behind: $leftovers"

if "$render" --plugin "$plugin" --corpus corpus >stdout.txt 2>stderr.txt; then
  [ "$(grep -c '^\[[1-8]/8\] ' stdout.txt)" -eq 8 ] || fail "corpus: progress lines: $(cat stdout.txt)"
  [ "$(ls corpus/*.wav | wc -l)" -eq 16 ] || fail "corpus: $(ls corpus)"
  [ "$(ls corpus/*-velto.wav | wc -l)" -eq 8 ] || fail "corpus outputs: $(ls corpus)"
  echo "ok: corpus"
else
  fail "corpus: $(cat stderr.txt)"
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
