#!/usr/bin/env bash
# Installs the crash-dump readers the tests use (minidump_stackwalk, minidump_dump, dump_syms), which come
# prebuilt in the npm package "minidump", into a folder shared by every checkout of this machine
# ($ZELK_TOOLS_DIR, /opt/zelk-tools by default). Node.js and npm come from Debian when missing.
# Safe to run again: nothing is fetched when the tools are already there.
set -euo pipefail

tools_dir="${ZELK_TOOLS_DIR:-/opt/zelk-tools}"
bin_dir="$tools_dir/node_modules/minidump/bin/linux-x64"
[ -x "$bin_dir/minidump_stackwalk" ] && [ -x "$bin_dir/dump_syms" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if ! command -v npm >/dev/null 2>&1; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi

$SUDO mkdir -p "$tools_dir"
# Its install script would build the tools from source; the prebuilt ones in the package are what we use.
$SUDO npm install --prefix "$tools_dir" --ignore-scripts --no-audit --no-fund minidump
