/*
 * Answers pointer questions by measuring pixel distances: each search walks its candidates, keeps
 * the nearest one inside its own radius and returns its index, or -1 for no hit. The searches are
 * independent, so several may hit at once; hoverCursor ranks the stored hover results, with the
 * dynamics handle first, then node, skirt and resonance mark. The position of the dynamics handle
 * and the snap of a frequency to a nearby analyzer peak are worked out here too.
 */
#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/EqDisplay.h"

#include "processor/PluginProcessor.h"

#include <cmath>

// Which band, handle, curve skirt or resonance mark a pointer position means.
namespace vellumbrix::ui
{
// The types whose gain counts: findDynHandle skips the others, and the band menu leaves out its
// gain and dynamics entries for them.
bool EqDisplay::carriesGain (int band) const noexcept
{
    using vellumbrix::FilterType;
    const auto t = bandType (band);
    return t == FilterType::LowShelf || t == FilterType::Bell || t == FilterType::HighShelf ||
           t == FilterType::Tilt;
}

int EqDisplay::findBand (juce::Point<float> p, float) const
{
    int best = -1;
    // The comparison is strict: a node must be nearer than 18 px, and of two equally near nodes
    // the lower index wins.
    float bestDistance = 18.0f;
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
    {
        // A bypassed band can still be picked by its node, though not by its handle or skirt.
        if (!bandOn (b))
            continue;
        const float d = p.getDistanceFrom (nodePoint (b));
        if (d < bestDistance)
        {
            bestDistance = d;
            best = b;
        }
    }
    return best;
}

// The dyn_rng handle when dynamics are on; else the upper chevron, with the lower one beside it.
juce::Point<float> EqDisplay::dynHandlePoint (int band, bool& dynOn, juce::Point<float>& lowerChevron) const
{
    const auto node = nodePoint (band);
    dynOn = bandDynOn (band);
    lowerChevron = node + juce::Point<float> (0.0f, 15.0f);
    if (!dynOn)
        return node - juce::Point<float> (0.0f, 15.0f);
    const float range = raw (band, valDynRange);
    const float h = (float) std::max (getHeight(), 1);
    // A static gain of 3 dB with a range of -6 puts the handle at -3 dB. A range that is not
    // finite counts as 0, which leaves the handle at the static gain.
    return {node.x, yOf (staticGainDb (band) + (std::isfinite (range) ? range : 0.0f), h)};
}

int EqDisplay::findDynHandle (juce::Point<float> p, float) const
{
    int best = -1;
    float bestDistance = 14.0f;
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
    {
        if (!bandOn (b) || bandBypassed (b) || !carriesGain (b))
            continue;
        // The handle must beat its own node by more than 2 px: at 8 px from the node, the handle
        // has to be nearer than 6 px. Where the two nearly coincide, the node therefore keeps the
        // pointer.
        const float dn = p.getDistanceFrom (nodePoint (b)) - 2.0f;
        bool dynOn = false;
        juce::Point<float> lower;
        const auto handle = dynHandlePoint (b, dynOn, lower);
        float d = p.getDistanceFrom (handle);
        if (!dynOn)
            d = std::min (d, p.getDistanceFrom (lower));
        if (d < dn && d < bestDistance)
        {
            bestDistance = d;
            best = b;
        }
    }
    return best;
}

int EqDisplay::findBandSkirt (juce::Point<float> p) const
{
    const float w = (float) std::max (getWidth(), 1), h = (float) std::max (getHeight(), 1);
    const double atHz = geometry::freqAt ((double) std::min (p.x / w, 1.0f));
    const double rate = engineRate();
    int best = -1;
    float bestDistance = 6.0f;
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
    {
        if (!bandOn (b) || bandBypassed (b))
            continue;
        const float dx = std::abs (p.x - nodePoint (b).x);
        // Nearer than 18 px sideways the node is the target; beyond 240 px the curve is too far
        // from its band to count.
        if (dx < 18.0f || dx > 240.0f)
            continue;
        // atHz is limited only at the right edge, so a pointer left of the canvas takes 20 Hz
        // here.
        const double m =
            bandMagnitudeAt (b, bandType (b), bandSlope (b), bandFreq (b), bandGain (b),
                             std::clamp (bandQ (b), 0.1f, 18.0f), p.x < 0.0f ? 20.0 : atHz, rate);
        float level = m > 0.0 ? (float) (20.0 * std::log10 (m)) : -100.0f;
        // The negated comparison also catches NaN, which a plain "less than" would let through.
        if (!(level >= -100.0f))
            level = -100.0f;
        const float d = std::abs (p.y - yOf (level, h));
        if (d < bestDistance)
        {
            bestDistance = d;
            best = b;
        }
    }
    return best;
}

int EqDisplay::findResonanceCandidate (juce::Point<float> p) const
{
    // Only a mark the board draws takes the pointer: none while the analyzer is off.
    if (!resonanceMarksShown (readFrameInputs()))
        return -1;
    const float w = (float) getWidth(), h = (float) getHeight();
    int best = -1;
    float bestDistance = 14.0f;
    for (int i = 0; i < analyzer.candidateCount; ++i)
    {
        const auto& c = analyzer.resonanceCandidates[i];
        // Marks sit on the tilted analyzer level scale, not on the gain scale that yOf gives the
        // nodes.
        const juce::Point<float> mark (
            w * geometry::xNorm ((double) c.freqHz),
            geometry::levelToY (geometry::tiltDb (c.levelDb, (double) c.freqHz), h));
        const float d = p.getDistanceFrom (mark);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

float EqDisplay::snapToSpectrumPeak (float freq, int, bool& snapped) const
{
    snapped = false;
    const int mode = analyzerMode();
    const auto& cols = analyzer.postColumns;
    // The peaks come from postColumns, so modes 0 and 1 (Off and Pre in the canvas menu) do not
    // snap, nor do columns of another analyzer generation.
    if (static_cast<unsigned> (processor.analyzerGeneration.load()) != analyzer.analyzerGenerationSeen ||
        mode == 0 || mode == 1 || cols.size() < 10)
        return freq;
    const float w = (float) std::max (getWidth(), 1);
    const int n = (int) cols.size();
    const int k = (int) (w * geometry::xNorm ((double) freq));
    const int g = std::clamp (k, 1, n - 2);
    int peak = -1;
    // The bounds stay within 1 and n - 2, so both neighbours exist. With g = 100 and enough
    // columns, 92 to 108 are searched; the highest local peak wins, the leftmost among equals.
    for (int i = std::max (g, 9) - 8; i <= std::min (g + 8, n - 2); ++i)
        if (cols[(size_t) i] >= cols[(size_t) i - 1] && cols[(size_t) i] >= cols[(size_t) i + 1] &&
            (peak < 0 || cols[(size_t) i] > cols[(size_t) peak]))
            peak = i;
    if (peak < 0)
        return freq;
    snapped = true;
    // A column index counts as a pixel: a peak at half the width gives 20 * sqrt(2000), about 894
    // Hz.
    return (float) (20.0 * std::pow (2000.0, std::min ((float) peak / w, 1.0f)));
}

juce::MouseCursor EqDisplay::hoverCursor() const
{
    if (hoverDynHandle >= 0)
        return juce::MouseCursor::UpDownResizeCursor;
    if (hoverBand >= 0)
        return juce::MouseCursor::UpDownLeftRightResizeCursor;
    if (hoverSkirt >= 0)
        return juce::MouseCursor::LeftRightResizeCursor;
    if (analyzer.hoverResonance >= 0)
        return juce::MouseCursor::PointingHandCursor;
    return juce::MouseCursor::NormalCursor;
}
} // namespace vellumbrix::ui
