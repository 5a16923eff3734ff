#include "EditorTestSupport.h"
#include "HostileData.h"

#include "ui/canvas/FreeDraw.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellumbrix::ui::test
{
namespace
{
// A doodle as people draw one: a dozen strokes of loops, waves and a few letters' worth of short moves,
// points 2 to 4 pixels apart, a few fast strokes with longer steps.
juce::String handDrawnDoodle()
{
    std::vector<vellumbrix::freedraw::Stroke> strokes;
    juce::Random random (77);
    for (int s = 0; s < 12; ++s)
    {
        vellumbrix::freedraw::Stroke stroke;
        stroke.seed = 0x9E3779BCu + (std::uint32_t) s * 97u;
        const float cx = 0.1f + 0.8f * random.nextFloat(), cy = 0.15f + 0.7f * random.nextFloat();
        const float step = s % 4 == 3 ? 0.02f : 0.004f;
        const int points = s % 4 == 3 ? 20 : 160;
        for (int i = 0; i < points; ++i)
        {
            const float t = (float) i * step * 6.0f;
            stroke.points.push_back ({cx + 0.08f * std::sin (t * (1.0f + 0.3f * (float) (s % 3))) + 0.02f * t,
                                      cy + 0.1f * std::cos (t * 1.3f) * (s % 2 == 0 ? 1.0f : 0.5f)});
        }
        strokes.push_back (stroke);
    }
    return vellumbrix::freedraw::encode (strokes);
}
} // namespace

// A doodle as people draw one keeps its look: shown on the board at both scales, in Normal and in Free
// mode (the pictures are compared with those of the code before a change).
TEST (DoodleLook, AHandDrawnDoodleOnTheBoard)
{
    PreparedProcessor prepared;
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
        prepared.set ("b" + juce::String (b + 1) + "_on", 0.0f);
    {
        const juce::ScopedLock lock (prepared.processor.freeDrawLock);
        prepared.processor.freeDrawData = handDrawnDoodle();
    }
    ++prepared.processor.freeDrawVersion;
    QuilmoraQAudioProcessorEditor editor (prepared.processor);
    auto& canvas = editor.getCanvas();
    ASSERT_FALSE (Access::doodles (canvas).strokes.empty());
    for (float scale : {1.0f, 1.6f})
    {
        canvas.setFreeMode (false);
        editor.setSize (juce::roundToInt (1400.0f * scale), juce::roundToInt (680.0f * scale));
        (void) snapshot (editor);
        pump (50);
        tick (canvas, 40);
        screenshot (editor, scale, "doodle-hand-drawn");
        canvas.setFreeMode (true);
        tick (canvas, 2);
        const auto free = screenshot (editor, scale, "doodle-hand-drawn-free");
        EXPECT_GT (hostile::yellowChalkPixels (free), (int) (3000.0f * scale * scale)) << "the doodle shows at once";
    }
}
} // namespace vellumbrix::ui::test
