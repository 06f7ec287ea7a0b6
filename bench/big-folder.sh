#!/usr/bin/env bash
# The application with one big folder on a phone of the rig, beside libmtp's mtp-folders over the
# same storage: for each phone and size, what pylune-big-folder-probe reports (the longest
# main-thread events while the folder is opened, sorted by each column, searched and scrolled,
# the time from the double-click to the painted list, the resident memory), then the time
# mtp-folders takes to list the same storage, both over the same link. Run by hand:
#   bench/big-folder.sh [BUILD_DIR]
# RESPONDERS (default "virtual umtp"), SIZES (default "20000 100000"), LINK (default usb2) and
# LIMIT (seconds a run may take, default 1800) choose what is measured. The probe draws on Qt's
# offscreen platform unless QT_QPA_PLATFORM says otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
responders=${RESPONDERS:-virtual umtp}
sizes=${SIZES:-20000 100000}
link=${LINK:-usb2}
limit=${LIMIT:-1800}
# Benchmarks are built only when asked for.
cmake --build "$build" --target pylune-make-big-folder pylune-big-folder-probe >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# Settings of their own, so that the user's (hidden files shown, say) take no part.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} PYLUNE_BUILD_DIR=$build

for size in $sizes; do
    storage=$work/phone-$size
    "$build/bench/pylune-make-big-folder" "$storage" "$size" >/dev/null
    for responder in $responders; do
        echo "== $size entries, $responder phone, $link link"
        "$here/../tests/rig/with-phone" --responder "$responder" --storage "$storage" --link "$link" \
            --timeout "$limit" -- "$build/bench/pylune-big-folder-probe" || echo "(the probe failed: $?)"
        echo "-- mtp-folders over the same storage (its own connection included)"
        "$here/../tests/rig/with-phone" --responder "$responder" --storage "$storage" --link "$link" \
            --timeout "$limit" -- bash -c 'TIMEFORMAT="mtp-folders took %R s"; time mtp-folders >"$0" 2>&1' \
            "$work/folders.txt" || echo "(mtp-folders failed: $?) $(grep -m1 -i -E 'error|fail' "$work/folders.txt" || true)"
    done
done
