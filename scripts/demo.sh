#!/usr/bin/env bash
# Builds the client and starts it in a fresh demo system root with a virtual key plugged in.
# Without a display it runs under Xvfb and writes a screenshot to demo-screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

export ZELK_SYSROOT="${ZELK_SYSROOT:-$PWD/build/demo-sysroot}"
bin=build/bin
"$bin/zelk-sys" init
if [ -x "$bin/ZelkCertManager" ]; then
    run=("$bin/ZelkCertManager")
else
    # The client is not built yet: show what exists, a window endpoint that prints the messages it receives.
    run=("$bin/zelk-sys" window open QWidget "数字证书客户端")
fi

if [ -n "${DISPLAY:-}" ]; then
    exec "${run[@]}"
fi
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$@" & pid=$!
    sleep 5
    import -window root demo-screenshot.png 2>/dev/null || xwd -root -silent | convert xwd:- demo-screenshot.png
    echo "screenshot: $PWD/demo-screenshot.png"
    kill $pid 2>/dev/null || true
' demo "${run[@]}"
