#!/usr/bin/env bash
# Starts the built Standalone on a virtual display, as a user would open it, and photographs its window
# at the default size and resized to 1.6 times the design size. Fails when no window shows or the window
# shows only one colour (a blank editor).
#
#   scripts/standalone-screenshots.sh "<path to the Standalone binary>" <artefact folder>
set -euo pipefail

app=$1
out=$2
mkdir -p "$out"

# A sandbox of its own: the Standalone never reads or rewrites the user's settings.
sandbox=$(mktemp -d)
trap 'kill "${app_pid:-0}" "${xvfb_pid:-0}" 2>/dev/null || true; rm -rf "$sandbox"' EXIT
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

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
shoot standalone-default
xdotool windowsize "$window" 2240 1200
shoot standalone-1.6
