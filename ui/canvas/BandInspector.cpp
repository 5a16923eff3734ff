/*
 * Runs a floating card that edits one band at a time. rebuildBand binds the controls to the
 * parameters of the current band and decides whether the dynamics row exists; resized, cardHeight
 * and paint follow that decision, so a change of band must be followed by a rebuild. A 33 ms timer
 * drives the rest: it rebinds after a type change, moves the fade and counts idle time towards
 * hiding. An open host gesture belongs to the attachment of the knob being dragged, which is why
 * rebuilds and fade-outs wait for the release.
 */
#include "ui/canvas/BandInspector.h"

#include "processor/PluginProcessor.h"
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

#include <cmath>

namespace vellumbrix::ui
{
namespace
{
// Indexed by the value of the band's type parameter, so the order is fixed. rebuildBand gives
// dynamics to 1, 2, 5 and 7: the shelves, the bell and the tilt.
const char* const typeNames[] = {"Low Cut",   "Low Shelf",  "Bell",     "Notch",
                                 "Band Pass", "High Shelf", "High Cut", "Tilt"};

struct KnobSetup
{
    FineDragSlider BandInspector::*knob;
    juce::Colour fill;
    const char* suffix;
    int decimals;
    const char* tooltip;
};
} // namespace

// The held-knob check, the closing of gestures, the rebuild and the destructor all walk this
// table, so a knob missing from it would be neither bound nor protected. A suffix is joined to the
// band prefix: the threshold of band index 0 is "b1_dyn_thr".
const BandInspector::KnobBinding BandInspector::knobBindings[] = {
    {&BandInspector::thrKnob, &BandInspector::thrAttachment, "dyn_thr", true},
    {&BandInspector::rangeKnob, &BandInspector::rangeAttachment, "dyn_rng", true},
    {&BandInspector::atkKnob, &BandInspector::atkAttachment, "dyn_atk", true},
    {&BandInspector::relKnob, &BandInspector::relAttachment, "dyn_rel", true},
    {&BandInspector::driveKnob, &BandInspector::driveAttachment, "sat_drv", false},
    {&BandInspector::charKnob, &BandInspector::charAttachment, "sat_chr", false},
};

BandInspector::PinButton::PinButton() : juce::Button ("Pin inspector") {}
BandInspector::PinButton::~PinButton() = default;

// The head has radius 3 and sits 2 px above the centre, so its lower edge meets the start of the
// stem. In a 16 px button the head spans 3 to 9 and the stem 9 to 14.
void BandInspector::PinButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const bool on = getToggleState();
    g.setColour (on ? Theme::accent : highlighted ? Theme::textHi : Theme::textMid);
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Point<float> head (w / 2.0f, h / 2.0f - 2.0f);
    if (on)
        g.fillEllipse (head.x - 3.0f, head.y - 3.0f, 6.0f, 6.0f);
    else
        g.drawEllipse (head.x - 3.0f, head.y - 3.0f, 6.0f, 6.0f, 1.2f);
    g.drawLine (w / 2.0f, h / 2.0f + 1.0f, w / 2.0f, h / 2.0f + 6.0f, 1.2f);
}

BandInspector::BandInspector (QuilmoraQAudioProcessor& p) : processor (p)
{
    const KnobSetup knobs[] = {
        {&BandInspector::thrKnob, Theme::secondary, " dB", 1,
         "Dynamics threshold - double-click to reset, shift = fine"},
        {&BandInspector::rangeKnob, Theme::secondary, " dB", 1,
         "Dynamic range - how far gain moves when engaged (or drag the node's chevron on the graph) - "
         "double-click to "
         "reset, shift = fine"},
        {&BandInspector::atkKnob, Theme::secondary, " ms", 1,
         "Attack time - double-click to reset, shift = fine"},
        {&BandInspector::relKnob, Theme::secondary, " ms", 0,
         "Release time - double-click to reset, shift = fine"},
        {&BandInspector::driveKnob, Theme::accent, "", 2,
         "Saturation drive - double-click to reset, shift = fine"},
        {&BandInspector::charKnob, Theme::accent, "", 2,
         "Saturation character (waveshaper voicing) - double-click to reset, shift = fine"},
    };
    for (const auto& k : knobs)
    {
        auto& knob = this->*(k.knob);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 13);
        knob.setColour (juce::Slider::rotarySliderFillColourId, k.fill);
        knob.setColour (juce::Slider::textBoxTextColourId, Theme::textHi);
        knob.setTextValueSuffix (k.suffix);
        knob.setNumDecimalPlacesToDisplay (k.decimals);
        knob.setTooltip (k.tooltip);
        // The callback is looked up when the gesture starts, so it can be assigned after
        // construction; calling an empty std::function would throw.
        knob.onBeforeGesture = [this]
        {
            if (onBeforeKnobGesture)
                onBeforeKnobGesture();
        };
        // Added hidden: rebuildBand shows the controls that suit the band's type.
        addChildComponent (knob);
    }

    dynButton.setTooltip ("Dynamic EQ - engage compression/expansion on this band's gain");
    autoButton.setTooltip ("Auto - tracks threshold, attack & release from the live signal");
    for (auto* b : {&dynButton, &autoButton})
    {
        b->setClickingTogglesState (true);
        addChildComponent (b);
    }
    // Updates the knobs at the click instead of up to 33 ms later; the timer makes the same call
    // to follow changes that come from the host.
    autoButton.onClick = [this] { refreshKnobEnables(); };

    closeButton.setTooltip ("Close inspector");
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    pinButton.setClickingTogglesState (true);
    pinButton.setTooltip ("Pin inspector open - ignore auto-hide");
    pinButton.onClick = [this]
    {
        pinned = pinButton.getToggleState();
        idleTicks = 0;
    };
    addAndMakeVisible (pinButton);

    // Hover is followed through the card's own and its controls' mouse events.
    addMouseListener (this, true);
    setVisible (false);
    // The fade steps and the idle limit are counted in these ticks, so another interval would
    // change both durations.
    startTimer (33);
}

void BandInspector::mouseEnter (const juce::MouseEvent&)
{
    pointerOver = true;
}

// The event may come from a child control, hence the conversion to the card's own coordinates
// before the test.
void BandInspector::mouseExit (const juce::MouseEvent& e)
{
    // Moving onto a control leaves the card itself while staying over it.
    pointerOver = getLocalBounds().contains (e.getEventRelativeTo (this).getPosition());
}

BandInspector::~BandInspector()
{
    stopTimer();
    endHeldKnobGestures();
    dynAttachment.reset();
    autoAttachment.reset();
    for (const auto& k : knobBindings)
        (this->*k.attachment).reset();
}

// Gives -1 when no type parameter is bound or its value is not finite, as converting NaN or
// infinity to int is undefined. Relaxed order is enough because no other data depends on this
// load.
int BandInspector::currentType() const
{
    if (typeValue == nullptr)
        return -1;
    const float t = typeValue->load (std::memory_order_relaxed);
    return std::isfinite (t) ? (int) t : -1;
}

bool BandInspector::knobHeld() const
{
    for (const auto& k : knobBindings)
        if ((this->*k.knob).getThumbBeingDragged() >= 0)
            return true;
    return false;
}

void BandInspector::endHeldKnobGestures()
{
    // The framework's attachment ends its gesture when the knob is let go, and never once it is gone.
    if (boundPrefix.isEmpty())
        return;
    // The parameter is found through boundPrefix and not through band, which may already have
    // moved on while a rebuild is pending. If band goes from 0 to 1 during a threshold drag, the
    // gesture to end is still that of "b1_dyn_thr".
    for (const auto& k : knobBindings)
        if ((this->*k.knob).getThumbBeingDragged() >= 0)
            if (auto* parameter = processor.apvts.getParameter (boundPrefix + k.suffix))
                parameter->endChangeGesture();
}

// Unbinds and hides everything, then binds what the new band needs. While a knob is held it
// returns with the old binding intact, and timerCallback tries again after the release. It does no
// layout, so a caller has to see to that when showDynamics may have changed.
void BandInspector::rebuildBand()
{
    // Rebinding waits for the knob to be let go, as the type-change rebuild does.
    rebuildPending = knobHeld();
    if (rebuildPending)
        return;

    // The old attachments must go before new ones are made. A new attachment sets its control to
    // the new band's value as it is built, and an old one still listening would write that value
    // into the previous band.
    dynAttachment.reset();
    autoAttachment.reset();
    for (const auto& k : knobBindings)
        (this->*k.attachment).reset();
    boundPrefix = {};
    showDynamics = false;
    typeValue = dynAutoValue = nullptr;
    for (auto* c : std::initializer_list<juce::Component*>{&driveKnob, &charKnob, &dynButton, &autoButton,
                                                           &thrKnob, &rangeKnob, &atkKnob, &relKnob})
        c->setVisible (false);
    // Without a band the card stays unbound: no controls shown, an empty prefix and null value
    // pointers, which currentType and refreshKnobEnables accept.
    if (band < 0)
        return;

    auto& tree = processor.apvts;
    const juce::String prefix = "b" + juce::String (band + 1) + "_";
    boundPrefix = prefix;
    typeValue = tree.getRawParameterValue (prefix + "type");
    // Remembered so that the timer can spot a change. With no type parameter both this and
    // currentType are -1, so no rebuild repeats on each tick.
    cachedType = currentType();
    showDynamics =
        typeValue == nullptr || cachedType == 1 || cachedType == 2 || cachedType == 5 || cachedType == 7;

    auto attachSlider = [&] (std::unique_ptr<SliderAttachment>& a, FineDragSlider& knob, const char* suffix)
    {
        // A missing parameter leaves the knob visible but unbound.
        if (tree.getParameter (prefix + suffix) != nullptr)
            a = std::make_unique<SliderAttachment> (tree, prefix + suffix, knob);
        knob.setVisible (true);
    };
    auto attachButton = [&] (std::unique_ptr<ButtonAttachment>& a, juce::Button& button, const char* suffix)
    {
        if (tree.getParameter (prefix + suffix) != nullptr)
            a = std::make_unique<ButtonAttachment> (tree, prefix + suffix, button);
        button.setVisible (true);
    };

    const juce::String title = "Band " + juce::String (band + 1) + " ";
    if (showDynamics)
    {
        attachButton (dynAttachment, dynButton, "dyn_on");
        attachButton (autoAttachment, autoButton, "dyn_auto");
        dynAutoValue = tree.getRawParameterValue (prefix + "dyn_auto");
    }
    for (const auto& k : knobBindings)
        if (showDynamics || !k.dynamics)
            attachSlider (this->*k.attachment, this->*k.knob, k.suffix);

    // Titles are what assistive technology reads out, so they carry the band number, as in "Band 1
    // threshold".
    dynButton.setTitle (title + "dynamics");
    autoButton.setTitle (title + "auto threshold");
    thrKnob.setTitle (title + "threshold");
    rangeKnob.setTitle (title + "dynamic range");
    atkKnob.setTitle (title + "attack");
    relKnob.setTitle (title + "release");
    driveKnob.setTitle (title + "saturation drive");
    charKnob.setTitle (title + "saturation character");
    refreshKnobEnables();
}

// Works from the parameter's value and not from the button, so host automation counts too. A null
// pointer or a band without dynamics leaves the knobs enabled.
void BandInspector::refreshKnobEnables()
{
    // Automatic mode owns threshold and timing; the range stays the user's.
    const bool automatic = showDynamics && dynAutoValue != nullptr && dynAutoValue->load() > 0.5f;
    for (auto* knob : {&thrKnob, &atkKnob, &relKnob})
        knob->setEnabled (!automatic);
}

void BandInspector::resized()
{
    // Layout runs repeatedly, and without the clear the captions would pile up and be drawn on top
    // of each other.
    captions.clear();
    closeButton.setBounds (getWidth() - 22, 5, 16, 16);
    pinButton.setBounds (getWidth() - 42, 5, 16, 16);
    // Top of the saturation row: 24 on its own, 89 below the dynamics row. Its knobs end at s +
    // 57, so at 81 or 146, which leaves 8 px within the heights of 89 and 154 that cardHeight
    // returns.
    int s = 24;
    if (showDynamics)
    {
        dynButton.setBounds (10, 35, 40, 24);
        autoButton.setBounds (58, 35, 40, 24);
        const char* names[] = {"THR", "RANGE", "ATK", "REL"};
        FineDragSlider* knobs[] = {&thrKnob, &rangeKnob, &atkKnob, &relKnob};
        for (int i = 0; i < 4; ++i)
        {
            // The four knobs start at 106, 174, 242 and 310, so the last ends at 370 of the card's
            // 388 px.
            const int x = 106 + 68 * i;
            knobs[i]->setBounds (x, 35, 60, 46);
            captions.push_back ({names[i], {x, 24, 60, 11}});
        }
        s = 89;
    }
    captions.push_back ({"DRIVE", {10, s, 60, 11}});
    captions.push_back ({"CHAR", {78, s, 60, 11}});
    driveKnob.setBounds (10, s + 11, 60, 46);
    charKnob.setBounds (78, s + 11, 60, 46);
}

void BandInspector::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Theme::panelRaised.withAlpha ((juce::uint8) 0xF0));
    g.fillRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 8.0f);
    const auto border = chalk::wobbleRoundedRect (
        {1.5f, 1.5f, std::max (0.0f, w - 3.0f), std::max (0.0f, h - 3.0f)}, 4697u, 0.9f, 8.0f);
    chalk::chalkStrokePath (g, border, Theme::curve.withAlpha ((juce::uint8) 0x59), 1.2f, 4698u,
                            chalk::Halo::None);

    if (band >= 0)
    {
        // The clamp keeps the index inside typeNames, as currentType can return -1. Without a type
        // parameter the name is "Bell", in line with rebuildBand, which then shows the dynamics.
        const int t = typeValue == nullptr ? 2 : std::clamp (currentType(), 0, 7);
        g.setFont (Theme::hand (11.5f));
        g.setColour (Theme::forBand (band));
        g.drawText ("BAND " + juce::String (band + 1) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) +
                        typeNames[t],
                    juce::Rectangle<float> (10.0f, 6.0f, w - 50.0f, 14.0f), juce::Justification::centredLeft,
                    true);
    }
    g.setFont (Theme::hand (11.0f));
    g.setColour (Theme::textMid);
    for (const auto& c : captions)
        g.drawText (c.text, c.area, juce::Justification::centred, false);
}

// A card caught while fading out keeps its present fade and rises from there. Clearing fadingOut
// matters as much as the target: it stops tickFade from dropping the band.
void BandInspector::show()
{
    fadingOut = false;
    fadeTarget = 1.0f;
    if (!isVisible())
    {
        fade = 0.0f;
        setAlpha (0.0f);
        setVisible (true);
    }
}

// True for a press over the card, and also for a drag that began on one of its controls and has
// left it. A button held elsewhere does not count here, though it does in idleNow.
bool BandInspector::userIsBusy() const
{
    const bool held =
        mouseButtonHeld ? mouseButtonHeld() : juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    return held && (pointerOver || isMouseButtonDown (true));
}

// Keyboard focus in a child, such as a knob's text box being edited, and any open modal component
// both keep the card from counting as idle.
bool BandInspector::idleNow() const
{
    const bool held =
        mouseButtonHeld ? mouseButtonHeld() : juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    return !pinned && !pointerOver && !held &&
           juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0 &&
           !hasKeyboardFocus (true);
}

void BandInspector::tickFade()
{
    // A knob held on a card that is fading out keeps its controls until the release: taking them down
    // would drop the gesture the press began and never end it.
    if (fade == fadeTarget || (fadeTarget < fade && userIsBusy()))
        return;
    // Fading in takes 5 ticks (4 × 0.238 is still 0.952) and fading out 4, roughly 165 and 130 ms.
    // The min and max land exactly on the target, which the equality test above relies on to stop.
    fade = fade < fadeTarget ? std::min (fadeTarget, fade + 0.23809525f)
                             : std::max (fadeTarget, fade - 0.2777778f);
    setAlpha (fade * (dimmed ? 0.25f : 1.0f));
    if (fade <= 0.0f)
    {
        setVisible (false);
        // Cleared by hand so that the flag does not depend on an exit event reaching a hidden
        // card.
        pointerOver = false;
        // fadingOut tells the two kinds of hiding apart: with it the band is dropped and unbound
        // once nothing is visible any more, without it the band and its bindings stay for the next
        // show.
        if (fadingOut)
        {
            fadingOut = false;
            band = -1;
            rebuildBand();
        }
    }
}

void BandInspector::timerCallback()
{
    refreshKnobEnables();

    // The conditional covers the whole line: a postponed rebuild waits just for the knobs, while a
    // type change also needs a band and waits until no press is in progress on the card.
    if (rebuildPending ? !knobHeld() : band >= 0 && !userIsBusy() && currentType() != cachedType)
    {
        rebuildBand();
        // Called directly because a rebuild may change the rows while the bounds stay the same,
        // and JUCE calls it by itself only when the size changes.
        resized();
        repaint();
    }

    tickFade();

    if (isVisible() && band >= 0 && fadeTarget > 0.5f)
    {
        // The count reaches 104 after as many idle ticks and the next one hides the card: 105 × 33
        // ms, about 3.5 seconds. Any activity starts it again from zero.
        if (!idleNow())
            idleTicks = 0;
        else if (idleTicks > 103)
        {
            idleTicks = 0;
            if (onAutoHide)
                onAutoHide();
            else
                fadeTarget = 0.0f;
        }
        else
            ++idleTicks;
    }
}

void BandInspector::positionNear (juce::Point<int> node, juce::Rectangle<int> area)
{
    if (band < 0)
        return;
    const int H = cardHeight();
    // 410 is the 388 px width plus a gap of 22, and 4 is the margin. In an area 1000 wide, a node
    // at 600 needs 1010 on the right, more than 996, but fits on the left, where the card spans
    // 190 to 578.
    const bool rightFits = node.x + 410 <= area.getWidth() - 4;
    const bool leftFits = node.x >= 414;
    bool right;
    // For the same band the side changes only when the present one no longer fits and the other
    // does, so the card does not flip back and forth during a drag. A new band prefers the right,
    // even when neither side fits.
    if (band == lastBand)
    {
        right = placedRight;
        if (placedRight && !rightFits && leftFits)
            right = false;
        else if (!placedRight && !leftFits && rightFits)
            right = true;
    }
    else
    {
        right = rightFits || !leftFits;
    }
    placedRight = right;

    int y = node.y < area.getHeight() / 2 ? node.y + 18 : node.y - H - 18;
    // The inner max keeps the upper limit at 4 or more, so in an area smaller than the card the
    // top margin wins. The same holds for x.
    y = std::max (4, std::min (y, std::max (4, area.getHeight() - H - 4)));
    int x = right ? node.x + 22 : node.x - 410;
    x = std::max (4, std::min (x, std::max (4, area.getWidth() - 392)));

    // Each call covers half the remaining distance, so a card 100 px away is 50, then 25 px off. A
    // new band is placed at once, without gliding over from the last one.
    if (band == lastBand)
        smoothedPos += (juce::Point<float> ((float) x, (float) y) - smoothedPos) * 0.5f;
    else
    {
        smoothedPos = {(float) x, (float) y};
        lastBand = band;
    }
    const int top = (int) std::lround (smoothedPos.y);
    // Measured from the smoothed top and not from the target, so it matches the node's height
    // while the card is still catching up.
    arrowY = node.y - top;
    setBounds ((int) std::lround (smoothedPos.x), top, 388, H);
}
} // namespace vellumbrix::ui
