#!/usr/bin/env bash
# Picture marking against the peers a user could pick instead, in one run:
# image_bench gives our file-to-file time and the library floors (median of
# three), hyperfine times each peer as a whole process on the same inputs, and
# the table at the end shows every figure as a ratio to ours.
#
# Usage: bench/image_peers.sh [BUILD_DIR]
#   BUILD_DIR is a build configured with -DSEALWICK_BENCH=ON (default: build).
#   Inputs are made into bench/inputs/ on first use (scripts/bootstrap --bench
#   installs what that and the peers need).
set -euo pipefail
bench_target=image_bench
input_marker=photo-24mp-rgba.png
source "$(dirname "$0")/common.sh"
runs=${RUNS:-3}

SEALWICK_BENCH_INPUTS=$inputs "$bench" --benchmark_filter='^(mark|floor)/' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/ours.json" --benchmark_out_format=json >/dev/null

box="$inputs/overlay-box.png"
for pic in photo-24mp.jpg photo-2mp.jpg photo-24mp.png photo-24mp-rgba.png photo-2mp.png \
           photo-2mp-rgba.png; do
  in="$inputs/$pic"
  if [[ $pic == *.jpg ]]; then
    out="$work/out.jpg"
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$pic.json" \
      -n imagemagick "/usr/bin/convert $in -fill rgba(255,0,0,0.5) -draw 'rectangle 0,0,199,39' -quality 75 -sampling-factor 2x2 -define jpeg:optimize-coding=false -strip $out" \
      -n graphicsmagick "gm convert $in -fill '#ff000080' -draw 'rectangle 0,0,199,39' -quality 75 -sampling-factor 2x2 -define jpeg:optimize-coding=false +profile '*' $out" \
      -n vips "$peers/peer_vips.sh $in $out $box [Q=75,strip]" \
      -n djpeg+cjpeg "bash -c 'djpeg $in | cjpeg -quality 75 -sample 2x2 > $out'" >/dev/null
  else
    out="$work/out.png"
    kind=PNG24
    [[ $pic == *rgba* ]] && kind=PNG32
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$pic.json" \
      -n imagemagick "/usr/bin/convert $in -fill rgba(255,0,0,0.5) -draw 'rectangle 0,0,199,39' -quality 65 -strip $kind:$out" \
      -n vips "$peers/peer_vips.sh $in $out $box [compression=6,filter=all,strip]" >/dev/null
  fi
done

/usr/bin/python3 - "$work" <<'EOF'
import json, sys, os
work = sys.argv[1]
# Wall time is what a user waits for; CPU time (user + system) is steadier
# when other work shares the machine. Both are shown, as ratio ours / other.
ours = {}
for b in json.load(open(os.path.join(work, "ours.json")))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        kind, pic = b["run_name"].split("/")[:2]
        ours[(kind, pic)] = (b["real_time"] / 1000.0, b["cpu_time"] / 1000.0)  # ms -> s
print("ours, then each other as: name wall s / cpu s (ours/other by wall, by cpu)")
for pic in ["photo-24mp.jpg", "photo-2mp.jpg", "photo-24mp.png", "photo-24mp-rgba.png",
            "photo-2mp.png", "photo-2mp-rgba.png"]:
    mine, floor = ours.get(("mark", pic)), ours.get(("floor", pic))
    if mine is None or floor is None:
        print(f"{pic}: missing")
        continue
    others = {"floor": floor}
    for r in json.load(open(os.path.join(work, pic + ".json")))["results"]:
        others[r["command"]] = (r["median"], r["user"] + r["system"])
    cells = "  ".join(f"{name} {w:.3f}/{c:.3f} ({mine[0] / w:.2f}x, {mine[1] / c:.2f}x)"
                      for name, (w, c) in others.items())
    print(f"{pic:<20} ours {mine[0]:.3f}/{mine[1]:.3f}  {cells}")
EOF
