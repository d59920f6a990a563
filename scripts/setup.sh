#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12, then the
# pinned icon packages. Safe to run again: installed packages are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
    cmake ninja-build g++ pkg-config ccache
    qt6-base-dev qt6-svg-dev qt6-translations-l10n libgl-dev
    libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libintelrdfpmath-dev
    libicu-dev libsodium-dev libxcb1-dev libxcb-xtest0-dev
    tzdata fonts-noto-cjk fonts-noto-color-emoji xvfb xauth iputils-ping
    clang libclang-rt-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm comes from Debian unless a Node.js with its own npm is installed already.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci is quick when node_modules already matches the lock file.
if [ ! -d node_modules/flag-icons ] || [ ! -d node_modules/lucide-static ] || [ package-lock.json -nt node_modules ]; then
    echo "setup: installing the pinned icon packages"
    npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
    touch node_modules
fi
