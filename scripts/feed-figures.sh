#!/usr/bin/env bash
# Figures of credential feeding on a private X display: typing speed into the
# login target (characters a second that arrive, on the keyboard layout and
# through spare key codes); over N logins each in Chromium and firefox-esr,
# under the us and de layouts, how many delivered every character; and, with
# another window taking the focus in the middle of each run, how many
# characters reached that window.   ./scripts/feed-figures.sh [N]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target test_keysynth test_desktopfeedtarget test_browserlogin keyfort-inputmonitor \
      keyfort-login-target >/dev/null
export QTEST_FUNCTION_TIMEOUT=3600000 KEYFORT_BROWSER_FIREFOX=1

source scripts/test-display.sh
start_test_display
trap stop_test_display EXIT
export QT_QPA_PLATFORM=xcb

echo "== typing speed, X Test key synthesis alone"
build/tests/test_keysynth typingSpeed 2>&1 | grep -o 'typing speed.*' || true
echo "== typing speed, the engine's TypeText through the desktop feed target"
build/tests/test_desktopfeedtarget typingSpeedOfTheEngine 2>&1 | grep -o 'engine typing speed.*' || true
for layout in us de; do
    for row in "chromium: type" "chromium: paste" "firefox: type"; do
        echo "== logins in a browser on a loopback page, $row, layout $layout ($runs runs)"
        KEYFORT_BROWSER_RUNS=$runs KEYFORT_BROWSER_LAYOUT=$layout dbus-run-session -- \
            build/tests/test_browserlogin "loginInBrowser:$row" 2>&1 |
            grep -E 'browser runs|run [0-9]+:|SKIP|FAIL' || true
        echo "== the same with another window taking the focus mid-run ($runs runs)"
        KEYFORT_BROWSER_RUNS=$runs KEYFORT_BROWSER_LAYOUT=$layout KEYFORT_BROWSER_STEAL=1 dbus-run-session -- \
            build/tests/test_browserlogin "loginInBrowser:$row" 2>&1 |
            grep -E 'focus taken|SKIP|FAIL' || true
    done
done
