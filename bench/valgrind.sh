#!/usr/bin/env bash
# transonia-cli under Valgrind's memcheck (--leak-check=full), converting one
# small file of each kind the program reads: MP3, OGG, AIFF, AU, AMR, WMA,
# MIDI and a tracker module, each to WAV and to MP3.
#   bench/valgrind.sh [path/to/transonia-cli]
# Prints per source the memory errors and the definitely / indirectly /
# possibly lost bytes; fails when memcheck reports an error or a definite
# or indirect leak. bench/valgrind.supp holds the suppressions (leaks inside
# system libraries only).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$top/build/release/cli/transonia-cli}
[ -x "$cli" ] || { echo "no transonia-cli at $cli (scripts/build.sh release)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed (package valgrind)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/transonia-valgrind-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TRANSONIA_CONFIG_DIR="$work/conf" HOME="$work/home"
src="$work/src"
mkdir -p "$src"
ff() { ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:duration=1:sample_rate=${RATE:-22050}" "$@"; }

ff -ac 2 -c:a libmp3lame -b:a 64k "$src/tone.mp3"
ff -ac 2 -c:a libvorbis "$src/tone.ogg"
ff -ac 2 -c:a pcm_s16be "$src/tone.aiff"
ff -c:a pcm_mulaw "$src/tone.au"
# AMR: FFmpeg has no encoder for it here, the program has.
RATE=8000 ff "$work/tone8k.wav"
"$cli" -f amr -o "$src" "$work/tone8k.wav" >/dev/null
ff -ac 2 -c:a wmav2 -b:a 64k "$src/tone.wma"
# A MIDI file: an organ note for half a second.
printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00\x0f\x00\xc0\x13\x00\x90\x3c\x64\x60\x80\x3c\x00\x00\xff\x2f\x00' \
  > "$src/note.mid"
# A four-channel module: one looped square-wave sample from the first row,
# speed 1 at 255 BPM.
perl -e '
  my $m = "valgrind" . ("\0" x 12);
  $m .= "square" . ("\0" x 16) . pack("nCCnn", 16, 0, 64, 0, 16);
  $m .= ("\0" x 30) x 30;
  $m .= pack("CC", 1, 127) . ("\0" x 128) . "M.K.";
  my $cell = sub { my ($s, $p, $e, $x) = @_; pack("CCCC", ($s & 0xF0) | ($p >> 8), $p & 0xFF, (($s & 15) << 4) | $e, $x) };
  $m .= $cell->(1, 428, 0, 0) . $cell->(0, 0, 15, 1) . $cell->(0, 0, 15, 255) . $cell->(0, 0, 0, 0);
  $m .= "\0" x (1024 - 16);
  $m .= (pack("c", 100) x 16) . (pack("c", -100) x 16);
  binmode STDOUT; print $m;
' > "$src/square.mod"

status=0
printf "%-12s %-5s %7s %12s %12s %12s\n" source to errors definitely indirectly possibly
for f in "$src"/*; do
  for format in wav mp3; do
    rm -rf "$work/out" && mkdir -p "$work/out"
    log="$work/$(basename "$f").$format.log"
    valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible \
      --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --num-callers=30 \
      --suppressions="$top/bench/valgrind.supp" --log-file="$log" \
      "$cli" -f "$format" --exists overwrite -o "$work/out" "$f" >"$work/cli.txt" 2>&1 || {
      rc=$?
      if [ "$rc" -eq 99 ]; then status=1; else echo "conversion of $(basename "$f") failed ($rc)" >&2; cat "$work/cli.txt" >&2; status=1; fi
    }
    errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9,]*\) errors.*/\1/p' "$log" | tail -1)
    lost() { local v; v=$(sed -n "s/.*$1 lost: \([0-9,]*\) bytes.*/\1/p" "$log" | tail -1); echo "${v:-0}"; }
    printf "%-12s %-5s %7s %12s %12s %12s\n" "$(basename "$f")" "$format" "${errors:-?}" "$(lost definitely)" \
      "$(lost indirectly)" "$(lost possibly)"
    [ -n "$(find "$work/out" -type f -size +100c)" ] || { echo "no target for $(basename "$f")" >&2; status=1; }
    if [ "${errors:-1}" != 0 ]; then
      status=1
      mkdir -p "$top/build/valgrind" && cp "$log" "$top/build/valgrind/"
    fi
  done
done
[ $status -eq 0 ] || echo "memcheck findings: logs in $top/build/valgrind/" >&2
exit $status
