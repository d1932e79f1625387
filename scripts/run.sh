#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the program and starts it.
# Arguments are passed to the program: [server database [login]].
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
"$top/scripts/build.sh" velmora velmora-admin
exec "${VELMORA_BUILD_DIR:-$top/build}/src/app/velmora" "$@"
