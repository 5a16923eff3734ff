#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/EqDisplay.h"
#include "ui/canvas/FrameCompositor.h"

#include "processor/PluginProcessor.h"
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

namespace vellumbrix::ui
{
void EqDisplay::paintAnalyzer (juce::Graphics& g, float w, float h, const FrameInputs& in)
{
    // A history that belongs to an older preparation is about to be reset by the timer.
    if (in.generation != analyzer.analyzerGenerationSeen)
        return;

    const int mode = analyzerMode();
    if (mode == 2 || mode == 3)
    {
        drawSpectrum (g, w, h, analyzer.postSpectrum, true, in);
        analyzer.postColumns = analyzer.spectrumColumns;

        const int n = (int) w;
        if (peakHold && n >= 2)
        {
            SpectrumAnalyzer::buildSpectrumColumns (analyzer.peakSpectrum, n, analyzer.peakColumns, w, in.hostRate);
            spectrumPath.clear();
            spectrumPath.startNewSubPath (0.0f, geometry::levelToY (analyzer.peakColumns[0], h));
            for (int i = 1; i < n; ++i)
                spectrumPath.lineTo ((float) i, geometry::levelToY (analyzer.peakColumns[(size_t) i], h));
            g.setColour (atAlphaByte (Theme::curve.brighter (0.6f), 0x59));
            g.strokePath (spectrumPath, juce::PathStrokeType (1.0f));
        }
    }
    if (mode == 1 || mode == 3)
        drawSpectrum (g, w, h, analyzer.preSpectrum, false, in);
}

void EqDisplay::drawSpectrum (juce::Graphics& g, float w, float h, const std::vector<float>& spectrum, bool filled,
                              const FrameInputs& in)
{
    const int n = (int) w;
    if (n < 2)
        return;
    SpectrumAnalyzer::buildSpectrumColumns (spectrum, n, analyzer.spectrumColumns, w, in.hostRate);
    const auto& c = analyzer.spectrumColumns;

    spectrumPath.clear();
    spectrumPath.startNewSubPath (0.0f, geometry::levelToY (c[0], h));
    for (int i = 1; i < n; ++i)
        spectrumPath.lineTo ((float) i, geometry::levelToY (c[(size_t) i], h));

    if (!filled)
    {
        g.setColour (atAlphaByte (Theme::textLo, 0x8C));
        g.strokePath (spectrumPath,
                      juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return;
    }

    areaPath = spectrumPath;
    areaPath.lineTo ((float) (n - 1), h);
    areaPath.lineTo (0.0f, h);
    areaPath.closeSubPath();

    // Grain at 0.55 under a fading gradient: one texture of the canvas's size, made once per size and scale,
    // so the moving area costs a single textured fill.
    grainTexture.update (PictureCache::pixelScale (g), getWidth(), getHeight(), 1, [this, w, h] (juce::Graphics& tg) {
        tg.setTiledImageFill (grainTile, 0, 0, 0.55f);
        tg.fillRect (juce::Rectangle<float> (w, h));
        tg.setGradientFill (juce::ColourGradient (atAlphaByte (Theme::curve, 0x1A), 0.0f, 0.15f * h,
                                                  atAlphaByte (Theme::curve, 0), 0.0f, h, false));
        tg.fillRect (juce::Rectangle<float> (w, h));
    });
    {
        juce::Graphics::ScopedSaveState save (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setFillType (grainTexture.asFill());
        g.fillPath (areaPath);
    }

    juce::Path rim;
    rim.startNewSubPath (0.0f, geometry::levelToY (c[0], h));
    for (int j = 3; j < n; j += 3)
        rim.lineTo ((float) j, geometry::levelToY (c[(size_t) j], h));
    chalk::chalkStrokePath (g, rim, atAlphaByte (Theme::curve, 0x66), 1.2f,
                            (std::uint32_t) (tickCounter / 8) ^ 0xA11CEu);
}

bool EqDisplay::resonanceMarksShown (const FrameInputs& in) const
{
    return in.generation == analyzer.analyzerGenerationSeen && analyzerMode() != 0 && resonanceHunter
           && analyzer.candidateCount > 0;
}

void EqDisplay::paintResonanceMarks (juce::Graphics& g, const FrameInputs& in)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    for (int i = 0; i < analyzer.candidateCount; ++i)
    {
        const auto& candidate = analyzer.resonanceCandidates[i];
        const bool hovered = i == analyzer.hoverResonance;
        const juce::Point<float> centre {w * geometry::xNorm ((double) candidate.freqHz),
                                         geometry::levelToY (geometry::tiltDb (candidate.levelDb, (double) candidate.freqHz), h)};
        const float alpha = std::clamp (candidate.persistence, 0.0f, 1.0f) * (hovered ? 1.0f : 0.8f) * 0.55f + 0.3f;
        const auto colour = atAlpha (Theme::accent, alpha);
        const auto seed = (std::uint32_t) candidate.bin * 97u;
        chalk::chalkStrokePath (g, chalk::wobbleCirclePath (centre, hovered ? 15.0f : 13.0f, seed + 45242u, 1.6f),
                                colour, hovered ? 1.8f : 1.4f, seed + 45247u);
        g.setColour (colour);
        g.setFont (Theme::hand (11.0f));
        g.drawText ("!", juce::Rectangle<float> (centre.x - 6.0f, centre.y - 6.0f, 12.0f, 12.0f),
                    juce::Justification::centred);
    }
    juce::ignoreUnused (in);
}

// The key of what paintAnalyzerLabels draws.
std::uint32_t EqDisplay::analyzerLabelsKey (const FrameInputs& in) const
{
    const bool legend = in.generation == analyzer.analyzerGenerationSeen && analyzerMode() == 3;
    const int label = in.analyzerChannel == 0 ? 0 : (in.analyzerChannel == 2 ? 2 : 1);
    return (legend ? 1u : 0u) | (std::uint32_t) label << 1 | (analyzerMode() == 3 ? 8u : 0u);
}

void EqDisplay::paintAnalyzerLabels (juce::Graphics& g, const FrameInputs& in)
{
    const int mode = analyzerMode();
    g.setFont (Theme::mono (10.0f));
    if (in.generation == analyzer.analyzerGenerationSeen && mode == 3)
    {
        g.setColour (atAlphaByte (Theme::textLo, 0xE6));
        g.drawText ("PRE", juce::Rectangle<float> (8.0f, 6.0f, 32.0f, 12.0f), juce::Justification::left);
        g.setColour (atAlphaByte (Theme::curve, 0xBF));
        g.drawText ("POST", juce::Rectangle<float> (44.0f, 6.0f, 40.0f, 12.0f), juce::Justification::left);
    }

    // The analyzer takes the side signal for 2 only; every other stored value but 0 is the mid.
    if (in.analyzerChannel != 0)
    {
        g.setColour (Theme::textMid);
        g.drawText (in.analyzerChannel == 2 ? "SIDE" : "MID",
                    juce::Rectangle<float> (mode == 3 ? 88.0f : 8.0f, 6.0f, 36.0f, 12.0f), juce::Justification::left);
    }
}

// Grid, analyzer marks and labels, and the curves to the nodes. Without resonance marks everything that
// is still is one cached picture, so a frame in which only the analyzer moved blends one layer.
void EqDisplay::paintUpperLayers (juce::Rectangle<int> area, const FrameInputs& in)
{
    const int w = getWidth(), h = getHeight();
    const float fw = (float) w, fh = (float) h;
    const float p = frameImage.scale;
    auto& frame = frameImage.image;
    updateGridPicture (p, w, h, in);
    prepareCurves (in);
    const std::uint32_t liveBands = liveBandMask();
    const auto curvesKey = stillCurvesKey (in, liveBands);
    const auto paintStillCurves = [this, fw, fh] (juce::Graphics& lg) { paintBandCurves (lg, fw, fh, CurvePass::still); };

    if (!resonanceMarksShown (in))
    {
        LayerKey key;
        key.add (gridKey).add (analyzerLabelsKey (in)).add ((std::uint32_t) (curvesKey >> 32)).add ((std::uint32_t) curvesKey);
        upperImage.update (p, w, h, key.get(), [this, &in, &paintStillCurves] (juce::Graphics& lg) {
            gridImage.blit (lg);
            paintAnalyzerLabels (lg, in);
            paintStillCurves (lg);
        });
        compositor::blendArgbOverRgb (upperImage.getImage(), frame, area, &upperImage.spans);
    }
    else
    {
        compositor::blendArgbOverRgb (gridImage.getImage(), frame, area, &gridImage.spans);
        {
            auto fg = frameImage.graphics (area);
            paintResonanceMarks (*fg, in);
            paintAnalyzerLabels (*fg, in);
        }
        curvesImage.update (p, w, h, curvesKey, paintStillCurves);
        compositor::blendArgbOverRgb (curvesImage.getImage(), frame, area, &curvesImage.spans);
    }

    // Bands that are dragged or fading are drawn every frame over the picture of the still ones.
    if (liveBands != 0)
    {
        auto fg = frameImage.graphics (area);
        paintBandCurves (*fg, fw, fh, CurvePass::live);
    }

    // While bands are dragged, or dynamics are at work, the summed curve and the dynamics marks move every
    // frame; otherwise they come from a picture that fades of single bands leave valid.
    const bool moving = dragMovesBands();
    const bool fading = anyBandFading();
    if (moving || anyLiveDynamics())
    {
        auto fg = frameImage.graphics (area);
        paintLiveCurves (*fg, in, moving); // nodes that move are drawn with the rest
    }
    else
    {
        overImage.update (p, w, h, overCurvesKey (in), [this, &in] (juce::Graphics& lg) { paintOverCurves (lg, in); });
        compositor::blendArgbOverRgb (overImage.getImage(), frame, area, &overImage.spans);
        if (fading)
        {
            auto fg = frameImage.graphics (area);
            for (const auto& a : actives)
                if (bandFading (a.band))
                    drawBandDynamics (*fg, a, fw, fh, in);
        }
    }
    if (moving)
        return;

    // A node fades for about ten frames after the pointer reaches or leaves it: those frames draw the nodes
    // straight into the frame rather than make a new picture each time.
    if (fading)
    {
        auto fg = frameImage.graphics (area);
        paintNodes (*fg);
        return;
    }
    nodesImage.update (p, w, h, nodesKey (in), [this] (juce::Graphics& lg) { paintNodes (lg); });
    compositor::blendArgbOverRgb (nodesImage.getImage(), frame, area, &nodesImage.spans);
}
} // namespace vellumbrix::ui
