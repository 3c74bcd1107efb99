#!/usr/bin/env bash
# Pictures of the program for docs/, taken on a virtual screen (Xvfb, 1920 x
# 1080) with a window manager (Openbox), as a user would see them:
#   docs/main-window.png      the main window at its default size, CD-quality
#                             and 5.1 files listed, a long format name chosen
#   docs/main-maximised.png   the same window maximised
#   docs/options.png          the Options sheet
#   docs/progress.png         the progress window during a run
#   docs/help-first-run.png   the help window in front after a first start
#   scripts/screenshot.sh [output folder]     (default: docs/)
# TRANSONIA_COLOR_SCHEME=dark or =light picks the palette (default: light).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/docs}
program=$top/build/release/app/transonia
if [ ! -x "$program" ]; then
  "$top/scripts/build.sh" release
fi
for tool in Xvfb openbox xdotool xdpyinfo import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/deps.sh" >&2; exit 1; }
done
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
  # The programs first, the X server last.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Sources: CD quality, 5.1, and a few others; the long ones keep the run
# going while its progress window is photographed.
music=$work/Music
mkdir -p "$music"
tone() { ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=$1:duration=$2" "${@:3}"; }
tone 440 185 -ar 44100 -ac 2 "$music/Morning Theme (CD).wav"
tone 523 241 -ar 44100 -ac 2 -c:a flac "$music/Piano Sketch.flac"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=220:duration=1500" -filter_complex \
  "[0]asplit=6[a][b][c][d][e][f];[a][b][c][d][e][f]join=inputs=6:channel_layout=5.1" \
  -ar 48000 -c:a ac3 -b:a 448k "$music/Film Score 5.1.ac3"
tone 660 1200 -ar 48000 -ac 2 -c:a libmp3lame -b:a 192k "$music/Live at the Harbour.mp3"
tone 330 62 -ar 22050 -ac 1 "$music/Voice Memo.wav"

export HOME=$work
export XDG_DOCUMENTS_DIR=$work/Documents
export XDG_CONFIG_HOME=$work/.config
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xsetroot -solid '#3b4252' 2>/dev/null || true
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The id of the visible window named exactly $1 (waits for it).
window() {
  local id=""
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window \"$1\"" >&2
  return 1
}
# A picture of one window with its frame, or of the whole screen.
shoot_window() { import -window "$1" -frame "$out/$2"; echo "saved $out/$2"; }
shoot_screen() { import -window root "$out/$1"; echo "saved $out/$1"; }

# 1. A first start: the help opens maximised in front of the main window.
export TRANSONIA_CONFIG_DIR=$work/first
mkdir -p "$TRANSONIA_CONFIG_DIR"
"$program" &
app=$!
pids+=("$app")
window "Transonia Help" >/dev/null
sleep 2
shoot_screen help-first-run.png
kill "$app"; wait "$app" 2>/dev/null || true

# 2. The main window with files listed and "to AAC for iPod/iPhone/..." chosen.
export TRANSONIA_CONFIG_DIR=$work/config
mkdir -p "$TRANSONIA_CONFIG_DIR"
cat > "$TRANSONIA_CONFIG_DIR/transonia.ini" <<INI
[Options]
FirstRun=0
BrowseOutputFolder=0
OutputFormat=6100
INI
"$program" "$music/Morning Theme (CD).wav" "$music/Film Score 5.1.ac3" "$music/Piano Sketch.flac" \
  "$music/Live at the Harbour.mp3" "$music/Voice Memo.wav" &
app=$!
pids+=("$app")
main=$(window Transonia)
sleep 2.5
shoot_window "$main" main-window.png

# 3. Maximised by a double click on the title band, then restored.
xdotool mousemove --window "$main" 400 24 click --repeat 2 --delay 120 1
sleep 2
shoot_screen main-maximised.png
xdotool mousemove --window "$main" 400 24 click --repeat 2 --delay 120 1
sleep 1.5

# 4. The Options sheet, then closed again.
press() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true; xdotool key "$2"; }
press "$main" alt+o
options=$(window Options)
sleep 1.5
shoot_window "$options" options.png
press "$options" Escape
sleep 1

# 5. The progress window while the files convert.
press "$main" alt+c
progress=""
for _ in $(seq 100); do
  for id in $(xdotool search --onlyvisible --name '^Transonia$' 2>/dev/null); do
    [ "$id" != "$main" ] && progress=$id
  done
  [ -n "$progress" ] && break
  sleep 0.1
done
[ -n "$progress" ] || { echo "no progress window" >&2; exit 1; }
sleep 4
shoot_window "$progress" progress.png
