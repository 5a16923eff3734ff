/*
 * Shows a closable cheat sheet over the whole component. The constructor fills the columns once,
 * and paint() draws them through a cached picture that is dropped whenever the sheet is hidden. A
 * mouse press anywhere or Esc closes it, and a press on the footer line also calls onReplayLesson.
 * cardArea() and footerLine() supply the geometry for both drawing and hit testing, so the two
 * stay in step.
 */
#include "ui/editor/HelpOverlay.h"

#include "ui/canvas/PictureCache.h"
#include "ui/look/Chalk.h"
#include "ui/look/CommandKey.h"
#include "ui/look/Theme.h"

namespace vellumbrix::ui
{
namespace
{
constexpr float margin = 18.0f;
constexpr float columnGap = 24.0f;
// In component coordinates, like the fixed heights in paintSheet(). Moving it means moving the
// heading rule at 117 and the first row at 126 along with it.
constexpr float columnsTop = 94.0f;
} // namespace

HelpOverlay::HelpOverlay()
{
    setWantsKeyboardFocus (true);
    buildContent();
    setVisible (false);
}

HelpOverlay::~HelpOverlay() = default;

// The text is prepared here so that painting only reads it. Clearing the list first lets this run
// again without doubling the columns.
void HelpOverlay::buildContent()
{
    const auto column =
        [] (const char* title, std::initializer_list<std::pair<const char*, const char*>> rows)
    {
        Column c{title, {}};
        // Keys and descriptions both go through withCommandKeyName(), since either can mention the
        // command key: "Cmd+click node" is a key, "cmd: gain only" is in a description.
        for (const auto& [key, description] : rows)
            c.rows.push_back ({withCommandKeyName (key), withCommandKeyName (description)});
        return c;
    };

    columns.clear();
    columns.push_back (
        column ("THE BOARD", {{"Double-click", "Add a band"},
                              {"Drag node", "Freq + gain (shift: freq only, cmd: gain only, alt: fine)"},
                              {"Wheel on node", "Adjust Q"},
                              {"Double-click node", "Type exact values"},
                              {"Drag the slope", "Q width, straight off the curve"},
                              {"Del / Backspace", "Delete selected band(s)"}}));
    columns.push_back (column (
        "SELECT & DRAW", {{"Right-click node", "Type, channel, slope, duplicate, dyn EQ, delete"},
                          {"Memo", "Right-click node: write a chalk note (shows on hover)"},
                          {"Right-click board", "Add band here + analyzer mode/freeze/range"},
                          {"Note snap", "Right-click board: piano ruler + nearest-note drag (shift: free)"},
                          {"Recipes", "Right-click board: one-tap starting bands (de-ess, air...)"},
                          {"Drag empty board", "Lasso-select; group-drag moves them together"},
                          {"Cmd+click node", "Add / remove that band from the selection"},
                          {"Alt+hold node", "Solo-scrub: listen while sweeping freq (wheel: Q)"},
                          {"DRAW", "Freehand chalk - strokes apply the instant you lift the pen"},
                          {"Esc", "Cancel a drag, deselect, or close this sheet"}}));
    columns.push_back (
        column ("KEYS & TOP BAR",
                {{"F", "Freeze the analyzer"},
                 {"D", "Delta monitor - hear only what changed"},
                 {"P", "Toggle analyzer peak-hold trace"},
                 {"B", "Bypass the selected band(s)"},
                 {"T", "Cycle filter type (shift: reverse)"},
                 {"Arrows", "Nudge freq/gain - cuts: slope (shift: fine, alt+up/down: Q)"},
                 {"Shift+drag knob", "Fine adjust - inspector & output knobs move ~5x slower"},
                 {"Tab", "Cycle band selection"},
                 {"A / B", "Hold to audition the other slot; right-click to copy"},
                 {"Long-press preset", "Open the TIMETABLE preset browser"},
                 {"Undo (hold)", "Jump to any point in the history"},
                 {"ALL CLEAR", "Wipe every band - one undo step"},
                 {"PHASE", "Linear Phase = FIR EQ (adds latency; DYN/SAT bands stay zero-latency)"}}));
}

juce::Rectangle<float> HelpOverlay::cardArea() const
{
    // A component smaller than the two margins, 36 in either direction, gives an empty card rather
    // than a negative size.
    return {margin, margin, std::max ((float)getWidth() - 2.0f * margin, 0.0f),
            std::max ((float)getHeight() - 2.0f * margin, 0.0f)};
}

juce::Rectangle<float> HelpOverlay::footerLine() const
{
    const auto card = cardArea();
    // The card starts at y = 18, so this line ends 4 above its bottom edge. It spans the card's
    // full width, so a press beside the footer text counts as well.
    return {margin, card.getHeight() - 4.0f, card.getWidth(), 18.0f};
}

void HelpOverlay::hideIfVisible()
{
    if (isVisible())
        setVisible (false);
}

void HelpOverlay::mouseDown (const juce::MouseEvent& e)
{
    // The sheet is hidden before the callback runs, so the lesson starts with the board uncovered.
    // The callback is tested first because calling an empty std::function throws.
    const bool replay = footerLine().contains (e.position);
    hideIfVisible();
    if (replay && onReplayLesson)
        onReplayLesson();
}

bool HelpOverlay::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets other keys go on to the parent components, so shortcuts handled there
    // can still work while the sheet has the focus.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    hideIfVisible();
    return true;
}

void HelpOverlay::paint (juce::Graphics& g)
{
    // The chalk is drawn once per opening at the screen's resolution: the canvas and meter
    // beneath repaint many times a second, and each of their repaints would redraw it here.
    picture.draw (g, getWidth(), getHeight(), 0, [this] (juce::Graphics& ig) { paintSheet (ig); });
}

// Dropping the picture frees its memory while the sheet is closed and makes the next opening draw
// afresh.
void HelpOverlay::visibilityChanged()
{
    if (!isVisible())
        picture.reset();
}

void HelpOverlay::paintSheet (juce::Graphics& g) const
{
    using namespace chalk;
    const auto card = cardArea();
    const float W = card.getWidth(), H = card.getHeight();
    // W is the card's width, so the margin is added to get the centre in component coordinates.
    // The title rule and the footer rule are both centred on it.
    const float cx = margin + W / 2.0f;

    // Covers the whole component, not just the card. 0xE0 is about 88 % opaque, so the board stays
    // faintly visible behind the text.
    g.fillAll (Theme::panel.withAlpha ((juce::uint8)0xE0));
    chalkStrokePath (g, wobbleRoundedRect (card, 0x9E17, 1.1f, 10.0f),
                     Theme::curve.withAlpha ((juce::uint8)0x59), 1.4f, 0x9E18);

    const auto titleFont = Theme::hand (30.0f);
    g.setFont (titleFont);
    g.setColour (Theme::accent);
    g.drawText ("Cheat Sheet", juce::Rectangle<float> (margin, 26.0f, W, 40.0f),
                juce::Justification::centred);
    // The rule is measured from the text, so it keeps the title's width if the font or the wording
    // changes.
    const float tw = titleFont.getStringWidthFloat ("Cheat Sheet");
    chalkLine (g, {cx - tw / 2.0f, 62.0f}, {cx + tw / 2.0f, 62.0f},
               Theme::accent.withAlpha ((juce::uint8)0x99), 1.6f, 0x9E22);
    chalkDust (g, {cx + tw / 2.0f + 14.0f, 38.0f}, 10.0f, 8, Theme::accent, 0x9E20, 0.7f);

    g.setFont (Theme::hand (13.0f));
    g.setColour (Theme::textMid);
    g.drawText ("click anywhere, or press Esc, to close", juce::Rectangle<float> (margin, 68.0f, W, 18.0f),
                juce::Justification::centred);

    // Columns end 28 above the card's bottom: 22 for the footer line and a gap of 6.
    const float A = H - 104.0f;
    const int n = (int)columns.size();
    // Three columns share the width less two gaps: a card 1164 wide gives (1164 - 48) / 3 = 372
    // each. The divisor is at least 1, so an empty list does not divide by zero.
    const float cw = (W - columnGap * (float)(n - 1)) / (float)std::max (n, 1);
    const auto keyFont = Theme::mono (11.5f);
    const auto descriptionFont = Theme::hand (13.0f);
    for (int i = 0; i < n; ++i)
    {
        const auto& column = columns[(size_t)i];
        const float x = margin + (float)i * (cw + columnGap);
        const auto k = Theme::forBand (i);

        g.setFont (Theme::hand (15.0f));
        g.setColour (k);
        g.drawText (column.title, juce::Rectangle<float> (x, columnsTop, cw, std::min (A, 22.0f)),
                    juce::Justification::centredLeft);
        chalkLine (g, {x, 117.0f}, {x + cw, 117.0f}, k.withAlpha ((juce::uint8)0x73), 1.2f,
                   (Seed)(0xA100 + 97 * i));

        if (column.rows.empty())
            continue;
        // The heading and its rule take 32, from 94 to 126, and the rows share the rest evenly.
        // With H = 504, A is 400 and R is 368: six rows get about 61 each and thirteen about 28. A
        // longer list therefore squeezes its own rows, not those of the other columns.
        const float R = A - 32.0f;
        const float rh = R / (float)column.rows.size();
        for (size_t jj = 0; jj < column.rows.size(); ++jj)
        {
            const int j = (int)jj;
            const float ry = 126.0f + (float)j * rh;
            // Leaves 6 between rows, 3 above and 3 below. The badge is at most 22 high and centred
            // in what remains, so tall rows do not stretch it.
            const float bandHeight = std::max (rh - 6.0f, 0.0f);
            const float badgeWidth = std::min (cw, 96.0f);
            const float badgeHeight = std::min (bandHeight, 22.0f);
            const juce::Rectangle<float> badge (x, ry + 3.0f + (bandHeight - badgeHeight) / 2.0f, badgeWidth,
                                                badgeHeight);
            // Derived from the column and row alone, so a badge is given the same numbers at every
            // redraw: column 1, row 2 gets 401 + 142 = 543.
            const auto seed = (Seed)(401 * i + 71 * j);
            chalkStrokePath (g, wobbleRoundedRect (badge, 0xB200 + seed, 0.7f, 5.0f), Theme::textLo, 1.0f,
                             0xB203 + seed);

            g.setFont (keyFont);
            g.setColour (Theme::accent.withAlpha ((juce::uint8)0xE6));
            // A long key name stays on one line and may be squeezed to 70 % of its width.
            g.drawFittedText (column.rows[jj].key, badge.toNearestInt(), juce::Justification::centred, 1,
                              0.7f);

            // The gap shrinks before the description's width could turn negative. A column 372
            // wide leaves 372 - 96 - 10 = 266 for the text; one of 100 leaves a gap of 4 and no
            // text width.
            const float gap = std::min (cw - badgeWidth, 10.0f);
            g.setFont (descriptionFont);
            g.setColour (Theme::textMid);
            // Descriptions may wrap onto a second line and are squeezed no further than 85 %.
            g.drawFittedText (
                column.rows[jj].description,
                juce::Rectangle<float> (x + badgeWidth + gap, ry + 3.0f, cw - badgeWidth - gap, bandHeight)
                    .toNearestInt(),
                juce::Justification::centredLeft, 2, 0.85f);
        }
    }

    const auto footerFont = Theme::hand (11.5f);
    const juce::String footer ("First lesson: click here to replay");
    g.setFont (footerFont);
    g.setColour (Theme::accent.withAlpha ((juce::uint8)0xCC));
    g.drawText (footer, footerLine(), juce::Justification::centred);
    const float fw = footerFont.getStringWidthFloat (footer);
    // H + 12 lies inside the footer line, which runs from H - 4 to H + 14, so the rule sits under
    // the text and within the clickable strip.
    chalkLine (g, {cx - fw / 2.0f, H + 12.0f}, {cx + fw / 2.0f, H + 12.0f},
               Theme::accent.withAlpha ((juce::uint8)0x80), 1.0f, 0x9E90);
}
} // namespace vellumbrix::ui
