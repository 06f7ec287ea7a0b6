#!/usr/bin/env bash
# What it costs an engine host to connect to a phone that the one before it left inside an
# upload, by dying there (SIGKILL) as its SendObject command went out ("due") or with data
# under way ("underway"), against the same connect after an engine host that ended cleanly:
# the data-phase marker has the next one reset the phone first. Each case runs ROUNDS times on
# a fresh rig; prints the median and the slowest Initialize in milliseconds, and the cable's
# bus resets. Run by hand:
#   bench/connect-after-a-death.sh [ROUNDS]   (default 9)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-9}
. bench/rig-bench.sh

head -c $((3 * 1024 * 1024)) /dev/urandom > "$work/upload.bin"

# The upload, as the engine host that dies makes it; its input stays open until it has
# answered both requests or died.
upload() { # upload STORAGE
  local out; out=$(mktemp)
  { request Initialize '{}'
    request UploadFiles "{\"storageId\":$1,\"sources\":[\"$work/upload.bin\"],\"destination\":\"/\"}"
    while [ "$(grep -c '"phase":"done"' "$out")" -lt 2 ] && pgrep -f "^$host\$" > /dev/null; do sleep 0.02; done
  } | "$host" > "$out" 2>&1 || true
  rm -f "$out"
}
# The next engine host's Initialize, in milliseconds, from its start to its answer.
connect() {
  local start end
  start=$EPOCHREALTIME
  request Initialize '{}' | "$host" > "$work/connect.out"
  end=$EPOCHREALTIME
  grep -q '"mtpDeviceInfo"' "$work/connect.out" || { echo "the connect failed: $(cat "$work/connect.out")" >&2; exit 1; }
  calc "($end - $start) * 1000"
}
export -f upload connect request calc
export host id work

# The numbers of the SendObject command and of its third data write, from a run without faults.
transfers() { # transfers RESPONDER STORAGE
  rm -rf "$work/served"; mkdir -p "$work/served"
  "$rig" --responder "$1" --storage "$work/served" --transfer-log "$work/log" -- bash -c "upload $2" > /dev/null 2>&1
  local command
  command=$(awk '$3 == "out" && substr($5, 9, 8) == "01000d10" { print $2; exit }' "$work/log")
  echo "$command $((command + 3))"
}

median() {
  sort -n | awk '{ v[NR] = $1; if ($1 > 1000) slow++ }
    END { printf "%.1f ms (slowest %.1f, %d over a second)", v[int((NR + 1) / 2)], v[NR], slow }'
}

for responder in umtp virtual; do
  storage=4294901761
  [ "$responder" = virtual ] && storage=65537
  read -r command data < <(transfers "$responder" "$storage")
  for case in clean due underway; do
    times=()
    resets=0
    for _ in $(seq "$rounds"); do
      rm -rf "$work/served"; mkdir -p "$work/served"
      fault=()
      [ "$case" = due ] && fault=(--fault "kill@transfer=$command")
      [ "$case" = underway ] && fault=(--fault "kill@transfer=$data")
      # A clean end: the first engine host finishes the upload and its input ends.
      first='upload '"$storage"
      [ "$case" = clean ] && first="{ request Initialize '{}'; } | \"\$host\" > /dev/null"
      "$rig" --responder "$responder" --storage "$work/served" --stats "$work/stats" "${fault[@]}" \
        -- bash -c "$first; connect > $work/time" > /dev/null 2>&1
      times+=("$(cat "$work/time")")
      resets=$((resets + $(stat "$work/stats" resets)))
    done
    printf '%-8s %-9s Initialize %s, %d bus resets in %d rounds\n' "$responder" "$case" \
      "$(printf '%s\n' "${times[@]}" | median)" "$resets" "$rounds"
  done
done
