#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
"$top/scripts/build.sh" release
if [ -x "$top/build/release/app/transonia" ]; then
  exec "$top/build/release/app/transonia" "$@"
fi
exec "$top/build/release/cli/transonia-cli" "$@"
