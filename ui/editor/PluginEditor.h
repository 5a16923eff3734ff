#pragma once

#include "ui/canvas/EqDisplay.h"
#include "ui/editor/ContextBar.h"
#include "ui/editor/IOMeter.h"
#include "ui/editor/TopBar.h"
#include "ui/look/Theme.h"
#include "ui/look/VellumbrixLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QuilmoraQAudioProcessor;

// The plug-in's window: every view sits in one 1400 × 680 design-space container that is scaled to the
// window, so the views draw in design units at any size. The editor is the only place where views meet:
// it binds their callbacks to each other and to the processor.
class QuilmoraQAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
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

private:
    void timerCallback() override;
    void bindPanels();
    void writeScale();

    QuilmoraQAudioProcessor& audioProcessor;
    vellumbrix::ui::Theme::ScopedTypefaceCache typefaceCache;
    vellumbrix::ui::VellumbrixLookAndFeel lookAndFeel;
    vellumbrix::ui::TopBar topBar;
    vellumbrix::ui::EqDisplay eqDisplay;
    vellumbrix::ui::ContextBar contextBar;
    vellumbrix::ui::IOMeter ioMeter;
    juce::Component content;
    float pendingScale = 1.0f;
    juce::TooltipWindow tooltipWindow { this, 700 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuilmoraQAudioProcessorEditor)
};
