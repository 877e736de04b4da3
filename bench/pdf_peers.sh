#!/usr/bin/env bash
# The plain PDF rewrite (read, check, optimise, write; no stamp) against the
# peers a user could pick instead, in one run: pdf_bench gives our in-process
# time (median of three, no start-up) and its read and write shares;
# hyperfine times ours as a whole process next to "qpdf IN OUT" and
# "mutool clean IN OUT" on the same inputs; /usr/bin/time gives each one's
# peak memory. The table shows every figure as a ratio to the peers.
#
# Usage: bench/pdf_peers.sh [BUILD_DIR]
#   BUILD_DIR is a build configured with -DSEALWICK_BENCH=ON (default: build).
#   Inputs are made into bench/inputs/ on first use (scripts/bootstrap --bench
#   installs what that and the peers need).
set -euo pipefail
bench_target=pdf_bench
input_marker=pdf-big-images.pdf
source "$(dirname "$0")/common.sh"
runs=${RUNS:-10}
docs=(pdf-1000.pdf pdf-big-images.pdf pdf-objstm.pdf)

SEALWICK_BENCH_INPUTS=$inputs "$bench" --benchmark_filter='^(rewrite|read|write)/' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/ours.json" --benchmark_out_format=json >/dev/null

for doc in "${docs[@]}"; do
  in="$inputs/$doc"
  ours="$bench --rewrite $in $work/ours.pdf"
  qpdf="qpdf $in $work/qpdf.pdf"
  mutool="mutool clean $in $work/mutool.pdf"
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/$doc.json" \
    -n ours "$ours" -n qpdf "$qpdf" -n mutool "$mutool" >/dev/null
  record_peaks "$doc" ours qpdf mutool
done

/usr/bin/python3 - "$work" "${docs[@]}" <<'PY'
import json, sys, os
work, docs = sys.argv[1], sys.argv[2:]
gb = {}
for b in json.load(open(os.path.join(work, "ours.json")))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        step, doc = b["run_name"].split("/")[:2]
        gb[(step, doc)] = b["real_time"] / 1000.0  # ms -> s
print(f"{'document':<20}{'ours':>8}{'in-proc':>9}{'qpdf':>8}{'mutool':>8}"
      f"{'ours/qpdf':>11}{'ours/mutool':>13}{'peak MB ours/qpdf/mutool':>27}")
for doc in docs:
    t = {r["command"]: r["median"] for r in json.load(open(os.path.join(work, doc + ".json")))["results"]}
    kb = {p: int(open(os.path.join(work, f"{doc}.{p}.kb")).read()) for p in ("ours", "qpdf", "mutool")}
    inproc = gb.get(("rewrite", doc), float("nan"))
    peaks = "/".join(f"{kb[p] / 1024:.1f}" for p in ("ours", "qpdf", "mutool"))
    print(f"{doc:<20}{t['ours']:>8.3f}{inproc:>9.3f}{t['qpdf']:>8.3f}{t['mutool']:>8.3f}"
          f"{t['ours'] / t['qpdf']:>10.2f}x{t['ours'] / t['mutool']:>12.2f}x"
          f"{peaks:>20} ({kb['ours'] / kb['qpdf']:.2f}x qpdf)")
    steps = "  ".join(f"{s} {gb[(s, doc)]:.3f}s" for s in ("read", "write") if (s, doc) in gb)
    print(f"{'':<20}in process: {steps}")
PY
