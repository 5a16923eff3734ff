/*
 * Chooses the one line of help text that fits the canvas's current state. composeHint tests the
 * states in a fixed order and returns at the first match: drawing modes, listening, drags, hovers,
 * the primary band, then the general hint. Several states can hold at once, so that order is the
 * priority.
 */
#include "ui/canvas/ContextHints.h"

#include "ui/look/CommandKey.h"

#include <algorithm>

namespace vellumbrix::ui
{
namespace
{
// Joins the pieces with a middle dot. An empty first piece yields a leading separator, so {"",
// "up/down: slope"} can be appended straight to an existing hint. The dot is given as UTF-8 bytes,
// hence fromUTF8.
juce::String joined (std::initializer_list<const char*> pieces)
{
    juce::StringArray parts;
    for (const char* piece : pieces)
        parts.add (juce::String::fromUTF8 (piece));
    return parts.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}
} // namespace

// Cuts 60 % of the excess, held between 2 and 12 dB: 10 dB gives -6, 2 dB gives -2 and 30 dB gives
// -12.
float resonanceCutGainDb (float excessDb) { return -std::clamp (0.6f * excessDb, 2.0f, 12.0f); }

juce::String composeHint (const HintState& s)
{
    using Mode = HintState::Mode;
    if (s.mode == Mode::draw)
        return juce::String::fromUTF8 ("Draw over a region to reshape it \xc2\xb7 applies as you lift the chalk "
                                       "\xc2\xb7 Esc = done");
    if (s.mode == Mode::free)
        return juce::String::fromUTF8 ("Drag to doodle in yellow chalk \xc2\xb7 right-drag (or Alt+drag) to erase "
                                       "a stroke \xc2\xb7 Esc = done");
    if (s.listening)
        return joined ({"scrub: sweep freq", "shift: no snap", "wheel: q", "esc: cancel"});
    // The range drag has no fine mode, so its hint offers none.
    if (s.draggingRange)
        return joined ({"drag: dynamic range"});
    if (s.draggingQ)
        return joined ({"drag: q width", "esc: cancel"});
    if (s.draggingNode)
    {
        auto hint = joined ({"shift: freq only", "cmd: gain only", "alt: fine", "esc: cancel"});
        if (s.noteSnap)
            hint += joined ({"", "shift: no note-snap"});
        // The texts that say "cmd" pass through withCommandKeyName before they are returned.
        return withCommandKeyName (hint);
    }
    if (s.hoverDynHandle >= 0)
        return joined ({"drag: dynamic range", "alt+wheel: range"});
    if (s.hoverBand >= 0)
        return withCommandKeyName (
            joined ({"drag: freq/gain", "wheel: q", "alt-hold: listen", "cmd-click: multi", "double-click: type"}));
    if (s.hoverSkirt >= 0)
        return joined ({"drag: q width", "wheel: q"});
    // An index at or past candidateCount falls through to the hints below. The figure comes from
    // resonanceCutGainDb, so an excess of 10 dB reads "-6.0 dB".
    if (s.hoverResonance >= 0 && s.hoverResonance < s.candidateCount)
        return "click: cut this resonance (" + juce::String (resonanceCutGainDb (s.hoveredExcessDb), 1) + " dB)";
    if (s.primaryBand >= 0)
    {
        auto hint = joined ({"arrows: nudge", "tab: next band", "type: set values"});
        if (s.slopeKeysApply)
            hint += joined ({"", "up/down: slope"});
        hint += joined ({"", "b: bypass", "t: type", "del: delete"});
        // The two warnings are independent and come last, so both can follow the key hints.
        if (s.brickwallWarning)
            hint += joined ({"", "brickwall: linear phase only (96dB here)"});
        if (s.nyquistWarning)
            hint += joined ({"", "beyond Nyquist - no effect at this rate"});
        return hint;
    }
    return joined ({"double-click: add band", "drag: select", "right-click: options", "f: freeze analyzer", "d: delta"});
}
} // namespace vellumbrix::ui
