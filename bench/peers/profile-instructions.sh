#!/usr/bin/env bash
# Instructions per host frame inside our LV2 run(), by part of the road, from callgrind: the figure that
# does not move with the machine's load. Runs the peer benchmark's --profile mode under valgrind for the
# eight bells (oversampling Off, 2x, 4x at blocks 64 and 512; LSP x16 for reference) and the worst case, and
# prints a Markdown table.
#
#   bench/peers/profile-instructions.sh [build dir]     (default build/; valgrind must be installed)
#
# PROFILE_SCENES picks scenes, e.g. PROFILE_SCENES="2x:64 worst:64"; PROFILE_KEEP=dir keeps the callgrind files.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${1:-$root/build}"
bench="$build_dir/bench/peers/vellumbrix_peer_bench"
export LV2_PATH="$build_dir/VellumbrixEQ_artefacts/Release/LV2:/usr/lib/lv2"
scenes="${PROFILE_SCENES:-lsp:64 lsp:512 off:64 off:512 2x:64 2x:512 4x:64 4x:512 worst:64}"
work="${PROFILE_KEEP:-$(mktemp -d)}"
mkdir -p "$work"

# Function name patterns (awk regular expressions, first match wins) and the part of the road they are.
groups=(
    "upsample|processSamplesUp|snapStatesToZero=oversampler up"
    "downsample|processSamplesDown=oversampler down"
    "runStageGroups|processChain|processStereoBlock|loadStages|storeStages|saturat|fastTanh=band sections and saturation"
    "measureLevels|runDynamics|LevelFollower|ProgrammeLevel|followProgramme=dynamics"
    "zeroAbove|zeroNonFinite|stateIsFinite=guards"
    "EqBand::|EqEngine::|routeFor=engine block"
    "LinearPhase|stageInto|feedHistory=linear-phase history"
    "QAudioProcessor::|writeAnalyzer|stereoSums|scanMagnitudes|forEachRingRun|delayThroughLines|recordDry|Analyzer|Peaks|Meter|SmoothedValue|applyGain=processor"
    ".=framework wrapper and library"
)
names=()
for g in "${groups[@]}"; do
    names+=("${g#*=}")
done
printf '| Scene | Total |'
for n in "${names[@]}"; do printf ' %s |' "$n"; done
printf '\n|---|---:|'
for n in "${names[@]}"; do printf -- '---:|'; done
printf '\n'

for scene in $scenes; do
    subject="${scene%%:*}"
    block="${scene#*:}"
    out="$work/callgrind.$subject.$block"
    # LSP's library has no symbols: its run() is counted from the host's side, with one clock pair a block.
    toggle='juce::lv2_client::LV2PluginInstance::run*'
    [[ "$subject" != lsp ]] || toggle='vellumbrix::peerbench::HostedPlugin::run*'
    frames="$(valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$toggle" \
        "$bench" --profile "$subject" --block "$block" --profile-seconds 1 2> /dev/null |
        sed -n 's/.* \([0-9]*\) frames profiled$/\1/p')"
    callgrind_annotate --threshold=100 "$out.1" 2> /dev/null |
        awk -v frames="$frames" -v scene="$subject, block $block" -v patterns="$(printf '%s\n' "${groups[@]}")" \
            -v order="$(printf '%s\n' "${names[@]}")" '
        BEGIN {
            n = split (patterns, lines, "\n")
            for (i = 1; i <= n; ++i) { split (lines[i], kv, "="); pattern[i] = kv[1]; group[i] = kv[2] }
            m = split (order, names, "\n")
        }
        /PROGRAM TOTALS/ { gsub (",", "", $1); total = $1; next }
        /^ *[0-9,]+ \(/ && !/:main |\(below main\)|libc_start|ld-linux/ {
            cost = $1; gsub (",", "", cost)
            line = $0; sub (/^[^)]*\) +/, "", line)
            for (i = 1; i <= n; ++i) if (line ~ pattern[i]) { sum[group[i]] += cost; break }
        }
        END {
            printf "| %s | %.0f |", scene, total / frames
            # LSP has no symbols to split its run() by.
            for (i = 1; i <= m; ++i)
                if (scene ~ /^lsp/) printf " - |"; else printf " %.1f |", sum[names[i]] / frames
            printf "\n"
        }'
done
[[ -n "${PROFILE_KEEP:-}" ]] || rm -rf "$work"
