#!/usr/bin/env bash
# Redraws the four board pictures under resources/images with the generator in scripts/board-pictures,
# and writes a preview of each, as it appears on the board at 1.6x, into the build's artefacts folder.
# Run by hand when the artwork changes; the pictures are committed.
#
#   scripts/make-board-pictures.sh            (build folder: build, or $VELLUMBRIX_BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VELLUMBRIX_BUILD_DIR:-build}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMBRIX_BUILD_TOOLS=ON
cmake --build "$build_dir" -j 4 --target vellumbrix_board_pictures

"$build_dir/scripts/board-pictures/vellumbrix_board_pictures" resources/images "$build_dir/artefacts"
