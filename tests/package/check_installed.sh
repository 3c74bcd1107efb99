#!/usr/bin/env bash
# Installs the Debian package on this machine with apt-get, runs the installed
# programs with nothing of the build tree in reach (clean environment, PATH of
# the system only, a scratch HOME and working folder), then purges the
# package and checks that none of its files is left.
#   tests/package/check_installed.sh build/package/transonia_<version>_<arch>.deb
set -euo pipefail
deb=$(realpath "$1")
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    $SUDO apt-get purge -y -q transonia >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
check() {  # check NAME COMMAND...: one named check, its output shown on failure
  local name=$1 status
  shift
  # A subshell outside any condition, so that set -e stops the check at its
  # first failing step.
  set +e
  (set -e; "$@") >"$work/check.log" 2>&1
  status=$?
  set -e
  if [ "$status" = 0 ]; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name" >&2
    sed 's/^/    /' "$work/check.log" >&2
    failed=$((failed + 1))
  fi
}
# The installed program, as a user runs it: system PATH, own HOME, no build
# tree in PATH, LD_LIBRARY_PATH or the working folder.
run() {
  (cd "$work/run" && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/home" LANG=C.UTF-8 \
    MANWIDTH=80 QT_QPA_PLATFORM=offscreen "$@")
}
mkdir -p "$work/run" "$work/home"

# A package left by an earlier run would turn the install into a no-op.
if dpkg-query -W -f='${Status}' transonia 2>/dev/null | grep -q 'installed\|config-files'; then
  $SUDO apt-get purge -y -q transonia >/dev/null
fi
installed=1
$SUDO apt-get install -y -q --no-install-recommends "$deb" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  exit 1
}
version=$(dpkg-query -W -f='${Version}' transonia)
dpkg-query -L transonia | sort >"$work/files.txt"
echo "installed transonia $version ($(wc -l <"$work/files.txt") paths)"

# ---- the programs
check "transonia-cli is the installed one" test "$(run sh -c 'command -v transonia-cli')" = /usr/bin/transonia-cli
shows_version() { run "$1" --version | grep -F " $version "; }
check "transonia-cli --version shows $version" shows_version transonia-cli
check "transonia --version shows $version" shows_version transonia

# WAV to MP3: a 1-second 440 Hz stereo tone at half scale (mean level -9 dB)
# must come back as MP3 of the same length (plus the encoder's padding) and
# level.
ffmpeg -v error -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=1" -c:a pcm_s16le "$work/run/tone.wav"
mp3_converts() {
  run transonia-cli -f mp3 -o "$work/run/out" "$work/run/tone.wav"
  [ "$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$work/run/out/tone.mp3")" = mp3 ]
  local duration level
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/run/out/tone.mp3")
  level=$(ffmpeg -v info -i "$work/run/out/tone.mp3" -af volumedetect -f null - 2>&1 | sed -n 's/.*mean_volume: \(-*[0-9.]*\) dB/\1/p')
  echo "duration $duration s, mean level $level dB"
  awk -v d="$duration" -v l="$level" 'BEGIN { exit !(d > 0.95 && d < 1.15 && l > -10 && l < -8) }'
}
check "WAV converts to MP3 with the installed program" mp3_converts

# MIDI: the installed program finds no font beside itself, so this plays
# through /usr/share/transonia/ct4mgm.sf2, the link to the Debian font. One
# note, one beat (half a second) at 120 bpm (format 0, 96 ticks per beat).
midi_converts() {
  printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\14\0\220\74\140\140\200\74\0\0\377\57\0' >"$work/run/note.mid"
  readlink -e /usr/share/transonia/ct4mgm.sf2
  run transonia-cli -f wav -o "$work/run/out" "$work/run/note.mid"
  local level
  level=$(ffmpeg -v info -i "$work/run/out/note.wav" -af volumedetect -f null - 2>&1 | sed -n 's/.*max_volume: \(-*[0-9.]*\) dB/\1/p')
  echo "peak level $level dB"
  awk -v l="$level" 'BEGIN { exit !(l > -40) }'
}
check "MIDI converts with the Debian sound font" midi_converts

# ---- manual pages, completion, desktop files
man_renders() {
  local page
  for page in transonia-cli transonia; do
    run man "$page" >"$work/$page.txt" 2>"$work/$page.err"
    cat "$work/$page.err"
    test ! -s "$work/$page.err"
    grep -q '^NAME' "$work/$page.txt"
  done
  grep -q -- '--format' "$work/transonia-cli.txt"
  grep -q '^EXAMPLES' "$work/transonia-cli.txt"
}
check "man transonia-cli and man transonia render" man_renders
bash_completes() {
  run bash -c 'set -e; source /usr/share/bash-completion/completions/transonia-cli && complete -p transonia-cli
    complete() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _transonia_cli; echo "${COMPREPLY[*]}"; }
    [ "$(complete transonia-cli --exists "")" = "rename overwrite skip" ]
    [ "$(complete transonia-cli --mono "")" = "mix left right" ]
    [ "$(complete transonia-cli --tags "")" = "none source custom" ]
    [[ " $(complete transonia-cli -f "") " == *" mp3 "*" wav "* ]]
    [[ " $(complete transonia-cli --form) " == " --format " ]]'
}
check "bash completion of transonia-cli" bash_completes
zsh_completes() {
  zsh -n /usr/share/zsh/vendor-completions/_transonia-cli
  run zsh -fc 'autoload -Uz compinit && compinit -u -d "$HOME/.zcompdump" && (( ${+_comps[transonia-cli]} ))'
}
if command -v zsh >/dev/null; then
  check "zsh finds the completion of transonia-cli" zsh_completes
fi
icons_sized() {
  local size
  for size in 16 22 24 32 48 64 128 256 512; do
    [ "$(identify -format '%wx%h' "/usr/share/icons/hicolor/${size}x${size}/apps/transonia.png")" = "${size}x${size}" ]
  done
  test -f /usr/share/icons/hicolor/scalable/apps/transonia.svg
}
check "icons 16 to 512 and SVG" icons_sized
mime_known() { grep -x 'audio/flac:\*\.fla' /usr/share/mime/globs; }
check "the MIME database knows *.fla" mime_known
check "desktop entry validates" desktop-file-validate /usr/share/applications/transonia.desktop
check "AppStream metadata validates" sh -c 'appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml'

# ---- purge: nothing of the package stays
$SUDO apt-get purge -y -q transonia >"$work/purge.log" 2>&1 || {
  cat "$work/purge.log" >&2
  exit 1
}
installed=0
purged() {
  if dpkg-query -W -f='${Status}\n' transonia 2>/dev/null | grep -v 'not-installed'; then
    return 1
  fi
  local path left=0
  while read -r path; do
    # Folders shared with other packages (/usr/share/man/man1, ...) stay;
    # the package's own ones (/usr/share/transonia, its doc folder) go.
    if [ -d "$path" ] && ! [ -L "$path" ]; then
      case $path in */transonia) echo "left: $path"; left=1 ;; esac
      continue
    fi
    if [ -e "$path" ] || [ -L "$path" ]; then
      echo "left: $path"
      left=1
    fi
  done <"$work/files.txt"
  [ "$left" = 0 ]
}
check "apt-get purge leaves no file" purged
check "the MIME database forgets *.fla" sh -c "! grep -x 'audio/flac:\*\.fla' /usr/share/mime/globs"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
