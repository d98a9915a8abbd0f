#!/usr/bin/env bash
# Runs the tests of the windows N times in a row, each time on a new test display
# (a new Xvfb and window manager), and counts failures and hangs. A hang is a test
# that reached the per-test time-out.
#   scripts/repeat-gui-tests.sh [N] [ctest arguments...]    (default: 20 runs, -L x11)
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
shift || true
[ $# -eq 0 ] && set -- -L x11
builddir=${KEYFORT_BUILD_DIR:-build}
logdir=$(mktemp -d /tmp/keyfort-repeat.XXXXXX)
failed=0
hung=0
for i in $(seq "$runs"); do
    (
        source scripts/test-display.sh
        start_test_display >/dev/null
        trap stop_test_display EXIT
        ctest --test-dir "$builddir" --output-on-failure --timeout 120 "$@"
    ) >"$logdir/run$i.log" 2>&1
    rc=$?
    timeouts=$(grep -c '\*\*\*Timeout' "$logdir/run$i.log")
    [ "$rc" -ne 0 ] && failed=$((failed + 1))
    hung=$((hung + timeouts))
    echo "run $i: exit $rc, time-outs $timeouts, $(grep -Eo '[0-9]+% tests passed.*' "$logdir/run$i.log")"
done
echo "$runs runs: $failed with a failure, $hung time-outs (logs in $logdir)"
[ "$failed" -eq 0 ]
