#!/usr/bin/env bash
# Saves and sends one large file and many small ones through the virtual cable's USB 2.0 link
# model, with the engine host and with libmtp's mtp-getfile/mtp-sendfile on the same link in
# the same run, against umtp-responder serving a real folder. Prints each wall time over the
# link's bandwidth floor (the cable's floorSeconds: the bytes moved at 40 MB/s, the time no
# program can beat), the time the link model charged (linkSeconds: the floor plus a 0.5 ms
# turnaround for every transfer that found the link idle) and ours over libmtp's. Run by hand:
#   bench/transfer-vs-libmtp.sh [BIG_MIB] [SMALL_FILES] [LIBMTP_SAMPLE]   (defaults 1024, 5000, 50)
# RUNS=N runs every case N times and reports the medians (default 1); SMALL_FILES 0 leaves the
# small files out, and MEMORY=0 the 5 GB save. For instance, the large file alone, three times:
#   RUNS=3 MEMORY=0 bench/transfer-vs-libmtp.sh 256 0
# libmtp's programs move one file per run, each run connecting anew (and, with thousands of
# objects on the phone, each connect costs seconds), so for the small files libmtp moves
# LIBMTP_SAMPLE of them and its time is scaled up to all of them; ours moves them all.
# Then measures the engine host's peak resident memory while it saves a 5 GB file.
set -euo pipefail
cd "$(dirname "$0")/.."
big_mib=${1:-1024}
small=${2:-5000}
sample=${3:-50}
runs=${RUNS:-1}
. bench/rig-bench.sh
storage=4294901761 # umtp-responder's first storage

mkdir -p "$work/phone/small" "$work/local/small" "$work/saved" "$work/empty"
head -c $((big_mib * 1024 * 1024)) /dev/urandom > "$work/phone/big.bin"
cp "$work/phone/big.bin" "$work/local/big.bin"
for i in $(seq 1 "$small"); do head -c 65536 /dev/urandom > "$work/phone/small/f$i.bin"; done
cp -r "$work/phone/small/." "$work/local/small/"

now() { date +%s.%N; }

# run NAME STATS COMMAND…: with-phone runs on a fresh copy of the phone's folder (of an
# empty one when $from is "empty", for sending), $runs of them; the median of their seconds.
run() {
  local name=$1 stats=$2; shift 2
  local start end times=()
  for _ in $(seq "$runs"); do
    rm -rf "$work/served" "$work/saved"; mkdir -p "$work/saved"; cp -r "$work/${from:-phone}" "$work/served"
    start=$(now)
    "$rig" --link usb2 --responder umtp --storage "$work/served" --stats "$stats" -- "$@" > "$work/$name.out" 2>&1
    end=$(now)
    times+=("$(calc "$end - $start")")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

engine() { # engine OPERATION ARGUMENTS
  # The input stays open until both requests are done: its end stops a transfer under way.
  local out; out=$(mktemp)
  { request Initialize '{}'; request "$1" "$2"
    until [ "$(grep -c '"phase":"done"' "$out")" -ge 2 ]; do sleep 0.05; done; } | "$host" > "$out"
  cat "$out"; rm -f "$out"
}
export -f engine request
export host id

# report CASE OURS OURS_STATS THEIRS THEIRS_STATS [SCALE]: wall times in seconds; libmtp's
# figures (its wall time and statistics) are multiplied by SCALE.
report() {
  local scale=${6:-1}
  local floor1 charged1 theirs floor2 charged2
  floor1=$(stat "$3" floorSeconds); charged1=$(stat "$3" linkSeconds)
  theirs=$(calc "$4 * $scale")
  floor2=$(calc "$(stat "$5" floorSeconds) * $scale"); charged2=$(calc "$(stat "$5" linkSeconds) * $scale")
  printf '%-24s ours %7.2f s = ×%.2f floor %6.2f s (charged %6.2f)   libmtp %7.2f s = ×%.2f floor %6.2f s (charged %6.2f)   ours/libmtp %.2f\n' \
    "$1" "$2" "$(calc "$2 / $floor1")" "$floor1" "$charged1" \
    "$theirs" "$(calc "$theirs / $floor2")" "$floor2" "$charged2" "$(calc "$2 / $theirs")"
}

# Object ids as umtp-responder numbers them: listed once with mtp-files.
"$rig" --responder umtp --storage "$work/phone" -- mtp-files > "$work/files.txt" 2>/dev/null
big_id=$(awk '/File ID:/{id=$3} /Filename: big.bin/{print id}' "$work/files.txt")
small_ids=$(awk -v n="$sample" '/File ID:/{id=$3} /Filename: f[0-9]+\.bin/{if (c++ < n) print id}' "$work/files.txt")
small_names=$(cd "$work/local/small" && ls | awk -v n="$sample" 'NR <= n')
export small_ids small_names work
scale=$(calc "$small / $sample")

t1=$(run ours-get-big "$work/s1" bash -c "engine DownloadFiles '{\"storageId\":$storage,\"sources\":[\"/big.bin\"],\"destination\":\"$work/saved\"}'")
t2=$(run libmtp-get-big "$work/s2" mtp-getfile "$big_id" "$work/saved/big.bin")
report "save ${big_mib} MiB file" "$t1" "$work/s1" "$t2" "$work/s2"

from=empty
t1=$(run ours-send-big "$work/s1" bash -c "engine UploadFiles '{\"storageId\":$storage,\"sources\":[\"$work/local/big.bin\"],\"destination\":\"/\"}'")
t2=$(run libmtp-send-big "$work/s2" mtp-sendfile "$work/local/big.bin" big.bin)
report "send ${big_mib} MiB file" "$t1" "$work/s1" "$t2" "$work/s2"

if [ "$small" -gt 0 ]; then
from=phone
t1=$(run ours-get-small "$work/s1" bash -c "engine DownloadFiles '{\"storageId\":$storage,\"sources\":[\"/small\"],\"destination\":\"$work/saved\"}'")
t2=$(run libmtp-get-small "$work/s2" bash -c 'for i in $small_ids; do mtp-getfile "$i" "$work/saved/$i" >/dev/null 2>&1; done')
report "save $small × 64 KiB" "$t1" "$work/s1" "$t2" "$work/s2" "$scale"

from=empty
t1=$(run ours-send-small "$work/s1" bash -c "engine UploadFiles '{\"storageId\":$storage,\"sources\":[\"$work/local/small\"],\"destination\":\"/\"}'")
t2=$(run libmtp-send-small "$work/s2" bash -c 'for f in $small_names; do mtp-sendfile "$work/local/small/$f" "$f" >/dev/null 2>&1; done')
report "send $small × 64 KiB" "$t1" "$work/s1" "$t2" "$work/s2" "$scale"
fi
[ "${MEMORY:-1}" != 0 ] || exit 0

# Peak resident memory of the engine host while it saves a 5 GB file. The virtual phone serves
# it (umtp-responder reports such a file's size modulo 2^32, which no engine can trust).
rm -rf "$work/phone" "$work/local" "$work/saved" "$work/served"; mkdir -p "$work/huge" "$work/saved"
truncate -s 5000000000 "$work/huge/huge.bin"
"$rig" --responder virtual --storage "$work/huge" -- bash -c '
  coproc engine_host { exec "$host"; }
  request Initialize "{}" >&"${engine_host[1]}"; read -r _ <&"${engine_host[0]}"
  request DownloadFiles "{\"storageId\":65537,\"sources\":[\"/huge.bin\"],\"destination\":\"'"$work/saved"'\"}" >&"${engine_host[1]}"
  while read -r line <&"${engine_host[0]}"; do case $line in *\"done\"*) echo "$line" | cut -c1-120; break;; esac; done
  grep VmHWM /proc/$engine_host_PID/status
  exec {engine_host[1]}>&-; wait'
