#!/bin/sh
# Runs both render benchmarks with one thread and with every core and prints
# frames per second side by side with the speed-up, this renderer beside
# llvmpipe at the same thread count.
#   bench/render/run.sh [build folder]   (default: build/release)
set -eu
build=${1:-build/release}
raster=$build/bench/render/bench_render_raster
scene=$build/bench/render/bench_render_scene
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$raster" --benchmark_format=json > "$out/raster.json"
"$scene" --threads=1 --benchmark_format=json > "$out/scene1.json"
"$scene" --benchmark_format=json > "$out/sceneN.json"
python3 - "$out" <<'PY'
import json, sys, os
d = sys.argv[1]
def rows(name):
    with open(os.path.join(d, name)) as f:
        return {b["name"]: b for b in json.load(f)["benchmarks"]}
r = rows("raster.json")
print("rasteriser (render lists, 3x overdraw, bilinear, fog, dither, 16-bit):")
print(f"{'row':58} {'fps':>8} {'Mtri/s':>8} {'Mpix/s':>8}")
for n, b in r.items():
    print(f"{n:58} {b['fps']:8.1f} {b['tris/s']/1e6:8.2f} {b['pixels/s']/1e6:8.1f}")
one, all_ = rows("scene1.json"), rows("sceneN.json")
print("\nwhole scene (fps at 1 thread / all threads, speed-up):")
print(f"{'row':34} {'ours 1':>8} {'ours N':>8} {'x':>5} {'llvm 1':>8} {'llvm N':>8}")
for n, b in all_.items():
    if not n.startswith("BM_Ours"):
        continue
    gl = n.replace("BM_Ours", "BM_Llvmpipe")
    o1 = one[n]["fps"]; oN = b["fps"]
    l1 = one.get(gl, {}).get("fps", float("nan")); lN = all_.get(gl, {}).get("fps", float("nan"))
    print(f"{n:34} {o1:8.1f} {oN:8.1f} {oN/o1:5.1f} {l1:8.1f} {lN:8.1f}")
PY
