#pragma once

#include "processor/PluginProcessor.h"
#include "ui/canvas/FreeDraw.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <vector>

// Saved data another program may write: everything the state format allows, at its limits. Shared by the
// test that opens the real editor on it and the benchmark that times each step.
namespace vellumbrix::ui::hostile
{
// Words of a chalk note, now and then with a character the hand font lacks (so the text falls into many
// runs of two fonts), `characters` long.
inline juce::String longMemo (int characters)
{
    static const char* const words[] = {"gain", "ride", "the", "vocal", "→",
                                        "air",  "12k",  "€",   "low",   "mids"};
    juce::StringArray parts;
    for (int i = 0, length = 0; length < characters; ++i)
    {
        const juce::String word {juce::CharPointer_UTF8 (words[(i * 7) % 10])};
        parts.add (word);
        length += word.length() + 1;
    }
    return parts.joinIntoString (" ").substring (0, characters);
}

// Ten strokes of 2000 points running from corner to corner and back: within every FD1 limit, it shows as
// one diagonal line of some nine million chalk dashes.
inline juce::String zigzagDoodle()
{
    std::vector<vellumbrix::freedraw::Stroke> strokes (10);
    for (size_t s = 0; s < strokes.size(); ++s)
    {
        strokes[s].seed = (std::uint32_t)s * 977u + 5u;
        for (int i = 0; i < 2000; ++i)
            strokes[s].points.push_back (i % 2 == 0 ? juce::Point<float> (0.0f, 0.0f)
                                                    : juce::Point<float> (1.0f, 1.0f));
    }
    return vellumbrix::freedraw::encode (strokes);
}

// 512 strokes of 39 points, each step 7 to 13 % of the board in a random direction: a fast scribble.
inline juce::String scribbleDoodle()
{
    juce::Random random (2024);
    std::vector<vellumbrix::freedraw::Stroke> strokes (512);
    for (size_t s = 0; s < strokes.size(); ++s)
    {
        strokes[s].seed = (std::uint32_t)s * 131u + 7u;
        juce::Point<float> p (random.nextFloat(), random.nextFloat());
        for (int i = 0; i < 39; ++i)
        {
            strokes[s].points.push_back (p);
            const float angle = random.nextFloat() * juce::MathConstants<float>::twoPi;
            const float length = 0.07f + 0.06f * random.nextFloat();
            p = {std::clamp (p.x + length * std::cos (angle), 0.0f, 1.0f),
                 std::clamp (p.y + length * std::sin (angle), 0.0f, 1.0f)};
        }
    }
    return vellumbrix::freedraw::encode (strokes);
}

// A state as a host restores it: band b (0-based) on with a memo of memoLength[b] characters (none when 0)
// and the doodle text, written into a state and read back through setStateInformation.
struct SavedData
{
    const char* name;
    std::vector<int> memoLengths; // per band from band 0; bands past the end have none
    std::function<juce::String()> doodle;
};

inline std::vector<SavedData> savedDataCases()
{
    return {
        {"memo10k", {10000}, {}},
        {"memo1M", {1000000}, {}},
        {"memo5kOn24", std::vector<int> (24, 5000), {}},
        {"zigzagDoodle", {}, zigzagDoodle},
        {"scribbleDoodle", {}, scribbleDoodle},
    };
}

// A pointer move over the canvas, as the framework delivers it.
inline juce::MouseEvent moveEvent (juce::Component& canvas, juce::Point<float> at)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &canvas, &canvas, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1,
                             false);
}

// The component painted whole into a picture at a scale, as a window at that scale paints it.
inline juce::Image paintAt (juce::Component& c, float scale)
{
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) c.getWidth() * scale),
                       juce::roundToInt ((float) c.getHeight() * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, false);
    return image;
}

// Pixels of the yellow chalk in a picture of the board, at the opacity doodles show with in either mode.
inline int yellowChalkPixels (const juce::Image& image)
{
    int count = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            if (c.getRed() > 100 && c.getGreen() > 90 && c.getBlue() * 10 < c.getGreen() * 7
                && c.getRed() > c.getBlue() + 50)
                ++count;
        }
    return count;
}

inline void load (QuilmoraQAudioProcessor& processor, const SavedData& data)
{
    const auto setPlain = [&processor] (const juce::String& id, float plain)
    {
        if (auto* p = processor.apvts.getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };
    // With memos, bands spread over the board, every one on, so each memo has a node to show beside; a
    // doodle alone is left on an empty board.
    for (int b = 0; b < 24 && !data.memoLengths.empty(); ++b)
    {
        const auto id = "b" + juce::String (b + 1) + "_";
        setPlain (id + "on", 1.0f);
        setPlain (id + "type", 2.0f);
        setPlain (id + "freq", 30.0f * std::pow (2.0f, (float)b * 0.4f));
        setPlain (id + "gain", (b % 2 == 0 ? 1.0f : -1.0f) * (float)(2 + b % 5));
        const int length = b < (int)data.memoLengths.size() ? data.memoLengths[(size_t)b] : 0;
        processor.apvts.state.setProperty ("b" + juce::String (b + 1) + "_memo",
                                           length > 0 ? longMemo (length) : juce::String(), nullptr);
    }
    {
        const juce::ScopedLock lock (processor.freeDrawLock);
        processor.freeDrawData = data.doodle ? data.doodle() : juce::String();
    }
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int)saved.getSize());
}
} // namespace vellumbrix::ui::hostile
