#!/usr/bin/env bash
# Figures of credential feeding on a private X display: typing speed into the
# login target (characters a second that arrive, on the keyboard layout and
# through spare key codes), and how many of N logins in Chromium delivered every
# character.   ./scripts/feed-figures.sh [N]   (N browser runs, default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target test_keysynth test_desktopfeedtarget test_browserlogin keyfort-inputmonitor \
      keyfort-login-target >/dev/null

source scripts/test-display.sh
start_test_display
trap stop_test_display EXIT
export QT_QPA_PLATFORM=xcb

echo "== typing speed, X Test key synthesis alone"
build/tests/test_keysynth typingSpeed 2>&1 | grep -o 'typing speed.*' || true
echo "== typing speed, the engine's TypeText through the desktop feed target"
build/tests/test_desktopfeedtarget typingSpeedOfTheEngine 2>&1 | grep -o 'engine typing speed.*' || true
for method in type paste; do
    echo "== logins in Chromium on a loopback page, $method ($runs runs)"
    KEYFORT_BROWSER_RUNS=$runs build/tests/test_browserlogin "loginInChromium:$method" 2>&1 |
        grep -E 'browser runs|run [0-9]+:|SKIP|FAIL' || true
done
