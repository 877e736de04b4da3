#!/bin/bash
# Marks one set of pictures with two builds of the program and compares the
# outputs byte for byte: a change to the picture path must leave every
# marked picture as it was.
#
#   tests/image/compare_marking.sh OLD_EXE NEW_EXE [FOLDER...]
#
# The set: the pictures the marking tests make (their test binary, found in
# BUILD, default build/, writes them), pictures ImageMagick makes in every
# PNG colour type, depth and interlace and the JPEG kinds, and every file of
# the FOLDERs given (for example the benchmark inputs). Prints one line per
# picture that differs and a summary; exits 1 when any differs.
set -euo pipefail
old=$(realpath "$1") new=$(realpath "$2")
shift 2
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../../build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
set_dir=$work/set
mkdir -p "$set_dir"

# The test pictures: every PNG, JPEG, TIFF and WebP kind the tests build.
SEALWICK_PICTURE_SET=$set_dir "$build/tests/image_mark_flow_test" >/dev/null

convert=/usr/bin/convert
if [ -x "$convert" ]; then
  base=$work/base.png
  "$convert" -size 333x257 plasma:fractal -seed 7 "$base" 2>/dev/null ||
    "$convert" -size 333x257 gradient:red-blue "$base"
  for il in none png; do
    "$convert" "$base" -interlace "$il" PNG24:"$set_dir/im-rgb8-$il.png"
    "$convert" "$base" -interlace "$il" PNG48:"$set_dir/im-rgb16-$il.png"
    "$convert" "$base" -alpha set -channel A -fx 'i/w' -interlace "$il" PNG32:"$set_dir/im-rgba8-$il.png"
    "$convert" "$base" -alpha set -channel A -fx 'j/h' -interlace "$il" PNG64:"$set_dir/im-rgba16-$il.png"
    "$convert" "$base" -alpha set -channel A -evaluate set 100% -interlace "$il" PNG32:"$set_dir/im-rgba8-opaque-$il.png"
    "$convert" "$base" -colors 200 -interlace "$il" PNG8:"$set_dir/im-palette-$il.png"
    "$convert" "$base" -alpha set -channel A -fx 'i/w>0.5' -colors 100 -interlace "$il" PNG8:"$set_dir/im-palette-trns-$il.png"
    for depth in 1 2 4 8 16; do
      "$convert" "$base" -colorspace gray -depth "$depth" -interlace "$il" \
        -define png:color-type=0 -define png:bit-depth="$depth" "$set_dir/im-gray$depth-$il.png"
    done
    "$convert" "$base" -colorspace gray -alpha set -channel A -fx 'i/w' -interlace "$il" \
      -define png:color-type=4 "$set_dir/im-grayalpha8-$il.png"
    "$convert" "$base" -colorspace gray -alpha set -channel A -fx 'i/w' -depth 16 -interlace "$il" \
      -define png:color-type=4 -define png:bit-depth=16 "$set_dir/im-grayalpha16-$il.png"
  done
  "$convert" "$base" -transparent-color white -transparent '#000000' "$set_dir/im-rgb-trns.png"
  "$convert" -size 4000x3000 plasma:fractal -seed 3 "$set_dir/im-big.png" 2>/dev/null || true
  "$convert" -size 1x1 xc:red "$set_dir/im-1x1.png"
  "$convert" -size 250x1 gradient:red-blue "$set_dir/im-250x1.png"
  "$convert" -size 1x300 gradient:red-blue "$set_dir/im-1x300.png"
  "$convert" "$base" -quality 90 "$set_dir/im-baseline.jpg"
  "$convert" "$base" -quality 90 -interlace JPEG "$set_dir/im-progressive.jpg"
  "$convert" "$base" -colorspace gray -quality 90 "$set_dir/im-gray.jpg"
  "$convert" "$base" -colorspace cmyk -quality 90 "$set_dir/im-cmyk.jpg"
  "$convert" "$base" -sampling-factor 1x1 -quality 95 "$set_dir/im-444.jpg"
fi
for folder in "$@"; do
  for f in "$folder"/*.png "$folder"/*.jpg; do [ -f "$f" ] && cp "$f" "$set_dir/"; done
done

# One pass of a program over the set; its mark lines go to the log.
run() {
  local exe=$1 dir=$2
  mkdir -p "$dir/in" "$dir/out"
  cp "$set_dir"/* "$dir/in/"
  echo "Set | in | out | X | 0.3" > "$dir/tasks.txt"
  (cd "$dir" && SEALWICK_LOG="$dir/log" exec "$exe" >/dev/null 2>&1) &
  local pid=$!
  for _ in $(seq 1 1200); do
    grep -q $'\tpass\t' "$dir/log" 2>/dev/null && break
    sleep 0.25
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  grep $'\tmark\t' "$dir/log" | cut -f3- | sort > "$dir/marks"
}
run "$old" "$work/old"
run "$new" "$work/new"

same=0 differ=0
for f in "$work/old/out"/*; do
  name=$(basename "$f")
  if cmp -s "$f" "$work/new/out/$name"; then
    same=$((same + 1))
  else
    echo "differs: $name"
    differ=$((differ + 1))
  fi
done
for f in "$work/new/out"/*; do
  [ -e "$work/old/out/$(basename "$f")" ] || { echo "only new: $(basename "$f")"; differ=$((differ + 1)); }
done
if ! diff "$work/old/marks" "$work/new/marks" >/dev/null; then
  echo "mark results differ (old <, new >):"
  diff "$work/old/marks" "$work/new/marks" || true
fi
grep $'\tfailed\t' "$work/new/marks" | sed 's/^/failed (new): /' || true
echo "pictures: $(ls "$set_dir" | wc -l), outputs identical: $same, differing: $differ"
[ "$differ" -eq 0 ]
