/*
 * Checks the hint text composed for a given interaction state. Each row of the table changes a few
 * fields of a default HintState and names the exact text expected. Several rows set two competing
 * fields at once, which fixes the order of precedence between them. The function needs no editor
 * or window, so a new hint can be covered by adding a row.
 */
#include "ui/canvas/ContextHints.h"
#include "ui/look/CommandKey.h"

#include <gtest/gtest.h>

#include <functional>

using vellumbrix::ui::composeHint;
using vellumbrix::ui::HintState;

TEST (ContextHints, FirstMatchingRowWins)
{
    // Texts as the hint strip shows them; "·" is U+00B7 and off macOS the command key reads "ctrl".
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    // Lets the table write " | " for the separator and "cmd" for the command key. Both are
    // replaced before comparing, so the rows hold on each platform. The resonance rows contain
    // neither and are plain strings.
    auto t = [&dot] (const char* text) { return vellumbrix::ui::withCommandKeyName (juce::String (text).replace (" | ", dot)); };

    struct Case
    {
        const char* name;
        std::function<void (HintState&)> set;
        juce::String text;
    };
    // Rows with two fields show which one wins: draw mode and listening beat a hovered band, a
    // dynamics handle beats its own band, and a hovered band beats the selected one. The proposed
    // cut fits 0.6 times the excess, limited to 12 dB: 8 dB gives -4.8, while 25 dB would give -15
    // and stops at -12. With two candidates the valid indices are 0 and 1, so index 2 falls
    // through to the idle text. Warnings are appended to the selection hint and do not replace it.
    const Case cases[] = {
        {"idle", [] (HintState&) {},
         t ("double-click: add band | drag: select | right-click: options | f: freeze analyzer | d: delta")},
        {"draw mode over a hovered band", [] (HintState& s) { s.mode = HintState::Mode::draw; s.hoverBand = 2; },
         t ("Draw over a region to reshape it | applies as you lift the chalk | Esc = done")},
        {"free mode", [] (HintState& s) { s.mode = HintState::Mode::free; },
         t ("Drag to doodle in yellow chalk | right-drag (or Alt+drag) to erase a stroke | Esc = done")},
        {"listening", [] (HintState& s) { s.listening = true; s.hoverBand = 1; },
         t ("scrub: sweep freq | shift: no snap | wheel: q | esc: cancel")},
        {"range drag has no fine mode", [] (HintState& s) { s.draggingRange = true; }, t ("drag: dynamic range")},
        {"q drag", [] (HintState& s) { s.draggingQ = true; }, t ("drag: q width | esc: cancel")},
        {"node drag with note snap", [] (HintState& s) { s.draggingNode = true; s.noteSnap = true; },
         t ("shift: freq only | cmd: gain only | alt: fine | esc: cancel | shift: no note-snap")},
        {"handle", [] (HintState& s) { s.hoverDynHandle = 3; s.hoverBand = 3; },
         t ("drag: dynamic range | alt+wheel: range")},
        {"node", [] (HintState& s) { s.hoverBand = 0; s.primaryBand = 4; },
         t ("drag: freq/gain | wheel: q | alt-hold: listen | cmd-click: multi | double-click: type")},
        {"skirt", [] (HintState& s) { s.hoverSkirt = 0; }, t ("drag: q width | wheel: q")},
        {"resonance, 8 dB", [] (HintState& s) { s.hoverResonance = 0; s.candidateCount = 2; s.hoveredExcessDb = 8.0f; },
         "click: cut this resonance (-4.8 dB)"},
        {"resonance, 25 dB", [] (HintState& s) { s.hoverResonance = 1; s.candidateCount = 2; s.hoveredExcessDb = 25.0f; },
         "click: cut this resonance (-12.0 dB)"},
        {"stale resonance index", [] (HintState& s) { s.hoverResonance = 2; s.candidateCount = 2; },
         t ("double-click: add band | drag: select | right-click: options | f: freeze analyzer | d: delta")},
        {"selected bell", [] (HintState& s) { s.primaryBand = 0; },
         t ("arrows: nudge | tab: next band | type: set values | b: bypass | t: type | del: delete")},
        {"selected brickwall cut, minimum phase",
         [] (HintState& s) { s.primaryBand = 0; s.slopeKeysApply = true; s.brickwallWarning = true; },
         t ("arrows: nudge | tab: next band | type: set values | up/down: slope | b: bypass | t: type | del: delete"
            " | brickwall: linear phase only (96dB here)")},
        {"selected cut beyond Nyquist", [] (HintState& s) { s.primaryBand = 0; s.slopeKeysApply = true; s.nyquistWarning = true; },
         t ("arrows: nudge | tab: next band | type: set values | up/down: slope | b: bypass | t: type | del: delete"
            " | beyond Nyquist - no effect at this rate")},
    };
    for (const auto& c : cases)
    {
        // A fresh state for each row, so fields set by one case cannot leak into the next. The
        // name is printed on failure because the loop gives no other clue to the row.
        HintState state;
        c.set (state);
        EXPECT_EQ (composeHint (state), c.text) << c.name;
    }
}
