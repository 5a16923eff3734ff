#!/bin/sh
# Makes the embedded font subsets under resources/fonts from the published open fonts.
# Run by hand when the character sets change; the results are committed, so builds never need fonttools.
#
# Needs: pyftsubset (Debian: apt-get install fonttools), JetBrains Mono Regular (Debian:
# fonts-jetbrains-mono), DejaVu Sans Bold (Debian: fonts-dejavu-core) and Kalam Bold as TTF (npm package @expo-google-fonts/kalam, file
# 700Bold/Kalam_700Bold.ttf). Pass that file as the first argument, or let the script fetch the
# package tarball with `npm pack` into a temporary folder (nothing is installed).
#
#   scripts/make-font-subsets.sh [path/to/Kalam_700Bold.ttf]
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/resources/fonts"
mono_src=${JETBRAINS_MONO_TTF:-/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf}
fallback_src=${DEJAVU_SANS_BOLD_TTF:-/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf}

command -v pyftsubset >/dev/null 2>&1 || { echo "pyftsubset missing: apt-get install fonttools" >&2; exit 1; }
[ -f "$mono_src" ] || { echo "$mono_src missing: apt-get install fonts-jetbrains-mono" >&2; exit 1; }
[ -f "$fallback_src" ] || { echo "$fallback_src missing: apt-get install fonts-dejavu-core" >&2; exit 1; }

# The fontTools module comes with pyftsubset; a python3 earlier on PATH may not see it.
py=python3
"$py" -c "import fontTools" 2>/dev/null || py=/usr/bin/python3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ $# -ge 1 ]; then
    hand_src=$1
else
    command -v npm >/dev/null 2>&1 || { echo "give the Kalam Bold TTF path, or install npm" >&2; exit 1; }
    (cd "$tmp" && npm pack --silent @expo-google-fonts/kalam >/dev/null && tar xzf ./*.tgz)
    hand_src="$tmp/package/700Bold/Kalam_700Bold.ttf"
fi
[ -f "$hand_src" ] || { echo "$hand_src missing" >&2; exit 1; }

# Hand lettering: printable ASCII, Latin-1, every other Latin letter the font draws (Latin Extended
# A and B, Latin Extended Additional), dashes, curly quotes, ellipsis, infinity, lozenge, dotted
# circle, and the arrows and chevron the buttons draw (kept where the font has them).
hand_chars="U+0020-007E,U+00A0-00FF,U+0100-024F,U+1E00-1EFF,U+2013,U+2014,U+2018,U+2019,U+201C,U+201D,U+2026,U+221E,U+25CA,U+25CC"
hand_extra="U+2192,U+21B6,U+21B7,U+203A"

# Fallback for what the hand font lacks, drawn at its height: Latin-1 and Latin Extended, Greek,
# Cyrillic, general punctuation, currency signs and the arrows. CJK stays out (far too large).
fallback_chars="U+0020-007E,U+00A0-00FF,U+0100-024F,U+1E00-1EFF,U+0370-03FF,U+1F00-1FFF,U+0400-052F,U+2000-206F,U+20A0-20CF,U+2190-21FF"

# Readouts: printable ASCII, no-break space, degree, micro, times, Delta, dashes, curly quotes,
# bullet, ellipsis, the four arrows, infinity, and the middle dot of compact readouts.
mono_chars="U+0020-007E,U+00A0,U+00B0,U+00B5,U+00D7,U+0394,U+2013,U+2014,U+2018,U+2019,U+201C,U+201D,U+2022,U+2026,U+2190-2193,U+221E"
mono_extra="U+00B7"

# Outlines only: the framework reads neither hinting nor OpenType layout tables. All names are
# kept, so each file carries its copyright and licence notice.
subset()
{
    pyftsubset "$1" --unicodes="$2" --no-hinting --layout-features= --name-IDs="*" --output-file="$3"
}

subset "$hand_src" "$hand_chars,$hand_extra" "$out/Kalam_Bold.ttf"
subset "$mono_src" "$mono_chars,$mono_extra" "$out/JetBrainsMono_Regular.ttf"
subset "$fallback_src" "$fallback_chars" "$out/DejaVuSans_Bold.ttf"

# Report requested characters the published fonts lack; the framework's fallback draws those.
"$py" - "$out/Kalam_Bold.ttf" "$hand_chars,$hand_extra" "$out/JetBrainsMono_Regular.ttf" "$mono_chars,$mono_extra" \
    "$out/DejaVuSans_Bold.ttf" "$fallback_chars" <<'PY'
import sys
from fontTools.ttLib import TTFont

def codepoints(ranges):
    for part in ranges.split(","):
        lo, _, hi = part[2:].partition("-")
        for c in range(int(lo, 16), int(hi or lo, 16) + 1):
            yield c

for path, ranges in zip(sys.argv[1::2], sys.argv[2::2]):
    cmap = TTFont(path).getBestCmap()
    wanted = list(codepoints(ranges))
    missing = [c for c in wanted if c not in cmap]
    # The fallback's ranges are whole Unicode blocks with unassigned points: report only a count.
    listed = " ".join(f"U+{c:04X}" for c in missing) if len(missing) < 40 else f"{len(missing)} code points"
    print(f"{path}: {len(wanted) - len(missing)} characters" + ("; missing " + listed if missing else ""))
PY
