# The common ground of the tests that run the real application, as a user starts it, on an X
# server of their own (Xvfb), against a virtual phone (with-phone, umtp-responder serving a
# folder), driven by real key and mouse input (xdotool). Sourced by them once they have set
#   build      the build folder, an absolute path
#   test_name  the run's name in its failures
# It gives them `work`, a fresh folder (with `phone/`, the phone's storage), removed at the end
# together with every program started here; fail, waitfor and again; start_display,
# start_window_manager and start_application; window_titled, shown, gone, connected, focus,
# select_entry and click_file_area to find and drive the windows; use_light_scheme, client_area,
# pixel and engine_host to look at them and at the program behind them.
# Every wait is for a condition, with a deadline that a sanitizer build on a busy machine keeps.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$build/Pylune.app/Contents/MacOS/Pylune

# Its waits poll the display many times a second: a pause is a read with a time-out from a pipe
# that nothing writes to (both ends are ours), not a sleep program started each time.
exec {tick}<> <(:)
pause() { read -r -t "$1" -u "$tick" _ || true; }

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/phone" "$work/runtime" "$work/home/.config" "$work/tmp"
chmod 700 "$work/runtime"

fail() {
    echo "$test_name: $*" >&2
    echo "--- the application's windows:" >&2
    local id
    for id in $(xdotool search --class '^Pylune$' 2>/dev/null); do
        echo "$id $(xwininfo -id "$id" 2>/dev/null | grep -o 'Map State: .*') $(xprop -id "$id" _NET_WM_NAME 2>/dev/null)" >&2
    done
    echo "--- processes:" >&2
    [ -z "${rig:-}" ] || ps -o pid,stat,etime,args --ppid "$rig" >&2 2>/dev/null || true
    local log
    for log in xvfb openbox app; do
        [ -s "$work/$log.log" ] && { echo "--- $log output (display ${DISPLAY:-none}):" >&2; cat "$work/$log.log" >&2; }
    done
    exit 1
}

# waitfor SECONDS WHAT COMMAND…: until COMMAND succeeds.
waitfor() {
    local limit=$1 what=$2
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "$what did not happen within $limit s"
        pause 0.1
    done
}

# again WHAT ACTION COMMAND…: ACTION (a function), and again while COMMAND does not succeed
# within a minute, three times at the most: a busy machine may move the keyboard as keys are
# typed.
again() {
    local what=$1 action=$2
    shift 2
    local attempt deadline
    for attempt in 1 2 3; do
        "$action" || true
        deadline=$((SECONDS + 60))
        until "$@"; do
            [ $SECONDS -lt $deadline ] || continue 2
            pause 0.1
        done
        return 0
    done
    fail "$what did not happen"
}

# start_display WIDTHxHEIGHT: the display of our own; Xvfb writes its number to the descriptor
# it is given. It must not reset as its last client leaves: the waits below poll it with
# short-lived clients, and a program that connects while it resets is turned away for good.
start_display() {
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 "${1}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    local number
    read -r -t 60 number <&"$displayfd" || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    export DISPLAY=:$number
}

# start_window_manager [BOTTOM]: openbox, which frames the windows and turns the close button's
# key, Alt+F4, into the WM_DELETE_WINDOW message a title bar's button sends. With BOTTOM it keeps
# that many pixels at the foot of the screen out of the available area, as a panel's strut does.
start_window_manager() {
    if [ -n "${1:-}" ]; then
        mkdir -p "$work/home/.config/openbox"
        cat >"$work/home/.config/openbox/rc.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>0</top><bottom>$1</bottom><left>0</left><right>0</right></margins>
</openbox_config>
EOF
    fi
    HOME=$work/home XDG_CONFIG_HOME=$work/home/.config openbox --sm-disable >"$work/openbox.log" 2>&1 &
    local window_manager=$!
    # A window mapped while the window manager is still taking the screen may stay unmapped for
    # good: the programs start once it has announced itself.
    window_manager_running() {
        [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *"window id"* ]] && return 0
        kill -0 "$window_manager" 2>/dev/null || fail "the window manager ended as it started"
        return 1
    }
    waitfor 300 "the window manager starting" window_manager_running
}

# start_application [NAME=VALUE…] -- [RIG OPTION…]: the program on the phone, with the variables
# given; `program_command` (the program itself unless the script sets it) is what the rig runs.
# It has its own user files, runtime and temporary folders, so that neither the user's settings
# nor another Pylune (the single-instance socket) takes part and the previews it leaves go with
# `work`, and the rig of its own build, never another's.
start_application() {
    local assignments=()
    while [ "$1" != -- ]; do
        assignments+=("$1")
        shift
    done
    shift
    env ${assignments[@]+"${assignments[@]}"} PYLUNE_BUILD_DIR="$build" HOME="$work/home" \
        XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/pylune-test-bus QT_QPA_PLATFORM=xcb \
        "$here/../rig/with-phone" --responder umtp --storage "$work/phone" "$@" -- \
        "${program_command[@]:-$program}" >"$work/app.log" 2>&1 &
    rig=$!
}

# window_titled TITLE: the id of the application's window on show with that title. Qt writes a
# title in _NET_WM_NAME, which xdotool's name search does not read for every window.
window_titled() {
    local id name
    for id in $(xdotool search --onlyvisible --class '^Pylune$' 2>/dev/null); do
        name=$(xprop -id "$id" _NET_WM_NAME 2>/dev/null) || continue
        if [ "$name" = "_NET_WM_NAME(UTF8_STRING) = \"$1\"" ]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

# shown TITLE: whether the application shows a window with that title, whose id is then in
# `window`; gone TITLE: whether it shows none.
shown() { window=$(window_titled "$1") && [ -n "$window" ]; }
gone() { ! window_titled "$1" >/dev/null; }
# connected: whether the main window shows the phone's storage, on the phone named
# `phone_name` (umtp-responder's "Rig Phone" unless the script sets it); its id is then in
# `main`.
connected() { shown "Internal storage — ${phone_name:-Rig Phone}" && main=$window; }

# focus WINDOW: gives it the keyboard.
focus() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"; }

# select_entry LETTER: selects the entry of the folder on show whose name starts with LETTER,
# typed into the list, which a click on its empty space gives the keyboard: below its few rows,
# above the path bar, right of the sidebar.
select_entry() {
    click_file_area
    xdotool key "$1"
}

# click_file_area: a click on that empty space, which gives the list (or the grid) the keyboard.
click_file_area() {
    focus "$main"
    local width height
    width=$(xwininfo -id "$main" | sed -n 's/.*Width: *\([0-9]*\)/\1/p')
    height=$(xwininfo -id "$main" | sed -n 's/.*Height: *\([0-9]*\)/\1/p')
    xdotool mousemove --window "$main" $((width * 3 / 5)) $((height * 3 / 5)) click 1
}

# use_light_scheme: the application in its light colours, whatever the platform's: colours that a
# test looks for in a screenshot are the scheme's own (the light accent is #1c71d8, the text
# background #ffffff).
use_light_scheme() {
    mkdir -p "$work/home/.config/Pylune"
    printf '[General]\nappearance=light\n' >"$work/home/.config/Pylune/Pylune.conf"
}

# client_area WINDOW: "x y width height" of its client area on the screen.
client_area() {
    local info
    info=$(xwininfo -id "$1" 2>/dev/null) || return 1
    echo "$(sed -n 's/.*Absolute upper-left X: *\(-*[0-9]*\)/\1/p' <<<"$info")" \
        "$(sed -n 's/.*Absolute upper-left Y: *\(-*[0-9]*\)/\1/p' <<<"$info")" \
        "$(sed -n 's/.*Width: *\([0-9]*\)/\1/p' <<<"$info")" \
        "$(sed -n 's/.*Height: *\([0-9]*\)/\1/p' <<<"$info")"
}

# pixel SHOT X Y [HEIGHT]: "red green blue" (0 to 255) of the screenshot's pixel at X Y, and with
# HEIGHT of that many pixels down from there, one line each.
pixel() {
    convert "$1" -crop "1x${4:-1}+$2+$3" +repage -depth 8 txt:- |
        sed -n 's/^[0-9]*,[0-9]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}

# engine_host: the id of the engine host that the application of this run has started, when it
# runs: a child of the rig's program, which other runs of the same build do not share.
engine_host() {
    local executable pid parent
    executable=$(readlink -f "$build/Pylune.app/Contents/Helpers/PyluneEngineHost")
    for pid in $(pgrep -f -- '/PyluneEngineHost$'); do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$executable" ] || continue
        parent=$pid
        while [ -n "$parent" ] && [ "$parent" -gt 1 ]; do
            if [ "$parent" = "$rig" ]; then
                echo "$pid"
                return 0
            fi
            parent=$(sed -n 's/^PPid:[[:space:]]*//p' "/proc/$parent/status" 2>/dev/null)
        done
    done
    return 1
}
