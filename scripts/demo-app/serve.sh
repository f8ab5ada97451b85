#!/usr/bin/env bash
# Serves the demo's application pages on 127.0.0.1 from a copy in $1 (made here) on a free port, points the
# client's static_endpoint setting of $ZELK_SYSROOT at them, and prints the server's process id.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$1"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
origin="http://127.0.0.1:$port"
mkdir -p "$out"
for page in "$here"/*.html; do
    sed "s|@ORIGIN@|$origin|g" "$page" > "$out/$(basename "$page")"
done
python3 -m http.server --bind 127.0.0.1 --directory "$out" "$port" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do
    python3 -c "import urllib.request; urllib.request.urlopen('$origin/app.html', timeout=1)" 2>/dev/null && break
    sleep 0.1
done
config="$ZELK_SYSROOT/drive_c/ProgramData/Zelk/config"
mkdir -p "$config"
printf '{\n   "ZelkCertManager" : {\n      "static_endpoint" : "%s/app.html"\n   }\n}\n' "$origin" > "$config/global.json"
echo "$server"
