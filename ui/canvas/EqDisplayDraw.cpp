/*
 * Records a freehand stroke as one y position per pixel column and turns it into band settings
 * when the stroke ends. Columns the pointer never crossed stay NaN. Finishing passes the trace,
 * the current bands and the response settings to the fitter, and applies the result only when it
 * reports a region. The trace is cleared last, because applying the fit copies it for the
 * fade-out.
 */
#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/CurveFit.h"
#include "ui/canvas/EqDisplay.h"

#include "engine/FirRules.h"
#include "processor/ParameterWrites.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <limits>

// Draw mode: the stroke the user sketches, and the bands fitted to it when the chalk lifts.
namespace vellumbrix::ui
{
void EqDisplay::startTrace (juce::Point<float> p)
{
    const auto n = (size_t) std::max (getWidth(), 1);
    if (drawTrace.size() != n)
        drawTrace.assign (n, std::numeric_limits<float>::quiet_NaN());
    tracing = true;
    ++traceSerial;
    lastTraceColumn = -1;
    extendTrace (p);
}

void EqDisplay::extendTrace (juce::Point<float> p)
{
    const int n = std::max (getWidth(), 1);
    if ((int) drawTrace.size() != n)
        drawTrace.assign ((size_t) n, std::numeric_limits<float>::quiet_NaN());
    const int col = std::clamp ((int) std::lround (p.x), 0, n - 1);
    const float y = std::clamp (p.y, 0.0f, (float) getHeight());
    // The first point and a repeated column write a single entry; the second case would also
    // divide by zero in the interpolation below.
    if (lastTraceColumn < 0 || lastTraceColumn == col)
    {
        drawTrace[(size_t) col] = y;
    }
    else
    {
        // A fast stroke that jumps columns is filled in with a straight line, so it has no holes.
        const int step = col > lastTraceColumn ? 1 : -1;
        // Works in both directions and includes both end columns. From column 10 at y 50 to column
        // 14 at y 70, column 12 has t = 0.5 and gets y 60.
        for (int c = lastTraceColumn; c != col + step; c += step)
        {
            const float t = (float) (c - lastTraceColumn) / (float) (col - lastTraceColumn);
            drawTrace[(size_t) c] = lastTraceY + (y - lastTraceY) * t;
        }
    }
    lastTraceColumn = col;
    lastTraceY = y;
    pointerPos = p;
    repaint();
}

void EqDisplay::finishTrace()
{
    tracing = false;
    lastTraceColumn = -1;
    const auto result = fitDrawnCurve();
    if (result.region)
        applyFit (result);
    drawTrace.assign ((size_t) std::max (getWidth(), 1), std::numeric_limits<float>::quiet_NaN());
    repaint();
}

CurveFit::Result EqDisplay::fitDrawnCurve() const
{
    // The fixed size must be at least kNumBands, since the loop below fills one entry per band.
    std::array<CurveFit::ExistingBand, 24> bands {};
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
        bands[(size_t) b] = {bandOn (b), bandBypassed (b), (int) bandType (b), bandFreq (b)};

    const double rate = engineRate();
    // Cuts are evaluated at 0 dB, because their stored gain plays no part in the response.
    auto levels = [this, rate] (int b, const float* freqs, float* out, int count) {
        bandLevelsDb (b, bandType (b), bandSlope (b), bandFreq (b), isCut (b) ? 0.0f : bandGain (b),
                      std::clamp (bandQ (b), 0.1f, 18.0f), freqs, out, count, rate);
    };

    CurveFit::ResponseContext response;
    const double hostRate = processor.sampleRate.load (std::memory_order_relaxed);
    // The host rate can still be zero here; 48000 then stands in, so the tap count is worked out
    // from a usable rate.
    response.hostRate = hostRate > 0.0 ? hostRate : 48000.0;
    response.linearPhase = readsAbove (phaseModeParam, 0.5f);
    response.taps = vellumbrix::tapsAtRate (response.hostRate,
                                            linearResolutionParam != nullptr ? (int) linearResolutionParam->load() : 1);
    response.rate = rate;
    response.proportionalQ = readsAbove (proportionalQParam, 0.5f);

    return CurveFit::fit ({&drawTrace, (float) getWidth(), (float) getHeight(), dbRange}, bands, levels, response);
}

void EqDisplay::applyFit (const CurveFit::Result& fit)
{
    captureCurveSnapshot();
    {
        // One step holding exactly the fit's changes, so one undo brings the old bands and their notes back.
        vellumbrix::ScopedNamedUndoStep step (processor.apvts, processor.undoManager, "Draw EQ");
        // Replaced bands go first, which frees their slots for the fitted ones activated next.
        for (int band : fit.inside)
        {
            clearMemoOnDeactivate (band);
            processor.deactivateBand (band);
        }
        for (const auto& fitted : fit.bands)
        {
            // When no slot is left, the remaining fitted bands are dropped and those already
            // placed stay.
            const int band = processor.activateNextBand (fitted.frequency, fitted.gain);
            if (band < 0)
                break;
            const bool cut = fitted.type == (int) vellumbrix::FilterType::LowCut
                             || fitted.type == (int) vellumbrix::FilterType::HighCut;
            setParamGestured (band, "type", (float) fitted.type);
            setParamGestured (band, "freq", fitted.frequency);
            setParamGestured (band, "q", fitted.q);
            // Slope index 1 is 24 dB/oct. Only the other types get a gain write.
            if (cut)
                setParamGestured (band, "slope", 1.0f);
            else
                setParamGestured (band, "gain", fitted.gain);
            nodeAppear[band] = -0.4f;
        }
    }
    fadingTrace = drawTrace;
    drawTraceTicks = 20;
}
} // namespace vellumbrix::ui
