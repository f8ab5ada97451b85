#!/usr/bin/env bash
# Builds the client, starts it in a fresh demo system root with a virtual key plugged in and the application
# pages served on 127.0.0.1, on a virtual X display (Xvfb), shows its main window and writes a picture of it
# to docs/main-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
export ZELK_SYSROOT="$demo/sysroot"
# Logon entries the client writes go into the demo, not the desktop of whoever runs this.
export XDG_CONFIG_HOME="$demo/config"
export ZELK_MSGBOX_AUTO=1
# Links the page opens (the application page's popup) go nowhere on the virtual display.
export ZELK_OPENER=true
build/bin/zelk-sys init
build/bin/zelk-sys key create demo --certs rsa2048 --cn "张三" --trust-id 9110000071092841XA --valid-days 45
build/bin/zelk-sys key plug demo
build/bin/zelk-sys version set 3.2.1 0512
app_server=$(bash scripts/demo-app/serve.sh "$demo/app")
trap 'kill "$app_server" 2>/dev/null || true; rm -rf "$demo"' EXIT

mkdir -p docs
out="$PWD/docs/main-window.png"
# A screen the size of the window: the client centres its window, so it fills the screen exactly.
xvfb-run -a -s "-screen 0 1000x705x24" bash -c '
    set -eu
    client=build/bin/ZelkCertManager
    "$client" -silent & pid=$!
    for _ in $(seq 100); do
        build/bin/zelk-sys window post QWidget "数字证书客户端" 1135 2>/dev/null && break
        sleep 0.2
    done
    sleep 2
    import -window root -crop 1000x705+0+0 +repage "$1"
    build/bin/zelk-sys window post QWidget "数字证书客户端" 3034 || kill "$pid"
    wait "$pid" || true
' screenshot "$out"
echo "screenshot: $out"
