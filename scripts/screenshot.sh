#!/usr/bin/env bash
# Starts the program on a virtual screen with a few files in its list, converts
# them (one source disappears before the run, so its row shows the failure) and
# saves a picture of the screen.
#   scripts/screenshot.sh [output.png]     (default: docs/screenshot.png)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/docs/screenshot.png}
program=$top/build/release/app/transonia
if [ ! -x "$program" ]; then
  "$top/scripts/build.sh" release
fi

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Sources: a few seconds of tone in several formats.
music=$work/Music
mkdir -p "$music"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=3" -ar 44100 -ac 2 "$music/Morning Theme.wav"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=523:duration=4" -ar 44100 -ac 2 -c:a flac "$music/Piano Sketch.flac"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=330:duration=5" -ar 22050 -ac 1 "$music/Voice Memo.wav"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=660:duration=2" -ar 48000 -ac 2 -c:a libmp3lame -b:a 192k "$music/Jingle.mp3"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=250:duration=6" -ar 44100 -ac 2 "$music/Removed Later.wav"

# Options of this run only: no first-run help, no file manager after the run,
# MP3 as the output format.
export TRANSONIA_CONFIG_DIR=$work/config
mkdir -p "$TRANSONIA_CONFIG_DIR"
cat > "$TRANSONIA_CONFIG_DIR/transonia.ini" <<INI
[Options]
FirstRun=0
BrowseOutputFolder=0
OutputFormat=1000
INI
export HOME=$work
export XDG_DOCUMENTS_DIR=$work/Documents

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1000x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xsetroot -solid '#3b4252' 2>/dev/null || true

QT_QPA_PLATFORM=xcb "$program" "$music/Morning Theme.wav" "$music/Piano Sketch.flac" \
  "$music/Removed Later.wav" "$music/Jingle.mp3" "$music/Voice Memo.wav" &
app_pid=$!

# Wait for the window and for the five rows to be added.
win=""
for _ in $(seq 100); do
  win=$(xdotool search --name '^Transonia$' 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 1.5

# One source goes away after it was listed: its conversion fails.
rm -f "$music/Removed Later.wav"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool key --window "$win" alt+c
# Wait until the run has finished (its progress window is gone).
sleep 1
for _ in $(seq 150); do
  [ "$(ls "$XDG_DOCUMENTS_DIR" 2>/dev/null | grep -c '\.mp3$')" -ge 4 ] && break
  sleep 0.2
done
sleep 1.5
mkdir -p "$(dirname "$out")"
import -window root -crop 739x578+130+61 +repage "$out"
echo "saved $out"
