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

for h in au_reader aiff_reader g711 g72x fold riff_info utf8_to_ansi media_reader settings_store ima4 dwvw amr_reader \
  midi_file asf_header bass_stream bass_music bass_midi ogg_reader wma_reader fold_six track_number pcm_converter; do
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

# --- AIFF and AIFF-C: every encoding FFmpeg writes, and the rest built
# byte by byte (perl, part of every Debian system).
ai="$out/aiff_reader"
for codec in pcm_s8 pcm_s16be pcm_s24be pcm_s32be pcm_f32be pcm_f64be pcm_mulaw pcm_alaw pcm_s16le; do
  ff -f lavfi -i "$(tone 440 8000 0.02)" -c:a "$codec" -f aiff "$ai/mono_$codec.aif"
done
ff -f lavfi -i "$(tone 440 8000 0.05)" -ac 2 -c:a adpcm_ima_qt -f aiff "$ai/stereo_ima4.aif"
ff -f lavfi -i "$(tone 440 8000 0.02)" -ac 6 -c:a pcm_s16be -f aiff "$ai/six_s16.aif"
ff -f lavfi -i "$(tone 440 8000 0.02)" -ac 2 -c:a pcm_s16be -write_id3v2 1 -metadata title="Title" \
  -metadata artist="Artist" -metadata album="Album" -metadata date=2001 -metadata track=4 -f aiff "$ai/id3.aif"
# aiff FORM CHANNELS FRAMES BITS RATE TYPE DATAFILE [CHUNKTYPE CHUNKFILE]...:
# one file on stdout, the sample data and any extra chunks taken from files.
aiff() {
  perl -e '
    sub slurp { local $/; open(my $f, "<:raw", $_[0]) or die "$_[0]: $!"; return scalar <$f>; }
    my ($form, $ch, $frames, $bits, $rate, $type, $data, @extra) = @ARGV;
    my $e = 16383 + 31; my $m = $rate; while ($m < 2**31) { $m *= 2; $e--; }
    my $comm = pack("nNn", $ch, $frames, $bits) . pack("nNN", $e, $m, 0);
    $comm .= $type . "\0\0" if $form eq "AIFC";
    my $body = $form;
    $body .= "FVER" . pack("NN", 4, 0xA2805140) if $form eq "AIFC";
    my $chunk = sub { my ($id, $d) = @_; $body .= $id . pack("N", length $d) . $d; $body .= "\0" if length($d) & 1; };
    $chunk->("COMM", $comm);
    while (@extra) { my $id = shift @extra; $chunk->($id, slurp(shift @extra)); }
    $chunk->("SSND", pack("NN", 0, 0) . slurp($data));
    binmode STDOUT; print "FORM" . pack("N", length $body) . $body;
  ' -- "$@"
}
# dwvw WIDTH SAMPLE...: the packed DWVW bit stream of the samples on stdout.
dwvw() {
  perl -e '
    my ($w, @s) = @ARGV; my $bits = "";
    my ($max, $span, $maxmod) = (1 << ($w - 1), 1 << $w, int($w / 2));
    my ($last, $lastw) = (0, 0);
    for my $x (@s) {
      my $d = $x - $last; $d -= $span if $d > $max; $d += $span if $d < -$max;
      my $mag = abs $d; my $coded = $mag >= $max - 1 ? $max - 1 : $mag;
      my $dw = 0; $dw++ while ($coded >> $dw);
      my $mod = $dw - $lastw; $mod -= $w if $mod > $maxmod; $mod += $w if $mod < -$maxmod;
      my $run = abs $mod; $bits .= "0" x $run; $bits .= "1" if $run < $maxmod;
      $bits .= ($mod < 0 ? "1" : "0") if $mod;
      if ($dw) {
        $bits .= substr(sprintf("%032b", $coded), 33 - $dw) if $dw > 1;
        $bits .= $d < 0 ? "1" : "0";
        $bits .= ($mag == $max ? "1" : "0") if $coded == $max - 1;
      }
      ($last, $lastw) = ($x, $dw);
    }
    $bits .= "0" x ((8 - length($bits) % 8) % 8);
    binmode STDOUT; print pack("B*", $bits);
  ' -- "$@"
}
wave() {  # N AMPLITUDE: N samples of a rising and falling wave
  perl -e 'my ($n, $a) = @ARGV; print join(" ", map { int($a * sin($_ / 5)) } 0 .. $n - 1)' -- "$@"
}
dwvw 16 $(wave 120 20000) > "$work/d16"
dwvw 24 $(wave 120 4000000) > "$work/d24"
dwvw 12 $(wave 120 2047) > "$work/d12"
dwvw 8 $(wave 200 127) 127 -128 0 > "$work/d8"
aiff AIFC 1 120 16 22050 DWVW "$work/d16" > "$ai/dwvw16_mono.aif"
aiff AIFC 2 60 24 44100 DWVW "$work/d24" > "$ai/dwvw24_stereo.aif"
aiff AIFC 3 40 12 8000 DWVW "$work/d12" > "$ai/dwvw12_three.aif"
aiff AIFC 1 0 8 8000 DWVW "$work/d8" > "$ai/dwvw8_unknown_count.aif"
head -c 600 "$work/s16le.raw" > "$work/p600"
head -c 400 "$work/s16le.raw" > "$work/p400"
aiff AIFC 2 100 24 8000 IN24 "$work/p600" > "$ai/in24.aif"
aiff AIFC 2 75 32 8000 23NI "$work/p600" > "$ai/ni32.aif"
aiff AIFC 1 400 8 8000 'RAW ' "$work/p400" > "$ai/raw8.aif"
aiff AIFC 1 200 12 8000 twos "$work/p400" > "$ai/twos12_lowercase.aif"
aiff AIFF 10 20 16 11025 NONE "$work/p400" > "$ai/ten_s16.aif"
printf 'ID3\x03\x00\x00\x00\x00\x00\x10TIT2\x00\x00\x00\x06\x00\x00\x00Short' > "$work/id3"
aiff AIFF 1 200 16 8000 NONE "$work/p400" 'ID3 ' "$work/id3" > "$ai/id3_built.aif"
aiff AIFF 1 200 16 8000 NONE "$work/p400" 'ID3 ' "$work/p400" > "$ai/id3_junk.aif"
# GSM 06.10: FFmpeg encodes the frames, but does not write them into AIFF-C.
ff -f lavfi -i "$(tone 440 8000 0.1)" -c:a libgsm -f gsm "$work/gsm"
aiff AIFC 1 5 0 8000 'GSM ' "$work/gsm" > "$ai/gsm_mono.aif"
aiff AIFC 2 5 0 8000 'GSM ' "$work/gsm" > "$ai/gsm_stereo.aif"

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
# piece size; the rest is a bit stream: varied bytes, and real streams of
# the encoder above.
for w in 0 4 8 16; do
  { printf "\\x$(printf %02x $w)\\x07"; head -c 300 "$work/g4.raw"; } > "$out/dwvw/width_$(( 8 + w ))"
done
{ printf '\x08\x3c'; head -c 64 /dev/zero; } > "$out/dwvw/zeros_16"
{ printf '\x08\x05'; cat "$work/d16"; } > "$out/dwvw/encoded_16"
{ printf '\x10\x0b'; cat "$work/d24"; } > "$out/dwvw/encoded_24"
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

# --- MIDI files: one and two tracks, a tempo change, running status, a
# system exclusive message, SMPTE time, a track cut short, RIFF wrapping.
mi="$out/midi_file"
be16() { printf "\\x$(printf %02x $(( ($1 >> 8) & 255 )))\\x$(printf %02x $(( $1 & 255 )))"; }
mthd() { printf 'MThd'; be32 6; be16 "$1"; be16 "$2"; be16 "$3"; }  # format tracks division
mtrk() { printf 'MTrk'; be32 "$(printf "$1" | wc -c)"; printf "$1"; }
notes='\x00\xff\x51\x03\x07\xa1\x20\x00\x90\x3c\x40\x60\x3c\x00\x00\x40\x40\x83\x00\x40\x00\x00\xc0\x05\x00\xf0\x03\x7e\x09\xf7\x00\xff\x2f\x00'
{ mthd 0 1 96; mtrk "$notes"; } > "$mi/format0.mid"
{ mthd 1 2 480; mtrk '\x00\xff\x03\x04Name\x00\xff\x51\x03\x0f\x42\x40\x81\x70\xff\x51\x03\x03\xd0\x90\x00\xff\x2f\x00'; mtrk "$notes"; } > "$mi/format1.mid"
{ mthd 0 1 $(( 0xE728 )); mtrk "$notes"; } > "$mi/smpte.mid"
{ mthd 0 1 96; printf 'MTrk'; be32 100; printf '\x00\x90\x3c\x40\x60\x80\x3c\x00\x81'; } > "$mi/cut.mid"
smf="$(mthd 0 1 96 | od -An -v -tx1 | tr -d ' \n')$(mtrk "$notes" | od -An -v -tx1 | tr -d ' \n')"
{ printf 'RIFF'; le32 $(( 12 + ${#smf} / 2 )); printf 'RMIDdata'; le32 $(( ${#smf} / 2 )); perl -e 'print pack("H*", $ARGV[0])' -- "$smf"; } > "$mi/wrapped.rmi"

# --- ASF headers: small Windows Media files with text and number attributes.
asf="$out/asf_header"
ff -f lavfi -i "$(tone 440 8000 0.05)" -c:a wmav2 -b:a 32k -metadata title="Title" -metadata author="Author" \
  -metadata copyright="(c)" -metadata comment="Words" -metadata WM/TrackNumber=3 -metadata WM/Year=2001 "$asf/tags.wma"
ff -f lavfi -i "$(tone 440 8000 0.05)" -c:a wmav2 -b:a 32k -fflags +bitexact "$asf/plain.wma"

# --- The playback-library layer: the first byte picks the extension
# (streams: mp3 wav flac m4a aac wv adx mp4; modules: mod xm s3m it).
bs="$out/bass_stream"
i=0
for f in a.mp3 a.wav a.flac a.m4a; do
  { printf "\\x$(printf %02x $i)"; cat "$mr/$f"; } > "$bs/$f"
  i=$(( i + 1 ))
done
ff -f lavfi -i "$(tone 440 22050 0.1)" -c:a aac -b:a 32k -f adts "$work/a.aac"
{ printf '\x04'; cat "$work/a.aac"; } > "$bs/a.aac"
ff -f lavfi -i "$(tone 440 22050 0.05)" -c:a wavpack "$work/a.wv"
{ printf '\x05'; cat "$work/a.wv"; } > "$bs/a.wv"
ff -f lavfi -i "$(tone 440 22050 0.05)" -c:a adpcm_adx -f adx "$work/a.adx"
{ printf '\x06'; cat "$work/a.adx"; } > "$bs/a.adx"
ff -f lavfi -i "$(tone 440 22050 0.05)" -c:a alac "$work/alac.m4a"
{ printf '\x07'; cat "$work/alac.m4a"; } > "$bs/alac.mp4"
ff -f lavfi -i "$(tone 440 22050 0.05)" -c:a libmp3lame -b:a 32k -id3v2_version 3 -metadata title=Title \
  -metadata artist=Artist -metadata track=2/9 -metadata genre=Rock "$work/tagged.mp3"
{ printf '\x00'; cat "$work/tagged.mp3"; } > "$bs/tagged.mp3"
# A four-channel M.K. module: one square-wave sample, one pattern.
perl -e '
  my $b = pack("a20", "transonia fuzz");
  for my $i (0 .. 30) { $b .= pack("a22nCCnn", $i ? "" : "square", $i ? 0 : 32, 0, $i ? 0 : 64, 0, $i ? 1 : 32); }
  $b .= pack("CC", 1, 127) . ("\0" x 128) . "M.K.";
  for my $row (0 .. 63) { for my $ch (0 .. 3) {
    $b .= $row ? "\0\0\0\0" : ($ch == 0 ? "\x01\xac\x10\x00" : $ch == 1 ? "\0\0\x0f\x01" : $ch == 2 ? "\0\0\x0f\xff" : "\0\0\0\0");
  } }
  $b .= ("\x60" x 32) . ("\xa0" x 32);
  binmode STDOUT; print "\x00" . $b;
' > "$out/bass_music/square.mod"
for f in format0.mid format1.mid smpte.mid cut.mid; do cp "$mi/$f" "$out/bass_midi/$f"; done
cp "$mi/wrapped.rmi" "$out/bass_midi/wrapped.mid"

# --- Ogg Vorbis: mono, stereo with comments, six channels.
og="$out/ogg_reader"
ff -f lavfi -i "$(tone 440 22050 0.1)" -c:a libvorbis "$og/mono.ogg"
ff -f lavfi -i "$(tone 440 22050 0.1)" -ac 2 -c:a libvorbis -metadata title=Title -metadata artist=Artist \
  -metadata tracknumber=3 "$og/stereo_tags.ogg"
ff -f lavfi -i "$(tone 440 22050 0.05)" -ac 6 -c:a libvorbis "$og/six.ogg"

# --- Windows Media: the ASF files above, and a stereo one.
cp "$asf/tags.wma" "$asf/plain.wma" "$out/wma_reader/"
ff -f lavfi -i "$(tone 440 22050 0.05)" -ac 2 -c:a wmav2 -b:a 64k "$out/wma_reader/stereo.wma"

# --- FoldSixToStereo: the order byte, then six samples.
for order in 0 1 2 3; do
  { printf "\\x$(printf %02x $order)"; printf '\xff\x7f\x00\x80\x00\x40\x00\xc0\x34\x12\xcc\xed'; } > "$out/fold_six/order$order"
done

# --- Track texts.
printf '3' > "$out/track_number/plain"
printf '  +07/12' > "$out/track_number/signed_total"
printf -- '-99999999999999999999' > "$out/track_number/overflow"
printf 'x1' > "$out/track_number/none"

# --- PCM converter: rates (3 bytes each, little-endian), channel and width
# bits, block size, then samples.
pc="$out/pcm_converter"
head -c 4000 "$work/s16le.raw" > "$work/pcm"
rate3() { printf "\\x$(printf %02x $(( ($1 - 1000) & 255 )))\\x$(printf %02x $(( (($1 - 1000) >> 8) & 255 )))\\x$(printf %02x $(( (($1 - 1000) >> 16) & 15 )))"; }
{ rate3 44100; rate3 8000; printf '\x01\x00\x80\x04'; cat "$work/pcm"; } > "$pc/stereo_44100_to_mono_8000"
{ rate3 8000; rate3 48000; printf '\x00\x01\xff\x00'; cat "$work/pcm"; } > "$pc/mono_8000_to_stereo_48000"
{ rate3 22050; rate3 22050; printf '\x03\x02\x10\x00'; cat "$work/pcm"; } > "$pc/same_rate_widths"
{ rate3 1000; rate3 400000; printf '\x00\x00\x07\x00'; head -c 64 "$work/pcm"; } > "$pc/extreme_ratio"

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
