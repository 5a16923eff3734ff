/*
 * Paints faint guides over the board without changing a band. paintInvitations draws the empty
 * board's text and ring and the double-click preview, each behind its own fade, and ends with
 * paintCommandPreview. Both previews sample a response across the width and stroke it as a path in
 * decibels. previewMagnitude serves the band that does not exist yet and follows the frame's phase
 * mode, while a typed command is evaluated for its existing band by bandLevelsDb.
 */
#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/EqDisplay.h"

#include "engine/LinearPhaseEngine.h"
#include "processor/PluginProcessor.h"
#include "ui/look/Theme.h"

#include <cmath>

// Step 13: what the board offers before anything is changed: the empty board's invitation, the band a
// double-click would add, and the band as the command being typed would leave it.
namespace vellumbrix::ui
{
namespace
{
// createDashedStroke returns the outline of the dashes, 3 px long with 2 px gaps, so the result is
// filled and not stroked again.
void dashedRing (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour)
{
    juce::Path ring, dashed;
    ring.addEllipse (box);
    const float dashes[] = {3.0f, 2.0f};
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, ring, dashes, 2);
    g.setColour (colour);
    g.fillPath (dashed);
}
} // namespace

void EqDisplay::paintInvitations (juce::Graphics& g, const FrameInputs& in)
{
    const float w = (float) getWidth(), h = (float) getHeight(), R = dbRange;
    const float zeroY = yOf (0.0f, h);

    // The text gives way once the double-click preview is more than 30 percent faded in, so the
    // two do not compete.
    if (emptyFade > 0.02f && addPreviewFade <= 0.3f && interactionMode != InteractionMode::Draw)
    {
        g.setFont (Theme::hand (14.0f));
        g.setColour (atAlpha (Theme::textLo, 0.6f * emptyFade));
        g.drawText ("double-click anywhere to add a band", juce::Rectangle<float> (0.0f, zeroY - 52.0f, w, 16.0f),
                    juce::Justification::centred);
        // The sine repeats every 66 ticks, which is 2.2 seconds at 30 ticks a second. It is
        // shifted to 0..1 and then scaled to an opacity between 0.35 and 0.60.
        const float pulse = (std::sin ((float) tickCounter / 30.0f * juce::MathConstants<float>::twoPi / 2.2f) * 0.5f
                             + 0.5f) * 0.25f + 0.35f;
        dashedRing (g, {w / 2.0f - 6.0f, zeroY - 6.0f, 12.0f, 12.0f}, atAlpha (Theme::textLo, pulse * emptyFade));
        // The ring has to stay inside breathingRingArea, so a change to its size or place must be
        // matched there.
        jassert (breathingRingArea().contains (juce::Rectangle<float> (w / 2.0f - 6.0f, zeroY - 6.0f, 12.0f, 12.0f)
                                                   .getSmallestIntegerContainer()));
    }

    if (addPreviewFade > 0.02f && pointerInside)
    {
        // The band a double-click here adds, at the Q it is added with: the evaluation narrows a bell
        // for proportional Q as it does for every band on the board.
        const auto p = pointerPos;
        const float f = (float) geometry::freqAt ((double) std::clamp (p.x / std::max (w, 1.0f), 0.0f, 1.0f));
        // The top edge is +R, the middle 0 and the bottom -R. With R = 12 and a height of 400, a
        // pointer at y = 100 gives 12 - 6 = 6 dB.
        const float gain = std::clamp (R - p.y * 2.0f * R / std::max (h, 1.0f), -30.0f, 30.0f);
        // The ends of the spectrum preview cuts: 60 Hz gives a low cut, 18 kHz a high cut and 1
        // kHz a bell.
        const auto type = f < 80.0f ? vellumbrix::FilterType::LowCut
                                    : (f > 16000.0f ? vellumbrix::FilterType::HighCut : vellumbrix::FilterType::Bell);
        const float q = type == vellumbrix::FilterType::Bell ? 1.0f : 0.707f;
        juce::Path preview;
        for (float x = 0.0f; x <= w; x += 4.0f)
        {
            const double at = geometry::freqAt ((double) std::clamp (x / std::max (w, 1.0f), 0.0f, 1.0f));
            const double m = previewMagnitude (type, f, gain, q, at, in);
            // The logarithm needs a positive value, so a magnitude of zero is drawn at -100 dB.
            const float y = yOf (m > 0.0 ? (float) (20.0 * std::log10 (m)) : -100.0f, h);
            if (x == 0.0f)
                preview.startNewSubPath (x, y);
            else
                preview.lineTo (x, y);
        }
        g.setColour (atAlpha (Theme::accent, 0.15f * addPreviewFade * bypassDim));
        g.strokePath (preview, juce::PathStrokeType (1.0f));
        const juce::Rectangle<float> ring (p.x - 6.0f, p.y - 6.0f, 12.0f, 12.0f);
        dashedRing (g, ring, atAlpha (Theme::textLo, 0.45f * addPreviewFade));
        g.setFont (Theme::mono (10.0f));
        g.drawText ("+", ring, juce::Justification::centred);
    }

    paintCommandPreview (g);
}

// Returns a linear magnitude, which the caller turns into decibels. The linear-phase branch needs
// the host rate and tap count, the other one the frame's rate.
double EqDisplay::previewMagnitude (vellumbrix::FilterType type, float freq, float gain, float q, double atHz,
                                    const FrameInputs& in) const
{
    // The band a double-click would add has no band yet: the phase mode alone picks the evaluation.
    if (in.linearPhase)
        return vellumbrix::LinearPhaseEngine::firBandMagnitude (firSettings (type, 0, freq, gain, q), atHz,
                                                                in.hostRate, in.taps);
    // The index -1 is passed because no band backs these values, and the gain under the pointer
    // reaches only a bell.
    return bandMagnitudeAt (-1, type, 0, freq, type == vellumbrix::FilterType::Bell ? gain : 0.0f, q, atHz, in.rate);
}

// The popup's band with the values typed so far in place of its own; type and slope stay.
void EqDisplay::paintCommandPreview (juce::Graphics& g)
{
    const int band = valueEditorBand;
    if (!valueEditor.isVisible() || !valueEditor.commandMode || band < 0 || band >= vellumbrix::kNumBands
        || !bandOn (band))
        return;
    const auto command = NodeValueEditor::parseCommand (commandPreview);
    // Nothing is drawn until the typed text yields at least one value.
    if (!(command.hasFreq || command.hasGain || command.hasQ))
        return;

    const float freq = command.hasFreq ? command.freq : bandFreq (band);
    // A typed gain counts only for a type that carries gain; otherwise the curve keeps the band's
    // static gain.
    const float gain = command.hasGain && carriesGain (band) ? command.gain : staticGainDb (band);
    const float q = command.hasQ ? command.q : std::clamp (bandQ (band), 0.1f, 18.0f);

    const float w = (float) getWidth(), h = (float) getHeight();
    std::vector<float> freqs;
    for (float x = 0.0f; x <= w; x += 3.0f)
        freqs.push_back ((float) geometry::freqAt ((double) std::clamp (x / std::max (w, 1.0f), 0.0f, 1.0f)));
    // One level is written per frequency through a raw pointer, so the vector must have its full
    // size before the call.
    std::vector<float> levels (freqs.size(), 0.0f);
    bandLevelsDb (band, bandType (band), bandSlope (band), freq, gain, q, freqs.data(), levels.data(),
                  (int) freqs.size(), engineRate());

    juce::Path preview;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        // The 3 px step must match the frequency loop above, or the curve would be stretched
        // against its frequencies.
        const juce::Point<float> point (3.0f * (float) i, yOf (levels[i], h));
        if (i == 0)
            preview.startNewSubPath (point);
        else
            preview.lineTo (point);
    }
    g.setColour (atAlpha (bandColour (band), 0.4f * bypassDim));
    g.strokePath (preview, juce::PathStrokeType (1.2f));
}
} // namespace vellumbrix::ui
