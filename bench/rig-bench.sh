# Sourced by the benchmark scripts that run programs through the virtual cable: the programs,
# a work folder removed at the end (kept with KEEP=1), and the helpers they share.
export PYLUNE_BUILD_DIR=${PYLUNE_BUILD_DIR:-$PWD/build}
# PYLUNE_ENGINE_HOST runs another engine host on this build's rig (an earlier one, to compare).
host=${PYLUNE_ENGINE_HOST:-$PYLUNE_BUILD_DIR/Pylune.app/Contents/Helpers/PyluneEngineHost}
rig=tests/rig/with-phone
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT; echo "work: $work" >&2
id=6F9619FF-8B86-D011-B42D-00C04FC964FF

# stat FILE FIELD: one figure of the cable's statistics (phone 1).
stat() { sed -n "s/.*\"$2\": \([-0-9.eE+]*\).*/\1/p" "$1" | head -n 1; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
# request OPERATION ARGUMENTS: one request line for the engine host.
request() { printf '{"id":"%s","operation":"%s","arguments":%s}\n' "$id" "$1" "$2"; }
