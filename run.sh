#!/usr/bin/env bash
# Installs what Keyfort needs, builds a release build in build/ and starts Keyfort.
set -euo pipefail
cd "$(dirname "$0")"
KEYFORT_WITH_BROWSER=0 ./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
if [ -x build/bin/keyfort ]; then
    exec build/bin/keyfort "$@"
elif [ -x build/bin/keyfort-cli ]; then
    exec build/bin/keyfort-cli "$@"
else
    echo "run.sh: this build has neither build/bin/keyfort nor build/bin/keyfort-cli yet" >&2
    exit 1
fi
