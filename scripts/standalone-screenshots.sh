#!/usr/bin/env bash
# Starts the built Standalone on a virtual display, as a user would open it, and photographs its window
# at the default size and resized to 1.6 times the design size. Fails when no window shows or the window
# shows only one colour (a blank editor).
#
# With --first-run the sandbox holds no settings, so the Standalone opens as for a new user, with the
# first-run lesson; after the pictures Escape must end the lesson and store it as done.
#
#   scripts/standalone-screenshots.sh "<path to the Standalone binary>" <artefact folder> [--first-run]
set -euo pipefail

app=$1
out=$2
first_run=${3:-}
mkdir -p "$out"

# A sandbox of its own: the Standalone never reads or rewrites the user's settings.
sandbox=$(mktemp -d)
trap 'kill "${app_pid:-0}" "${xvfb_pid:-0}" 2>/dev/null || true; rm -rf "$sandbox"' EXIT
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config"
mkdir -p "$HOME/Music" "$XDG_CONFIG_HOME"
settings="$XDG_CONFIG_HOME/Quilmora/Vellumbrix EQ.settings"
prefix=standalone
if [ "$first_run" = "--first-run" ]; then
    prefix=standalone-first-run
else
    # A returning user: the lesson was done before, so the pictures show the board.
    mkdir -p "$(dirname "$settings")"
    printf '<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<PROPERTIES>\r\n  <VALUE name="lessonDone" val="1"/>\r\n</PROPERTIES>\r\n' >"$settings"
fi

# A display of its own, large enough for the window at 1.6; Xvfb picks a free number and reports it.
Xvfb -displayfd 3 -screen 0 2600x1400x24 -nolisten tcp 3>"$sandbox/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$sandbox/display" ] && break || sleep 0.1; done
export DISPLAY=:$(cat "$sandbox/display")

"$app" >/dev/null 2>&1 &
app_pid=$!

window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "Vellumbrix EQ" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the Standalone showed no window" >&2; exit 1; }

shoot() {
    local name=$1
    sleep 1.5 # the canvas ticks, the analyzer settles and the window repaints
    import -window root -crop "$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')+0+0" \
        "$out/$name.png"
    local colours
    colours=$(convert "$out/$name.png" -format "%k" info:)
    [ "$colours" -gt 50 ] || { echo "$name: the window is blank ($colours colours)" >&2; exit 1; }
    echo "$out/$name.png: $(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')"
}

xdotool windowmove "$window" 0 0
shoot "$prefix-default"
xdotool windowsize "$window" 2240 1200
shoot "$prefix-1.6"

if [ "$first_run" = "--first-run" ]; then
    # Escape before any click ends the lesson: it takes the keys once its window has the focus. The
    # window learns of its focus when the loaded machine gets to it, so an Escape that came too early
    # is pressed again, as a user would.
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window" || true
    done_written() { grep -q 'name="lessonDone" val="1"' "$settings" 2>/dev/null; }
    for _ in $(seq 5); do
        xdotool key Escape
        for _ in $(seq 20); do done_written && break || sleep 0.1; done
        done_written && break
    done
    done_written || { echo "Escape did not end the first-run lesson" >&2; exit 1; }
    shoot "$prefix-after-escape"
    [ ! -e "$HOME/Quilmora" ] || { echo "settings were written to ~/Quilmora" >&2; exit 1; }
fi
