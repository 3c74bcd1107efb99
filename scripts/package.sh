#!/usr/bin/env bash
# Builds the Debian package transonia_<version>_<arch>.deb into build/package/
# with CPack from the release build tree (built or brought up to date first,
# so a tree that scripts/build.sh or scripts/test.sh left is reused), then
# checks it: lintian, appstreamcli and desktop-file-validate fail on errors.
#   scripts/package.sh            -> prints the path of the .deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"

tree="$top/build/release"
out="$top/build/package"
"$top/scripts/build.sh" release >&2

rm -rf "$out"
mkdir -p "$out"
cpack --config "$tree/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  exit 1
}
debs=("$out"/transonia_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: no single .deb in $out" >&2; exit 1; }
deb=${debs[0]}

# The metadata checks run on the files as packaged.
files="$out/files"
dpkg-deb -x "$deb" "$files"
desktop-file-validate "$files/usr/share/applications/transonia.desktop"
appstreamcli validate --no-net "$files"/usr/share/metainfo/*.metainfo.xml >&2
# lintian exits non-zero on errors; warnings are shown, not fatal.
lintian --info --display-level '>=warning' "$deb" >&2

echo "$deb"
