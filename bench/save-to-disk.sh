#!/usr/bin/env bash
# Saves a folder of many small files and one large file from a phone on the virtual cable into
# a folder on the file system of your choice, with the engine host, RUNS times each, and prints
# every run and the median: the seconds from the "DownloadFiles" request to its "done" (every
# file then on stable storage) and the engine host's CPU time (user + system, its connect
# included). Run by hand, once per file system:
#   bench/save-to-disk.sh [PARENT] [RUNS] [FILES] [SMALL_BYTES] [BIG_MIB] [RESPONDER] [LINK]
#   (defaults /var/tmp, 3, 2000, 4096, 256, umtp, usb2); e.g. PARENT=/dev/shm for tmpfs.
# The files are saved into a fresh folder made in PARENT (df -T PARENT tells its file system);
# the phone's own folder lies in the system's temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
parent=${1:-/var/tmp}
runs=${2:-3}
files=${3:-2000}
small_bytes=${4:-4096}
big_mib=${5:-256}
responder=${6:-umtp}
link=${7:-usb2}
. bench/rig-bench.sh
storage=65537; [ "$responder" = umtp ] && storage=4294901761 # umtp-responder's first storage
ticks=$(getconf CLK_TCK)

mkdir -p "$work/phone/small"
for i in $(seq 1 "$files"); do head -c "$small_bytes" /dev/urandom > "$work/phone/small/f$i.bin"; done
head -c $((big_mib * 1024 * 1024)) /dev/urandom > "$work/phone/big.bin"

# save STORAGE SOURCE DESTINATION: connects, saves SOURCE from STORAGE into DESTINATION and
# prints the seconds to the "done" and the engine host's CPU seconds.
save() {
  coproc engine_host { exec "$host"; }
  request Initialize '{}' >&"${engine_host[1]}"
  read -r _ <&"${engine_host[0]}"
  local start line end
  start=$(date +%s.%N)
  request DownloadFiles "{\"storageId\":$1,\"sources\":[\"$2\"],\"destination\":\"$3\"}" >&"${engine_host[1]}"
  while read -r line <&"${engine_host[0]}"; do case $line in *'"phase":"done"'*) break ;; esac; done
  end=$(date +%s.%N)
  case $line in *'"data":true'*) ;; *) echo "the save failed: $line" >&2; exit 1 ;; esac
  local fields; read -r -a fields < /proc/"$engine_host_PID"/stat
  # Fields 14 and 15 (from 1) of the process's stat line, counted past its name in parentheses.
  calc "$end - $start"; printf ' '; calc "(${fields[13]} + ${fields[14]}) / $ticks"; echo
  exec {engine_host[1]}>&-
  wait
}
export -f save request calc
export host id ticks

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "saving into $(df -T "$parent" | awk 'NR == 2 { print $2 }') at $parent; $responder on a $link link; load $(cut -d' ' -f1-3 /proc/loadavg)"
for item in small big.bin; do
  case $item in
    small) label="$files × $small_bytes bytes" ;;
    *) label="one file of $big_mib MiB" ;;
  esac
  : > "$work/times"
  for run in $(seq 1 "$runs"); do
    saved=$(mktemp -d -p "$parent")
    "$rig" --link "$link" --responder "$responder" --storage "$work/phone" -- \
      bash -c "save $storage /$item $saved" > "$work/run.out" 2> "$work/run.log" ||
      { echo "run failed:"; tail -n 20 "$work/run.log"; exit 1; } >&2
    rm -rf "$saved"
    read -r seconds cpu < <(grep -E '^[0-9.]+ [0-9.]+$' "$work/run.out" | tail -n 1)
    echo "$seconds $cpu" >> "$work/times"
    printf '  %s run %d: %7.3f s, engine host CPU %6.3f s\n' "$label" "$run" "$seconds" "$cpu"
  done
  printf '%s: median %7.3f s, engine host CPU median %6.3f s\n' "$label" \
    "$(cut -d' ' -f1 "$work/times" | median)" "$(cut -d' ' -f2 "$work/times" | median)"
done
