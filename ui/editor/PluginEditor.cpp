#include "ui/editor/PluginEditor.h"

#include "processor/ParameterWrites.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
const juce::Identifier uiScaleKey { "uiScale" };
} // namespace

QuilmoraQAudioProcessorEditor::QuilmoraQAudioProcessorEditor (QuilmoraQAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p), topBar (p), eqDisplay (p), contextBar (p), ioMeter (p)
{
    setLookAndFeel (&lookAndFeel);

    for (auto* view : std::initializer_list<juce::Component*>{&topBar, &eqDisplay, &contextBar, &ioMeter})
        content.addAndMakeVisible (view);
    addAndMakeVisible (content);

    bindPanels();

    topBar.setBounds (0, 0, 1400, 44);
    eqDisplay.setBounds (0, 44, 1300, 572);
    contextBar.setBounds (0, 616, 1400, 64);
    ioMeter.setBounds (1300, 44, 100, 572);

    setResizable (true, true);
    setResizeLimits (juce::roundToInt (designWidth * minScale), juce::roundToInt (designHeight * minScale),
                     juce::roundToInt (designWidth * maxScale), juce::roundToInt (designHeight * maxScale));
    if (auto* aspect = getConstrainer())
        aspect->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    const float scale = storedScale (audioProcessor.apvts.state);
    setSize (juce::roundToInt (designWidth * scale), juce::roundToInt (designHeight * scale));
}

QuilmoraQAudioProcessorEditor::~QuilmoraQAudioProcessorEditor()
{
    const bool scalePending = isTimerRunning();
    stopTimer();
    juce::PopupMenu::dismissAllActiveMenus();
    tooltipWindow.hideTip();
    if (scalePending)
        writeScale();
    setLookAndFeel (nullptr);
}

void QuilmoraQAudioProcessorEditor::bindPanels()
{
    using Mode = vellumbrix::ui::EqDisplay::InteractionMode;

    // Menus open inside the scaled container, so they are drawn at the editor's scale.
    topBar.setMenuParent (&content);
    topBar.onBeforeStateChange = [this] { eqDisplay.captureCurveSnapshot(); };

    eqDisplay.onHintChanged = [this] (const juce::String& text) { contextBar.setHint (text); };
    contextBar.onDrawToggled = [this] (bool)
    { eqDisplay.setDrawMode (eqDisplay.getInteractionMode() != Mode::Draw); };
    eqDisplay.onDrawModeChanged = [this] (bool on)
    { contextBar.getDrawButton().setToggleState (on, juce::dontSendNotification); };
    contextBar.onFreeToggled = [this] (bool on) { eqDisplay.setFreeMode (on); };
    eqDisplay.onFreeModeChanged = [this] (bool on)
    { contextBar.getFreeButton().setToggleState (on, juce::dontSendNotification); };
    contextBar.onClearAll = [this] { clearAll(); };
}

void QuilmoraQAudioProcessorEditor::clearAll()
{
    using Mode = vellumbrix::ui::EqDisplay::InteractionMode;

    // Free mode's ALL CLEAR erases only the doodle, which the doodle's own code handles.
    if (eqDisplay.getInteractionMode() == Mode::Free)
        return;
    if (!eqDisplay.anyBandActive())
        return;
    if (eqDisplay.getInteractionMode() == Mode::Draw)
        eqDisplay.setDrawMode (false);
    eqDisplay.deselectAll();

    {
        // Exactly these changes: a click right after (BYPASS, say) must be an undo step of its own.
        vellumbrix::ScopedNamedUndoStep step (audioProcessor.apvts, audioProcessor.undoManager, "Clear all bands");
        for (int band = 0; band < 24; ++band)
        {
            auto* on = audioProcessor.apvts.getRawParameterValue ("b" + juce::String (band + 1) + "_on");
            if (on != nullptr && on->load() > 0.5f)
                audioProcessor.deactivateBand (band);
        }
    }
    eqDisplay.repaint();
}

float QuilmoraQAudioProcessorEditor::storedScale (const juce::ValueTree& state)
{
    const auto& v = state.getProperty (uiScaleKey);
    const bool number = v.isDouble() || v.isInt() || v.isInt64();
    const double stored = number ? static_cast<double> (v) : 1.0;
    return juce::jlimit (minScale, maxScale, std::isfinite (stored) ? (float) stored : 1.0f);
}

void QuilmoraQAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (vellumbrix::ui::Theme::frame);
}

void QuilmoraQAudioProcessorEditor::resized()
{
    // A host may hide the editor at 0 × 0: lay out at a width above zero (a zero scale is singular) and
    // keep the user's stored scale, which only a size within the limits may replace.
    const float scale = (float) std::max (getWidth(), 1) / (float) designWidth;
    content.setTransform (juce::AffineTransform::scale (scale));
    content.setBounds (0, 0, designWidth, designHeight);

    const float lowest = std::floor (designWidth * minScale) / designWidth;
    const float highest = std::ceil (designWidth * maxScale) / designWidth;
    if (scale >= lowest && scale <= highest)
    {
        pendingScale = juce::jlimit (minScale, maxScale, scale);
        startTimer (250);
    }
}

void QuilmoraQAudioProcessorEditor::timerCallback()
{
    stopTimer();
    writeScale();
}

void QuilmoraQAudioProcessorEditor::writeScale()
{
    audioProcessor.apvts.state.setProperty (uiScaleKey, (double) pendingScale, nullptr);
}
