#!/usr/bin/env bash
# A download whose local writes fail early: the engine host saves one large file from
# umtp-responder and from the virtual phone over the usb2 link into a disk that fills (a tmpfs
# of LIMIT bytes in a mount namespace of its own: "disk"), or under a file size limit
# (prlimit --fsize, which needs no privilege and fails a write past it as a full disk does:
# "limit"). Prints, per responder, the seconds from the request to its "done", the error, the
# progress events before it, and the bytes the cable moved to the computer beyond LIMIT (what
# was read after the failure, and the connect's few). Run by hand:
#   bench/download-local-failure.sh [SIZE_MIB] [LIMIT_BYTES] [disk|limit]
#   (defaults 400, 1048576, disk)
# (PYLUNE_ENGINE_HOST=… runs another engine host on this build's rig, to compare.)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-400}
size_limit=${2:-1048576}
way=${3:-disk}
. bench/rig-bench.sh

mkdir -p "$work/phone"
# A file with no data on disk: the virtual phone serves it in its content pattern, umtp-responder
# reads zeros, neither keeps it in memory.
truncate -s "${size_mib}M" "$work/phone/big.bin"

# limited STORAGE: connects, saves /big.bin under the size limit; the seconds from the request
# to its "done" go to $work/seconds.
limited() {
  local out=$work/out
  rm -rf "$work/saved"; mkdir -p "$work/saved"
  {
    request Initialize '{}'
    until [ "$(grep -c '"phase":"done"' "$out" 2>/dev/null)" -ge 1 ]; do sleep 0.005; done
    date +%s.%N > "$work/start"
    request DownloadFiles "{\"storageId\":$1,\"sources\":[\"/big.bin\"],\"destination\":\"$work/saved\"}"
    until [ "$(grep -c '"phase":"done"' "$out" 2>/dev/null)" -ge 2 ]; do sleep 0.005; done
    date +%s.%N > "$work/end"
  } | if [ "$way" = disk ]; then
    unshare -rm sh -c 'mount -t tmpfs -o size="$0" tmpfs "$1" && exec "$2"' "$size_limit" "$work/saved" "$host"
  else
    prlimit --fsize="$size_limit" -- "$host"
  fi > "$out"
  calc "$(cat "$work/end") - $(cat "$work/start")" > "$work/seconds"
}
export -f limited request calc
export host id work size_limit way

for responder in umtp virtual; do
  storage=65537; [ "$responder" = umtp ] && storage=4294901761
  "$rig" --link usb2 --responder "$responder" --storage "$work/phone" --stats "$work/stats" \
    -- bash -c "limited $storage" > "$work/run.log" 2>&1 || { echo "run failed: $(tail -n 5 "$work/run.log")" >&2; exit 1; }
  error=$(grep '"phase":"done"' "$work/out" | tail -n 1 | sed -n 's/.*"error":"\([^"]*\)".*/\1/p')
  events=$(grep -c '"phase":"progress"' "$work/out" || true)
  moved=$(stat "$work/stats" bytesToHost)
  printf '%-8s %s MiB, limit %s bytes: done after %.3f s, %s progress events, "%s"; the cable moved %s bytes to the computer, %s beyond the limit\n' \
    "$responder" "$size_mib" "$size_limit" "$(cat "$work/seconds")" "$events" "$error" "$moved" "$((moved - size_limit))"
done
