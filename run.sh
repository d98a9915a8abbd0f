#!/usr/bin/env bash
# Installs what Keyfort needs, builds a release build in build/ and starts Keyfort.
set -euo pipefail
cd "$(dirname "$0")"
KEYFORT_WITH_BROWSER=0 ./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build

# The browsers start the build's native host through these per-user manifests.
install -D -m 0644 build/native-messaging-hosts/chromium/org.tessarin.keyfort.json \
    "${XDG_CONFIG_HOME:-$HOME/.config}/chromium/NativeMessagingHosts/org.tessarin.keyfort.json"
install -D -m 0644 build/native-messaging-hosts/firefox/org.tessarin.keyfort.json \
    "$HOME/.mozilla/native-messaging-hosts/org.tessarin.keyfort.json"
extension="$PWD/src/extension"
if [ -f "$extension/manifest.json" ]; then
    echo "Keyfort's browser extension, added once per browser profile:"
    echo "  Chromium: chrome://extensions > Developer mode > \"Load unpacked\" > $extension"
    echo "  Firefox:  about:debugging#/runtime/this-firefox > \"Load Temporary Add-on...\" > $extension/manifest.json (until Firefox quits)"
fi
if [ -x build/bin/keyfort ]; then
    exec build/bin/keyfort "$@"
elif [ -x build/bin/keyfort-cli ]; then
    exec build/bin/keyfort-cli "$@"
else
    echo "run.sh: this build has neither build/bin/keyfort nor build/bin/keyfort-cli yet" >&2
    exit 1
fi
