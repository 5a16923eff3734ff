/*
 * Pins down the hand-drawn look: the seed hash, wobbled outlines, dashed strokes, wood grain, dust
 * and the chalk stick. Outlines are checked on the vertices taken out of the returned paths.
 * Drawing is checked in two ways: recordFills keeps the fills a call issues, for counts, colours
 * and bounds, and render gives an image to compare whole or probe by pixel. Equal seeds must
 * repeat exactly, and the neighbouring seeds tried must differ. The expected numbers are literals,
 * so a changed constant in the drawing code needs its matching number changed here.
 */
#include "ui/look/Chalk.h"

#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace chalk = vellumbrix::ui::chalk;
using chalk::Halo;
using vellumbrix::ui::test::countVisiblePixels;
using vellumbrix::ui::test::RecordingContext;
using vellumbrix::ui::test::render;
using vellumbrix::ui::test::samePixels;

namespace
{
// Keeps the points of move and line elements in path order. Curve and close elements are skipped,
// so a closing edge adds no vertex and the counts suit straight-line outlines only. The iterator
// refers to the path, which is fine for a temporary argument because it lives until the call
// returns.
std::vector<juce::Point<float>> vertices (const juce::Path& path)
{
    std::vector<juce::Point<float>> result;
    juce::Path::Iterator it (path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath ||
            it.elementType == juce::Path::Iterator::lineTo)
            result.push_back ({it.x1, it.y1});
    return result;
}

// Opens the sub-path at the first point and joins the rest with lines. Repeated points are kept as
// zero-length lines, which the empty-segment test relies on, and the path stays open unless the
// caller closes it.
juce::Path polyline (std::initializer_list<juce::Point<float>> points)
{
    juce::Path path;
    bool first = true;
    for (auto p : points)
    {
        if (first)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
        first = false;
    }
    return path;
}

std::vector<RecordingContext::Fill> recordFills (int w, int h,
                                                 const std::function<void (juce::Graphics&)>& draw)
{
    // The declaration order matters: the context draws into the image and g draws through the
    // context, so each must outlive the next. The fills are copied out before the three are
    // destroyed.
    auto image = vellumbrix::ui::test::blankImage (w, h);
    RecordingContext context (image);
    juce::Graphics g (context);
    draw (g);
    return context.fills;
}

const juce::Colour chalkWhite (0xFFF0EDE0);
} // namespace

TEST (ChalkHash, IsWangsHashScaledToTheUnitInterval)
{
    // Reference values of the hash; the textures of every view depend on them.
    EXPECT_EQ (chalk::hash01 (0u), 11094378.0f / 16777216.0f);
    // The expected values are fractions of 2^24. A float holds every integer up to 2^24 exactly,
    // so these comparisons can be exact and need no tolerance.
    EXPECT_EQ (chalk::hash01 (1u), 9579677.0f / 16777216.0f);
    // Wang's hash begins by xoring the seed with 61, which turns this seed into zero, and its
    // later steps keep zero. The lower end of the range is therefore really reached.
    EXPECT_EQ (chalk::hash01 (61u), 0.0f);
    EXPECT_EQ (chalk::hash01 (0x9E3779B1u), 5529641.0f / 16777216.0f);
    EXPECT_EQ (chalk::hash01 (0xFFFFFFFFu), 16030163.0f / 16777216.0f);
    // Close to the upper end: 42 steps of 2^-24 below 1, so the result must not round up to 1.
    EXPECT_EQ (chalk::hash01 (676273u), 16777174.0f / 16777216.0f);

    double sum = 0.0;
    // The largest product is 199999 * 7919 = 1583792081, below 2^32, so no seed wraps and all
    // 200000 are distinct.
    for (chalk::Seed s = 0; s < 200000u; ++s)
    {
        const float h = chalk::hash01 (s * 7919u);
        ASSERT_GE (h, 0.0f);
        ASSERT_LT (h, 1.0f);
        sum += static_cast<double> (h);
    }
    // For evenly spread values the mean of 200000 samples strays by about 0.0006, so 0.01 catches
    // a real bias and not chance. The sum is a double because a float would lose low bits as it
    // nears 100000.
    EXPECT_NEAR (sum / 200000.0, 0.5, 0.01);
}

TEST (ChalkPaths, WobbleRoundedRectFollowsTheFlattenedOutline)
{
    const juce::Rectangle<float> r (10.0f, 20.0f, 120.0f, 40.0f);

    juce::Path rounded;
    rounded.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), 6.0f, 6.0f);
    std::vector<juce::Point<float>> flat;
    // Each step of the flattening iterator is one straight line, and x2/y2 is its end. The list
    // therefore holds line ends, beginning with the end of the first line and not with the start
    // of the sub-path.
    for (juce::PathFlatteningIterator it (rounded, {}, 7.0f); it.next();)
        flat.push_back ({it.x2, it.y2});

    // With a wobble of 0 the outline must land exactly on the flattened points, so the comparison
    // is exact. This fixes the order and number of vertices before any displacement is looked at.
    const auto plain = vertices (chalk::wobbleRoundedRect (r, 5u, 0.0f, 6.0f));
    ASSERT_EQ (plain.size(), flat.size());
    for (size_t i = 0; i < flat.size(); ++i)
        EXPECT_EQ (plain[i], flat[i]) << i;

    const auto a = vertices (chalk::wobbleRoundedRect (r, 5u, 1.5f, 6.0f));
    const auto again = vertices (chalk::wobbleRoundedRect (r, 5u, 1.5f, 6.0f));
    const auto other = vertices (chalk::wobbleRoundedRect (r, 6u, 1.5f, 6.0f));
    EXPECT_EQ (a, again);
    EXPECT_NE (a, other);

    // A different seed only moves each vertex within the wobble; the first moves diagonally.
    for (const auto* v : {&a, &other})
    {
        ASSERT_EQ (v->size(), flat.size());
        for (size_t i = 0; i < flat.size(); ++i)
        {
            EXPECT_LE (std::abs ((*v)[i].x - flat[i].x), 1.5f);
            EXPECT_LE (std::abs ((*v)[i].y - flat[i].y), 1.5f);
        }
        // A diagonal move means equal x and y offsets. The small tolerance is there because each
        // offset is recovered by subtracting two rounded coordinates.
        EXPECT_NEAR ((*v)[0].x - flat[0].x, (*v)[0].y - flat[0].y, 1.0e-4f);
    }

    const auto outline = chalk::wobbleRoundedRect (r, 5u, 1.5f, 6.0f); // the iterator only refers to it
    juce::Path::Iterator it (outline);
    auto last = juce::Path::Iterator::startNewSubPath;
    while (it.next())
        last = it.elementType;
    // The last element must be a close, not a line back to the start. vertices() drops close
    // elements, so the checks above would not notice a missing one.
    EXPECT_EQ (last, juce::Path::Iterator::closePath);
}

TEST (ChalkPaths, WobbleCircleIsA28GonWithADoubledFirstVertex)
{
    const juce::Point<float> c (50.0f, 40.0f);
    const auto plain = vertices (chalk::wobbleCirclePath (c, 20.0f, 9u, 0.0f));
    // 28 corners plus the first one again at index 28.
    ASSERT_EQ (plain.size(), 29u);

    for (size_t i = 0; i < plain.size(); ++i)
    {
        EXPECT_NEAR (plain[i].getDistanceFrom (c), 20.0f, 1.0e-4f);
        // The modulo sends index 28 back to angle 0, the same as index 0. Neighbouring corners are
        // 2 pi / 28 apart, about 12.9 degrees.
        const float expected = static_cast<float> (i % 28) * juce::MathConstants<float>::twoPi / 28.0f;
        const auto p = plain[i] - c;
        // atan2 answers in -pi to pi while the expected angle runs from 0 to almost 2 pi. For i =
        // 21 that is -pi/2 against 3 pi/2, a difference of -2 pi, which remainder folds to 0.
        EXPECT_NEAR (std::remainder (std::atan2 (p.y, p.x) - expected, juce::MathConstants<float>::twoPi),
                     0.0f, 1.0e-4f);
    }
    EXPECT_NEAR (plain[28].getDistanceFrom (plain[0]), 0.0f, 1.0e-4f);

    const auto wobbly = vertices (chalk::wobbleCirclePath (c, 20.0f, 9u, 2.0f));
    ASSERT_EQ (wobbly.size(), 29u);
    EXPECT_EQ (wobbly, vertices (chalk::wobbleCirclePath (c, 20.0f, 9u, 2.0f)));
    EXPECT_NE (wobbly, vertices (chalk::wobbleCirclePath (c, 20.0f, 10u, 2.0f)));
    // The wobble bounds the change in radius, so with 2.0 each vertex lies between 18 and 22 from
    // the centre.
    for (const auto& p : wobbly)
        EXPECT_LE (std::abs (p.getDistanceFrom (c) - 20.0f), 2.0f + 1.0e-4f);
}

TEST (ChalkStroke, DashCountsAndBrightness)
{
    struct Case
    {
        float length;
        size_t dashes;
    };

    // The counts fit one dash per full 3.2 px with a minimum of one: 6.3 / 3.2 = 1.97 gives 1, 6.5
    // / 3.2 = 2.03 gives 2 and 32 / 3.2 gives 10. The last case is not exactly zero long, yet it
    // must still draw nothing.
    for (auto [length, dashes] : {Case{3.0f, 1u}, Case{3.1f, 1u}, Case{6.3f, 1u}, Case{6.5f, 2u},
                                  Case{32.0f, 10u}, Case{0.0005f, 0u}})
    {
        const auto fills =
            recordFills (60, 20,
                         // A copy: lambdas may not capture structured bindings before C++20.
                         [strokeLength = length] (juce::Graphics& g)
                         {
                             chalk::chalkStrokePath (g, polyline ({{5.0f, 10.0f}, {5.0f + strokeLength, 10.0f}}),
                                                     chalkWhite.withAlpha (0.8f), 1.5f, 77u, Halo::None);
                         });
        EXPECT_EQ (fills.size(), dashes) << length;

        for (const auto& f : fills)
        {
            // 72 % to 100 % of the colour's own alpha (204), on the line, inside the segment.
            EXPECT_EQ (f.fill.colour.withAlpha (1.0f), chalkWhite);
            // 0.72 * 204 = 146.88, so 146 allows for the alpha being rounded down to a whole step.
            EXPECT_GE (f.fill.colour.getAlpha(), 146);
            EXPECT_LE (f.fill.colour.getAlpha(), 204);
            EXPECT_GE (f.bounds.getX(), 5.0f - 1.0e-3f);
            EXPECT_LE (f.bounds.getRight(), 5.0f + length + 1.0e-3f);
        }
    }
}

TEST (ChalkStroke, EqualArgumentsDrawEqualPixelsAndSeedsMove)
{
    const auto curve = polyline ({{10.0f, 50.0f}, {60.0f, 20.0f}, {120.0f, 70.0f}, {190.0f, 30.0f}});
    // The same curve and width go into each image, so a difference can come only from the seed or
    // the halo.
    auto draw = [&] (chalk::Seed seed, Halo halo)
    {
        return render (200, 100,
                       [&] (juce::Graphics& g)
                       { chalk::chalkStrokePath (g, curve, chalkWhite, 2.0f, seed, halo); });
    };

    EXPECT_TRUE (samePixels (draw (42u, Halo::None), draw (42u, Halo::None)));
    EXPECT_TRUE (samePixels (draw (42u, Halo::Soft), draw (42u, Halo::Soft)));
    EXPECT_FALSE (samePixels (draw (42u, Halo::None), draw (43u, Halo::None)));

    // Seeds wrap around.
    EXPECT_TRUE (samePixels (draw (0xFFFFFFF0u, Halo::None), draw (0xFFFFFFF0u, Halo::None)));
}

TEST (ChalkStroke, EachSegmentStepsTheSeedBy97AndEmptySegmentsDoNot)
{
    const juce::Point<float> a (10.0f, 50.0f), b (60.0f, 20.0f), c (120.0f, 70.0f), d (190.0f, 30.0f);
    const chalk::Seed s = 0xFFFFFF80u; // the steps wrap

    auto whole =
        render (200, 100,
                [&] (juce::Graphics& g) {
                    chalk::chalkStrokePath (g, polyline ({a, b, c, d}), chalkWhite, 2.0f, s, Halo::None);
                });
    auto pieces =
        render (200, 100,
                [&] (juce::Graphics& g)
                {
                    // The pieces are drawn in the order of the whole path, so dashes that meet at
                    // b and c blend in the same sequence.
                    chalk::chalkStrokePath (g, polyline ({a, b}), chalkWhite, 2.0f, s, Halo::None);
                    chalk::chalkStrokePath (g, polyline ({b, c}), chalkWhite, 2.0f, s + 97u, Halo::None);
                    // 0xFFFFFF80 + 97 is 0xFFFFFFE1 and does not wrap yet; + 194 passes 2^32 and
                    // becomes 66. The seed has to stay an unsigned 32-bit value for both drawings
                    // to agree.
                    chalk::chalkStrokePath (g, polyline ({c, d}), chalkWhite, 2.0f, s + 194u, Halo::None);
                });
    auto withEmpty =
        render (200, 100,
                [&] (juce::Graphics& g) {
                    // The second b makes a zero-length segment. If it used up a seed step, b to c
                    // would be drawn with s + 194 instead of s + 97 and the images would differ.
                    chalk::chalkStrokePath (g, polyline ({a, b, b, c, d}), chalkWhite, 2.0f, s, Halo::None);
                });
    EXPECT_TRUE (samePixels (whole, pieces));
    EXPECT_TRUE (samePixels (whole, withEmpty));

    // A closed outline adds the closing segment; curves count as their chords.
    juce::Path closed = polyline ({a, b, c});
    // Closing adds c to a as the third segment, so it takes the seed s + 194 just as the quadratic
    // below does.
    closed.closeSubPath();
    juce::Path chords = polyline ({a, b});
    // The control points lie far off the straight lines, so following the real curve would show up
    // clearly in the pixels.
    chords.cubicTo ({0.0f, 0.0f}, {200.0f, 100.0f}, c);
    chords.quadraticTo ({150.0f, 0.0f}, a);
    auto closedImage = render (
        200, 100, [&] (juce::Graphics& g) { chalk::chalkStrokePath (g, closed, chalkWhite, 2.0f, s); });
    auto chordImage = render (
        200, 100, [&] (juce::Graphics& g) { chalk::chalkStrokePath (g, chords, chalkWhite, 2.0f, s); });
    EXPECT_TRUE (samePixels (closedImage, chordImage));
}

TEST (ChalkStroke, HaloSoftAddsWideStrokesUnderTheDashes)
{
    const auto line = polyline ({{20.0f, 20.0f}, {100.0f, 20.0f}});
    auto none = render (120, 40,
                        [&] (juce::Graphics& g)
                        { chalk::chalkStrokePath (g, line, chalkWhite, 2.0f, 3u, Halo::None); });
    auto soft = render (120, 40,
                        [&] (juce::Graphics& g)
                        { chalk::chalkStrokePath (g, line, chalkWhite, 2.0f, 3u, Halo::Soft); });

    // Dashes are 2 px thick and never leave the segment.
    EXPECT_EQ (countVisiblePixels (none, {0, 0, 120, 19}), 0);
    EXPECT_EQ (countVisiblePixels (none, {0, 21, 120, 19}), 0);
    EXPECT_EQ (countVisiblePixels (none, {0, 0, 20, 40}), 0);
    EXPECT_EQ (countVisiblePixels (none, {100, 0, 20, 40}), 0);

    // The soft halo reaches 2.6 px out from the line and around its rounded ends.
    EXPECT_GT (countVisiblePixels (soft, {30, 17, 60, 1}), 50);
    EXPECT_GT (countVisiblePixels (soft, {101, 18, 2, 4}), 0);
    // The halo spans 17.4 to 22.6, so row 17 is partly covered and the rows up to 15 stay empty.
    EXPECT_EQ (countVisiblePixels (soft, {0, 0, 120, 16}), 0);

    const auto fills = recordFills (120, 40,
                                    [&] (juce::Graphics& g)
                                    { chalk::chalkStrokePath (g, line, chalkWhite, 2.0f, 3u, Halo::Soft); });
    // Two halo strokes and at least one dash. The wider, fainter stroke comes first and the
    // narrower one second, so the dashes are painted over both.
    ASSERT_GE (fills.size(), 3u);
    EXPECT_EQ (fills[0].fill.colour, chalkWhite.withAlpha (static_cast<juce::uint8> (0x1A)));
    EXPECT_NEAR (fills[0].bounds.getHeight(), 5.2f, 0.01f);
    EXPECT_EQ (fills[1].fill.colour, chalkWhite.withAlpha (static_cast<juce::uint8> (0x29)));
    EXPECT_NEAR (fills[1].bounds.getHeight(), 3.2f, 0.01f);
}

TEST (ChalkWood, GrainLinesFollowTheHeight)
{
    struct Case
    {
        float height;
        size_t lines;
    };

    // The counts fit one line per full 5 px of height with a minimum of four: 52 / 5 = 10.4 gives
    // 10, while 12 / 5 = 2.4 is raised to 4.
    for (auto [height, lines] : {Case{12.0f, 4u}, Case{100.0f, 20u}, Case{3.0f, 4u}, Case{52.0f, 10u}})
    {
        const auto fills =
            recordFills (200, 120,
                         [plankHeight = height] (juce::Graphics& g)
                         {
                             chalk::woodFill (g, {0.0f, 0.0f, 200.0f, plankHeight}, 1234u, false,
                                              juce::Colour (0xFF5A3C22), juce::Colour (0xFF3A2614));
                         });
        // Plank and overlay are rectangle fills; every grain line is one stroked path.
        EXPECT_EQ (fills.size(), lines) << height;
    }

    auto plank = [] (chalk::Seed seed, bool flag)
    {
        return render (200, 60,
                       [&] (juce::Graphics& g)
                       {
                           chalk::woodFill (g, {0.0f, 0.0f, 200.0f, 60.0f}, seed, flag,
                                            juce::Colour (0xFF5A3C22), juce::Colour (0xFF3A2614));
                       });
    };
    // The flag must not change a pixel for an equal seed, whereas the seed must.
    EXPECT_TRUE (samePixels (plank (7u, false), plank (7u, true)));
    EXPECT_FALSE (samePixels (plank (7u, false), plank (8u, false)));

    // Light top edge, darker bottom edge.
    const auto image = plank (7u, false);
    EXPECT_GT (image.getPixelAt (0, 0).getBrightness(), image.getPixelAt (0, 59).getBrightness());
}

TEST (ChalkDust, SpeckCountAndAlphaFollowTheIntensity)
{
    auto dust = [] (int count, float intensity)
    {
        return recordFills (
            100, 100,
            [&] (juce::Graphics& g) {
                chalk::chalkDust (g, {50.0f, 50.0f}, 30.0f, count, juce::Colours::white, 99u, intensity);
            });
    };

    // Intensity 0 still issues six fills, but fully transparent ones, so the count alone does not
    // tell whether dust can be seen.
    const auto faint = dust (40, 0.0f);
    EXPECT_EQ (faint.size(), 6u);
    for (const auto& f : faint)
        EXPECT_EQ (f.fill.colour.getAlpha(), 0);

    // Intensity 2 behaves as a full 1: 40 specks, not 80. Their centres lie in a ring from 4.5 to
    // 30 px, which leaves the middle free.
    const auto strong = dust (40, 2.0f);
    ASSERT_EQ (strong.size(), 40u);
    for (const auto& f : strong)
    {
        // Alpha is stored in steps of 1/255, so rounding to the nearest step moves it by about
        // 0.002; 0.003 covers that.
        EXPECT_GE (f.fill.colour.getFloatAlpha(), 0.2f - 0.003f);
        EXPECT_LE (f.fill.colour.getFloatAlpha(), 0.9f + 0.003f);
        EXPECT_LE (f.bounds.getCentre().getDistanceFrom ({50.0f, 50.0f}), 30.0f + 0.01f);
        EXPECT_GE (f.bounds.getCentre().getDistanceFrom ({50.0f, 50.0f}), 4.5f - 0.01f);
    }

    // Half intensity gives half the specks. A count of zero or less draws none, without the
    // six-speck minimum, and a negative intensity acts like 0.
    EXPECT_EQ (dust (40, 0.5f).size(), 20u);
    EXPECT_EQ (dust (0, 1.0f).size(), 0u);
    EXPECT_EQ (dust (-5, 1.0f).size(), 0u);
    EXPECT_EQ (dust (40, -1.0f).size(), 6u);

    auto pixels = [] (chalk::Seed seed)
    {
        return render (100, 100,
                       [&] (juce::Graphics& g) {
                           chalk::chalkDust (g, {50.0f, 50.0f}, 30.0f, 60, juce::Colours::white, seed, 1.0f);
                       });
    };
    EXPECT_TRUE (samePixels (pixels (5u), pixels (5u)));
    EXPECT_FALSE (samePixels (pixels (5u), pixels (6u)));
}

TEST (ChalkStick, TouchesTheTipAndRestoresTheGraphicsState)
{
    const juce::Point<float> tip (40.0f, 20.0f);
    auto image = render (120, 100,
                         [&] (juce::Graphics& g)
                         {
                             g.setColour (juce::Colours::red);
                             // A shifted origin shows whether the stick puts back the caller's
                             // transform or merely resets it to the identity.
                             g.setOrigin (10, 5);
                             chalk::drawChalkStick (g, tip, juce::Colour (0xFFF0EDE0), 3.0f);

                             // The state must be as it was: still red, still only the origin shift, no
                             // rotation.
                             g.fillRect (0, 70, 10, 10);
                         });

    // With the origin at (10, 5) the square covers x 10 to 19 and y 75 to 84. The next two probes
    // sit just left of it and just above it, so a leftover shift or rotation would be seen.
    const auto square = image.getPixelAt (15, 80);
    EXPECT_EQ (square.getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ (image.getPixelAt (9, 80).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (15, 74).getAlpha(), 0);

    // The writing end sits on the tip; the body slants down to the right; nothing above-left of the tip.
    const juce::Point<int> t (50, 25);
    EXPECT_GT (image.getPixelAt (t.x, t.y + 2).getAlpha(), 200);
    EXPECT_GT (image.getPixelAt (t.x + 12, t.y + 20).getAlpha(), 200);
    EXPECT_EQ (countVisiblePixels (image, {0, 0, t.x - 6, t.y - 2}), 0);

    const auto same = render (120, 100,
                              [&] (juce::Graphics& g)
                              {
                                  g.setColour (juce::Colours::red);
                                  g.setOrigin (10, 5);
                                  // The last argument is 0 here and 3 above, and the pixels must
                                  // not depend on it.
                                  chalk::drawChalkStick (g, tip, juce::Colour (0xFFF0EDE0), 0.0f);
                                  g.fillRect (0, 70, 10, 10);
                              });
    EXPECT_TRUE (samePixels (image, same));
}
