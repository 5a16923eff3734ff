/*
 * Turns doodle strokes into a line of text and back. Encoding builds a byte block, a stroke count
 * followed per stroke by a seed, a point count and four bytes per point, then wraps it in Base64
 * behind a prefix. Decoding undoes these steps in reverse and holds the counts against the limits
 * and the bytes left before it reads on. The two treat excess differently: encoding drops what
 * does not fit, while decoding gives up the whole text.
 */
#include "ui/canvas/FreeDraw.h"

#include <array>
#include <cmath>
#include <cstring>

namespace vellumbrix::freedraw
{
namespace
{
constexpr const char* kPrefix = "FD1";

void appendInt32 (std::vector<std::uint8_t>& block, std::uint32_t value)
{
    // Low byte first: 0x01020304 is stored as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back (static_cast<std::uint8_t> (value >> shift));
}

void appendUInt16 (std::vector<std::uint8_t>& block, std::uint16_t value)
{
    block.push_back (static_cast<std::uint8_t> (value));
    block.push_back (static_cast<std::uint8_t> (value >> 8));
}

std::uint16_t quantise (float v)
{
    // Single precision and round-half-to-even, so equal strokes always give equal text.
    const float scaled = juce::jlimit (0.0f, 1.0f, v) * 65535.0f;
    // The clamp keeps the result within 16 bits. With the default rounding mode 0.5 scales to
    // 32767.5 and becomes the even 32768, which decodes to about 0.500008.
    return static_cast<std::uint16_t> (std::nearbyint (scaled));
}

int sextetOf (char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict RFC 4648 decoding: whole groups of four, "=" only as the last one or two characters of a group.
bool fromBase64 (const char* text, size_t length, std::vector<std::uint8_t>& block)
{
    if (length % 4 != 0)
        return false;

    block.reserve (length / 4 * 3);

    for (size_t i = 0; i < length; i += 4)
    {
        const char* g = text + i;
        const int a = sextetOf (g[0]);
        const int b = sextetOf (g[1]);
        // This also rejects "=" in the first two places, since sextetOf gives -1 for it.
        if (a < 0 || b < 0)
            return false;

        const bool thirdIsFill = g[2] == '=';
        const bool fourthIsFill = g[3] == '=';
        // "AB=C": a fill character must not be followed by data.
        if (thirdIsFill && ! fourthIsFill)
            return false;

        // A fill counts as zero bits here, and the byte it stands for is not written below.
        const int c = thirdIsFill ? 0 : sextetOf (g[2]);
        const int d = fourthIsFill ? 0 : sextetOf (g[3]);
        if (c < 0 || d < 0)
            return false;

        // Four 6-bit values make 24 bits: "TWFu" is 19, 22, 5, 46, which joins to 0x4D616E, the
        // bytes of "Man".
        const auto group = (static_cast<std::uint32_t> (a) << 18) | (static_cast<std::uint32_t> (b) << 12)
                           | (static_cast<std::uint32_t> (c) << 6) | static_cast<std::uint32_t> (d);
        block.push_back (static_cast<std::uint8_t> (group >> 16));
        if (! thirdIsFill)
            block.push_back (static_cast<std::uint8_t> (group >> 8));
        if (! fourthIsFill)
            block.push_back (static_cast<std::uint8_t> (group));
    }

    return true;
}

// The reads do not check bounds, so the caller must ask remaining() first. The block is held by
// reference and must outlive the reader.
class BlockReader
{
public:
    explicit BlockReader (const std::vector<std::uint8_t>& b) : block (b) {}

    size_t remaining() const { return block.size() - position; }

    std::uint32_t readUInt32()
    {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8)
            value |= std::uint32_t { block[position++] } << shift;
        return value;
    }

    std::uint16_t readUInt16()
    {
        const auto value = static_cast<std::uint16_t> (block[position] | (block[position + 1] << 8));
        position += 2;
        return value;
    }

private:
    const std::vector<std::uint8_t>& block;
    size_t position = 0;
};
} // namespace

juce::String encode (const std::vector<Stroke>& strokes)
{
    std::vector<std::uint8_t> block;
    appendInt32 (block, 0); // stroke count, written once known

    std::uint32_t strokesTaken = 0;
    int pointsTaken = 0;

    for (const auto& stroke : strokes)
    {
        if (strokesTaken >= static_cast<std::uint32_t> (kMaxStrokes))
            break;

        // Kept as an index, not a pointer, because push_back may move the block's storage.
        const size_t recordStart = block.size();
        appendInt32 (block, stroke.seed);
        appendInt32 (block, 0); // point count, written once known

        std::uint32_t taken = 0;
        for (const auto& p : stroke.points)
        {
            // Non-finite points are skipped below without counting towards either limit. A stroke
            // left with no points is still written, with a count of 0.
            if (taken >= static_cast<std::uint32_t> (kMaxPointsPerStroke) || pointsTaken >= kMaxTotalPoints)
                break;
            if (! std::isfinite (p.x) || ! std::isfinite (p.y))
                continue;

            appendUInt16 (block, quantise (p.x));
            appendUInt16 (block, quantise (p.y));
            ++taken;
            ++pointsTaken;
        }

        // The point count lies four bytes into the record, behind the seed.
        for (int i = 0; i < 4; ++i)
            block[recordStart + 4 + static_cast<size_t> (i)] = static_cast<std::uint8_t> (taken >> (8 * i));
        ++strokesTaken;

        // Tested after the count is patched, so a stroke cut short by the total is still recorded
        // properly. With full strokes of 2048 points, nine take 18432 and the tenth keeps 1568.
        if (pointsTaken >= kMaxTotalPoints)
            break;
    }

    for (int i = 0; i < 4; ++i)
        block[static_cast<size_t> (i)] = static_cast<std::uint8_t> (strokesTaken >> (8 * i));

    return kPrefix + juce::Base64::toBase64 (block.data(), block.size());
}

std::vector<Stroke> decode (const juce::String& text)
{
    const char* utf8 = text.toRawUTF8();
    const size_t length = std::strlen (utf8);

    if (length < 3 || std::memcmp (utf8, kPrefix, 3) != 0)
        return {};

    std::vector<std::uint8_t> block;
    if (! fromBase64 (utf8 + 3, length - 3, block))
        return {};

    BlockReader reader (block);
    if (reader.remaining() < 4)
        return {};

    const std::uint32_t strokeCount = reader.readUInt32();
    // Checked before the reserve, so a corrupt count cannot ask for a huge allocation.
    if (strokeCount > static_cast<std::uint32_t> (kMaxStrokes))
        return {};

    std::vector<Stroke> strokes;
    strokes.reserve (strokeCount);
    std::uint32_t totalPoints = 0;

    for (std::uint32_t s = 0; s < strokeCount; ++s)
    {
        if (reader.remaining() < 8)
            return {};

        Stroke stroke;
        stroke.seed = reader.readUInt32();
        const std::uint32_t pointCount = reader.readUInt32();

        if (pointCount > static_cast<std::uint32_t> (kMaxPointsPerStroke))
            return {};
        // The sum cannot wrap: it stood at 20000 or less, and the check above lets at most 2048 be
        // added.
        totalPoints += pointCount;
        if (totalPoints > static_cast<std::uint32_t> (kMaxTotalPoints))
            return {};
        // A point takes four bytes, so 11 bytes left hold two points and a count of 3 is refused
        // before anything is reserved or read.
        if (reader.remaining() / 4 < pointCount)
            return {};

        stroke.points.reserve (pointCount);
        for (std::uint32_t p = 0; p < pointCount; ++p)
        {
            const float x = static_cast<float> (reader.readUInt16()) / 65535.0f;
            const float y = static_cast<float> (reader.readUInt16()) / 65535.0f;
            stroke.points.push_back ({ x, y });
        }

        strokes.push_back (std::move (stroke));
    }

    return strokes;
}

} // namespace vellumbrix::freedraw
