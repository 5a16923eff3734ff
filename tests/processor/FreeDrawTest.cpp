/*
 * Checks the text form of freehand strokes: "FD1" followed by Base64 of a little-endian block
 * holding a stroke count, then for each stroke a seed, a point count and its points as 16-bit x
 * and y. The helpers build such blocks by hand and open the encoder's text again, so each
 * direction can be checked without relying on the other. The encoder trims what exceeds the limits
 * and drops points that are not finite, while the decoder answers malformed or oversized input
 * with an empty list.
 */
#include "ui/canvas/FreeDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace vellumbrix::freedraw;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first whatever the machine's own order, so 1 becomes 01 00 00 00.
void put32 (Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
}

void put16 (Bytes& b, std::uint16_t v)
{
    b.push_back (static_cast<std::uint8_t> (v));
    b.push_back (static_cast<std::uint8_t> (v >> 8));
}

juce::String fd1 (const Bytes& b) { return "FD1" + juce::Base64::toBase64 (b.data(), b.size()); }

// Uses EXPECT rather than ASSERT because a fatal assertion returns without a value, which a
// function returning Bytes cannot do.
Bytes blockOf (const juce::String& text)
{
    EXPECT_TRUE (text.startsWith ("FD1"));
    juce::MemoryOutputStream out;
    EXPECT_TRUE (juce::Base64::convertFromBase64 (out, text.substring (3)));
    const auto* data = static_cast<const std::uint8_t*> (out.getData());
    return Bytes (data, data + out.getDataSize());
}

// A block of strokes with the given point counts, every point (1, 2).
Bytes strokeBlock (const std::vector<std::uint32_t>& pointCounts, std::uint32_t declaredStrokes)
{
    Bytes b;
    // Written as given, even when it differs from the number of records that follow, so that a
    // header can lie about its block.
    put32 (b, declaredStrokes);
    for (auto count : pointCounts)
    {
        // The top bit is set, so a seed altered by passing through a signed type would show in the
        // comparison further down.
        put32 (b, 0xDEADBEEF);
        put32 (b, count);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            put16 (b, 1);
            put16 (b, 2);
        }
    }
    return b;
}

Bytes strokeBlock (const std::vector<std::uint32_t>& pointCounts)
{
    return strokeBlock (pointCounts, static_cast<std::uint32_t> (pointCounts.size()));
}

Stroke strokeWith (std::uint32_t seed, int points)
{
    Stroke s;
    s.seed = seed;
    for (int i = 0; i < points; ++i)
        s.points.push_back ({ 0.25f, 0.75f });
    return s;
}
} // namespace

TEST (FreeDraw, EmptyListIsFourZeroBytes)
{
    // Only the 32-bit count is written: four bytes fill one whole group and a third of the next,
    // hence eight characters with two fills.
    EXPECT_EQ (encode ({}), "FD1AAAAAA==");
    EXPECT_TRUE (decode ("FD1AAAAAA==").empty());
}

TEST (FreeDraw, ByteLayoutClampingRoundingAndSkippedPoints)
{
    // A float whose product with 65535 is exactly 2.5: the tie goes to the even 2.
    float tie = 2.5f / 65535.0f;
    // Rounding in the division can miss the wanted product, so this walks through neighbouring
    // floats, up when the product is too small and down when it is too large. The assertion below
    // ends the test if eight steps do not reach it.
    for (int i = 0; i < 8 && tie * 65535.0f != 2.5f; ++i)
        tie = std::nextafter (tie, tie * 65535.0f < 2.5f ? 1.0f : 0.0f);
    ASSERT_EQ (tie * 65535.0f, 2.5f);

    Stroke s;
    s.seed = 0xCAFEF00D;
    // In order: both coordinates clamped (1.2 to 65535, -0.3 to 0), NaN in x, two rounding ties,
    // infinity in y, and the exact ends of the range. One bad coordinate drops the whole point,
    // and infinity is dropped rather than clamped.
    s.points = { { 1.2f, -0.3f },
                 { std::numeric_limits<float>::quiet_NaN(), 0.5f },
                 { 0.5f, tie },
                 { 0.1f, std::numeric_limits<float>::infinity() },
                 { 0.0f, 1.0f } };

    const auto b = blockOf (encode ({ s }));
    Bytes expected;
    put32 (expected, 1);
    put32 (expected, 0xCAFEF00D);
    put32 (expected, 3); // the NaN and the infinite point are left out
    put16 (expected, 65535);
    put16 (expected, 0);
    put16 (expected, 32768); // 32767.5 ties to even
    put16 (expected, 2);
    put16 (expected, 0);
    put16 (expected, 65535);
    EXPECT_EQ (b, expected);
}

TEST (FreeDraw, RoundTripQuantisesToSteps)
{
    // The fixed seed gives the same strokes on every run.
    juce::Random random (42);
    std::vector<Stroke> strokes;
    for (int s = 0; s < 20; ++s)
    {
        Stroke stroke;
        stroke.seed = static_cast<std::uint32_t> (random.nextInt64());
        // x runs from -0.2 to just under 1.2, so some points need clamping. A stroke gets at most
        // 59 points, 1180 over all twenty, so no limit trims anything and the sizes can be
        // compared directly.
        for (int p = 0; p < random.nextInt (60); ++p)
            stroke.points.push_back ({ random.nextFloat() * 1.4f - 0.2f, random.nextFloat() });
        strokes.push_back (stroke);
    }

    const auto decoded = decode (encode (strokes));
    ASSERT_EQ (decoded.size(), strokes.size());
    for (size_t s = 0; s < strokes.size(); ++s)
    {
        EXPECT_EQ (decoded[s].seed, strokes[s].seed);
        ASSERT_EQ (decoded[s].points.size(), strokes[s].points.size());
        for (size_t p = 0; p < strokes[s].points.size(); ++p)
        {
            const auto in = strokes[s].points[p];
            const auto out = decoded[s].points[p];
            // Rounding to the nearest of 65535 steps moves a coordinate by at most half a step,
            // about 0.0000076; the extra 1e-7 allows for float arithmetic.
            EXPECT_NEAR (out.x, juce::jlimit (0.0f, 1.0f, in.x), 0.5f / 65535.0f + 1e-7f);
            EXPECT_NEAR (out.y, juce::jlimit (0.0f, 1.0f, in.y), 0.5f / 65535.0f + 1e-7f);
        }
    }
    // A decoded value lies on a step already, so encoding it again must give the identical text
    // and repeated saving does not drift.
    EXPECT_EQ (encode (decoded), encode (strokes));
}

TEST (FreeDraw, EncoderKeepsToTheLimits)
{
    std::vector<Stroke> many (513, strokeWith (1, 1));
    EXPECT_EQ (decode (encode (many)).size(), 512u);

    auto longStroke = decode (encode ({ strokeWith (2, 2050) }));
    ASSERT_EQ (longStroke.size(), 1u);
    EXPECT_EQ (longStroke[0].points.size(), 2048u);

    // Eleven full strokes: the tenth is cut at 20000 points in all and the walk stops there.
    const auto capped = decode (encode (std::vector<Stroke> (11, strokeWith (3, 2048))));
    ASSERT_EQ (capped.size(), 10u);
    EXPECT_EQ (capped[8].points.size(), 2048u);
    // Nine full strokes use 18432 points, which leaves 1568 for the tenth.
    EXPECT_EQ (capped[9].points.size(), 20000u - 9u * 2048u);

    // A stroke whose points are all dropped is still written, with none.
    Stroke empty;
    empty.seed = 9;
    empty.points = { { std::nanf (""), 0.0f } };
    const auto kept = decode (encode ({ empty, strokeWith (4, 1) }));
    ASSERT_EQ (kept.size(), 2u);
    EXPECT_TRUE (kept[0].points.empty());
    EXPECT_EQ (kept[0].seed, 9u);
}

TEST (FreeDraw, DecoderAcceptsValidBlocksAtTheLimits)
{
    EXPECT_EQ (decode (fd1 (strokeBlock ({ 2048 }))).size(), 1u);
    EXPECT_EQ (decode (fd1 (strokeBlock (std::vector<std::uint32_t> (512, 0)))).size(), 512u);

    std::vector<std::uint32_t> full (9, 2048);
    // The last stroke brings the total to exactly 20000, the largest the decoder takes.
    full.push_back (20000 - 9 * 2048);
    EXPECT_EQ (decode (fd1 (strokeBlock (full))).size(), 10u);

    auto trailing = strokeBlock ({ 3 });
    trailing.insert (trailing.end(), { 1, 2, 3, 4, 5 }); // bytes after the last record are ignored
    const auto decoded = decode (fd1 (trailing));
    ASSERT_EQ (decoded.size(), 1u);
    EXPECT_EQ (decoded[0].seed, 0xDEADBEEFu);
    // Compared exactly, so the decoder has to yield the same floats as dividing the stored 1 and 2
    // by 65535.
    EXPECT_EQ (decoded[0].points[2], (juce::Point<float> (1.0f / 65535.0f, 2.0f / 65535.0f)));

    // Any group may end with fill characters, not only the last one.
    const auto block = strokeBlock ({ 1 }); // 16 bytes
    // Two bytes give a group with one fill, one byte a group with two, and the other 13 bytes
    // twenty characters. The cuts fall inside the stroke count, so the decoder must join bytes
    // across groups to read it.
    const auto chunked = "FD1" + juce::Base64::toBase64 (block.data(), 2)
                         + juce::Base64::toBase64 (block.data() + 2, 1)
                         + juce::Base64::toBase64 (block.data() + 3, block.size() - 3);
    EXPECT_TRUE (chunked.contains ("=="));
    EXPECT_EQ (decode (chunked).size(), 1u);
}

TEST (FreeDraw, DecoderRefusesMalformedTextAsAWhole)
{
    const auto valid = fd1 (strokeBlock ({ 2, 3 }));
    ASSERT_EQ (decode (valid).size(), 2u);
    const auto body = valid.substring (3);
    const auto oneStroke = fd1 (strokeBlock ({ 0 })); // twelve bytes: sixteen characters, no fill
    // A complete extra group only adds three ignored bytes. The cases below that append a group
    // with misplaced fill therefore fail because of the fill, not because of the added length.
    ASSERT_EQ (decode (oneStroke + "AAAA").size(), 1u);

    auto cut = strokeBlock ({ 2, 3 });
    cut.pop_back(); // one byte short of the last point

    // One stroke with seed 5 and a point count that is -1 when read as signed, followed by enough
    // bytes for one point.
    Bytes negativePoints;
    put32 (negativePoints, 1);
    put32 (negativePoints, 5);
    put32 (negativePoints, 0xFFFFFFFF);
    put32 (negativePoints, 0);

    std::vector<std::uint32_t> over (9, 2048);
    // The last stroke has 1569 points, within the limit for one stroke, so only the total is
    // exceeded.
    over.push_back (20001 - 9 * 2048);

    const struct
    {
        const char* name;
        juce::String text;
    } cases[] = {
        { "lower-case prefix", "fd1" + body },
        { "no prefix", body },
        { "prefix only", "FD1" },
        { "invalid character", "FD1" + body.replaceSection (4, 1, "*") },
        { "white space", "FD1" + body.replaceSection (4, 0, " ") },
        { "incomplete last group", valid.dropLastCharacters (1) },
        { "fill first in a group", oneStroke + "=AAA" },
        { "fill second in a group", oneStroke + "A=AA" },
        { "fill followed by data in a group", oneStroke + "AB=C" },
        { "fewer than four bytes", fd1 ({ 0, 0, 0 }) },
        { "513 strokes", fd1 (strokeBlock (std::vector<std::uint32_t> (513, 0))) },
        { "negative stroke count", fd1 (strokeBlock ({}, 0xFFFFFFFF)) },
        { "more strokes declared than present", fd1 (strokeBlock ({ 1 }, 2)) },
        { "2049 points in a stroke", fd1 (strokeBlock ({ 2049 })) },
        { "negative point count", fd1 (negativePoints) },
        { "20001 points in all", fd1 (strokeBlock (over)) },
        { "cut one byte short", fd1 (cut) },
    };

    // Refusal looks the same as an empty drawing, which is why the unbroken texts were first shown
    // to decode to strokes.
    for (const auto& c : cases)
        EXPECT_TRUE (decode (c.text).empty()) << c.name;
}
