#include "ui/editor/PluginEditor.h"

#include "processor/ParameterWrites.h"
#include "processor/PluginProcessor.h"
#include "ui/editor/UserSettings.h"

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
    addOverlays();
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

    showLessonOnFirstOpen();
}

QuilmoraQAudioProcessorEditor::~QuilmoraQAudioProcessorEditor()
{
    for (auto* panel : std::initializer_list<juce::Component*>{&topBar, &contextBar, &ioMeter})
        panel->removeMouseListener (&boardKeepsKeys);
    for (auto* overlay : {static_cast<juce::Component*> (&helpOverlay), static_cast<juce::Component*> (&timetable),
                          static_cast<juce::Component*> (&lesson), static_cast<juce::Component*> (&savePrompt)})
        overlay->removeComponentListener (this);
    const bool scalePending = isTimerRunning();
    stopTimer();
    juce::PopupMenu::dismissAllActiveMenus();
    tooltipWindow.hideTip();
    if (scalePending)
        writeScale();
    setLookAndFeel (nullptr);
    audioProcessor.onBeforeOwnGestures = nullptr;
}

void QuilmoraQAudioProcessorEditor::bindPanels()
{
    using Mode = vellumbrix::ui::EqDisplay::InteractionMode;

    for (auto* panel : std::initializer_list<juce::Component*>{&topBar, &contextBar, &ioMeter})
        panel->addMouseListener (&boardKeepsKeys, true);

    // Menus open inside the scaled container, so they are drawn at the editor's scale.
    topBar.setMenuParent (&content);
    // A preset load or a band switched on or off begins gestures on parameters a nudge run may hold open.
    audioProcessor.onBeforeOwnGestures = [this] { eqDisplay.closeLatch(); };
    topBar.onBeforeStateChange = [this] { eqDisplay.captureCurveSnapshot(); };

    eqDisplay.onHintChanged = [this] (const juce::String& text) { contextBar.setHint (text); };
    eqDisplay.updateHint(); // the strip says what can be done from the first frame on
    contextBar.onDrawToggled = [this] (bool)
    { eqDisplay.setDrawMode (eqDisplay.getInteractionMode() != Mode::Draw); };
    eqDisplay.onDrawModeChanged = [this] (bool on)
    { contextBar.getDrawButton().setToggleState (on, juce::dontSendNotification); };
    contextBar.onFreeToggled = [this] (bool on) { eqDisplay.setFreeMode (on); };
    eqDisplay.onFreeModeChanged = [this] (bool on)
    { contextBar.getFreeButton().setToggleState (on, juce::dontSendNotification); };
    contextBar.onClearAll = [this] { clearAll(); };

    topBar.onHelp = [this] { toggleCheatSheet(); };
    topBar.onTimetable = [this] { toggleTimetable(); };
    topBar.onSavePreset = [this] (const juce::String& currentName) { openSavePrompt (currentName); };
    timetable.onLoaded = [this] { topBar.refresh(); };
}

void QuilmoraQAudioProcessorEditor::clearAll()
{
    using Mode = vellumbrix::ui::EqDisplay::InteractionMode;

    // Free mode's ALL CLEAR erases only the doodle: no band, no undo step, no reaction.
    if (eqDisplay.getInteractionMode() == Mode::Free)
    {
        eqDisplay.clearFreeDoodle();
        return;
    }
    if (!eqDisplay.anyBandActive())
        return;
    if (eqDisplay.getInteractionMode() == Mode::Draw)
        eqDisplay.setDrawMode (false);
    eqDisplay.deselectAll();
    eqDisplay.startWipe();
    eqDisplay.triggerMascotReaction (3);

    {
        // Exactly these changes: a click right after (BYPASS, say) must be an undo step of its own.
        vellumbrix::ScopedNamedUndoStep step (audioProcessor.apvts, audioProcessor.undoManager, "Clear all bands");
        for (int band = 0; band < 24; ++band)
        {
            auto* on = audioProcessor.apvts.getRawParameterValue ("b" + juce::String (band + 1) + "_on");
            if (on != nullptr && on->load() > 0.5f)
            {
                eqDisplay.clearMemoOnDeactivate (band);
                audioProcessor.deactivateBand (band);
            }
        }
    }
    eqDisplay.repaint();
}

void QuilmoraQAudioProcessorEditor::BoardKeepsKeys::mouseDown (const juce::MouseEvent& e)
{
    // A text field there (the output knob's value being typed) keeps the keys it takes.
    auto* pressed = e.originalComponent;
    if (pressed == nullptr || dynamic_cast<juce::TextEditor*> (pressed) != nullptr ||
        pressed->findParentComponentOfClass<juce::TextEditor>() != nullptr)
        return;
    if (canvas.isShowing())
        canvas.grabKeyboardFocus();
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

//==============================================================================
// Overlays

namespace
{
// The host or the Standalone shows and focuses the window only after the editor is built, and a
// component can take the keyboard focus only once its window has it. Until then the lesson would
// miss Escape, and the first click would both focus it and move it on; so it asks again briefly.
// A window whose focus arrives late hands it to itself or its first view, over whatever took it
// before (the Standalone's window does so after the first grab), so the lesson keeps asking until
// it has held the focus for a few checks in a row.
void focusOnceOnScreen (juce::Component::SafePointer<juce::Component> target, int triesLeft, int holdsNeeded)
{
    juce::Timer::callAfterDelay (30, [target, triesLeft, holdsNeeded] {
        if (target == nullptr || !target->isVisible())
            return;
        auto* peer = target->getPeer();
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        const bool windowHasFocus = peer != nullptr && peer->isFocused() && focused != nullptr
                                    && (&peer->getComponent() == focused || peer->getComponent().isParentOf (focused));
        int holdsLeft = holdsNeeded;
        if (target->isShowing() && windowHasFocus)
        {
            if (target->hasKeyboardFocus (true))
                --holdsLeft;
            else
            {
                holdsLeft = holdsNeeded;
                target->grabKeyboardFocus();
            }
        }
        if (holdsLeft > 0 && triesLeft > 0)
            focusOnceOnScreen (target, triesLeft - 1, holdsLeft);
    });
}
} // namespace

void QuilmoraQAudioProcessorEditor::addOverlays()
{
    for (auto* overlay : {static_cast<juce::Component*> (&helpOverlay), static_cast<juce::Component*> (&timetable),
                          static_cast<juce::Component*> (&lesson), static_cast<juce::Component*> (&savePrompt)})
    {
        content.addChildComponent (overlay);
        overlay->setBounds (0, 0, designWidth, designHeight);
        overlay->addComponentListener (this);
    }

    savePrompt.onCommit = [this] (const juce::String& name) { writeUserPreset (name); };
    timetable.onBeforeLoad = [this] { eqDisplay.captureCurveSnapshot(); };
    helpOverlay.onReplayLesson = [this] { replayLesson(); };
    lesson.onFinished = [this] { markLessonDone(); };
}

void QuilmoraQAudioProcessorEditor::showLessonOnFirstOpen()
{
    if (vellumbrix::ui::UserSettings::lessonDone())
        return;
    lesson.setCurrentStep (0);
    lesson.setVisible (true);
    focusOnceOnScreen (&lesson, 300, 5);
}

void QuilmoraQAudioProcessorEditor::hideOverlaysExcept (const juce::Component* keep)
{
    for (auto* overlay : {static_cast<juce::Component*> (&helpOverlay), static_cast<juce::Component*> (&timetable),
                          static_cast<juce::Component*> (&lesson), static_cast<juce::Component*> (&savePrompt)})
        if (overlay != keep && overlay->isVisible())
            overlay->setVisible (false);
}

void QuilmoraQAudioProcessorEditor::showOverlay (juce::Component& overlay, juce::Component& focusTarget)
{
    overlay.setVisible (true);
    if (overlay.isShowing())
        focusTarget.grabKeyboardFocus();
}

void QuilmoraQAudioProcessorEditor::componentVisibilityChanged (juce::Component& overlay)
{
    // A closed overlay hands the keys back to the board rather than to whatever the framework finds
    // first in the container (a top-bar button, where Return would click it).
    if (overlay.isVisible() || !hasKeyboardFocus (true) || !eqDisplay.isShowing())
        return;
    for (auto* open : {static_cast<juce::Component*> (&helpOverlay), static_cast<juce::Component*> (&timetable),
                       static_cast<juce::Component*> (&lesson), static_cast<juce::Component*> (&savePrompt)})
        if (open->isVisible())
            return;
    eqDisplay.grabKeyboardFocus();
}

void QuilmoraQAudioProcessorEditor::toggleCheatSheet()
{
    hideOverlaysExcept (&helpOverlay);
    if (helpOverlay.isVisible())
        helpOverlay.setVisible (false);
    else
        showOverlay (helpOverlay, helpOverlay);
}

void QuilmoraQAudioProcessorEditor::toggleTimetable()
{
    hideOverlaysExcept (&timetable);
    if (timetable.isVisible())
    {
        timetable.setVisible (false);
        return;
    }
    timetable.setUserPresetNames (audioProcessor.scanUserPresets());
    timetable.rebuildLayout();
    timetable.setHoveredCell (-1);
    showOverlay (timetable, timetable);
}

void QuilmoraQAudioProcessorEditor::openSavePrompt (const juce::String& currentName)
{
    hideOverlaysExcept (&savePrompt);
    savePrompt.setProposedName (currentName);
    showOverlay (savePrompt, savePrompt.nameField);
}

void QuilmoraQAudioProcessorEditor::replayLesson()
{
    hideOverlaysExcept (&lesson);
    lesson.setCurrentStep (0);
    showOverlay (lesson, lesson);
}

void QuilmoraQAudioProcessorEditor::markLessonDone()
{
    vellumbrix::ui::UserSettings::markLessonDone();
}

void QuilmoraQAudioProcessorEditor::writeUserPreset (const juce::String& name)
{
    if (audioProcessor.saveUserPreset (name))
    {
        topBar.refresh();
        return;
    }

    // The prompt closes itself after this call; it comes back at once with the name, so a failed
    // save never looks like a saved one.
    juce::Component::SafePointer<QuilmoraQAudioProcessorEditor> self (this);
    juce::MessageManager::callAsync ([self, name] {
        if (self == nullptr)
            return;
        self->openSavePrompt (name);
        self->savePrompt.showFailure ("Not saved - nothing was written");
    });
}
