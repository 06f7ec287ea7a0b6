#!/usr/bin/env bash
# Saves and sends a folder of many small files through the virtual cable, with the engine host
# and with a one-session libmtp client (bench/libmtp-files.c, built here with libmtp-dev) in the
# same run, against umtp-responder and the virtual phone, on the usb2 link and on none. Run by
# hand:
#   bench/small-files-vs-libmtp.sh [FILES] [SIZES] [RESPONDERS] [LINKS]
#   (defaults 2000, "4096 65536", "umtp virtual", "usb2 none")
# For each case and program: the seconds the folder took once connected (ours from the request
# to its "done", libmtp's from its first look at the folder to its last file), per file; the
# cable's floorSeconds for the run (its bytes at 40 MB/s alone, the time no program can beat)
# and linkSeconds (the floor plus the turnaround of every transfer that found the link idle);
# the transfers and how many of them were queued behind another; then the floor plus one
# turnaround per transaction (a program that keeps each transaction's transfers queued pays
# that and no more), ours over both floors and ours over libmtp. Without libmtp-dev only ours
# runs.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-2000}
sizes=${2:-4096 65536}
responders=${3:-umtp virtual}
links=${4:-usb2 none}
. bench/rig-bench.sh

peer=
if command -v pkg-config >/dev/null && pkg-config --exists libmtp; then
  peer=$work/libmtp-files
  # shellcheck disable=SC2046
  cc -O2 -o "$peer" bench/libmtp-files.c $(pkg-config --cflags --libs libmtp)
else
  echo "libmtp-dev is not installed: only the engine host runs" >&2
fi

dones() { grep -c '"phase":"done"' "$1" 2>/dev/null || true; }

# ours OPERATION ARGUMENTS OUT: the engine host connects, then runs one request; the seconds
# from writing the request to its "done" go to OUT.seconds. Its input stays open until both
# requests are done (its end would stop a transfer under way).
ours() {
  local out=$3
  {
    request Initialize '{}'
    until [ "$(dones "$out")" -ge 1 ]; do sleep 0.005; done
    date +%s.%N > "$out.start"
    request "$1" "$2"
    until [ "$(dones "$out")" -ge 2 ]; do sleep 0.005; done
    date +%s.%N > "$out.end"
  } | "$host" > "$out"
  grep -q '"phase":"done","result":{"data":true}' "$out" || { echo "ours failed: $(tail -c 300 "$out")" >&2; exit 1; }
  calc "$(cat "$out.end") - $(cat "$out.start")" > "$out.seconds"
}
export -f ours request dones calc
export host id

# run PROGRAM STATS SERVED -- COMMAND…: one with-phone run serving a fresh copy of SERVED.
run() {
  local stats=$2 served=$3; shift 4
  rm -rf "$work/served"; cp -r "$served" "$work/served"
  "$rig" --link "$link" --responder "$responder" --storage "$work/served" --stats "$stats" -- "$@" \
    > "$work/run.log" 2>&1 || { echo "run failed:"; tail -n 20 "$work/run.log"; exit 1; } >&2
}

summary() { # summary NAME SECONDS STATS: the figures of one program's run
  local floor link transfers queued
  floor=$(stat "$3" floorSeconds); link=$(stat "$3" linkSeconds)
  transfers=$(stat "$3" transfers); queued=$(stat "$3" queuedTransfers)
  printf '%s %7.3f s %6.3f ms/file (floor %6.3f s, link %6.3f s, %6d transfers, %6d queued)' \
    "$1" "$2" "$(calc "$2 * 1000 / $files")" "$floor" "$link" "$transfers" "$queued"
}

echo "$files files each; times once connected; floor = the cable's floorSeconds for the whole run"
for responder in $responders; do
  storage=65537; [ "$responder" = umtp ] && storage=4294901761 # umtp-responder's first storage
  for link in $links; do
    latency=0; [ "$link" = usb2 ] && latency=0.0005
    for size in $sizes; do
      rm -rf "$work/phone" "$work/local" "$work/empty"; mkdir -p "$work/phone/small" "$work/empty"
      for i in $(seq 1 "$files"); do head -c "$size" /dev/urandom > "$work/phone/small/f$i.bin"; done
      cp -r "$work/phone" "$work/local"
      for direction in save send; do
        rm -rf "$work/saved"; mkdir -p "$work/saved"
        if [ $direction = save ]; then
          served=$work/phone
          run ours "$work/ours.json" "$served" -- bash -c "ours DownloadFiles '{\"storageId\":$storage,\"sources\":[\"/small\"],\"destination\":\"$work/saved\"}' '$work/ours.out'"
          cmp -s "$work/phone/small/f$files.bin" "$work/saved/small/f$files.bin" || { echo "ours saved a wrong file" >&2; exit 1; }
          # Two transactions a file: its information while the folder is listed, its data.
          transactions=$((2 * files))
        else
          served=$work/empty
          run ours "$work/ours.json" "$served" -- bash -c "ours UploadFiles '{\"storageId\":$storage,\"sources\":[\"$work/local/small\"],\"destination\":\"/\"}' '$work/ours.out'"
          transactions=$((2 * files)) # SendObjectInfo, SendObject
        fi
        seconds=$(cat "$work/ours.out.seconds")
        floor=$(stat "$work/ours.json" floorSeconds)
        turnarounds=$(calc "$floor + $transactions * $latency")
        line="$responder $link $direction $files × $((size / 1024)) KiB: $(summary ours "$seconds" "$work/ours.json")"
        # Without a link model there is no floor to compare with.
        if [ "$link" != none ]; then
          line="$line · ours/floor $(calc "$seconds / $floor") · ours/(floor + one turnaround a transaction $turnarounds s) $(calc "$seconds / $turnarounds")"
        fi
        if [ -n "$peer" ]; then
          rm -rf "$work/saved"; mkdir -p "$work/saved"
          if [ $direction = save ]; then
            run libmtp "$work/libmtp.json" "$served" -- "$peer" get small "$work/saved"
          else
            run libmtp "$work/libmtp.json" "$served" -- "$peer" send "$work/local/small" small
          fi
          theirs=$(grep -E '^[0-9.]+$' "$work/run.log" | tail -n 1)
          line="$line"$'\n'"    $(summary libmtp "$theirs" "$work/libmtp.json") · ours/libmtp $(calc "$seconds / $theirs")"
        fi
        echo "$line"
      done
    done
  done
done
