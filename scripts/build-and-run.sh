#!/usr/bin/env bash
# Installs the packages, builds the VST3, LV2 and Standalone, installs the plug-ins where hosts look
# for them (~/.vst3, ~/.lv2) and starts the Standalone.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh

build_dir=${VELLUMBRIX_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMBRIX_BUILD_TESTS=OFF
cmake --build "$build_dir" -j "$(nproc)" --target VellumbrixEQ_VST3 VellumbrixEQ_LV2 VellumbrixEQ_Standalone

artefacts="$build_dir/VellumbrixEQ_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Vellumbrix EQ.vst3" "$HOME/.lv2/Vellumbrix EQ.lv2"
cp -r "$artefacts/VST3/Vellumbrix EQ.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Vellumbrix EQ.lv2" "$HOME/.lv2/"
echo "Installed: $HOME/.vst3/Vellumbrix EQ.vst3 and $HOME/.lv2/Vellumbrix EQ.lv2"

exec "$artefacts/Standalone/Vellumbrix EQ"
