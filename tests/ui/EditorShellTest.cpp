/*
 * Checks how the editor's window size follows the uiScale property in the processor's state tree,
 * and where its panels lie. Each test builds a fresh PreparedProcessor and opens an editor on it;
 * a test that needs a certain scale stores it first, because the editor takes its size while it is
 * constructed. Resizes reach the state after a quiet spell, so the tests run the message loop with
 * pump before they read the property. One test also puts the editor on the desktop and sends mouse
 * events through its peer.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui::test;

namespace
{
// A scale of 1.0 stands for a window 1400 wide and 680 high.
const juce::Identifier uiScaleKey { "uiScale" };

// Records where presses land, in the coordinates of the component it listens to.
struct PressRecorder : juce::MouseListener
{
    void mouseDown (const juce::MouseEvent& e) override { presses.push_back (e.position); }
    std::vector<juce::Point<float>> presses;
};
} // namespace

// Usable numbers are clamped to 0.75 to 1.6: 0.5 opens at 1050 × 510 and 3.0 at 2240 × 1088. NaN,
// infinity, text and a missing property open at 1400 × 680.
TEST (EditorShell, OpensAtTheStoredScaleClampedAndWritesItBackOnce)
{
    struct Case
    {
        juce::var stored;
        int width, height;
    };
    const Case cases[] = {
        {juce::var(), 1400, 680},         {1.25, 1750, 850},        {0.5, 1050, 510},
        {3.0, 2240, 1088},                {std::nan (""), 1400, 680}, {"text", 1400, 680},
        {std::numeric_limits<double>::infinity(), 1400, 680},
    };

    for (const auto& c : cases)
    {
        PreparedProcessor p;
        auto& state = p.processor.apvts.state;
        // A void entry leaves the property absent, as in a state that has no scale yet.
        if (!c.stored.isVoid())
            state.setProperty (uiScaleKey, c.stored, nullptr);
        // Empties the history before the editor exists, so that canUndo below reflects what
        // opening it did.
        p.processor.undoManager.clearUndoHistory();

        QuilmoraQAudioProcessorEditor editor (p.processor);
        EXPECT_EQ (editor.getWidth(), c.width) << c.stored.toString();
        EXPECT_EQ (editor.getHeight(), c.height) << c.stored.toString();

        pump (400);
        const double written = state.getProperty (uiScaleKey);
        // The clamped scale is what gets written: a stored 3.0 becomes 2240 / 1400 = 1.6.
        EXPECT_NEAR (written, c.width / 1400.0, 1e-6) << c.stored.toString();
        EXPECT_FALSE (p.processor.undoManager.canUndo()) << "the scale is no undo step";
    }
}

TEST (EditorShell, ResizeWritesOnceAfterTheLastChangeAndClosingFlushesIt)
{
    PreparedProcessor p;
    auto& state = p.processor.apvts.state;
    {
        QuilmoraQAudioProcessorEditor editor (p.processor);
        // Lets the write that follows opening pass before the counter is attached, so it isn't
        // counted as a resize.
        pump (400);

        int writes = 0;
        struct Counter : juce::ValueTree::Listener
        {
            int& n;
            explicit Counter (int& count) : n (count) {}
            void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& key) override
            {
                // Adds 1 for a change of uiScale and 0 for other properties.
                n += key == juce::Identifier ("uiScale");
            }
        } counter (writes);
        state.addListener (&counter);

        // A continuous drag: a new size every 50 ms for two seconds, then quiet.
        for (int step = 0; step < 40; ++step)
        {
            editor.setSize (1400 + step * 5, juce::roundToInt ((1400 + step * 5) * 680.0 / 1400.0));
            pump (50);
        }
        // The 50 ms steps are shorter than the quiet time, so no write falls due during the drag.
        // Its last width is 1400 + 39 × 5 = 1595, the scale expected below.
        EXPECT_EQ (writes, 0);
        pump (400);
        EXPECT_EQ (writes, 1);
        EXPECT_NEAR ((double) state.getProperty (uiScaleKey), 1595.0 / 1400.0, 1e-6);

        // A host that hides the editor at 0 × 0 keeps the user's scale.
        editor.setSize (0, 0);
        pump (400);
        EXPECT_NEAR ((double) state.getProperty (uiScaleKey), 1595.0 / 1400.0, 1e-6);
        editor.setSize (1750, 850);
        // The counter is destroyed before the editor, whose closing still writes the scale, so it
        // has to be detached here.
        state.removeListener (&counter);
    }
    // Closed less than 250 ms after the last resize: the new scale still reaches the state.
    EXPECT_NEAR ((double) state.getProperty (uiScaleKey), 1.25, 1e-6);
}

TEST (EditorShell, WindowPointsMapToDesignPointsAndTheCornerResizerScales)
{
    PreparedProcessor p;
    p.processor.apvts.state.setProperty (uiScaleKey, 1.25, nullptr);
    QuilmoraQAudioProcessorEditor editor (p.processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);

    PressRecorder recorder;
    editor.getCanvas().addMouseListener (&recorder, false);
    const auto source = juce::MouseInputSource::InputSourceType::mouse;
    auto send = [&] (juce::Point<float> at, juce::ModifierKeys mods) {
        peer->handleMouseEvent (source, at, mods, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };
    // At scale 1.25, window point (125, 62.5) is design point (100, 50).
    send ({125.0f, 62.5f}, juce::ModifierKeys::leftButtonModifier);
    send ({125.0f, 62.5f}, {});
    // Detached before the assertion, which leaves the test on failure, and before the resizer drag
    // sends more presses.
    editor.getCanvas().removeMouseListener (&recorder);
    ASSERT_EQ (recorder.presses.size(), 1u);
    // Design point (100, 50) is the canvas's (100, 6): it sits 44 units below the top.
    EXPECT_NEAR (recorder.presses[0].x, 100.0f, 0.01f);
    EXPECT_NEAR (recorder.presses[0].y, 6.0f, 0.01f);

    // The corner resizer, dragged through the window, keeps the aspect ratio and the limits.
    juce::Component* corner = nullptr;
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            corner = child;
    ASSERT_NE (corner, nullptr);
    // The corner is a direct child of the editor, so its bounds are already in window points and
    // need no scaling.
    const auto grab = corner->getBounds().getCentre().toFloat();
    send (grab, juce::ModifierKeys::leftButtonModifier);
    // Ten steps of 30 move the corner 300 to the right from a width of 1750; the checks accept a
    // range up to 2240 rather than one exact width.
    for (int i = 1; i <= 10; ++i)
        send (grab + juce::Point<float> (30.0f * i, 0.0f), juce::ModifierKeys::leftButtonModifier);
    send (grab + juce::Point<float> (300.0f, 0.0f), {});
    EXPECT_GT (editor.getWidth(), 1750);
    EXPECT_NEAR ((double) editor.getWidth() / editor.getHeight(), 1400.0 / 680.0, 0.01);
    EXPECT_LE (editor.getWidth(), 2240);
    pump (400);
    EXPECT_NEAR ((double) p.processor.apvts.state.getProperty (uiScaleKey), editor.getWidth() / 1400.0, 1e-6);
    editor.removeFromDesktop();
}

TEST (EditorShell, PanelsSitAtTheirPlacesAndCoverTheFrame)
{
    PreparedProcessor p;
    QuilmoraQAudioProcessorEditor editor (p.processor);
    // The four rectangles tile 1400 × 680 without gaps: 44 + 572 + 64 = 680 in height and 1300 +
    // 100 = 1400 in width.
    EXPECT_EQ (editor.getTopBar().getBounds(), juce::Rectangle<int> (0, 0, 1400, 44));
    EXPECT_EQ (editor.getCanvas().getBounds(), juce::Rectangle<int> (0, 44, 1300, 572));
    EXPECT_EQ (editor.getContextBar().getBounds(), juce::Rectangle<int> (0, 616, 1400, 64));
    EXPECT_EQ (editor.getMeter().getBounds(), juce::Rectangle<int> (1300, 44, 100, 572));
    const auto& order = editor.getContent().getChildren();
    ASSERT_GE (order.size(), 4);
    // Child order matters beyond drawing: EditorOnScreen takes child 0 as the top bar.
    EXPECT_EQ (order[0], &editor.getTopBar());
    EXPECT_EQ (order[2], &editor.getContextBar());
    EXPECT_EQ (order[3], &editor.getMeter());

    // The meter's panel colour shows where the placeholder let the frame through.
    const auto image = snapshot (editor);
    // With no stored scale, the snapshot has one pixel per design unit, so x = 1338 lies 38 inside
    // the meter's left edge. The two points after it lie in the top bar and the context bar.
    EXPECT_EQ (image.getPixelAt (1338, 300).getARGB(), vellumbrix::ui::Theme::panel.getARGB());
    for (auto point : {juce::Point<int> (300, 20), juce::Point<int> (300, 660)})
        EXPECT_NE (image.getPixelAt (point.x, point.y).getARGB(), vellumbrix::ui::Theme::frame.getARGB());
}
