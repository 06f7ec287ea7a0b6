#!/usr/bin/env bash
# Lists one large folder of the virtual phone through the virtual cable's USB 2.0 link model:
# the engine host (its start, Initialize and a Walk of the folder) with GetObjectPropList
# (2 transactions per folder) and without it (the phone told not to offer it: GetObjectInfo per
# entry), and libmtp's mtp-files on the same link in the same run. Prints each wall time, the
# USB transfers and the time the link model charged (linkSeconds), and checks that both of
# our ways give the same "done" line. Then measures the engine host's peak resident memory
# (VmHWM) walking the folder on each way. Run by hand:
#   bench/listing-vs-libmtp.sh [ENTRIES…]          (default 5000 20000)
#   MEMORY_ENTRIES="20000 100000" bench/listing-vs-libmtp.sh
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=${*:-5000 20000}
memory_sizes=${MEMORY_ENTRIES:-20000 100000}
export PYLUNE_BUILD_DIR=${PYLUNE_BUILD_DIR:-$PWD/build}
export host=$PYLUNE_BUILD_DIR/Pylune.app/Contents/Helpers/PyluneEngineHost
rig=tests/rig/with-phone
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT; echo "work: $work" >&2
export work id=6F9619FF-8B86-D011-B42D-00C04FC964FF
old_way=missing-ops=0x9805 # the phone neither lists nor answers GetObjectPropList

# Not named now: with-phone has a now() of its own (microseconds), which would replace an
# exported one of that name in the commands it runs.
clock_seconds() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
# stat FILE FIELD: one figure of the cable's statistics (phone 1).
stat() { sed -n "s/.*\"$2\": \([-0-9.eE+]*\).*/\1/p" "$1" | head -n 1; }
request() { printf '{"id":"%s","operation":"%s","arguments":%s}\n' "$id" "$1" "$2"; }

# walk NAME: inside with-phone, starts the engine host, connects and walks /big, keeping its
# output in $work/NAME.out; prints the seconds from the start to the "done" of the Walk and
# the host's VmHWM in kB, read before its input ends.
walk() {
  local out=$work/$1.out fifo=$work/$1.fifo start end pid hwm dones
  rm -f "$fifo"; mkfifo "$fifo"; : > "$out.dones"
  start=$(clock_seconds)
  # The "done" lines are picked out as they come: looking for them in the whole output again
  # and again would cost more than the listing.
  "$host" < "$fifo" > >(tee "$out" | grep --line-buffered -o '"phase":"done"' > "$out.dones") & pid=$!
  exec 3> "$fifo"
  request Initialize '{}' >&3
  request Walk '{"storageId":65537,"fullPath":"/big"}' >&3
  until mapfile -t dones < "$out.dones"; [ "${#dones[@]}" -ge 2 ]; do sleep 0.005; done
  end=$(clock_seconds)
  hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
  exec 3>&-
  wait "$pid"; wait # and the reading of its output
  echo "$(calc "$end - $start") $hwm"
}
files() { # files NAME: mtp-files, timed the same way
  local start end
  start=$(clock_seconds)
  mtp-files > "$work/$1.out" 2>&1
  end=$(clock_seconds)
  echo "$(calc "$end - $start")"
}
export -f clock_seconds calc request walk files

# phone N: a folder /big of N empty files (made once per size).
phone() {
  local folder=$work/phone-$1
  if [ ! -d "$folder" ]; then
    mkdir -p "$folder/big"
    (cd "$folder/big" && seq -f 'IMG_%06.0f.jpg' 1 "$1" | xargs touch)
  fi
  echo "$folder"
}

# run LINK STATS FAULT COMMAND…: one with-phone run against the virtual phone.
run() {
  local link=$1 stats=$2 fault=$3 storage=$4; shift 4
  local faults=(); [ -n "$fault" ] && faults=(--fault "$fault")
  "$rig" --link "$link" --responder virtual --storage "$storage" --stats "$stats" --timeout 3000 "${faults[@]}" -- "$@"
}

done_line() { grep '"phase":"done"' "$work/$1.out" | tail -n 1; }

for n in $sizes; do
  folder=$(phone "$n")
  read -r fast _ < <(run usb2 "$work/s-fast" "" "$folder" bash -c 'walk fast')
  read -r old _ < <(run usb2 "$work/s-old" "$old_way" "$folder" bash -c 'walk old')
  theirs=$(run usb2 "$work/s-libmtp" "" "$folder" bash -c 'files libmtp')
  same=no; [ "$(done_line fast)" = "$(done_line old)" ] && same=yes
  listed=$(grep -c 'Filename: IMG_' "$work/libmtp.out" || true)
  printf '%6d entries  ours, property list %6.2f s (%6d transfers, link %6.2f s)   ours, ObjectInfo each %6.2f s (%6d transfers, link %6.2f s)   mtp-files %6.2f s (%6d transfers, link %6.2f s, %d listed)   same done line: %s\n' \
    "$n" "$fast" "$(stat "$work/s-fast" transfers)" "$(stat "$work/s-fast" linkSeconds)" \
    "$old" "$(stat "$work/s-old" transfers)" "$(stat "$work/s-old" linkSeconds)" \
    "$theirs" "$(stat "$work/s-libmtp" transfers)" "$(stat "$work/s-libmtp" linkSeconds)" "$listed" "$same"
done

# Peak resident memory of the engine host itself, on a link that costs nothing.
for n in $memory_sizes; do
  folder=$(phone "$n")
  read -r _ fast < <(run none "$work/m-fast" "" "$folder" bash -c 'walk memory-fast')
  read -r _ old < <(run none "$work/m-old" "$old_way" "$folder" bash -c 'walk memory-old')
  printf '%6d entries  engine host VmHWM: property list %6.1f MB, ObjectInfo each %6.1f MB   done line %d bytes\n' \
    "$n" "$(calc "$fast / 1024")" "$(calc "$old / 1024")" "$(done_line memory-fast | wc -c)"
done
