#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    qtbase5-dev libqt5webkit5-dev qttranslations5-l10n
    libjsoncpp-dev libtinyxml2-dev libtinyxml-dev libssl-dev openssl libudev-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-apps imagemagick fonts-noto-cjk
    python3 python3-aiosmtpd
    libnss3-dev libnss3-tools libp11-kit-dev p11-kit-modules softhsm2 opensc
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The crash-dump readers of the tests, from npm.
bash "$(dirname "$0")/install-node-tools.sh"
