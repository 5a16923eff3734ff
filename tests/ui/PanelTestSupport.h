#pragma once

#include "EditorTestSupport.h"
#include "processor/ParameterWrites.h"
#include "ui/editor/PanelGestures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vellumbrix::ui
{
// Reaches the panels' private parts, as their own handlers do.
struct TopBarTestAccess
{
    static TopBar::PressableButton& undo (TopBar& b) { return b.undoButton; }
    static TopBar::PressableButton& presets (TopBar& b) { return b.presetsButton; }
    static juce::TextButton& redo (TopBar& b) { return b.redoButton; }
    static juce::TextButton& prev (TopBar& b) { return b.prevButton; }
    static juce::TextButton& next (TopBar& b) { return b.nextButton; }
    static juce::TextButton& help (TopBar& b) { return b.helpButton; }
    static TopBar::ABSwitch& ab (TopBar& b) { return b.abSwitch; }
    static void presetMenuResult (TopBar& b, int r) { b.handlePresetMenuResult (r); }
    static void historyResult (TopBar& b, int r) { b.handleHistoryResult (r); }
    static void copyMenuResult (TopBar::ABSwitch& s, int r) { s.handleCopyMenuResult (r); }
    static const juce::StringArray& userNames (TopBar& b) { return b.userPresetNames; }
    static juce::Rectangle<int> correlationStrip (TopBar& b) { return b.correlationStrip(); }
};

struct ContextBarTestAccess
{
    static juce::Slider& knob (ContextBar& b) { return b.outputKnob; }
    static juce::ComboBox& os (ContextBar& b) { return b.osBox; }
    static juce::ComboBox& phase (ContextBar& b) { return b.phaseBox; }
    static juce::ComboBox& resolution (ContextBar& b) { return b.resolutionBox; }
    static juce::TextButton& bypass (ContextBar& b) { return b.bypassButton; }
    static juce::TextButton& propQ (ContextBar& b) { return b.propQButton; }
    static juce::TextButton& clear (ContextBar& b) { return b.clearButton; }
    static ContextBar::DeltaButton& delta (ContextBar& b) { return b.deltaButton; }
};
} // namespace vellumbrix::ui

namespace vellumbrix::ui::test
{
// The editor in a window on the (virtual) display at a scale; events go in through the window, so the
// design container's transform and the hit-testing take part.
struct WindowedEditor
{
    // `atOrigin`: the window at the display's corner, as a user sees it, for pictures of menus (which
    // the framework keeps on the visible display); tests that hold presses in real time leave it off.
    WindowedEditor (QuilmoraQAudioProcessor& processor, float scaleToUse, bool atOrigin = false)
        : editor (processor), scale (scaleToUse)
    {
        editor.setSize (juce::roundToInt (1400.0f * scale), juce::roundToInt (680.0f * scale));
        // The real pointer stays outside the window (in the display's far corner, the window pushed
        // up and left), so the display never sends it pointer events of its own: an enter or move
        // with no button down would end a press the test is holding.
        const auto display = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        juce::Desktop::setMousePosition (display.getBottomRight() - juce::Point<int> (1, 1));
        if (atOrigin)
            editor.setTopLeftPosition (display.getPosition());
        else
            editor.setTopLeftPosition (display.getX() - editor.getWidth() / 2,
                                       display.getY() - editor.getHeight() / 2);
        editor.addToDesktop (0);
        editor.setVisible (true);
        peer = editor.getPeer();
        // The window takes the display's focus, as the window a user clicks in has it: menus stay open
        // only while the plug-in's process is in front.
        peer->grabFocus();
        pump (atOrigin ? 300 : 50);
    }

    ~WindowedEditor()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump (20);
        editor.removeFromDesktop();
    }

    // A point of a component in the editor window's coordinates.
    juce::Point<float> windowPoint (juce::Component& c, juce::Point<float> local) const
    {
        return editor.getLocalPoint (&c, local);
    }

    void send (juce::Point<float> at, juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    void press (juce::Component& c, juce::Point<float> local = {-1.0f, -1.0f},
                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        last = windowPoint (c, local.x < 0.0f ? c.getLocalBounds().getCentre().toFloat() : local);
        send (last, mods);
    }

    void release() { send (last, {}); }

    void click (juce::Component& c, juce::Point<float> local = {-1.0f, -1.0f},
                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        press (c, local, mods);
        release();
        // Clicks far apart in time, so no two make a double-click.
        juce::Thread::sleep (1);
        send ({2.0f, 2.0f + static_cast<float> (++moves % 3)}, {});
    }

    void rightClick (juce::Component& c)
    {
        press (c, {-1.0f, -1.0f}, juce::ModifierKeys::rightButtonModifier);
        release();
    }

    void wheel (juce::Component& c, float deltaY)
    {
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                windowPoint (c, c.getLocalBounds().getCentre().toFloat()),
                                juce::Time::currentTimeMillis(), details);
    }

    // The popup menu open in the design container, if any.
    juce::Component* openMenu (int nth = 0)
    {
        int seen = 0;
        for (auto* child : editor.getContent().getChildren())
            if (child->isVisible() && juce::String (typeid (*child).name()).contains ("MenuWindow") &&
                seen++ == nth)
                return child;
        return nullptr;
    }

    // Highlights the item `steps` rows down (separators skipped) and chooses it, by the keyboard.
    static void chooseItem (juce::Component& menu, int steps)
    {
        for (int i = 0; i < steps; ++i)
            menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pump (50);
    }

    QuilmoraQAudioProcessorEditor editor;
    float scale;
    juce::ComponentPeer* peer = nullptr;
    juce::Point<float> last;
    int moves = 0;
};

// The texts of a menu window's items, read as accessibility does.
inline juce::StringArray menuItemTexts (juce::Component& menu)
{
    juce::StringArray texts;
    for (auto* child : menu.getChildren())
        if (auto* handler = child->getAccessibilityHandler())
            if (handler->getRole() == juce::AccessibilityRole::menuItem)
                texts.add (handler->getTitle());
    return texts;
}

// A transparent child over a panel that records what is repainted: a repaint of any region of the
// panel paints this child there too.
struct PaintProbe : juce::Component
{
    explicit PaintProbe (juce::Component& target)
    {
        setInterceptsMouseClicks (false, false);
        target.addAndMakeVisible (this);
        setBounds (target.getLocalBounds());
    }
    ~PaintProbe() override
    {
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
    }
    void paint (juce::Graphics& g) override
    {
        ++paints;
        area = area.isEmpty() ? g.getClipBounds() : area.getUnion (g.getClipBounds());
    }
    void reset()
    {
        paints = 0;
        area = {};
    }
    // Waits until nothing has been repainted for half a second (the window's first paints, fades).
    void settle()
    {
        for (int waited = 0; waited < 5000; waited += 500)
        {
            reset();
            pump (500);
            if (paints == 0)
                return;
        }
    }
    // Whether `change` repaints something, all of it inside `region`. The virtual display now and
    // then exposes the whole window on its own; such an attempt is repeated (with `undo` between),
    // so only a change that repaints more than the region every time fails.
    bool repaintsOnlyWithin (juce::Rectangle<int> region, const std::function<void()>& change,
                             const std::function<void()>& undo = {})
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (attempt > 0 && undo)
                undo();
            settle();
            change();
            pump (100);
            if (paints > 0 && region.contains (area))
                return true;
        }
        return false;
    }

    int paints = 0;
    juce::Rectangle<int> area;
};

// A millisecond counter the test sets by hand.
struct TestClock
{
    juce::uint32 now = 100000u;
    PanelClock::ScopedSource source{[this] { return now; }};
};

// User presets in a folder of this test's own: HOME and the music folder point into a throw-away folder.
class UserPresetSandbox
{
public:
    UserPresetSandbox()
    {
        keep ("HOME", savedHome);
        keep ("XDG_MUSIC_DIR", savedMusic);
        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
        root = base.getNonexistentChildFile ("vellumbrix-panels", {}, false);
        const auto home = root.getChildFile ("home");
        const auto music = home.getChildFile ("Music");
        music.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_MUSIC_DIR", music.getFullPathName().toRawUTF8(), 1);
        home.getChildFile (".config/user-dirs.dirs").create();
        home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Music\"\n");
        presets = music.getChildFile ("Quilmora/Vellumbrix EQ/Presets");
        presets.createDirectory();
    }

    ~UserPresetSandbox()
    {
        restore ("HOME", savedHome);
        restore ("XDG_MUSIC_DIR", savedMusic);
        root.deleteRecursively();
    }

    // Saves the processor's state as a user preset, as the save prompt does.
    void save (QuilmoraQAudioProcessor& p, const juce::String& name) const
    {
        if (auto xml = p.apvts.copyState().createXml())
            xml->writeTo (presets.getChildFile (name + ".eqpreset"));
    }

    juce::File presets;

private:
    static void keep (const char* name, std::optional<std::string>& into)
    {
        if (const char* v = std::getenv (name))
            into = v;
    }
    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    juce::File root;
    std::optional<std::string> savedHome, savedMusic;
};
} // namespace vellumbrix::ui::test
