#!/bin/sh
# Runs both render benchmarks: the rasteriser alone, then the whole scene
# beside llvmpipe at 1, 2, 4 and every usable core (or the counts given),
# which ends with its own table of frame rates, ratios and scaling.
#   bench/render/run.sh [build folder] [--threads=N,M,...]
set -eu
build=${1:-build/release}
[ $# -gt 0 ] && shift
"$build/bench/render/bench_render_raster"
"$build/bench/render/bench_render_scene" "$@"
