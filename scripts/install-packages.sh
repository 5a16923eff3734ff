#!/usr/bin/env bash
# Installs everything the build, the tests and the Standalone need on Debian bookworm (run as root),
# and any further packages named as arguments.
set -euo pipefail

packages=(
    juce-modules-source juce-tools cmake ninja-build g++ pkg-config ccache
    libgtest-dev libfftw3-dev liblilv-dev lv2-dev
    xvfb xauth xdotool imagemagick
    clang libclang-rt-14-dev
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
