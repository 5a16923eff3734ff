/*
 * Builds and runs the bottom bar: controls tied to the processor's parameters, a delta monitor
 * driven through atomics, and two pieces of changing text, the hint and the latency. Parameter
 * controls are synchronised by attachments, while a 66 ms timer polls what has no listener here
 * and repaints just the area that changed. resized() fixes the control positions, the captions and
 * the text areas that paint() and the timer then use. The wood, chalk sticks and captions go
 * through a cached picture, with the changing text drawn over it.
 */
#include "ui/editor/ContextBar.h"

#include "processor/PluginProcessor.h"
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

#include <cmath>

namespace vellumbrix::ui
{
namespace
{
// The title is what accessibility clients read out. Tooltips live in a separate base class, so a
// component without it just gets the title.
void setUp (juce::Component& c, const juce::String& title, const juce::String& tooltip)
{
    c.setTitle (title);
    if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c))
        client->setTooltip (tooltip);
}

const juce::String& noBandHint()
{
    static const juce::String text (
        juce::CharPointer_UTF8 ("Double-click the graph to add a band \xc2\xb7 click a node to edit it"));
    return text;
}
} // namespace

ContextBar::ContextBar (QuilmoraQAudioProcessor& p) : processor (p)
{
    // The lists must be filled before the attachments below are made: an attachment selects its
    // item at once and works out the index from the number of items. IDs start at 1 because a
    // ComboBox uses 0 for no selection.
    osBox.addItemList ({"Off", "2x", "4x"}, 1);
    analyzerBox.addItemList ({"Off", "Pre", "Post", "Pre+Post"}, 1);
    phaseBox.addItemList ({"Zero Latency", "Linear Phase"}, 1);
    resolutionBox.addItemList ({"Low", "Medium", "High", "Maximum"}, 1);

    bypassButton.setButtonText ("BYPASS");
    propQButton.setButtonText ("PROP Q");
    deltaButton.setButtonText ("DELTA");
    drawButton.setButtonText ("DRAW");
    freeButton.setButtonText ("FREE");
    clearButton.setButtonText ("ALL CLEAR");
    // Only these two flip themselves on a click, and their attachments pass the new state on. The
    // delta, draw and free buttons show a state that is held elsewhere, so a click on them merely
    // asks for a change.
    bypassButton.setClickingTogglesState (true);
    propQButton.setClickingTogglesState (true);

    setUp (outputKnob, "Output gain", "Output trim - double-click to reset, shift = fine");
    setUp (osBox, "Oversampling", "Oversampling - Off/2x/4x (latency stays constant)");
    setUp (analyzerBox, "Analyzer mode", "Analyzer - Off/Pre/Post/Pre+Post");
    setUp (phaseBox, "Phase mode",
           "Phase mode - Zero Latency (analog-style minimum phase) or Linear Phase (FIR; adds latency, "
           "dynamic/saturated bands stay minimum-phase)");
    setUp (resolutionBox, "Linear-phase resolution",
           "Linear-phase resolution - longer = better bass accuracy, more latency");
    setUp (bypassButton, "Master bypass", "Bypass - plugin passes audio through unprocessed");
    setUp (propQButton, "Proportional Q",
           "Proportional Q - bells get narrower as gain grows (console-style)");
    setUp (deltaButton, "Delta monitor",
           "Delta monitor - hear only what the EQ changes (same as key D) - wheel: gain trim +/-12dB - "
           "right-click: reset trim");
    setUp (drawButton, "Draw EQ curve",
           "Draw mode - sketch the curve; strokes apply the instant you lift the pen");
    setUp (freeButton, "Free draw",
           "Free draw - doodle on the board in yellow chalk; saved with the session");
    setUp (clearButton, "Clear all bands", "Wipe all bands - one undo step");

    outputKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    outputKnob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 14);
    outputKnob.setColour (juce::Slider::rotarySliderFillColourId, Theme::accent);
    outputKnob.setColour (juce::Slider::textBoxTextColourId, Theme::textHi);
    outputKnob.setTextValueSuffix (" dB");
    outputKnob.setNumDecimalPlacesToDisplay (1);

    for (auto* child : std::initializer_list<juce::Component*>{
             &outputKnob, &osBox, &analyzerBox, &phaseBox, &resolutionBox, &bypassButton, &propQButton,
             &deltaButton, &drawButton, &freeButton, &clearButton})
        addAndMakeVisible (child);

    using Tree = juce::AudioProcessorValueTreeState;
    auto& tree = processor.apvts;
    // The attachments listen to the controls and detach when destroyed. The header declares them
    // after the controls, so they are destroyed first; keep that order.
    outputAttachment = std::make_unique<Tree::SliderAttachment> (tree, "g_output", outputKnob);
    osAttachment = std::make_unique<Tree::ComboBoxAttachment> (tree, "g_os", osBox);
    analyzerAttachment = std::make_unique<Tree::ComboBoxAttachment> (tree, "g_analyzer", analyzerBox);
    phaseAttachment = std::make_unique<Tree::ComboBoxAttachment> (tree, "g_phase", phaseBox);
    resolutionAttachment = std::make_unique<Tree::ComboBoxAttachment> (tree, "g_linres", resolutionBox);
    bypassAttachment = std::make_unique<Tree::ButtonAttachment> (tree, "g_bypass", bypassButton);
    propQAttachment = std::make_unique<Tree::ButtonAttachment> (tree, "g_propq", propQButton);

    // The attachment sets the text formatting from the parameter; the knob shows one decimal and dB.
    outputKnob.setNumDecimalPlacesToDisplay (1);
    // getDefaultValue() is normalised to 0 ... 1, while the slider works in the parameter's own
    // units, hence the conversion.
    if (auto* output = tree.getParameter ("g_output"))
        outputKnob.setDoubleClickReturnValue (
            true, static_cast<double> (output->convertFrom0to1 (output->getDefaultValue())));

    // Looks up "b1_on" to "b24_on" once, so the tick needs no search by name. An ID that is not
    // found leaves a null pointer, which anyBandOn() skips.
    for (size_t n = 0; n < bandOnParams.size(); ++n)
        bandOnParams[n] = tree.getRawParameterValue ("b" + juce::String (static_cast<int> (n) + 1) + "_on");

    // Only the flag changes here; the button's look follows at the next tick.
    deltaButton.onClick = [this] { processor.deltaActive.store (!processor.deltaActive.load()); };
    deltaButton.onRightClick = [this]
    {
        processor.deltaGainDb.store (0.0f);
        storeHint (deltaHint (0.0f));
    };
    deltaButton.onWheelStep = [this] (float step)
    {
        // The trim stays within 12 dB either way: a step up from 11.5 gives 12, and further steps
        // up leave it there.
        const float v = juce::jlimit (-12.0f, 12.0f, processor.deltaGainDb.load() + step);
        processor.deltaGainDb.store (v);
        storeHint (deltaHint (v));
    };
    // Passes on the state being asked for, the opposite of the one shown. The button itself is not
    // switched here, so whoever handles the callback has to set it.
    drawButton.onClick = [this]
    {
        if (onDrawToggled)
            onDrawToggled (!drawButton.getToggleState());
    };
    freeButton.onClick = [this]
    {
        if (onFreeToggled)
            onFreeToggled (!freeButton.getToggleState());
    };
    clearButton.onClick = [this]
    {
        if (onClearAll)
            onClearAll();
    };

    // Read after the attachments have put the parameter values into the boxes. These starting
    // values keep the first tick from taking the initial state for a change. Index 1 is "Linear
    // Phase", the one mode in which the resolution can be chosen.
    lastPhaseIndex = phaseBox.getSelectedItemIndex();
    resolutionBox.setEnabled (lastPhaseIndex == 1);
    lastAnyBandOn = anyBandOn();
    startTimer (66);
}

ContextBar::~ContextBar()
{
    // The tick uses the controls and the processor, so it has to end before the members are
    // destroyed.
    stopTimer();
}

void ContextBar::resized()
{
    const int w = getWidth(), h = getHeight();
    captions.clear();
    struct Place
    {
        juce::Component* control;
        int x, width;
        const char* caption;
    };
    // Positions count back from the right edge, so the controls keep their places there and a
    // change of width goes to the hint. Neighbours are 8 apart: at a width of 1000 the bypass
    // button covers 852 to 916 and the output knob starts at 924. Moving one entry means shifting
    // those to its left, and hintRight below with them.
    const Place places[] = {
        {&outputKnob, w - 76, 64, "OUTPUT"},     {&bypassButton, w - 148, 64, ""},
        {&deltaButton, w - 212, 56, ""},         {&drawButton, w - 276, 56, ""},
        {&freeButton, w - 340, 56, ""},          {&clearButton, w - 424, 76, ""},
        {&analyzerBox, w - 516, 84, "ANALYZER"}, {&osBox, w - 584, 60, "OS"},
        {&resolutionBox, w - 678, 86, "RES"},    {&phaseBox, w - 796, 110, "PHASE"},
        {&propQButton, w - 872, 68, ""},
    };
    for (const auto& place : places)
    {
        captions.emplace_back (place.caption, juce::Rectangle<int> (place.x, 1, place.width, 11));
        if (place.control == &outputKnob)
            outputKnob.setBounds (place.x, 14, 64, h - 18);
        else
            place.control->setBounds (place.x, 14, place.width, 24);
    }
    // This leaves 8 free to the left of the PROP Q button, which starts at w - 872.
    hintRight = w - 880;
    const int cx = osBox.getX() + osBox.getWidth() / 2;
    // The latency text is centred under the oversampling box. The boxes end at y = 38, so it
    // starts just below them.
    latencyArea = {cx - 75, 41, 150, 14};
}

juce::Rectangle<int> ContextBar::hintStrip() const
{
    // The strip ends at hintRight or the middle of the bar, whichever is further left. At a width
    // of 1000 that is min (120, 500) = 120, so the strip is 104 wide; from 1760 upwards the middle
    // decides. The floor of 56 keeps it at least 40 wide before it is cut to the bar.
    const int r = juce::jmax (56, juce::jmin (hintRight, getWidth() / 2));
    return juce::Rectangle<int> (16, 0, r - 16, getHeight()).getIntersection (getLocalBounds());
}

void ContextBar::timerCallback()
{
    // Follows the processor's flag whoever set it. Without a notification the update cannot count
    // as a click and flip the monitor back.
    deltaButton.setToggleState (processor.deltaActive.load(), juce::dontSendNotification);

    const int phase = phaseBox.getSelectedItemIndex();
    if (phase != lastPhaseIndex)
    {
        lastPhaseIndex = phase;
        resolutionBox.setEnabled (phase == 1);
    }

    // latencyText serves only to detect a change; paint() builds its own text. It starts empty, so
    // the first tick repaints once.
    const auto t = makeLatencyText();
    if (t != latencyText)
    {
        latencyText = t;
        repaint (latencyArea.expanded (4).getIntersection (getLocalBounds()));
    }

    // Bands turned on or off by ALL CLEAR, an undo or automation change what the strip shows.
    const bool on = anyBandOn();
    if (on != lastAnyBandOn)
    {
        lastAnyBandOn = on;
        repaint (hintStrip());
    }
}

bool ContextBar::anyBandOn() const
{
    // Parameter values are floats, so a switch counts as on above 0.5. Relaxed loads are enough
    // because no other data is read on the strength of the flag.
    for (auto* param : bandOnParams)
        if (param != nullptr && param->load (std::memory_order_relaxed) > 0.5f)
            return true;
    return false;
}

juce::String ContextBar::shownHint() const
{
    return canvasHintWins() ? hintText : noBandHint();
}

bool ContextBar::canvasHintWins() const
{
    // In Draw and Free mode a double-click adds no band, so the invitation would promise what the board
    // does not do: the board's own hint says what it does instead.
    return anyBandOn() || drawButton.getToggleState() || freeButton.getToggleState();
}

void ContextBar::setHint (const juce::String& text)
{
    storeHint (text);
}

// An unchanged text costs no repaint, so callers may send the same hint repeatedly. The text is
// stored even while the invitation is showing and is there once canvasHintWins() turns true.
void ContextBar::storeHint (const juce::String& text)
{
    if (text == hintText)
        return;
    hintText = text;
    repaint (hintStrip());
}

juce::String ContextBar::formatLatency (int samples, double rate)
{
    // 480 samples at 48000 Hz are 10.0 ms. A rate that is zero, negative or NaN fails the test and
    // shows 0.0 ms instead of dividing by it.
    const double ms = rate > 0.0 ? static_cast<double> (samples) / rate * 1000.0 : 0.0;
    return "PDC " + juce::String (samples) + juce::String (juce::CharPointer_UTF8 (" smp \xc2\xb7 ")) +
           juce::String (ms, 1) + " ms";
}

juce::String ContextBar::makeLatencyText() const
{
    return formatLatency (processor.reportedFirLatency.load() + processor.maxOversamplingLatency.load(),
                          processor.sampleRate.load());
}

juce::String ContextBar::deltaHint (float trimDb)
{
    // Zero gets a plus sign too; a negative number brings its own minus.
    return "DELTA monitor " + juce::String (trimDb >= 0.0f ? "+" : "") + juce::String (trimDb) + " dB";
}

void ContextBar::paint (juce::Graphics& g)
{
    // Text that can change without a resize has to stay out of paintStatic() and be drawn after
    // this call.
    staticPicture.draw (g, getWidth(), getHeight(), 0, [this] (juce::Graphics& ig) { paintStatic (ig); });

    const bool canvasHint = canvasHintWins();
    g.setFont (canvasHint ? Theme::hand (12.0f) : Theme::hand (13.0f));
    g.setColour (Theme::textMid);
    g.drawText (shownHint(), hintStrip(), juce::Justification::centredLeft, true);

    g.setFont (Theme::mono (9.5f));
    g.setColour (Theme::textLo);
    g.drawText (makeLatencyText(), latencyArea, juce::Justification::centred, false);
}

void ContextBar::paintStatic (juce::Graphics& g)
{
    const int w = getWidth();
    const auto h = static_cast<float> (getHeight());
    chalk::woodFill (g, {0.0f, 0.0f, static_cast<float> (w), h}, 30631u, false, juce::Colour (0xFF5A3C22),
                     juce::Colour (0xFF3A2614));
    if (w > 0)
    {
        // withAlpha() takes either a byte of 0 ... 255 or a float of 0 ... 1, and the cast selects
        // the byte form: 0x1A is about 10 % opaque.
        g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x1A)));
        g.fillRect (0, 0, w, 1);
        g.setColour (Theme::woodDark);
        g.fillRect (0, 1, w, 1);
    }

    static const juce::Colour chalks[] = {Theme::curve, Theme::accent, Theme::secondary};
    for (int k = 0; k < 3; ++k)
    {
        // The sticks start at 15, 45 and 75 and are 22 wide, which leaves 8 between them. The
        // darker strip covers the bottom 2.04 of each stick's 6 and ends level with it at h - 6.
        const auto x = static_cast<float> (15 + 30 * k);
        g.setColour (chalks[k]);
        g.fillRoundedRectangle (x, h - 12.0f, 22.0f, 6.0f, 2.52f);
        g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x24)));
        g.fillRoundedRectangle (x, h - 8.04f, 22.0f, 2.04f, 1.98f);
    }

    g.setFont (Theme::hand (11.0f));
    g.setColour (Theme::textMid);
    // resized() stores an entry for every control, with empty text for those that have no caption.
    for (const auto& [caption, area] : captions)
        if (caption.isNotEmpty())
            g.drawText (caption, area, juce::Justification::centred, false);
}

//==============================================================================
ContextBar::DeltaButton::~DeltaButton() = default;

void ContextBar::DeltaButton::mouseDown (const juce::MouseEvent& e)
{
    // Off macOS only the right button resets; Ctrl+click is an ordinary click. The reset is all a
    // right-click does: its release never flips the monitor.
    if (e.mods.isPopupMenu() && onRightClick)
        onRightClick();
    // The base must see a right press too: it clears its pressed flag there, and that is what
    // keeps the matching release from clicking.
    BarButton::mouseDown (e);
}

// Only the direction counts: each event with vertical movement is one step of 1 dB, however large
// its delta. The event is not handed to the base class, so it does not travel on to the parent.
void ContextBar::DeltaButton::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;
    if (onWheelStep)
        onWheelStep (wheel.deltaY > 0.0f ? 1.0f : -1.0f);
}
} // namespace vellumbrix::ui
