/*
 * Drives a DoodleBoard through press, drag and release and checks the strokes it keeps and the
 * text it publishes to the processor. That text is shared state: it is read and written under
 * freeDrawLock, and a writer raises freeDrawVersion afterwards. The board remembers the version it
 * has seen, and reloadIfChanged uses it to notice texts written by others. The last test runs such
 * a writer on a second thread.
 */
#include "EditorTestSupport.h"
#include "ui/canvas/DoodleBoard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using vellumbrix::ui::DoodleBoard;

namespace
{
constexpr float w = 1300.0f, h = 572.0f;

juce::String processorText (QuilmoraQAudioProcessor& p)
{
    // The returned copy is made before the lock is released, so the caller can use it without
    // holding the lock.
    const juce::ScopedLock lock (p.freeDrawLock);
    return p.freeDrawData;
}

void dot (DoodleBoard& board, juce::Point<float> at)
{
    // A press records the first point by itself, so a release without any drag leaves a stroke of
    // one point.
    board.press (at, false, w, h);
    board.release (w, h);
}

// A stroke of `points` points 3 px apart, starting at `from`.
void stroke (DoodleBoard& board, juce::Point<float> from, int points)
{
    board.press (from, false, w, h);
    // The press was point 0, so the loop adds points - 1 more. Rows wrap after 400 points to stay
    // on the board: point 399 is 1197 px to the right, point 400 is back at the left, 3 px lower.
    // Each step is over the 2 px limit, so no point is dropped.
    for (int i = 1; i < points; ++i)
        board.drag (from + juce::Point<float> (3.0f * (float) (i % 400), 3.0f * (float) (i / 400)), w, h);
    board.release (w, h);
}
} // namespace

TEST (DoodleBoard, PublishesTheTextOfItsStrokes)
{
    vellumbrix::ui::test::PreparedProcessor p;
    DoodleBoard board (p.processor);
    dot (board, {650.0f, 286.0f});
    EXPECT_EQ (processorText (p.processor), "FD1AQAAALx5N54BAAAAAIAAgA==");
    dot (board, {325.0f, 143.0f});
    EXPECT_EQ (processorText (p.processor), "FD1AgAAALx5N54BAAAAAIAAgM7zbjwBAAAAAEAAQA==");

    // With true the gesture erases: the press takes the centre dot, the drag the other one.
    board.press ({650.0f, 286.0f}, true, w, h);
    board.drag ({325.0f, 143.0f}, w, h);
    board.release (w, h);
    EXPECT_EQ (processorText (p.processor), "FD1AAAAAA==");
    EXPECT_EQ (board.doodleVersionSeen, p.processor.freeDrawVersion.load()) << "its own publish is not read back";
    EXPECT_FALSE (board.reloadIfChanged());

    // The erasing above left no stroke, so clearing needs a new one to report true.
    dot (board, {10.0f, 10.0f});
    EXPECT_TRUE (board.clearFreeDoodle());
    EXPECT_EQ (processorText (p.processor), "");
    EXPECT_FALSE (board.clearFreeDoodle()) << "nothing left to clear";
}

TEST (DoodleBoard, RecordsPointsTwoPixelsApartWithinTheLimits)
{
    vellumbrix::ui::test::PreparedProcessor p;
    DoodleBoard board (p.processor);
    board.press ({100.0f, 100.0f}, false, w, h);
    board.drag ({101.0f, 100.0f}, w, h);
    board.drag ({101.5f, 100.5f}, w, h);
    EXPECT_EQ (board.livePoints.size(), 1u) << "moves within 2 px add nothing";
    // Exactly 2 px from the recorded point at (100, 100), but only 0.7 px from the previous mouse
    // position: the distance counts from the last recorded point, and 2 px is enough.
    board.drag ({102.0f, 100.0f}, w, h);
    EXPECT_EQ (board.livePoints.size(), 2u) << "slow moves add a point once they gathered 2 px";
    board.release (w, h);

    stroke (board, {0.0f, 0.0f}, 3000);
    EXPECT_EQ (board.strokes.back().points.size(), 2048u);

    // The last stroke is shortened so that the total lands on exactly 19999, one below the limit.
    while (board.totalPoints < 19999)
        stroke (board, {0.0f, 0.0f}, std::min (2048, 19999 - board.totalPoints));
    stroke (board, {5.0f, 5.0f}, 50);
    EXPECT_EQ (board.strokes.back().points.size(), 1u) << "with 19999 saved, only the first point fits";
    EXPECT_EQ (board.totalPoints, 20000);

    // The 513th stroke pushes out the oldest and its points.
    DoodleBoard many (p.processor);
    // This board shares the processor with the first one, so it is cleared before its strokes are
    // counted.
    many.clearFreeDoodle();
    stroke (many, {50.0f, 50.0f}, 5);
    for (int i = 0; i < 512; ++i)
        dot (many, {200.0f, 200.0f});
    EXPECT_EQ (many.strokes.size(), 512u);
    // If the five points of the dropped stroke were still counted, this would be 517.
    EXPECT_EQ (many.totalPoints, 512);
}

TEST (DoodleBoard, ErasesEveryStrokeWithinTwelvePixels)
{
    vellumbrix::ui::test::PreparedProcessor p;
    DoodleBoard board (p.processor);
    // Three strokes crossing at (400, 300), and one 12 px and one 12.1 px below a segment.
    for (const auto& [a, b] : {std::pair {juce::Point<float> (350, 300), juce::Point<float> (450, 300)},
                               {{400, 250}, {400, 350}}, {{350, 250}, {450, 350}}})
    {
        board.press (a, false, w, h);
        board.drag (b, w, h);
        board.release (w, h);
    }
    // The press is at least 50 px from every recorded point, so the distance has to be measured to
    // the segments between them.
    board.press ({400.0f, 300.0f}, true, w, h);
    board.release (w, h);
    EXPECT_TRUE (board.strokes.empty());

    // Twelve pixels is still a hit, 12.1 is not. The first pass leaves the board empty, so the
    // second counts only its own stroke.
    for (float y : {512.0f, 512.1f})
    {
        board.press ({600.0f, 500.0f}, false, w, h);
        board.drag ({700.0f, 500.0f}, w, h);
        board.release (w, h);
        board.press ({650.0f, y}, true, w, h);
        board.release (w, h);
        EXPECT_EQ (board.strokes.size(), y == 512.0f ? 0u : 1u) << y;
    }
}

TEST (DoodleBoard, StateLoadsOnAnotherThreadAreReadBack)
{
    vellumbrix::ui::test::PreparedProcessor p;
    DoodleBoard board (p.processor);
    std::atomic<bool> stop { false };

    // A host loading states on its own thread: the text under the lock, then the version.
    std::thread host ([&] {
        juce::Random random (5);
        const juce::String texts[] = {"FD1AQAAALx5N54BAAAAAIAAgA==", "FD1AgAAALx5N54BAAAAAIAAgM7zbjwBAAAAAEAAQA==", ""};
        while (!stop)
        {
            {
                const juce::ScopedLock lock (p.processor.freeDrawLock);
                p.processor.freeDrawData = texts[random.nextInt (3)];
            }
            // Raised only after the text is in place. In the other order the board could read the
            // old text, mark the new version as seen and miss the change.
            ++p.processor.freeDrawVersion;
        }
    });
    for (int i = 0; i < 3000; ++i)
    {
        board.reloadIfChanged();
        dot (board, {(float) (i % 1300), 100.0f});
    }
    // The host must have ended before the final comparison, or the text could change between the
    // reload and the check.
    stop = true;
    host.join();

    // Picks up a text the host wrote after the loop's last reload.
    board.reloadIfChanged();
    // Decoding and encoding the processor's text brings it into the form encode writes, so
    // different texts for the same strokes compare equal.
    EXPECT_EQ (vellumbrix::freedraw::encode (board.strokes),
               vellumbrix::freedraw::encode (vellumbrix::freedraw::decode (processorText (p.processor))));
}
