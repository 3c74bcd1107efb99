#!/usr/bin/env bash
# The completion generator on a stand-in for transonia-cli whose --help holds
# every way a flag is written there: what bash then offers for each, and
# that the zsh file parses.
#   completion_test.sh packaging/completion/generate.sh
set -euo pipefail
generate=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/cli" <<'EOF'
#!/bin/sh
case $1 in
--list-formats) printf '1000\tmp3\tMP3\tmp3\n2000\twav\tWAV\twav\n4000\togg\tOGG\togg\n' ;;
--help) cat <<'HELP'
Usage: transonia-cli [options] FILE|FOLDER...
Converts audio files.

Output:
  -f, --format F         output format: catalogue id or settings key
                         (mp3, aac, aacdevice, ...)
  -o, --output-dir DIR   write into DIR
      --exists POLICY    rename | overwrite | skip, when a target exists
      --from-list FILE   read the sources from FILE
      --jobs=N           convert N files at once
      --album-gain       one gain for all (with
                         --normalize or --replaygain)
      --normalize[=LUFS] normalise the loudness
      --track MODE       none | sequence | N
      --title T, --artist A,
      --composer C   custom tags (imply --tags custom)
      --odd              a description's 'quotes', [brackets] and: colons
      --help, --version

Exit status: 0 when every file was converted.
HELP
;;
esac
EOF
chmod +x "$work/cli"
"$generate" "$work/cli" "$work/out"

# COMPREPLY for the words given, the last one being completed.
offered() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
           _transonia_cli; [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' _ "$work/out/transonia-cli" "$@" | sort | tr '\n' ' '
}
failed=0
expect() {  # expect "WANTED" WORDS...
  local wanted=$1 got
  shift
  got=$(offered "$@")
  if [ "$got" != "$wanted" ]; then
    echo "FAILED: $*: offered '$got', wanted '$wanted'" >&2
    failed=1
  fi
}
mkdir -p "$work/tree/sub"
touch "$work/tree/a.wav"
expect "mp3 ogg wav " transonia-cli -f ""
expect "ogg " transonia-cli --format o
expect "ogg " transonia-cli --format = o
expect "overwrite rename skip " transonia-cli --exists ""
expect "overwrite " transonia-cli --exists=o
expect "none sequence " transonia-cli --track ""
expect "" transonia-cli --jobs ""
expect "" transonia-cli --title ""
expect "$work/tree/sub " transonia-cli -o "$work/tree/"
expect "$work/tree/a.wav $work/tree/sub " transonia-cli --from-list "$work/tree/"
expect "$work/tree/a.wav $work/tree/sub " transonia-cli --normalize "$work/tree/"
expect "--format --from-list " transonia-cli --f
expect "" transonia-cli --artist --c
expect "--composer " transonia-cli --artist x --c
expect "--odd --output-dir " transonia-cli --o
expect "--version " transonia-cli --help --v
expect "--jobs " transonia-cli --j
expect "--normalize " transonia-cli --norm
expect "" transonia-cli --replay
bash -n "$work/out/transonia-cli" || failed=1
if command -v zsh >/dev/null; then
  zsh -n "$work/out/_transonia-cli" || failed=1
  grep -qF "'--jobs=[convert N files at once]:jobs: '" "$work/out/_transonia-cli" || { echo "FAILED: zsh --jobs" >&2; failed=1; }
  grep -qF "'--album-gain[one gain for all (with --normalize or --replaygain)]'" "$work/out/_transonia-cli" || { echo "FAILED: zsh --album-gain" >&2; failed=1; }
  grep -qF "'(-o --output-dir)-o+[write into DIR]:dir:_files -/'" "$work/out/_transonia-cli" || { echo "FAILED: zsh -o" >&2; failed=1; }
  grep -qF "'--odd[a description'\\''s '\\''quotes'\\'', \\[brackets\\] and\\: colons]'" "$work/out/_transonia-cli" || { echo "FAILED: zsh --odd" >&2; failed=1; }
fi
exit "$failed"
