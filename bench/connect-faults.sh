#!/usr/bin/env bash
# What "Initialize" costs against a phone that answers wrong or not at all, through the virtual
# cable: for each fault, the engine host's answer, the wall time from the request to it, and
# from the cable's statistics the opens, bus resets and transfers. A silent phone makes the
# engine host wait out its own time-outs for real, as a phone whose MTP side has hung; the
# other faults' time-outs the cable cuts short. The application gives "Initialize" 30 s. With a
# second request (FetchStorages), the figures are for both. Run by hand:
#   bench/connect-faults.sh [PATTERN]   (only the faults that PATTERN, an extended regular
#                                        expression, matches; default all)
# (PYLUNE_ENGINE_HOST=… runs another engine host on this build's rig, to compare.)
set -euo pipefail
cd "$(dirname "$0")/.."
pattern=${1:-.}
. bench/rig-bench.sh
mkdir -p "$work/phone"
echo hello > "$work/phone/notes.txt"

# answer [REQUEST]: Initialize, then REQUEST if given; prints the seconds from the first
# request to the last answer, and that answer.
answer() {
  local out=$work/answer.out wanted=1 start end
  [ -n "${1:-}" ] && wanted=2
  start=$EPOCHREALTIME
  {
    request Initialize '{}'
    [ -n "${1:-}" ] && request "$1" '{}'
    until [ "$(grep -c '"phase":"done"' "$out" 2>/dev/null)" -ge "$wanted" ]; do sleep 0.005; done
  } | "$host" > "$out"
  end=$EPOCHREALTIME
  printf '%s %s\n' "$(calc "$end - $start")" "$(tail -n 1 "$out" | sed -n 's/.*"result":\(.*\)}$/\1/p')"
}
export -f answer request calc
export host id work

printf '%-8s %-45s %8s %6s %7s %10s  %s\n' responder fault wall opens resets transfers answer
while read -r responder fault second; do
  [ "$second" = - ] && second=
  "$rig" --responder "$responder" --storage "$work/phone" --stats "$work/stats" --fault "$fault" \
    -- bash -c "answer $second > $work/result" > "$work/run.log" 2>&1 ||
    { echo "run failed: $(tail -n 5 "$work/run.log")" >&2; exit 1; }
  read -r wall result < "$work/result"
  printf '%-8s %-45s %7.3fs %6s %7s %10s  %s\n' "$responder" "$fault${second:+ + $second}" "$wall" \
    "$(stat "$work/stats" opens)" "$(stat "$work/stats" resets)" "$(stat "$work/stats" transfers)" "$result"
done < <(grep -E -- "$pattern" <<'EOF'
virtual trailing:0x1001=1 -
virtual bad-string:0x1001=surrogate -
virtual wrong-id:0x1001 -
virtual timeout@transfer=2 -
virtual silent -
virtual silent@transfer=1 -
umtp silent -
virtual empty-packets:0x1001=700000 -
virtual empty-packets:0x1004=700000 FetchStorages
EOF
)
