#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing; with names
# given, those packages instead (scripts/cross.sh names the cross toolchains').
set -euo pipefail
packages=(build-essential cmake pkg-config libgtest-dev libsdl2-dev libgif-dev liblz4-dev
          libpng-dev zlib1g-dev libminizip-dev lld xvfb xauth lua5.2 wget python3 imagemagick sox)
[ $# -eq 0 ] || packages=("$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
