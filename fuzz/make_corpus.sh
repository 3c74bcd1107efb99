#!/usr/bin/env bash
# Generates the seed corpora of the fuzz harnesses from small valid files.
#   fuzz/make_corpus.sh OUTDIR
# Makes OUTDIR/<harness>/ for every harness. Needs ffmpeg (scripts/deps.sh
# installs it). Safe to run again: the folders are rebuilt.
set -euo pipefail
out=${1:?usage: make_corpus.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ff() { ffmpeg -nostdin -v error -y "$@"; }
tone() { echo "sine=frequency=$1:sample_rate=$2:duration=$3"; }

for h in au_reader g711 g72x fold riff_info utf8_to_ansi media_reader settings_store ima4 dwvw amr_reader; do
  rm -rf "${out:?}/$h"
  mkdir -p "$out/$h"
done

# --- AU files: every encoding FFmpeg writes, 1, 2, 6 and 10 channels.
au="$out/au_reader"
for codec in pcm_mulaw pcm_alaw pcm_s8 pcm_s16be pcm_s24be pcm_s32be pcm_f32be pcm_f64be; do
  ff -f lavfi -i "$(tone 440 8000 0.02)" -c:a "$codec" "$au/mono_$codec.au"
done
ff -f lavfi -i "$(tone 440 8000 0.02)" -ac 2 -c:a pcm_s16be "$au/stereo_s16.au"
ff -f lavfi -i "$(tone 440 8000 0.01)" -ac 6 -c:a pcm_s16be "$au/six_s16.au"
for bits in 3 4 5; do
  ff -f lavfi -i "$(tone 440 8000 0.05)" -c:a g726le -code_size "$bits" -f g726le "$work/g$bits.raw"
done
# G.72x: FFmpeg labels every code size 23, so the headers are written here.
# be32 / le32 VALUE: four bytes of VALUE in big- / little-endian order.
be32() { printf "\\x$(printf %02x $(( ($1 >> 24) & 255 )))\\x$(printf %02x $(( ($1 >> 16) & 255 )))\\x$(printf %02x $(( ($1 >> 8) & 255 )))\\x$(printf %02x $(( $1 & 255 )))"; }
le32() { printf "\\x$(printf %02x $(( $1 & 255 )))\\x$(printf %02x $(( ($1 >> 8) & 255 )))\\x$(printf %02x $(( ($1 >> 16) & 255 )))\\x$(printf %02x $(( ($1 >> 24) & 255 )))"; }
au_header() {  # magic-order offset size encoding rate channels
  if [ "$1" = be ]; then printf '.snd'; w=be32; else printf 'dns.'; w=le32; fi
  $w "$2"; $w "$3"; $w "$4"; $w "$5"; $w "$6"
  if [ "$2" -gt 24 ]; then head -c $(( $2 - 24 )) /dev/zero; fi
}
for bits in 3 4 5; do
  enc=$(( bits == 4 ? 23 : (bits == 3 ? 25 : 26) ))
  size=$(stat -c %s "$work/g$bits.raw")
  { au_header be 32 "$size" "$enc" 8000 1; cat "$work/g$bits.raw"; } > "$au/g72x_${bits}bit.au"
  { au_header le 24 "$size" "$enc" 8000 2; cat "$work/g$bits.raw"; } > "$au/g72x_${bits}bit_stereo_le.au"
done
# Little-endian linear data, an unknown data size, and the encoding search.
ff -f lavfi -i "$(tone 300 11025 0.02)" -f s16le -ac 2 "$work/s16le.raw"
size=$(stat -c %s "$work/s16le.raw")
{ au_header le 24 "$size" 3 11025 2; cat "$work/s16le.raw"; } > "$au/stereo_s16_le.au"
{ au_header be 40 4294967295 3 11025 2; cat "$work/s16le.raw"; } > "$au/unknown_size.au"
{ au_header be 24 800 3 8000 10; head -c 800 "$work/s16le.raw"; } > "$au/ten_s16.au"
{ printf '.snd'; be32 40; be32 200; printf '\x7f'; be32 3; be32 16000; be32 2; head -c 11 /dev/zero; head -c 200 "$work/s16le.raw"; } > "$au/encoding_search.au"
{ printf '\x00ds.'; le32 24; le32 64; le32 6; le32 8000; le32 1; head -c 64 /dev/zero; } > "$au/float_le.au"
{ printf '.sd\x00'; be32 24; be32 64; be32 27; be32 999; be32 0; head -c 64 "$work/g4.raw"; } > "$au/alaw_odd_fields.au"

# --- G.711: all 256 codes, and some audio.
printf "$(for i in $(seq 0 255); do printf '\\x%02x' "$i"; done)" > "$out/g711/all_codes"
ff -f lavfi -i "$(tone 1000 8000 0.02)" -f mulaw "$out/g711/mulaw_tone"

# --- G.72x: first byte selects code size (3 + b % 3) and rules (bit 4).
for bits in 3 4 5; do
  sel=$(( bits - 3 ))
  { printf "\\x$(printf %02x $sel)"; cat "$work/g$bits.raw"; } > "$out/g72x/standard_${bits}bit"
  { printf "\\x$(printf %02x $(( sel | 16 )))"; cat "$work/g$bits.raw"; } > "$out/g72x/ffmpeg_${bits}bit"
done

# --- FoldToStereo: channel count (little-endian int32) and an 8-sample frame.
for ch in 1 2 3 4 5 6 7 8 10; do
  { le32 "$ch"; printf '\xff\x7f\x00\x80\x00\x40\x00\xc0\x34\x12\xcc\xed\xff\x7f\x00\x80'; } > "$out/fold/ch$ch"
done

# --- RIFF INFO tags: WAV files with tags.
ff -f lavfi -i "$(tone 440 8000 0.02)" -c:a pcm_s16le -metadata title="Title" -metadata artist="Artist" \
  -metadata album="Album" -metadata date=2001 -metadata genre=Rock -metadata comment="Comment" \
  -metadata track=3 -metadata copyright="(c)" "$out/riff_info/tagged.wav"
ff -f lavfi -i "$(tone 440 8000 0.02)" -c:a pcm_s16le -metadata title="Ünïcödé tïtle" "$out/riff_info/utf8.wav"
ff -f lavfi -i "$(tone 440 8000 0.02)" -c:a pcm_s16le -bitexact "$out/riff_info/plain.wav"
{ printf 'RIFF'; le32 60; printf 'WAVE'; printf 'DISP'; le32 10; le32 1; printf 'Title\x00'; printf 'LIST'; le32 22; printf 'INFOINAM'; le32 4; printf 'Name'; printf 'IART'; le32 2; printf 'A\x00'; } > "$out/riff_info/disp_and_info.wav"

# --- Tag texts.
printf 'plain ASCII' > "$out/utf8_to_ansi/ascii"
printf 'caf\xc3\xa9 \xc3\xbc\xc3\x9f \xe2\x82\xac' > "$out/utf8_to_ansi/latin"
printf '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x8e\xb5' > "$out/utf8_to_ansi/cjk_emoji"
printf '\xc3\x28 \xe2\x82 \xf0\x90\x80' > "$out/utf8_to_ansi/broken"

# --- Media files of several containers and codecs.
mr="$out/media_reader"
ff -f lavfi -i "$(tone 440 22050 0.1)" -c:a libmp3lame -b:a 32k "$mr/a.mp3"
ff -f lavfi -i "$(tone 440 22050 0.05)" -c:a pcm_s16le -metadata title=T "$mr/a.wav"
ff -f lavfi -i "$(tone 440 22050 0.05)" -c:a flac "$mr/a.flac"
ff -f lavfi -i "$(tone 440 22050 0.1)" -c:a libvorbis "$mr/a.ogg" 2>/dev/null || true
ff -f lavfi -i "$(tone 440 22050 0.1)" -c:a aac -b:a 32k "$mr/a.m4a"
ff -f lavfi -i "$(tone 440 8000 0.05)" -ac 6 -c:a pcm_s16le "$mr/six.wav"
cp "$au/mono_pcm_mulaw.au" "$mr/a.au"

# --- Apple IMA4 packets (34 bytes per channel and packet), from an AIFF-C file.
ff -f lavfi -i "$(tone 440 8000 0.05)" -c:a adpcm_ima_qt -f aiff "$work/ima4.aifc"
ssnd=$(grep -obUa SSND "$work/ima4.aifc" | head -1 | cut -d: -f1)
tail -c +$(( ssnd + 17 )) "$work/ima4.aifc" > "$out/ima4/mono_packets"
head -c 34 "$out/ima4/mono_packets" > "$out/ima4/one_packet"

# --- DWVW: the first byte picks the width (8 + b % 17), the second the
# piece size; the rest is a bit stream (no encoder at hand: varied bytes).
for w in 0 4 8 16; do
  { printf "\\x$(printf %02x $w)\\x07"; head -c 300 "$work/g4.raw"; } > "$out/dwvw/width_$(( 8 + w ))"
done
{ printf '\x08\x3c'; head -c 64 /dev/zero; } > "$out/dwvw/zeros_16"
{ printf '\x00\x01'; printf '\xff%.0s' $(seq 1 64); } > "$out/dwvw/ones_8"

# --- AMR storage: the first byte picks the band (bit 1) and whether the
# magic line is prepended (bit 0 clear); frames are a table-of-contents byte
# and the frame's bits (arbitrary bits decode to some noise).
amr_frames() {  # toc bytes-per-frame count
  for i in $(seq 1 "$3"); do printf "\\x$1"; head -c $(( $2 - 1 )) "$work/g5.raw"; done
}
{ printf '\x00'; amr_frames 3c 32 12; } > "$out/amr_reader/nb_122"
{ printf '\x00'; amr_frames 04 13 6; amr_frames 7c 1 3; amr_frames 3c 32 2; } > "$out/amr_reader/nb_mixed"
{ printf '\x02'; amr_frames 44 61 10; } > "$out/amr_reader/wb_2385"
{ printf '\x02'; amr_frames 14 33 8; amr_frames 7c 1 2; } > "$out/amr_reader/wb_1265"
{ printf '\x01#!AMR\n'; amr_frames 3c 32 2; } > "$out/amr_reader/nb_own_magic"

# --- Store files.
st="$out/settings_store"
cat > "$st/full.ini" <<'INI'
[Options]
Folder=/home/user/Music
DestOutputFolderOpt=1
DestSpecifiedFolder=/tmp/out
TargetExistsOpt=2
Volume=150
MonoType=1

[Options/ID3]
Title=Some title
Artist=Somebody
TitleAsFileName=1
TrackNumType=1
CustomTrackNum=7
INI
printf '[Options]\nVolume=abc\nFolder=\n[Options/ID3]\nTitle=@ByteArray(\\0\\xff)\n' > "$st/odd_values.ini"
printf '[[broken\n=\nkey\n\\\\\\\n' > "$st/broken.ini"

echo "corpora in $out:" >&2
for d in "$out"/*/; do echo "  $(basename "$d"): $(find "$d" -type f | wc -l) files" >&2; done
