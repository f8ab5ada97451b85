#!/usr/bin/env bash
# Builds the client and starts it in a fresh demo system root (build/demo-sysroot) with a virtual key plugged
# in and the authority's application pages served on 127.0.0.1. On a desktop the window opens there; without
# a display it runs under Xvfb and writes a screenshot to demo-screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

bin=$PWD/build/bin
export ZELK_SYSROOT="${ZELK_SYSROOT:-$PWD/build/demo-sysroot}"
# The demo's logon entry stays inside the demo folder, away from the desktop of whoever runs it.
export XDG_CONFIG_HOME="${ZELK_SYSROOT}/xdg-config"
rm -rf "$ZELK_SYSROOT"
# The user's NSS database that the client sets up, and SoftHSM2's tokens (zelk-sys token), stay there too.
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then export XAUTHORITY="$HOME/.Xauthority"; fi
export HOME="$ZELK_SYSROOT/home" SOFTHSM2_CONF="$ZELK_SYSROOT/softhsm2/softhsm2.conf"
mkdir -p "$HOME"
"$bin/zelk-sys" init
"$bin/zelk-sys" key create demo --certs rsa2048 --cn "张三" --trust-id 9110000071092841XA --valid-days 45
"$bin/zelk-sys" key plug demo
"$bin/zelk-sys" version set 3.2.1 0512
echo "system root: $ZELK_SYSROOT (virtual key 'demo', PIN: $("$bin/zelk-sys" key pin demo | cut -f1))"

# The authority's application pages, served on 127.0.0.1 and named in the settings (static_endpoint).
app_server=$(bash scripts/demo-app/serve.sh "$ZELK_SYSROOT/demo-app")
trap 'kill "$app_server" 2>/dev/null || true' EXIT
echo "application pages: $(grep -o 'http://[^"]*' "$ZELK_SYSROOT/drive_c/ProgramData/Zelk/config/global.json")"

# The client starts in the tray; the show request brings its window up.
show_window='
    for _ in $(seq 100); do
        "$bin/zelk-sys" window post QWidget "数字证书客户端" 1135 2>/dev/null && break
        sleep 0.2
    done'

if [ -n "${DISPLAY:-}" ]; then
    "$bin/ZelkCertManager" & pid=$!
    bash -c "$show_window"
    wait "$pid"
    exit $?
fi

export bin show_window
# No browser on the virtual display: links the page opens (the application page's popup) go nowhere.
export ZELK_OPENER=true
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$bin/ZelkCertManager" & pid=$!
    bash -c "$show_window"
    sleep 3
    import -window root demo-screenshot.png
    echo "screenshot: $PWD/demo-screenshot.png"
    "$bin/zelk-sys" window post QWidget "数字证书客户端" 3034 || kill "$pid"
    wait "$pid" || true
'
