#!/usr/bin/env bash
# One big folder of the virtual phone listed by the engine host and by libmtp's mtp-folders, on
# each link model, several runs each: the median wall time and CPU time (user + system) of
# each program from its start (its connect included) to its listing, and ours over theirs.
# The engine host walks the folder as the application opens it (Initialize, then a Walk of
# /Big); mtp-folders lists the storage with its own connect. The folder is
# pylune-make-big-folder's camera folder. Run by hand:
#   bench/listing-vs-mtp-folders.sh [ENTRIES] [RUNS]          (defaults 100000, 3)
#   LINKS="usb2 none" (the default) picks the link models;
#   INSTRUCTIONS=1 adds the instructions each program executes for one run on the none link,
#   counted by callgrind (independent of the machine's load; some minutes a run)
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-100000}
runs=${2:-3}
links=${LINKS:-usb2 none}
. bench/rig-bench.sh
export host id

"$PYLUNE_BUILD_DIR/bench/pylune-make-big-folder" "$work/phone" "$entries" >/dev/null

# Seconds as a decimal with a point, whatever the locale.
clock_seconds() { echo "${EPOCHREALTIME/,/.}"; }
# The CPU seconds (user + system) process PID has used so far.
cpu_seconds() { awk -v tick="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / tick }' "/proc/$1/stat"; }

# ours_walk OUT [WRAPPER…]: inside with-phone, the engine host (under WRAPPER) connects and
# walks /Big; prints its wall seconds from its start to the Walk's "done", and its CPU seconds.
ours_walk() {
  local out=$1 fifo=$1.fifo start end pid cpu dones; shift
  rm -f "$fifo" "$out.dones"; mkfifo "$fifo"; : > "$out.dones"
  start=$(clock_seconds)
  # Its "done" lines are picked out as they come, as the application reads them: looking
  # for them in the whole output again and again would cost more than the listing.
  "$@" "$host" < "$fifo" > >(tee "$out" | grep --line-buffered -o '"phase":"done","result":{"[a-zA-Z]*":.' > "$out.dones") & pid=$!
  exec 3> "$fifo"
  request Initialize '{}' >&3
  request Walk '{"storageId":65537,"fullPath":"/Big"}' >&3
  until mapfile -t dones < "$out.dones"; [ "${#dones[@]}" -ge 2 ]; do sleep 0.002; done
  end=$(clock_seconds)
  cpu=$(cpu_seconds "$pid")
  exec 3>&-
  wait "$pid"; wait # and the reading of its output
  grep -q '"phase":"done","result":{"data":\[' "$out.dones" || { echo "ours failed: $(tail -c 300 "$out")" >&2; exit 1; }
  echo "$(calc "$end - $start") $cpu"
}
# theirs_folders OUT [WRAPPER…]: mtp-folders, timed the same way (its CPU from /usr/bin/time).
theirs_folders() {
  local out=$1 start end; shift
  start=$(clock_seconds)
  /usr/bin/time -o "$out.cpu" -f '%U %S' "$@" mtp-folders > "$out" 2>&1
  end=$(clock_seconds)
  grep -q 'Big' "$out" || { echo "mtp-folders failed: $(tail -c 300 "$out")" >&2; exit 1; }
  echo "$(calc "$end - $start") $(awk '{ printf "%.2f", $1 + $2 }' "$out.cpu")"
}
export -f clock_seconds cpu_seconds calc request ours_walk theirs_folders

on_phone() { # on_phone LINK COMMAND…
  local link=$1; shift
  "$rig" --link "$link" --responder virtual --storage "$work/phone" --timeout 3600 -- "$@"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "$entries entries in /Big, $runs runs each; medians of wall and CPU (user + system) seconds"
for link in $links; do
  : > "$work/ours.txt"; : > "$work/theirs.txt"
  for _ in $(seq "$runs"); do
    on_phone "$link" bash -c 'ours_walk "$0"' "$work/ours.out" >> "$work/ours.txt"
    on_phone "$link" bash -c 'theirs_folders "$0"' "$work/theirs.out" >> "$work/theirs.txt"
  done
  ours_wall=$(cut -d' ' -f1 "$work/ours.txt" | median); ours_cpu=$(cut -d' ' -f2 "$work/ours.txt" | median)
  their_wall=$(cut -d' ' -f1 "$work/theirs.txt" | median); their_cpu=$(cut -d' ' -f2 "$work/theirs.txt" | median)
  printf '%-5s ours wall %6.2f s cpu %6.2f s   mtp-folders wall %6.2f s cpu %6.2f s   ours/theirs wall %.2f cpu %.2f   (runs: ours %s; theirs %s)\n' \
    "$link" "$ours_wall" "$ours_cpu" "$their_wall" "$their_cpu" "$(calc "$ours_wall / $their_wall")" \
    "$(calc "$ours_cpu / $their_cpu")" "$(tr '\n' ';' < "$work/ours.txt")" "$(tr '\n' ';' < "$work/theirs.txt")"
done

if [ -n "${INSTRUCTIONS:-}" ]; then
  grind=(valgrind --tool=callgrind --callgrind-out-file="$work/%q{GRIND}.callgrind")
  on_phone none env GRIND=ours bash -c 'ours_walk "$0" "${@}"' "$work/ours.out" "${grind[@]}" > /dev/null 2>&1
  on_phone none env GRIND=theirs bash -c 'theirs_folders "$0" "${@}"' "$work/theirs.out" "${grind[@]}" > /dev/null 2>&1
  ours_ir=$(callgrind_annotate "$work/ours.callgrind" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
  their_ir=$(callgrind_annotate "$work/theirs.callgrind" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
  printf 'none  instructions: ours %s   mtp-folders %s   ours/theirs %.2f   (callgrind, one run each)\n' \
    "$ours_ir" "$their_ir" "$(calc "$ours_ir / $their_ir")"
fi
