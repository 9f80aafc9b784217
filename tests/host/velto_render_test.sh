#!/usr/bin/env bash
# velto-render from the outside: every common WAV format in, output aligned with the input, bad
# usage and failures as one line on standard error with their exit codes, an existing output file
# kept whole on failure or interrupt (and its mode and owner when replaced), and output paths that
# are pipes, devices and links written without being replaced.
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

byte() {
  local hex
  printf -v hex '%02x' $(($1 & 255))
  printf "\\x$hex"
}
le16() { byte "$1"; byte $(($1 >> 8)); }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
# N bytes of silence: zero, or 0x80 for unsigned 8-bit samples.
silence() { if [ "$2" = u8 ]; then head -c "$1" /dev/zero | tr '\000' '\200'; else head -c "$1" /dev/zero; fi; }

# wav FILE TAG BITS CHANNELS RATE FRAMES IMPULSE_AT SAMPLE_HEX [DATA_SIZE] [EXTENSIBLE]
# A file of silence with one sample (bytes SAMPLE_HEX, "\x00\x40" for 0.5 in 16 bits) in the last
# channel of frame IMPULSE_AT. DATA_SIZE overrides the data chunk's size; EXTENSIBLE=1 wraps the
# format in WAVE_FORMAT_EXTENSIBLE, as sox and ffmpeg write it.
wav() {
  local file=$1 tag=$2 bits=$3 channels=$4 rate=$5 frames=$6 at=$7 sample=$8
  local bytes_per=$((bits / 8))
  local align=$((channels * bytes_per)) bytes=$((frames * channels * bits / 8))
  local size=${9:-$bytes} extensible=${10:-0} fmt_size=16
  local kind=s
  [ "$tag" = 1 ] && [ "$bits" = 8 ] && kind=u8
  [ "$extensible" = 1 ] && fmt_size=40
  {
    printf 'RIFF'; le32 $((20 + fmt_size + bytes)); printf 'WAVEfmt '; le32 $fmt_size
    if [ "$extensible" = 1 ]; then le16 65534; else le16 "$tag"; fi
    le16 "$channels"; le32 "$rate"; le32 $((rate * align)); le16 "$align"; le16 "$bits"
    if [ "$extensible" = 1 ]; then
      le16 22; le16 "$bits"; le32 0; le16 "$tag"
      printf '\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71'
    fi
    printf 'data'; le32 "$size"
    silence $((at * align + (channels - 1) * bytes_per)) $kind
    printf "$sample"
    silence $((bytes - at * align - channels * bytes_per)) $kind
  } >"$file"
}

# The output's samples, one a line (a 32-bit float file with the data at offset 58).
samples() { od -An -v -w4 -tf4 -j 58 "$1"; }
frames_of() { echo $((($(stat -c %s "$1") - 58) / 4 / $2)); }
# The frame of the largest magnitude in channel 0 of an output file, and the magnitude.
peak() {
  samples "$1" | awk -v ch="$2" '(NR - 1) % ch == 0 { v = $1 < 0 ? -$1 : $1; if (v > m) { m = v; at = (NR - 1) / ch } } END { printf "%d %.4f\n", at, m }'
}

# expect_failure NAME CODE PATTERN ARGS...: exit code CODE, one line of error that matches
# PATTERN, and kept.wav (the output of every case) unchanged.
expect_failure() {
  local name=$1 code=$2 pattern=$3
  shift 3
  printf 'keep' >kept.wav
  ${wrap[@]+"${wrap[@]}"} "$render" "$@" >stdout.txt 2>stderr.txt
  local rc=$?
  [ "$rc" -eq "$code" ] || fail "$name: exit code $rc, expected $code"
  [ "$(wc -l <stderr.txt)" -eq 1 ] || fail "$name: expected one line of error, got: $(cat stderr.txt)"
  grep -q "^velto-render: .*$pattern" stderr.txt || fail "$name: error does not say '$pattern': $(cat stderr.txt)"
  [ "$(cat kept.wav)" = keep ] || fail "$name: kept.wav was changed"
  echo "ok: $name: $(cat stderr.txt)"
}

wav in.wav 1 16 1 48000 9600 1000 '\x00\x40'
wav three.wav 1 16 3 48000 4800 100 '\x00\x40'
wav alaw.wav 6 8 1 8000 800 0 '\x00'
printf 'RIFF\x04\x00\x00\x00WAVE' >broken.wav
head -c 30 in.wav >short.wav
mkdir folder

p=(--plugin "$plugin")
wrap=()
expect_failure "no arguments" 2 "expected an input and an output file"
expect_failure "one file" 2 "expected an input" in.wav
expect_failure "unknown option" 2 "unknown option --frobnicate" --frobnicate in.wav kept.wav
expect_failure "bad block size" 2 "--block takes" "${p[@]}" --block 0 in.wav kept.wav
expect_failure "block not a number" 2 "--block takes" "${p[@]}" --block 12x in.wav kept.wav
expect_failure "block with a decimal comma" 2 "--block takes" "${p[@]}" --block 1,5 in.wav kept.wav
expect_failure "unknown parameter lists the ids" 2 "--set wobble=3: .*source, note, .*bypass" \
  "${p[@]}" --set wobble=3 in.wav kept.wav
expect_failure "parameter by display name" 2 "--set Mix=50: no parameter" "${p[@]}" --set Mix=50 in.wav kept.wav
expect_failure "bad number" 2 "--set mix=lots: Mix takes 0 to 100 %" "${p[@]}" --set mix=lots in.wav kept.wav
expect_failure "bad choice lists the choices" 2 "--set source=midi: .*Audio, MIDI, Note" \
  "${p[@]}" --set source=midi in.wav kept.wav
expect_failure "switch that is neither on nor off" 2 "--set bypass=banana: Bypass takes on or off" \
  "${p[@]}" --set bypass=banana in.wav kept.wav
expect_failure "set without value" 2 "--set takes ID=VALUE" "${p[@]}" --set mix in.wav kept.wav
# A value out of range is refused with the range, not clamped as a host's would be.
out_of_range=(
  "output=100|Output takes -12 to 12 dB"
  "mix=150|Mix takes 0 to 100 %"
  "mix=inf|Mix takes 0 to 100 %"
  "mix=150%|Mix takes 0 to 100 %"
  "steps=0|Steps takes 1 to 16"
  "steps=17|Steps takes 1 to 16"
  "edge=51|Edge takes 5 to 50 %"
  "gate=-70|Gate takes -60 to -20 dB"
  "gate=−70 dB|Gate takes -60 to -20 dB"
  "grit=1|Grit takes -60.0 (Off) to 0.0 dB"
  "grit=-61|Grit takes -60.0 (Off) to 0.0 dB"
  "note=80|Pitch / Note takes C0 to C5 (MIDI 12 to 72)"
  "note=C6|Pitch / Note takes C0 to C5"
)
for entry in "${out_of_range[@]}"; do
  setting=${entry%%|*}
  expect_failure "$setting out of range" 2 "--set $setting: out of range: ${entry#*|}" \
    "${p[@]}" --set "$setting" in.wav kept.wav
done
expect_failure "not a number" 2 "--set mix=nan: Mix takes 0 to 100 %" "${p[@]}" --set mix=nan in.wav kept.wav
expect_failure "a fraction of steps" 2 "--set steps=2.5: Steps takes whole numbers, 1 to 16" \
  "${p[@]}" --set steps=2.5 in.wav kept.wav
expect_failure "a fraction of a note number" 2 "--set note=33.5: Pitch / Note takes whole numbers" \
  "${p[@]}" --set note=33.5 in.wav kept.wav
wav slow.wav 1 16 1 4000 400 0 '\x00\x40'
expect_failure "sample rate out of range" 1 "the plug-in refused to run at 4000 Hz: it takes 8000 to 768000 Hz" \
  "${p[@]}" slow.wav kept.wav
"$render" "${p[@]}" in.wav - 2>stderr.txt >&-
rc=$?
[ "$rc" -eq 1 ] && [ "$(cat stderr.txt)" = "velto-render: cannot write standard output: it is closed" ] ||
  fail "closed standard output: $rc $(cat stderr.txt)"
"$render" "${p[@]}" - kept.wav 2>stderr.txt <&-
[ "$(cat stderr.txt)" = "velto-render: cannot read standard input: it is closed" ] || fail "closed standard input: $(cat stderr.txt)"
expect_failure "--mono with --stereo" 2 "--mono and --stereo exclude each other" \
  "${p[@]}" --mono --stereo in.wav kept.wav
expect_failure "note beyond the input" 2 "--note-on 9600:33: sample 9600 lies beyond" \
  "${p[@]}" --note-on 9600:33 in.wav kept.wav
expect_failure "note off beyond the input" 2 "--note-off 20000:A1: " "${p[@]}" --note-off 20000:A1 in.wav kept.wav
expect_failure "bad note key" 2 "--note-on 10:128: the key" "${p[@]}" --note-on 10:128 in.wav kept.wav
expect_failure "bad note name" 2 "--note-on 10:H2: the key" "${p[@]}" --note-on 10:H2 in.wav kept.wav
expect_failure "bad velocity" 2 "--note-on 10:33:2: the velocity" "${p[@]}" --note-on 10:33:2 in.wav kept.wav
expect_failure "three channels without --mono" 2 "3 channels: --mono mixes" "${p[@]}" three.wav kept.wav
expect_failure "three channels with --stereo" 2 "--stereo: the input has 3 channels" \
  "${p[@]}" --stereo three.wav kept.wav
expect_failure "corpus with a parameter" 2 "--corpus renders with the default" "${p[@]}" --set mix=50 --corpus corpus
expect_failure "missing plug-in" 1 "missing.clap" --plugin "$work/missing.clap" in.wav kept.wav
expect_failure "plug-in that is no library" 1 "in.wav" --plugin "$work/in.wav" in.wav kept.wav
expect_failure "missing input" 1 "cannot read nothing.wav" "${p[@]}" nothing.wav kept.wav
expect_failure "not a WAV file" 1 "broken.wav: .*no fmt chunk" "${p[@]}" broken.wav kept.wav
expect_failure "truncated WAV file" 1 "short.wav: " "${p[@]}" short.wav kept.wav
expect_failure "a folder as input" 1 "cannot read folder: it is a folder, not a WAV file" "${p[@]}" folder kept.wav
expect_failure "an empty plug-in path" 2 "--plugin takes the path of a plug-in" --plugin "" in.wav kept.wav
expect_failure "unsupported format names the supported ones" 1 \
  "unsupported sample format.*8, 16, 24 or 32 bits and float of 32 or 64 bits" "${p[@]}" alaw.wav kept.wav
# A second fmt chunk (here 8 bits for 16-bit data) leaves the format in doubt, from a file or a pipe.
{ head -c 36 in.wav; printf 'fmt '; le32 16; le16 1; le16 1; le32 48000; le32 48000; le16 1; le16 8
  tail -c +37 in.wav; } >two-fmt.wav
expect_failure "two fmt chunks" 1 "two-fmt.wav: two fmt chunks" "${p[@]}" two-fmt.wav kept.wav
wrap=(sh -c 'exec "$0" "$@" <two-fmt.wav')
expect_failure "two fmt chunks from a pipe" 1 "standard input: two fmt chunks" "${p[@]}" - kept.wav
wrap=()
wrap=(timeout 20)
expect_failure "endless input that is no WAV file" 1 "/dev/zero: not a WAV file" "${p[@]}" /dev/zero kept.wav
wrap=()
expect_failure "output folder missing" 1 "cannot write missing/out.wav" "${p[@]}" in.wav missing/out.wav
expect_failure "output is a folder" 1 "cannot write folder" "${p[@]}" in.wav folder
expect_failure "output device that is full" 1 "cannot write /dev/full: No space" "${p[@]}" in.wav /dev/full
[ -c /dev/full ] || fail "/dev/full is no longer a character device"

# Formats: an impulse of 0.5 at input frame 1000 comes out at output frame 1000 at 0.5 (the
# plug-in, hearing no note, passes its delayed input), in an output as long as the input.
# name tag bits channels sample [extensible]
formats=(
  "pcm8 1 8 1 \\xc0"
  "pcm16 1 16 1 \\x00\\x40"
  "pcm24 1 24 1 \\x00\\x00\\x40"
  "pcm32 1 32 1 \\x00\\x00\\x00\\x40"
  "float32 3 32 1 \\x00\\x00\\x00\\x3f"
  "float64 3 64 1 \\x00\\x00\\x00\\x00\\x00\\x00\\xe0\\x3f"
  "pcm16-stereo 1 16 2 \\x00\\x40"
  "extensible-pcm24 1 24 2 \\x00\\x00\\x40 1"
  "extensible-float32 3 32 1 \\x00\\x00\\x00\\x3f 1"
)
for entry in "${formats[@]}"; do
  read -r name tag bits channels sample extensible <<<"$entry"
  wav "$name.wav" "$tag" "$bits" "$channels" 48000 4800 1000 "$sample" "" "${extensible:-0}"
  if ! "$render" "${p[@]}" "$name.wav" "$name-out.wav" 2>stderr.txt || [ -s stderr.txt ]; then
    fail "$name: $(cat stderr.txt)"
    continue
  fi
  # In a stereo file the impulse sits in the right channel (the last one).
  [ "$(frames_of "$name-out.wav" "$channels")" -eq 4800 ] || fail "$name: $(frames_of "$name-out.wav" "$channels") frames"
  got=$(samples "$name-out.wav" | awk -v ch="$channels" 'NR == 1000 * ch + ch { printf "%.4f", $1 }')
  [ "$got" = 0.5000 ] || fail "$name: output frame 1000 is $got, not 0.5 (peak at $(peak "$name-out.wav" "$channels"))"
  echo "ok: format $name"
done

# Alignment at another rate and block size, and --raw keeping the host's view (delayed by the
# plug-in's latency, 3425 samples at 48 kHz).
wav late.wav 1 16 1 96000 20000 12345 '\x00\x40'
"$render" "${p[@]}" --block 300 late.wav late-out.wav || fail "alignment at 96 kHz"
[ "$(peak late-out.wav 1)" = "12345 0.5000" ] || fail "alignment at 96 kHz: peak at $(peak late-out.wav 1)"
"$render" "${p[@]}" --raw in.wav raw.wav || fail "--raw"
[ "$(peak raw.wav 1)" = "4425 0.5000" ] || fail "--raw: peak at $(peak raw.wav 1)"
[ "$(frames_of raw.wav 1)" -eq 9600 ] || fail "--raw: $(frames_of raw.wav 1) frames"
"$render" "${p[@]}" --set bypass=on in.wav bypassed.wav || fail "bypass on"
[ "$(peak bypassed.wav 1)" = "1000 0.5000" ] || fail "bypass on: peak at $(peak bypassed.wav 1)"
echo "ok: alignment"

# Channels: --mono mixes all three channels (the impulse in the third gives a third of it).
"$render" "${p[@]}" --mono three.wav three-mono.wav || fail "--mono of three channels"
[ "$(peak three-mono.wav 1)" = "100 0.1667" ] || fail "--mono of three channels: $(peak three-mono.wav 1)"
"$render" "${p[@]}" --stereo in.wav st.wav || fail "--stereo of a mono file"
[ "$(frames_of st.wav 2)" -eq 9600 ] || fail "--stereo of a mono file: $(frames_of st.wav 2) frames"
echo "ok: channels"

# A streamed recording declares 0xFFFFFFFF bytes: read to the end with a warning.
wav open.wav 1 16 1 48000 4800 1000 '\x00\x40' 4294967295
"$render" "${p[@]}" open.wav open-out.wav 2>stderr.txt || fail "open-ended data: $(cat stderr.txt)"
grep -q "^velto-render: warning: open.wav: the data chunk claims 4294967295 bytes" stderr.txt ||
  fail "open-ended data: no warning: $(cat stderr.txt)"
[ "$(peak open-out.wav 1)" = "1000 0.5000" ] || fail "open-ended data: peak at $(peak open-out.wav 1)"
echo "ok: open-ended data chunk"

# A data size of 0 is what a streaming writer leaves before it knows the length: the frames that
# follow are rendered, from a file or a pipe, and replace an existing output whole.
wav zero.wav 1 16 1 48000 9600 1000 '\x00\x40' 0
for source in file pipe; do
  cp kept.wav zero-out.wav 2>/dev/null || printf 'keep' >zero-out.wav
  if [ "$source" = file ]; then
    "$render" "${p[@]}" zero.wav zero-out.wav 2>stderr.txt
  else
    "$render" "${p[@]}" - zero-out.wav <zero.wav 2>stderr.txt
  fi
  [ $? -eq 0 ] && [ ! -s stderr.txt ] || fail "data size 0 from a $source: $(cat stderr.txt)"
  [ "$(frames_of zero-out.wav 1)" -eq 9600 ] && [ "$(peak zero-out.wav 1)" = "1000 0.5000" ] ||
    fail "data size 0 from a $source: $(frames_of zero-out.wav 1) frames, peak at $(peak zero-out.wav 1)"
done
rm -f zero.wav zero-out.wav
echo "ok: data size 0"

# An RF64 size no file can have (2^62 bytes of 8-bit mono) gives a pipe output an open-ended
# header, never one whose sizes wrapped; the warning claims nothing of the output's header.
{ printf 'RF64'; le32 4294967295; printf 'WAVEds64'; le32 28; le32 4294967295; le32 4294967295
  le32 0; le32 1073741824; le32 0; le32 1073741824; le32 0
  printf 'fmt '; le32 16; le16 1; le16 1; le32 48000; le32 48000; le16 1; le16 8
  printf 'data'; le32 4294967295; silence 48000 u8; } >huge-claim.wav
cat huge-claim.wav | "$render" "${p[@]}" - - 2>stderr.txt | cat >huge-out.wav
head -c 58 huge-out.wav >huge-head.bin
[ "$(od -An -tx4 -j 4 -N 4 huge-head.bin | tr -d ' ')" = ffffffff ] &&
  [ "$(od -An -tx4 -j 54 -N 4 huge-head.bin | tr -d ' ')" = ffffffff ] ||
  fail "impossible RF64 size: the output's header is not open-ended: $(od -An -tx4 -N 58 huge-head.bin)"
grep -q "the data chunk claims 4611686018427387904 frames but the input ended after 48000: rendered what came$" stderr.txt ||
  fail "impossible RF64 size: $(cat stderr.txt)"
rm -f huge-claim.wav huge-out.wav huge-head.bin
echo "ok: impossible RF64 size"

# A pipe input cut short of its data chunk: warned as for a file; an output file gets the length
# that was rendered, a pipe's warning says that its header claims more.
wav cut-source.wav 1 16 1 48000 96000 1000 '\x00\x40'
head -c 50000 cut-source.wav | "$render" "${p[@]}" - cut.wav 2>stderr.txt || fail "cut pipe input: $(cat stderr.txt)"
grep -q "^velto-render: warning: standard input: the data chunk claims 96000 frames but the input ended after 24978: rendered what came$" \
  stderr.txt || fail "cut pipe input into a file: $(cat stderr.txt)"
[ "$(od -An -tu4 -j 54 -N 4 cut.wav | tr -d ' ')" -eq $((24978 * 4)) ] && [ "$(frames_of cut.wav 1)" -eq 24978 ] ||
  fail "cut pipe input into a file: the header does not give the rendered length"
head -c 50000 cut-source.wav | "$render" "${p[@]}" - - 2>stderr.txt | cat >cut-piped.wav || fail "cut pipe input into a pipe: $(cat stderr.txt)"
grep -q "^velto-render: warning: standard input: .*ended after 24978: rendered what came; the header of standard output claims 96000 frames, more than it holds (24978)$" \
  stderr.txt || fail "cut pipe input into a pipe: $(cat stderr.txt)"
[ "$(od -An -tu4 -j 46 -N 4 cut-piped.wav | tr -d ' ')" -eq 96000 ] || fail "cut pipe input into a pipe: the header changed"
rm -f cut-source.wav cut.wav cut-piped.wav
echo "ok: pipe input cut short"

# Past 4 GiB the output is RF64, its sizes in the ds64 chunk. 537,000,000 stereo frames of 16 bits
# through pipes (2.1 GB in, 4.3 GB out, nothing on disk): the header, and every byte it announces.
header16() {
  printf 'RIFF'; le32 $((36 + $1)); printf 'WAVEfmt '; le32 16; le16 1; le16 2; le32 48000
  le32 192000; le16 4; le16 16; printf 'data'; le32 "$1"
}
big_frames=537000000
rf64_stream() { { header16 $((big_frames * 4)); head -c $((big_frames * 4)) /dev/zero; } | "$render" "${p[@]}" - -; }
start=$SECONDS
if grep -q __asan_init "$render"; then
  # Several minutes under AddressSanitizer: the header alone, the render stopped by the closed pipe.
  rf64_stream 2>/dev/null | dd bs=94 count=1 iflag=fullblock of=rf64-head.bin 2>/dev/null
  count=$(($(od -An -tu8 -j 20 -N 8 rf64-head.bin | tr -d ' ') + 8 - 94))
  echo "note: the RF64 stream's header only under AddressSanitizer"
else
  count=$(rf64_stream 2>stderr.txt | { dd bs=94 count=1 iflag=fullblock of=rf64-head.bin 2>/dev/null; wc -c; })
  grep -v -E '^velto-render: rendered ' stderr.txt | tr -d '\r' | grep -q . && fail "RF64 stream: $(cat stderr.txt)"
fi
[ "$(head -c 4 rf64-head.bin)" = RF64 ] && [ "$(od -An -tx4 -j 4 -N 4 rf64-head.bin | tr -d ' ')" = ffffffff ] ||
  fail "RF64 stream: no RF64 header: $(od -An -c -N 16 rf64-head.bin)"
[ "$(dd if=rf64-head.bin bs=1 skip=12 count=4 2>/dev/null)" = ds64 ] || fail "RF64 stream: no ds64 chunk first"
riff64=$(od -An -tu8 -j 20 -N 8 rf64-head.bin | tr -d ' ')
data64=$(od -An -tu8 -j 28 -N 8 rf64-head.bin | tr -d ' ')
frames64=$(od -An -tu8 -j 36 -N 8 rf64-head.bin | tr -d ' ')
[ "$data64" -eq $((big_frames * 8)) ] && [ "$frames64" -eq "$big_frames" ] && [ "$riff64" -eq $((data64 + 94 - 8)) ] ||
  fail "RF64 stream: ds64 says RIFF $riff64, data $data64, frames $frames64"
[ "$(od -An -tx4 -j 90 -N 4 rf64-head.bin | tr -d ' ')" = ffffffff ] || fail "RF64 stream: the data size is not 0xFFFFFFFF"
[ $((count + 94)) -eq $((riff64 + 8)) ] || fail "RF64 stream: $((count + 94)) bytes, the header says $((riff64 + 8))"
echo "ok: RF64 past 4 GiB ($((SECONDS - start)) s)"
# The tool reads RF64 too: from a pipe cut short (the file gets the rendered length) and from a
# file that ends before its ds64 size.
rf64_stream 2>/dev/null | head -c 400094 | "$render" "${p[@]}" - rf64-cut.wav 2>stderr.txt
[ "${PIPESTATUS[2]}" -eq 0 ] || fail "RF64 input from a pipe: $(cat stderr.txt)"
grep -q "^velto-render: warning: standard input: the data chunk claims $big_frames frames but the input ended after 50000: rendered what came$" \
  stderr.txt || fail "RF64 input from a pipe: $(cat stderr.txt)"
[ "$(head -c 4 rf64-cut.wav)" = RIFF ] && [ "$(frames_of rf64-cut.wav 2)" -eq 50000 ] || fail "RF64 input from a pipe: $(frames_of rf64-cut.wav 2) frames"
rf64_stream 2>/dev/null | head -c 400094 >rf64-part.wav
"$render" "${p[@]}" rf64-part.wav rf64-file.wav 2>stderr.txt || fail "RF64 input from a file: $(cat stderr.txt)"
grep -q "^velto-render: warning: rf64-part.wav: the data chunk claims $((big_frames * 8)) bytes but the file holds 400000" \
  stderr.txt || fail "RF64 input from a file: $(cat stderr.txt)"
cmp -s rf64-file.wav rf64-cut.wav || fail "RF64 input from a file renders otherwise than from a pipe"
rm -f rf64-head.bin rf64-cut.wav rf64-part.wav rf64-file.wav
echo "ok: RF64 input"

# Parameters, notes by number and by name, and locale independence of the tool's own numbers.
"$render" "${p[@]}" --set source=MIDI --set mix=50 --set "output=-3 dB" --set note=A1 \
  --note-on 100:33:0.5 --note-off 5000:A1 in.wav notes.wav || fail "parameters and notes"
cmp -s notes.wav bypassed.wav && fail "parameters and notes made no difference"
"$render" "${p[@]}" --set source=MIDI --set mix=50 --set "output=-3 dB" --set note=A1 \
  --note-on 100:A1:0.5 --note-off 5000:33 in.wav named.wav || fail "note names"
cmp -s notes.wav named.wav || fail "a note name plays another note than its number"
if locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  LC_ALL=de_DE.UTF-8 "$render" "${p[@]}" --set source=MIDI --set mix=50 --set "output=-3 dB" \
    --set note=A1 --note-on 100:33:0.5 --note-off 5000:33 in.wav german.wav || fail "de_DE render"
  cmp -s notes.wav german.wav || fail "a German locale changes the render"
  echo "ok: de_DE.UTF-8"
else
  echo "skipped: the locale de_DE.UTF-8 is not installed"
fi


"$render" "${p[@]}" in.wav plain.wav || fail "a render with the defaults"

# Note events with a source that does not follow them: rendered, with a warning.
"$render" "${p[@]}" --note-on 100:33 in.wav unused.wav 2>stderr.txt || fail "notes without MIDI"
grep -q "^velto-render: warning: note events are used only by the MIDI source" stderr.txt ||
  fail "notes without MIDI: no warning: $(cat stderr.txt)"
"$render" "${p[@]}" --set source=MIDI --note-on 100:33 in.wav midi.wav 2>stderr.txt &&
  [ ! -s stderr.txt ] || fail "notes with MIDI: $(cat stderr.txt)"
echo "ok: notes without the MIDI source"

# A second data chunk is ignored with a warning; the first one is rendered.
{ cat in.wav; printf 'data'; le32 4; printf '\xff\x7f\xff\x7f'; } >two-data.wav
"$render" "${p[@]}" two-data.wav two-data-out.wav 2>stderr.txt || fail "two data chunks: $(cat stderr.txt)"
grep -q "^velto-render: warning: two-data.wav: a second data chunk follows the first and is ignored" \
  stderr.txt || fail "two data chunks: no warning: $(cat stderr.txt)"
cmp -s two-data-out.wav plain.wav || fail "two data chunks: not the first one rendered"
echo "ok: two data chunks"

# Its own input, under any name that leads to it, is refused before anything is written.
cp in.wav own.wav
ln -s own.wav own-link.wav
ln own.wav own-hard.wav
for out in own.wav own-link.wav own-hard.wav ./own.wav; do
  "$render" "${p[@]}" own.wav "$out" 2>stderr.txt
  rc=$?
  [ "$rc" -eq 2 ] || fail "own input as $out: exit code $rc"
  grep -q "^velto-render: the output $out is the input own.wav itself" stderr.txt ||
    fail "own input as $out: $(cat stderr.txt)"
done
"$render" "${p[@]}" own.wav - >>own.wav 2>stderr.txt
[ $? -eq 2 ] || fail "own input as standard output: $(cat stderr.txt)"
cmp -s own.wav in.wav || fail "own input: the input was changed"
echo "ok: own input refused"

# Output paths: a link is followed and stays a link, a FIFO is written in order and stays one,
# a character device is written and stays one.
mkdir real
printf 'old' >real/target.wav
ln -s real/target.wav link.wav
ln -s real/new.wav dangling.wav
"$render" "${p[@]}" in.wav link.wav || fail "output through a link"
[ -L link.wav ] || fail "the link was replaced"
cmp -s real/target.wav bypassed.wav || fail "the link's target was not written"
"$render" "${p[@]}" in.wav dangling.wav || fail "output through a dangling link"
[ -L dangling.wav ] && cmp -s real/new.wav bypassed.wav || fail "the dangling link's target was not written"
mkfifo pipe.wav
cat pipe.wav >from-pipe.wav &
reader=$!
"$render" "${p[@]}" in.wav pipe.wav || fail "output into a FIFO"
wait $reader
[ -p pipe.wav ] || fail "the FIFO was replaced"
cmp -s from-pipe.wav bypassed.wav || fail "the FIFO did not carry the file"
"$render" "${p[@]}" in.wav /dev/stdout >from-stdout.wav || fail "output to standard output"
cmp -s from-stdout.wav bypassed.wav || fail "standard output did not carry the file"
# Standard output as a pipe, under each of its names, and - for standard input and output.
for out in /dev/stdout /proc/self/fd/1 /dev/fd/1 -; do
  "$render" "${p[@]}" in.wav "$out" 2>stderr.txt | cat >piped.wav
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "output $out into a pipe: $(cat stderr.txt)"
  cmp -s piped.wav bypassed.wav || fail "output $out into a pipe did not carry the file"
done
cat in.wav | "$render" "${p[@]}" - - 2>stderr.txt | cat >piped.wav
cmp -s piped.wav bypassed.wav || fail "- to -: $(cat stderr.txt)"
"$render" "${p[@]}" - from-stdin.wav <in.wav || fail "- as a file on standard input"
cmp -s from-stdin.wav bypassed.wav || fail "- as a file on standard input"
[ ! -e ./- ] || fail "- made a file"
"$render" "${p[@]}" in.wav /dev/null || fail "output to /dev/null"
[ -c /dev/null ] || fail "/dev/null is no longer a character device"
echo "ok: output paths"

# A reader that goes away: said, exit 1, and the FIFO stays one.
wav long.wav 1 16 1 48000 $((48000 * 60)) 1000 '\x00\x40'
"$render" "${p[@]}" long.wav - 2>stderr.txt | head -c 100 >/dev/null
rc=${PIPESTATUS[0]}
[ "$rc" -eq 1 ] || fail "reader gone from a pipe: exit code $rc"
grep -q "^velto-render: cannot write standard output: the output was closed before the end" stderr.txt ||
  fail "reader gone from a pipe: $(cat stderr.txt)"
mkfifo gone.wav
head -c 100 gone.wav >/dev/null &
"$render" "${p[@]}" long.wav gone.wav 2>stderr.txt
rc=$?
wait
[ "$rc" -eq 1 ] || fail "reader gone from a FIFO: exit code $rc"
grep -q "^velto-render: cannot write gone.wav: the output was closed before the end" stderr.txt ||
  fail "reader gone from a FIFO: $(cat stderr.txt)"
[ -p gone.wav ] || fail "the FIFO was replaced"
echo "ok: reader gone"

# An output that is already an open file (the shell's > or >>, /dev/fd/N) is written through its
# descriptor: never renamed over by path, its header rewritten where it can seek.
(exec 5>removed.wav; rm removed.wav; "$render" "${p[@]}" in.wav /dev/fd/5 2>stderr.txt && cat /dev/fd/5) >fd5.wav 2>>stderr.txt ||
  fail "an open file removed meanwhile: $(cat stderr.txt)"
[ -z "$(ls -A | grep 'removed\.wav')" ] || fail "an open file removed meanwhile: made $(ls -A | grep removed)"
cmp -s fd5.wav bypassed.wav || fail "an open file removed meanwhile: not written through"
(exec 5>fd5.wav; "$render" "${p[@]}" in.wav /dev/fd/5) || fail "/dev/fd/5"
cmp -s fd5.wav bypassed.wav || fail "/dev/fd/5 did not carry the file"
# A stream of unknown length into the shell's file: its header gets the rendered length.
{ head -c 40 in.wav; le32 4294967295; tail -c +45 in.wav; } >unknown.wav
cat unknown.wav | "$render" "${p[@]}" - - >fd-file.wav 2>stderr.txt || fail "- > file: $(cat stderr.txt)"
cmp -s fd-file.wav bypassed.wav || fail "- > file: the header was not rewritten in place"
printf 'head' >appended.wav
"$render" "${p[@]}" in.wav - >>appended.wav 2>stderr.txt || fail "- >> file: $(cat stderr.txt)"
{ printf 'head'; cat bypassed.wav; } | cmp -s - appended.wav || fail "- >> file: not appended whole"
rm -f fd5.wav fd-file.wav unknown.wav appended.wav
echo "ok: outputs held open"

# Interrupted mid-render (the input comes through a FIFO that is held open, so the render waits
# for more): no temporary file left, the old output kept, the usual status for the signal.
mkfifo feed.wav
ulimit -c 0  # SIGQUIT's default would leave a core file
for entry in INT:130 TERM:143 HUP:129 QUIT:131 USR1:138 USR2:140 ALRM:142; do
  signal=${entry%:*}
  cp plain.wav old.wav
  # Background jobs of a script start with SIGINT and SIGQUIT ignored, which the render then
  # leaves alone.
  env --default-signal=INT,QUIT "$render" "${p[@]}" feed.wav old.wav 2>stderr.txt &
  pid=$!
  exec 7>feed.wav
  head -c 300000 long.wav >&7
  for _ in $(seq 200); do ls | grep -q '^old\.wav\..*\.tmp$' && break; sleep 0.05; done
  ls | grep -q '^old\.wav\..*\.tmp$' || fail "SIG$signal: the render did not start writing"
  kill -"$signal" "$pid"
  wait "$pid" 2>/dev/null
  rc=$?
  exec 7>&-
  [ "$rc" -eq "${entry#*:}" ] || fail "SIG$signal: exit code $rc, expected ${entry#*:}"
  leftovers=$(ls -A | grep -E '\.tmp$')
  [ -z "$leftovers" ] || fail "SIG$signal: left behind: $leftovers"
  cmp -s old.wav plain.wav || fail "SIG$signal: the old output was changed"
done
# Interrupted while --corpus writes a test signal (its inputs are fresh files as well as its
# outputs), as soon as one shows: no fresh file left.
for round in 1 2 3 4; do
  rm -rf corpus-cut
  env --default-signal=INT "$render" "${p[@]}" --corpus corpus-cut >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 20000); do
    compgen -G 'corpus-cut/*[a-z].wav.*.tmp' >/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
  done
  kill -INT "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  leftovers=$(ls -A corpus-cut 2>/dev/null | grep -E '\.tmp$')
  [ -z "$leftovers" ] || fail "--corpus interrupted (round $round): left behind: $leftovers"
done
rm -rf corpus-cut
echo "ok: interrupts"

# Links in a sticky folder that others may write (/tmp) are followed only as the kernel's
# protected-link rule would: a link of the folder's owner or of the user running the tool, not one
# that a third user planted (here, to a file of yet another). A folder swapped during a render
# does not redirect the file.
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p victim
  links=(
    "0:0 1777|12345|refused"
    "0:0 1777|0|followed"
    "12346:12346 1777|12346|followed"
    "12346:12346 1777|12345|refused"
    "0:0 0777|12345|followed"
    "0:0 1775|12345|followed"
  )
  for entry in "${links[@]}"; do
    IFS='|' read -r folder link_owner outcome <<<"$entry"
    for kind in file folder; do
      rm -rf shared
      mkdir shared
      chown "${folder% *}" shared
      chmod "${folder#* }" shared
      printf 'theirs' >victim/file.wav
      chown 12347:12347 victim/file.wav
      if [ "$kind" = file ]; then
        ln -s "$work/victim/file.wav" shared/out.wav
        out=shared/out.wav
        chown -h "$link_owner:$link_owner" shared/out.wav
      else
        ln -s "$work/victim" shared/dir
        out=shared/dir/file.wav
        chown -h "$link_owner:$link_owner" shared/dir
      fi
      "$render" "${p[@]}" in.wav "$out" 2>stderr.txt
      rc=$?
      case $outcome in
        refused)
          [ "$rc" -eq 1 ] && grep -q "^velto-render: cannot write $out: the link .* lies in a sticky folder that others may write and belongs neither to that folder's owner nor to you: not followed$" stderr.txt ||
            fail "link of $link_owner in a folder $folder ($kind): $rc $(cat stderr.txt)"
          [ "$(cat victim/file.wav)" = theirs ] || fail "link of $link_owner in a folder $folder ($kind): the target was replaced" ;;
        followed)
          [ "$rc" -eq 0 ] && cmp -s victim/file.wav bypassed.wav ||
            fail "link of $link_owner in a folder $folder ($kind) was not followed: $(cat stderr.txt)" ;;
      esac
      [ -L "${out%/file.wav}" ] || [ -L "$out" ] || fail "link of $link_owner in a folder $folder ($kind): the link was replaced"
    done
  done
  # --corpus makes its folders by the same rule: nothing in the refused link's target.
  rm -rf shared victim/*
  mkdir shared && chmod 1777 shared
  ln -s "$work/victim" shared/dir && chown -h 12345:12345 shared/dir
  "$render" "${p[@]}" --corpus shared/dir/newdir >/dev/null 2>stderr.txt
  [ $? -eq 1 ] && grep -q "^velto-render: cannot create shared/dir/newdir: the link dir lies in a sticky folder" stderr.txt ||
    fail "--corpus through a planted link: $(cat stderr.txt)"
  [ -z "$(ls -A victim)" ] || fail "--corpus through a planted link made $(ls -A victim)"
  rm -rf shared victim
  echo "ok: links in sticky folders"
else
  echo "skipped: links of other users in sticky folders need root"
fi
mkdir -p swap elsewhere
cp plain.wav swap/out.wav
env --default-signal=INT "$render" "${p[@]}" feed.wav swap/out.wav 2>stderr.txt &
pid=$!
exec 7>feed.wav
head -c 300000 long.wav >&7
for _ in $(seq 200); do ls swap | grep -q '\.tmp$' && break; sleep 0.05; done
mv swap swapped
ln -s elsewhere swap
exec 7>&-
wait "$pid" || fail "swapped folder: $(cat stderr.txt)"
[ -z "$(ls -A elsewhere)" ] || fail "swapped folder: the file went to the new folder: $(ls -A elsewhere)"
cmp -s swapped/out.wav plain.wav && fail "swapped folder: the file was not written where the render began"
[ "$(ls -A swapped)" = out.wav ] || fail "swapped folder: $(ls -A swapped)"
rm -rf swap swapped elsewhere
echo "ok: swapped folder"

# A replaced file keeps its mode (and, under root, its owner); one that may not be written is
# refused as writing it in place would be, although its folder may be written. Under root the
# refusals run as a user id of no account, in a folder of its own that is removed afterwards.
modes=(0600 0640 0444)
for mode in "${modes[@]}"; do
  cp plain.wav mode.wav
  chmod "$mode" mode.wav
  owner=$(id -u):$(id -g)
  if [ "$(id -u)" -eq 0 ]; then owner=12345:12346; chown "$owner" mode.wav; fi
  if [ "$(id -u)" -ne 0 ] && [ "$mode" = 0444 ]; then continue; fi
  "$render" "${p[@]}" --raw in.wav mode.wav 2>stderr.txt || fail "mode $mode: $(cat stderr.txt)"
  [ "$(stat -c '%a %u:%g' mode.wav)" = "${mode#0} $owner" ] ||
    fail "mode $mode: replaced as $(stat -c '%a %u:%g' mode.wav), not ${mode#0} $owner"
  cmp -s mode.wav plain.wav && fail "mode $mode: not replaced"
  rm -f mode.wav
done
as_user=()
mkdir user
if [ "$(id -u)" -eq 0 ]; then
  chown 12345:12345 user
  as_user=(setpriv --reuid=12345 --regid=12345 --clear-groups)
fi
cp plain.wav user/read-only.wav
chmod 0444 user/read-only.wav
refused=(user/read-only.wav)
if [ "$(id -u)" -eq 0 ]; then
  chown 12345:12345 user/read-only.wav
  cp plain.wav user/roots.wav
  refused+=(user/roots.wav)
fi
if "${as_user[@]}" test -x "$render" -a -r "$plugin" -a -r in.wav; then
  for out in "${refused[@]}"; do
    "${as_user[@]}" "$render" "${p[@]}" in.wav "$out" 2>stderr.txt
    rc=$?
    [ "$rc" -eq 1 ] || fail "$out not writable: exit code $rc"
    grep -q "^velto-render: cannot write $out: Permission denied" stderr.txt ||
      fail "$out not writable: $(cat stderr.txt)"
    cmp -s "$out" plain.wav || fail "$out not writable: it was changed"
  done
  [ "$(ls -A user | wc -l)" -eq "${#refused[@]}" ] || fail "files left in user/: $(ls -A user)"
  # A folder that may not be written is named.
  chmod 0555 user
  "${as_user[@]}" "$render" "${p[@]}" in.wav user/new.wav 2>stderr.txt
  grep -q "^velto-render: cannot write user/new.wav: Permission denied (the folder user may not be written)$" stderr.txt ||
    fail "folder not writable: $(cat stderr.txt)"
  # A file of one's own in that folder, opened by the shell, is written through its descriptor.
  cp plain.wav user/own.wav
  [ "$(id -u)" -eq 0 ] && chown 12345:12345 user/own.wav
  "${as_user[@]}" sh -c 'exec "$0" "$@" >user/own.wav' "$render" "${p[@]}" in.wav - 2>stderr.txt ||
    fail "own file in a folder not writable: $(cat stderr.txt)"
  cmp -s user/own.wav bypassed.wav || fail "own file in a folder not writable: not written"
  chmod 0755 user
  rm -f user/own.wav
  chmod 0755 user
  if [ "$(id -u)" -eq 0 ]; then
    # A member of a group-shared file's group keeps its group; a user who is no member gets a
    # file of their own group whose members have no more access than others had. The group's
    # setgid folder has nothing to do with it: the folder here is plain.
    groups=(
      "12347:12346 0660|--groups=12346|12345:12346 660"
      "12345:12346 0664|--clear-groups|12345:12345 644"
      "12345:12346 0666|--clear-groups|12345:12345 666"
    )
    for entry in "${groups[@]}"; do
      IFS='|' read -r before membership after <<<"$entry"
      cp plain.wav user/shared.wav
      chown "${before% *}" user/shared.wav
      chmod "${before#* }" user/shared.wav
      setpriv --reuid=12345 --regid=12345 "$membership" "$render" "${p[@]}" in.wav user/shared.wav 2>stderr.txt ||
        fail "group-shared $before: $(cat stderr.txt)"
      [ "$(stat -c '%u:%g %a' user/shared.wav)" = "$after" ] ||
        fail "group-shared $before: replaced as $(stat -c '%u:%g %a' user/shared.wav), not $after"
      rm -f user/shared.wav
    done
  fi
  echo "ok: modes and owners"
else
  echo "skipped: the user id 12345 cannot reach the render here; modes checked, refusals not"
fi
rm -rf user

# A replaced file keeps its access ACL, entries that deny included, and gets none where it had
# none (a folder's default ACL would give the fresh file one).
if command -v setfacl >/dev/null && cp plain.wav acl.wav && setfacl -m u:12345:--- -m u:12346:r-- acl.wav 2>/dev/null; then
  mkdir -p acl-default
  setfacl -d -m u:12345:rw- acl-default
  cp plain.wav acl-default/none.wav
  setfacl -b acl-default/none.wav
  for out in acl.wav acl-default/none.wav; do
    before=$(getfacl -cp "$out")
    "$render" "${p[@]}" --raw in.wav "$out" 2>stderr.txt || fail "ACL of $out: $(cat stderr.txt)"
    cmp -s "$out" plain.wav && fail "ACL of $out: not replaced"
    [ "$(getfacl -cp "$out")" = "$before" ] || fail "ACL of $out: $(getfacl -cp "$out" | paste -sd ' ')"
  done
  rm -rf acl.wav acl-default
  echo "ok: ACLs kept"
else
  echo "skipped: no ACLs here (setfacl, or the file system)"
fi

# The temporary name fits wherever the final name does: names of 255 bytes, also of two-byte
# characters (cut between them, never inside one).
for name in "$(printf 'a%.0s' $(seq 251)).wav" "$(printf 'é%.0s' $(seq 125))a.wav"; do
  "$render" "${p[@]}" in.wav "$name" 2>stderr.txt || fail "a name of ${#name} characters: $(cat stderr.txt)"
  cmp -s "$name" bypassed.wav || fail "a name of ${#name} characters: not written"
  rm -f "$name"
done
echo "ok: long names"

# A file-size limit is a failed write: said, exit 1, the old output and no temporary file left.
cp plain.wav limited.wav
(ulimit -f 10; exec "$render" "${p[@]}" in.wav limited.wav) 2>stderr.txt
rc=$?
[ "$rc" -eq 1 ] && grep -q "^velto-render: cannot write limited.wav: File too large$" stderr.txt ||
  fail "file-size limit: $rc $(cat stderr.txt)"
cmp -s limited.wav plain.wav || fail "file-size limit: the old output was changed"
rm -f limited.wav
echo "ok: file-size limit"

# Constant memory: five minutes of stereo through a pipe (115 MB of input, with the size
# unknown to the reader) in 100 MB of address space; a progress line, if any, names the length.
header() {
  printf 'RIFF'; le32 4294967295; printf 'WAVEfmt '; le32 16; le16 1; le16 2; le32 48000
  le32 192000; le16 4; le16 16; printf 'data'; le32 4294967295
}
limit=100000
if grep -q __asan_init "$render"; then
  # AddressSanitizer reserves terabytes of address space for its shadow memory.
  limit=unlimited
  echo "note: no memory limit for the long render under AddressSanitizer"
fi
(
  ulimit -v "$limit"
  { header; head -c $((48000 * 300 * 4)) /dev/zero; } | "$render" "${p[@]}" /dev/stdin long.wav
) 2>stderr.txt || fail "long render in bounded memory: $(cat stderr.txt)"
[ "$(frames_of long.wav 2)" -eq $((48000 * 300)) ] || fail "long render: $(frames_of long.wav 2) frames"
grep -v -E '^velto-render: rendered [0-9]+:[0-9]{2}( of [0-9]+:[0-9]{2} \([0-9]+%\))?$' stderr.txt | tr -d '\r' |
  grep -q . && fail "long render: unexpected messages: $(cat stderr.txt)"
echo "ok: long render ($(tr '\r' '\n' <stderr.txt | grep -c rendered) progress lines)"
rm -f long.wav

leftovers=$(ls -A | grep -E '\.tmp$')
[ -z "$leftovers" ] || fail "files left behind: $leftovers"

if "$render" "${p[@]}" --corpus corpus >stdout.txt 2>stderr.txt; then
  [ "$(grep -c '^\[[1-8]/8\] ' stdout.txt)" -eq 8 ] || fail "corpus: progress lines: $(cat stdout.txt)"
  [ "$(ls corpus/*.wav | wc -l)" -eq 16 ] || fail "corpus: $(ls corpus)"
  [ "$(ls corpus/*-velto.wav | wc -l)" -eq 8 ] || fail "corpus outputs: $(ls corpus)"
  echo "ok: corpus"
else
  fail "corpus: $(cat stderr.txt)"
fi

# --stereo applies to the corpus's outputs too: a 2-channel header over stereo data.
if "$render" "${p[@]}" --stereo --corpus corpus-stereo >/dev/null 2>stderr.txt; then
  for out in corpus-stereo/*-velto.wav; do
    [ "$(od -An -tu2 -j 22 -N 2 "$out" | tr -d ' ')" = 2 ] || fail "--stereo --corpus: $out is not stereo"
    [ "$(frames_of "$out" 2)" -eq "$(frames_of "${out%-velto.wav}.wav" 1)" ] ||
      fail "--stereo --corpus: $out is not as long as its input"
  done
  echo "ok: --stereo --corpus"
else
  fail "--stereo --corpus: $(cat stderr.txt)"
fi
rm -rf corpus-stereo

# --plugin NAME without a folder is the file of that name in the current folder.
mkdir plugin-here
cp "$plugin" plugin-here/velto.clap
(cd plugin-here && "$render" --plugin velto.clap ../in.wav ../here.wav) 2>stderr.txt ||
  fail "--plugin velto.clap in the current folder: $(cat stderr.txt)"
cmp -s here.wav bypassed.wav || fail "--plugin velto.clap: another render"
(cd plugin-here && "$render" --plugin absent.clap ../in.wav ../here.wav) 2>stderr.txt
grep -q "^velto-render: cannot load plug-in ./absent.clap" stderr.txt ||
  fail "--plugin absent.clap: $(cat stderr.txt)"
rm -rf plugin-here here.wav
echo "ok: --plugin in the current folder"

# Memory stays bounded whatever the channel count and the block: 65535 channels of 8 bits
# (20 frames), mixed with --mono at the largest block, in 100 MB of address space.
wav wide.wav 1 8 65535 48000 20 5 '\xc0'
(
  ulimit -v "$limit"
  "$render" "${p[@]}" --mono --block 65536 wide.wav wide-out.wav
) 2>stderr.txt || fail "65535 channels in bounded memory: $(cat stderr.txt)"
[ "$(frames_of wide-out.wav 1)" -eq 20 ] || fail "65535 channels: $(frames_of wide-out.wav 1) frames"
rm -f wide.wav wide-out.wav
echo "ok: 65535 channels in bounded memory"

# Values as the README writes them: units without the blank, the typeset minus sign, Grit's Off
# (as -60), a note by its MIDI number. Each pair renders a bass note of the corpus alike, and
# unlike the defaults.
note_in=corpus/growl.wav
"$render" "${p[@]}" "$note_in" note-plain.wav || fail "a render of $note_in"
same_as=(
  "mix=15%|mix=15"
  "output=-9dB|output=-9 dB"
  "gate=−30|gate=-30"
  "grit=Off|grit=-60"
  "grit=OFF dB|grit=-60"
  "grit=-inf|grit=-60"
  "note=29|note=F1"
  "note=+29|note=F1"
  "steps=+3|steps=3"
  "steps=3.0|steps=3"
  "note=29.0|note=F1"
  "tone=20 ×f0|tone=20"
)
for entry in "${same_as[@]}"; do
  typed=${entry%%|*} plain=${entry#*|}
  extra=()
  # The note reaches the output only as the Note source's note.
  [[ $typed == note=* ]] && extra=(--set source=Note)
  if "$render" "${p[@]}" "${extra[@]}" --set "$typed" "$note_in" typed.wav 2>stderr.txt &&
    "$render" "${p[@]}" "${extra[@]}" --set "$plain" "$note_in" plain-typed.wav 2>>stderr.txt; then
    cmp -s typed.wav plain-typed.wav || fail "--set $typed renders otherwise than --set $plain"
    [[ $typed == note=* ]] || ! cmp -s typed.wav note-plain.wav || fail "--set $typed changed nothing"
  else
    fail "--set $typed: $(cat stderr.txt)"
  fi
done
echo "ok: values as typed"

"$render" "${p[@]}" --help >help.txt || fail "--help"
for line in 'source +Pitch source +Audio, MIDI, Note +Audio' 'edge +Edge +5 to 50 % +15 %' \
  'bypass +Bypass +Off, On +Off' 'note +Pitch / Note' 'grit +Grit +-60.0 \(Off\) to 0.0 dB'; do
  grep -q -E "^  $line" help.txt || fail "--help lacks '$line'"
done
[ "$(grep -c -E '^  [a-z-]+ ' help.txt)" -ge 18 ] || fail "--help lists $(grep -c -E '^  [a-z-]+ ' help.txt) parameters"
grep -q -E '^  tone +Tone +4 to 64 ×f0 +12 ×f0$' help.txt || fail "--help: Tone's default: $(grep '^  tone' help.txt)"
grep -q -E '^  --corpus DIR ' help.txt || fail "--help does not list --corpus"
[ "$("$render" --version)" = "velto-render $(sed -n 's/.*PLUGIN_VERSION = "\(.*\)";/\1/p' "$(dirname "$0")/../../src/identity.h")" ] ||
  fail "--version: $("$render" --version 2>&1)"
# Every column starts at the header's column, counted in characters.
(
  export LC_ALL=C.UTF-8
  header=$(grep '^  ID ' help.txt)
  for title in NAME "RANGE OR CHOICES" DEFAULT; do
    before=${header%%"$title"*}
    at=${#before}
    grep -A 18 '^  ID ' help.txt | while IFS= read -r line; do
      [ "${line:at-1:1}" = " " ] && [ "${line:at:1}" != " " ] || echo "column $title: $line"
    done
  done
) >columns.txt
[ -s columns.txt ] && fail "--help columns do not line up: $(cat columns.txt)"
echo "ok: --help"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
