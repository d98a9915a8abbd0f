# Sourced by test.sh: a private Xvfb display with an EWMH window manager, and
# private home and XDG folders so no test touches the user's own files.

start_test_display() {
    KEYFORT_TEST_ROOT=$(mktemp -d /tmp/keyfort-test.XXXXXX)
    export KEYFORT_TEST_ROOT
    export HOME="$KEYFORT_TEST_ROOT/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
    export XDG_RUNTIME_DIR="$KEYFORT_TEST_ROOT/run"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

    local fdfile="$KEYFORT_TEST_ROOT/displayfd"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp +extension RECORD +extension XTEST \
        3>"$fdfile" >"$KEYFORT_TEST_ROOT/xvfb.log" 2>&1 &
    KEYFORT_XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$fdfile" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(head -n1 "$fdfile")"
    openbox --sm-disable >"$KEYFORT_TEST_ROOT/openbox.log" 2>&1 &
    KEYFORT_WM_PID=$!
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
        sleep 0.1
    done
    # The window manager announces itself before it manages windows; a window
    # mapped in between is never shown. Wait until a probe window is managed
    # (an empty client list still prints "window id # ").
    local probe managed
    for _ in $(seq 20); do
        xmessage -geometry +0+0 keyfort-probe >/dev/null 2>&1 &
        probe=$!
        managed=0
        for _ in $(seq 10); do
            xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q 'window id # 0x' && { managed=1; break; }
            sleep 0.1
        done
        kill "$probe" 2>/dev/null || true
        wait "$probe" 2>/dev/null || true
        [ "$managed" = 1 ] && break
    done
    echo "test display $DISPLAY (Xvfb $KEYFORT_XVFB_PID, openbox $KEYFORT_WM_PID)"
}

stop_test_display() {
    [ -n "${KEYFORT_WM_PID:-}" ] && kill "$KEYFORT_WM_PID" 2>/dev/null || true
    [ -n "${KEYFORT_XVFB_PID:-}" ] && kill "$KEYFORT_XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -n "${KEYFORT_TEST_ROOT:-}" ] && rm -rf "$KEYFORT_TEST_ROOT"
}
