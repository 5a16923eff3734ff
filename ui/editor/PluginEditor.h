#pragma once

#include "ui/canvas/EqDisplay.h"
#include "ui/editor/ContextBar.h"
#include "ui/editor/IOMeter.h"
#include "ui/editor/TopBar.h"
#include "ui/editor/HelpOverlay.h"
#include "ui/editor/LessonOverlay.h"
#include "ui/editor/SavePresetPrompt.h"
#include "ui/editor/TimetableBrowser.h"
#include "ui/look/Theme.h"
#include "ui/look/VellumbrixLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QuilmoraQAudioProcessor;

// The plug-in's window: every view sits in one 1400 × 680 design-space container that is scaled to the
// window, so the views draw in design units at any size. The editor is the only place where views meet:
// it binds their callbacks to each other and to the processor.
class QuilmoraQAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      private juce::Timer,
                                      private juce::ComponentListener
{
public:
    static constexpr int designWidth = 1400;
    static constexpr int designHeight = 680;
    static constexpr float minScale = 0.75f;
    static constexpr float maxScale = 1.6f;

    explicit QuilmoraQAudioProcessorEditor (QuilmoraQAudioProcessor&);
    ~QuilmoraQAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    vellumbrix::ui::EqDisplay& getCanvas() noexcept { return eqDisplay; }
    juce::Component& getContent() noexcept { return content; }
    vellumbrix::ui::TopBar& getTopBar() noexcept { return topBar; }
    vellumbrix::ui::ContextBar& getContextBar() noexcept { return contextBar; }
    vellumbrix::ui::IOMeter& getMeter() noexcept { return ioMeter; }

    // ALL CLEAR: in Free mode the doodle's business; otherwise every band off as one undo step.
    void clearAll();

    // The stored scale: missing, not a number or not finite reads as 1.0; then limited to 0.75 ... 1.6.
    static float storedScale (const juce::ValueTree& state);

    // ---- Overlays: at most one open at a time; each closes itself as well. ----
    void toggleCheatSheet();
    void toggleTimetable();
    // Opened, never toggled, with the current user preset's name (or an empty text) selected.
    void openSavePrompt (const juce::String& currentName);
    void replayLesson();
    void markLessonDone();
    // Writes the user preset; a save that wrote nothing brings the prompt back with the name.
    void writeUserPreset (const juce::String& name);

    vellumbrix::ui::HelpOverlay& getHelpOverlay() noexcept { return helpOverlay; }
    vellumbrix::ui::TimetableBrowser& getTimetable() noexcept { return timetable; }
    vellumbrix::ui::LessonOverlay& getLesson() noexcept { return lesson; }
    vellumbrix::ui::SavePresetPrompt& getSavePrompt() noexcept { return savePrompt; }
    // ---- end of overlays ----

private:
    void timerCallback() override;
    void bindPanels();
    void writeScale();

    // ---- Overlays ----
    void addOverlays();
    void showLessonOnFirstOpen();
    void hideOverlaysExcept (const juce::Component* keep);
    void showOverlay (juce::Component& overlay, juce::Component& focusTarget);
    void componentVisibilityChanged (juce::Component&) override;
    // ---- end of overlays ----

    // A press on a bar or the meter leaves the keys with the board, as a press on the board does: the
    // framework would hand the focus to the pressed control or the first focusable one near it, and
    // Escape, Return, Ctrl+Z, D and F would then miss the board (Return would click a button).
    struct BoardKeepsKeys : juce::MouseListener
    {
        explicit BoardKeepsKeys (vellumbrix::ui::EqDisplay& board) : canvas (board) {}
        void mouseDown (const juce::MouseEvent& e) override;
        vellumbrix::ui::EqDisplay& canvas;
    };

    QuilmoraQAudioProcessor& audioProcessor;
    vellumbrix::ui::Theme::ScopedTypefaceCache typefaceCache;
    vellumbrix::ui::VellumbrixLookAndFeel lookAndFeel;
    vellumbrix::ui::TopBar topBar;
    vellumbrix::ui::EqDisplay eqDisplay;
    vellumbrix::ui::ContextBar contextBar;
    vellumbrix::ui::IOMeter ioMeter;
    BoardKeepsKeys boardKeepsKeys{eqDisplay};
    juce::Component content;
    vellumbrix::ui::HelpOverlay helpOverlay;
    vellumbrix::ui::TimetableBrowser timetable { audioProcessor };
    vellumbrix::ui::LessonOverlay lesson;
    vellumbrix::ui::SavePresetPrompt savePrompt;
    float pendingScale = 1.0f;
    juce::TooltipWindow tooltipWindow { this, 700 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuilmoraQAudioProcessorEditor)
};
