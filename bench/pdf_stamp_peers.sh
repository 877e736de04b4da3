#!/usr/bin/env bash
# PDF stamping against the peers a user could pick instead, in one run:
# pdf_stamp_bench gives our in-process time (median of three, no start-up) and
# the share of its steps; cycle_bench the time per document of a watcher's
# pass over 20 copies (median of three, "in-bot"); hyperfine times ours as a
# whole process next to the MuPDF script and qpdf's overlay on the same
# inputs; /usr/bin/time gives each one's peak memory. The table shows every
# figure as a ratio ours / MuPDF.
#
# Usage: bench/pdf_stamp_peers.sh [BUILD_DIR]
#   BUILD_DIR is a build configured with -DSEALWICK_BENCH=ON (default: build).
#   Inputs are made into bench/inputs/ on first use (scripts/bootstrap --bench
#   installs what that and the peers need).
set -euo pipefail
bench_target=pdf_stamp_bench
input_marker=pdf-big-images.pdf
source "$(dirname "$0")/common.sh"
runs=${RUNS:-10}

docs="pdf-1000.pdf pdf-objstm.pdf pdf-big-images.pdf"
cmake --build "$build" --target cycle_bench >/dev/null
SEALWICK_BENCH_INPUTS=$inputs "$bench" --benchmark_filter='^(mark|load|stamp|write)/' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/ours.json" --benchmark_out_format=json >/dev/null
SEALWICK_BENCH_INPUTS=$inputs "$build/bench/cycle_bench" --benchmark_filter='^pass/pdf' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/pass.json" --benchmark_out_format=json >/dev/null

for doc in $docs; do
  in="$inputs/$doc"
  ours="$bench --mark $in $work/ours.pdf"
  mupdf="mutool run $peers/peer_mutool.js $in $work/mupdf.pdf CONFIDENTIAL 0.3"
  qpdf="qpdf $in --overlay $inputs/stamp.pdf --repeat=1 -- $work/qpdf.pdf"
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/$doc.json" \
    -n ours "$ours" -n mupdf "$mupdf" -n qpdf "$qpdf" >/dev/null
  record_peaks "$doc" ours mupdf qpdf
done

/usr/bin/python3 - "$work" "$docs" <<'EOF'
import json, sys, os
work = sys.argv[1]
gb = {}
for b in json.load(open(os.path.join(work, "ours.json")))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        step, doc = b["run_name"].split("/")[:2]
        gb[(step, doc)] = b["real_time"] / 1000.0  # ms -> s
for b in json.load(open(os.path.join(work, "pass.json")))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        gb[("pass", b["run_name"].split("/")[1])] = b["s/doc"]
print(f"{'document':<20}{'ours':>8}{'in-proc':>9}{'in-bot':>8}{'mupdf':>8}{'qpdf':>8}"
      f"{'ours/mupdf':>12}{'in-proc/mupdf':>15}{'in-bot/mupdf':>14}{'ours/qpdf':>11}"
      f"{'peak MB ours/mupdf':>21}")
for doc in sys.argv[2].split():
    t = {r["command"]: r["median"] for r in json.load(open(os.path.join(work, doc + ".json")))["results"]}
    kb = {p: int(open(os.path.join(work, f"{doc}.{p}.kb")).read()) for p in ("ours", "mupdf")}
    inproc = gb.get(("mark", doc), float("nan"))
    inbot = gb.get(("pass", doc), float("nan"))
    print(f"{doc:<20}{t['ours']:>8.3f}{inproc:>9.3f}{inbot:>8.3f}{t['mupdf']:>8.3f}{t['qpdf']:>8.3f}"
          f"{t['ours'] / t['mupdf']:>11.2f}x{inproc / t['mupdf']:>14.2f}x{inbot / t['mupdf']:>13.2f}x"
          f"{t['ours'] / t['qpdf']:>10.2f}x"
          f"{kb['ours'] / 1024:>10.1f}/{kb['mupdf'] / 1024:<5.1f}({kb['ours'] / kb['mupdf']:.2f}x)")
    steps = "  ".join(f"{s} {gb[(s, doc)]:.3f}s" for s in ("load", "stamp", "write") if (s, doc) in gb)
    print(f"{'':<20}steps in process: {steps}")
EOF
