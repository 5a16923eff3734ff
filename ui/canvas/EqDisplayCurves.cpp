/*
 * Works out and paints the response curves of the bands and their sum. prepareCurves must run
 * first: it collects the enabled bands into actives and, when the curve hash changes, rebuilds the
 * band paths and the static sum that the painting methods read. Paths are matched to actives by
 * position, while cached levels are indexed by band number. Dynamics add a second, live sum that
 * is evaluated at paint time. Several methods share member buffers for columns and levels, so
 * calls to them must not overlap.
 */
#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/CascadeResponse.h"
#include "ui/canvas/EqDisplay.h"

#include "engine/LinearPhaseEngine.h"
#include "processor/PluginProcessor.h"
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

#include <algorithm>
#include <cmath>

namespace vellumbrix::ui
{
namespace
{
// Frequencies of a run of columns x = 0, step, 2 step, ... up to w.
void columnFrequencies (float w, float step, std::vector<float>& xs, std::vector<double>& freqs)
{
    xs.clear();
    freqs.clear();
    // Avoids dividing by zero on an empty canvas, which still gets the one column at x = 0.
    const float width = std::max (w, 1.0f);
    for (int i = 0;; ++i)
    {
        // Multiplying rather than adding up keeps rounding errors from growing. The last column
        // can fall short of the edge: a width of 100 with step 1.5 ends at 99, after 67 columns.
        const float x = (float) i * step;
        if (x > w)
            break;
        xs.push_back (x);
        freqs.push_back (geometry::freqAt ((double) std::clamp (x / width, 0.0f, 1.0f)));
    }
}

float toDb (double magnitude) noexcept
{
    // Written as a negation so that NaN is caught along with zero and negative values. The floor
    // of -100 keeps the sums finite; a magnitude of 0.5 gives about -6 dB.
    if (!(magnitude > 0.0))
        return -100.0f;
    return std::max ((float) (20.0 * std::log10 (magnitude)), -100.0f);
}
} // namespace

// Builds the list afresh, in band order, with the filter sections both without and with the
// current dynamics gain. Bypassed bands stay in it because their own curves are still drawn,
// dimmed; only the sums leave them out.
void EqDisplay::collectActives (const FrameInputs& in)
{
    actives.clear();
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
    {
        if (!bandOn (b))
            continue;

        Active a;
        a.band = b;
        a.bypassed = bandBypassed (b);
        a.channel = (int) bandChannel (b);
        a.parameters = processor.eqEngine.snapshot (b);
        a.fir = in.linearPhase && isBandFir (b);

        const auto type = bandType (b);
        const float f = bandFreq (b);
        // Keeps the design frequency at 20 Hz or above and under the Nyquist frequency, where a
        // digital filter can't be designed. At a rate of 44100 the upper bound is 19845 Hz; at
        // high rates 40 kHz takes over.
        const float fd = f < 20.0f ? 20.0f : (float) std::min ({(double) f, 0.45 * in.rate, 40000.0});
        const float g = staticGainDb (b);
        vellumbrix::EqBand::buildCascade (type, in.rate, fd, displayQ (type, bandQ (b), g), g, bandSlope (b),
                                          a.sections, a.count);

        // anyLiveDynamics tests the same conditions without needing this list, so the two must
        // change together.
        a.hasLive = bandDynOn (b) && !isCut (b) && !a.bypassed;
        if (a.hasLive)
        {
            // The engine widens a proportional-Q bell with the gain it is applying now, dynamics included.
            const float live = g + in.dynGain[b];
            vellumbrix::EqBand::buildCascade (type, in.rate, fd, displayQ (type, bandQ (b), live), live,
                                              bandSlope (b), a.liveSections, a.liveCount);
        }
        else
        {
            // Without dynamics the live sections equal the static ones, so a live sum can read
            // them for every band without a special case.
            std::copy (std::begin (a.sections), std::end (a.sections), std::begin (a.liveSections));
            a.liveCount = a.count;
        }
        actives.push_back (a);
    }
}

// Levels in dB of one Active at the given frequencies.
void EqDisplay::activeLevels (const Active& a, bool live, const std::vector<double>& freqs,
                              const FrameInputs& in, std::vector<float>& out) const
{
    const size_t n = freqs.size();
    out.resize (n);
    // A linear-phase band is measured from its parameters, host rate and taps instead of its
    // sections. This path ignores the live flag, so such a band gives the same levels in both
    // sums.
    if (a.fir)
    {
        firScratch.resize (n);
        vellumbrix::LinearPhaseEngine::firBandMagnitudes (a.parameters, freqs.data(), firScratch.data(), (int) n,
                                                          in.hostRate, in.taps);
        for (size_t i = 0; i < n; ++i)
            out[i] = toDb (firScratch[i]);
        return;
    }

    cascadeLevelsDb (live ? a.liveSections : a.sections, live ? a.liveCount : a.count, in.rate, freqs.data(),
                     out.data(), n);
}

void EqDisplay::summedPoints (bool live, const FrameInputs& in, std::vector<juce::Point<float>>& out) const
{
    const float h = (float) getHeight();
    columnFrequencies ((float) getWidth(), 1.5f, columnXs, columnFreqs);
    // Bands in series multiply their magnitudes, so their decibels add: +6 and -2 at one column
    // make +4. Starting at 0 gives a flat line when no band counts. This overwrites the level
    // buffer rebuildCurveCaches also uses, so its contents don't last between calls.
    summedLevels.assign (columnFreqs.size(), 0.0f);
    for (const auto& a : actives)
    {
        if (a.bypassed)
            continue;
        activeLevels (a, live, columnFreqs, in, bandLevels);
        for (size_t i = 0; i < bandLevels.size(); ++i)
            summedLevels[i] += bandLevels[i];
    }
    out.resize (columnXs.size());
    for (size_t i = 0; i < columnXs.size(); ++i)
        out[i] = {columnXs[i], yOf (summedLevels[i], h)};
}

// What a band's static levels depend on: its design and the grids they are taken on.
std::uint64_t EqDisplay::staticLevelsKey (const Active& a, const FrameInputs& in) const
{
    LayerKey key;
    key.add (a.band).add (a.fir).add (a.count).add ((float) in.rate).add ((float) in.hostRate).add (in.taps);
    key.add ((float) getWidth()).add ((float) getHeight()).add (dbRange);
    // Each double is added as a float plus the remainder that the float lost. Otherwise a change
    // smaller than float precision, about 0.0000001 for a coefficient just under 2, would leave
    // the key the same and old levels on screen.
    for (int s = 0; s < a.count; ++s)
        for (double c : a.sections[s])
            key.add ((float) c).add ((float) (c - (double) (float) c));
    // These bands take their levels from the parameters, so the parameters belong in the key.
    // Bypass is left out of it because it only decides whether the levels join the sum, so
    // toggling it evaluates nothing again.
    if (a.fir)
    {
        const auto& p = a.parameters;
        key.add ((int) p.type).add (p.slope).add (p.freq).add (p.gain).add (p.q).add (p.proportionalQ);
    }
    return key.get();
}

// Band paths and the static summed curve. A band whose design did not change keeps the levels it had,
// so while one band is dragged only that band is evaluated again.
void EqDisplay::rebuildCurveCaches (const FrameInputs& in)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Band paths use a column every 2 units and the sum one every 1.5, so a changed band is
    // evaluated on both grids.
    columnFrequencies (w, 2.0f, pathXs, pathFreqs);
    columnFrequencies (w, 1.5f, columnXs, columnFreqs);
    bandCurvePaths.resize (actives.size());
    summedLevels.assign (columnFreqs.size(), 0.0f);
    for (size_t k = 0; k < actives.size(); ++k)
    {
        const auto& a = actives[k];
        auto& cached = staticLevels[(size_t) a.band];
        const auto key = staticLevelsKey (a, in);
        // The size checks also refill an entry that has never been filled, even if its initial key
        // happened to match.
        if (key != cached.key || cached.path.size() != pathFreqs.size() || cached.sum.size() != columnFreqs.size())
        {
            activeLevels (a, false, pathFreqs, in, cached.path);
            activeLevels (a, false, columnFreqs, in, cached.sum);
            cached.key = key;
        }

        // The path is rebuilt even when the levels were kept, since the position in actives and
        // the vertical scale may have changed.
        auto& path = bandCurvePaths[k];
        path.clear();
        for (size_t i = 0; i < pathXs.size(); ++i)
        {
            const juce::Point<float> p {pathXs[i], yOf (cached.path[i], h)};
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        if (!a.bypassed)
            for (size_t i = 0; i < summedLevels.size(); ++i)
                summedLevels[i] += cached.sum[i];
    }
    summedStaticPoints.resize (columnXs.size());
    for (size_t i = 0; i < columnXs.size(); ++i)
        summedStaticPoints[i] = {columnXs[i], yOf (summedLevels[i], h)};
}

juce::Colour EqDisplay::bandColour (int band) const
{
    const auto c = Theme::forBand (band);
    // A full bypass fade leaves 30 percent of the saturation. Below the small threshold the colour
    // is passed on untouched.
    return bypassFade > 0.001f ? c.withMultipliedSaturation (1.0f - 0.7f * bypassFade) : c;
}

//==============================================================================
bool EqDisplay::anyLiveDynamics() const
{
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
        if (bandOn (b) && bandDynOn (b) && !isCut (b) && !bandBypassed (b))
            return true;
    return false;
}

void EqDisplay::prepareCurves (const FrameInputs& in)
{
    // Collected on each call, even when the hash holds, so the live sections carry the current
    // dynamics gain. rebuildCurveCaches reads the list, so it has to come first.
    collectActives (in);
    const auto k = curveHashFor (in);
    // The size and empty checks force a build when the hash matches but the paths or points are
    // not there yet.
    if (k != curveHash || bandCurvePaths.size() != actives.size() || summedStaticPoints.empty())
    {
        curveHash = k;
        rebuildCurveCaches (in);
    }
}

// What lies over the band curves and under the nodes, drawn into a picture while none of it moves.
void EqDisplay::paintOverCurves (juce::Graphics& g, const FrameInputs& in)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    paintSummedCurve (g, w, h, in);
    paintCrowdingArcs (g, w, h);
    drawFreeDoodle (g, 0.55f);
    // Fading bands are left out, because a kept picture would freeze them partway; paintLiveCurves
    // draws the dynamics of all active bands.
    for (const auto& a : actives)
        if (!bandFading (a.band))
            drawBandDynamics (g, a, w, h, in);
}

void EqDisplay::paintLiveCurves (juce::Graphics& g, const FrameInputs& in, bool withNodes)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    paintSummedCurve (g, w, h, in);
    paintCrowdingArcs (g, w, h);
    drawFreeDoodle (g, 0.55f);
    for (const auto& a : actives)
        drawBandDynamics (g, a, w, h, in);
    if (withNodes)
        paintNodes (g);
}

void EqDisplay::paintNodes (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    for (const auto& a : actives)
    {
        // Node and note are drawn band by band, so where they overlap, a later band covers an
        // earlier band's note.
        drawNode (g, a, w, h);
        drawMemoNote (g, a.band, w, h);
    }
}

bool EqDisplay::dragMovesBands() const noexcept
{
    return dragBand >= 0 && (draggingNode || draggingQ || draggingRange || listening);
}

namespace
{
// Fades end exactly on their targets, so anything else is a fade under way.
bool underWay (float fade) noexcept
{
    return fade != 0.0f && fade != 1.0f;
}
} // namespace

bool EqDisplay::bandCurveFading (int band) const noexcept
{
    // Only these two fades change how paintBandCurves draws a band. The further ones in bandFading
    // leave its curve as it is.
    return underWay (nodeAppear[band]) || underWay (hoverFade[band]);
}

bool EqDisplay::bandFading (int band) const noexcept
{
    return bandCurveFading (band) || underWay (multiSelectFade[band]) || underWay (focusFade[band])
           || underWay (dynHoverFade[band]);
}

std::uint32_t EqDisplay::liveBandMask() const noexcept
{
    std::uint32_t mask = 0;
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
        if (bandDrawnLive (b))
            mask |= 1u << b;
    return mask;
}

bool EqDisplay::anyBandFading() const noexcept
{
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
        if (bandFading (b))
            return true;
    return false;
}

bool EqDisplay::bandMoves (int band) const noexcept
{
    if (!dragMovesBands())
        return false;
    // Dragging a node carries the whole group along, while the other gestures touch only the
    // grabbed band.
    if (draggingNode)
        return std::find (groupBands.begin(), groupBands.end(), band) != groupBands.end() || band == dragBand;
    return band == dragBand;
}

void EqDisplay::paintBandCurves (juce::Graphics& g, float w, float h, CurvePass pass)
{
    const float zeroY = yOf (0.0f, h);
    for (size_t k = 0; k < actives.size(); ++k)
    {
        const auto& a = actives[k];
        // The live pass takes the bands drawn live and the remaining pass the others, so the two
        // together draw each band once.
        if (pass != CurvePass::all && bandDrawnLive (a.band) != (pass == CurvePass::live))
            continue;
        const auto colour = bandColour (a.band);
        const float kb = a.bypassed ? 0.35f : 1.0f;
        // While one band is listened to, the others dim to 0.35 at full glow. Under a glow of 0.02
        // nothing dims.
        const float kl = listenGlow <= 0.02f || a.band == listenedBand ? 1.0f : 1.0f - 0.65f * listenGlow;
        const float sp = std::max (nodeAppear[a.band], 0.0f), hv = hoverFade[a.band];

        // A copy is closed along the 0 dB line, so the shading lies between curve and zero; the
        // cached path stays open for the stroke.
        juce::Path fill (bandCurvePaths[k]);
        fill.lineTo (w, zeroY);
        fill.lineTo (0.0f, zeroY);
        fill.closeSubPath();
        // The fill's alpha runs from 0.055 at rest to 0.155 with both fades at 1, before dimming.
        g.setColour (atAlpha (colour, (sp * 0.065f + hv * 0.035f + 0.055f) * bypassDim * kb * kl));
        g.fillPath (fill);

        const float ao = kb * kl * (sp * 0.67f + 0.18f) * bypassDim;
        const float width = sp * 0.6f + 1.0f;
        // The chalk stroke starts once the node is more than half faded in; below that a plain
        // stroke is used. Width grows from 1 to 1.6 in either case.
        if (sp > 0.5f)
        {
            chalk::chalkStrokePath (g, bandCurvePaths[k], atAlpha (colour, ao), width,
                                    ((std::uint32_t) a.band * 131u + 7u) ^ curveHash);
        }
        else
        {
            g.setColour (atAlpha (colour, ao));
            g.strokePath (bandCurvePaths[k], juce::PathStrokeType (width));
        }
    }
}

void EqDisplay::paintSummedCurve (juce::Graphics& g, float w, float h, const FrameInputs& in)
{
    juce::ignoreUnused (w, h);
    // A copy, because the morph below bends the points in place and the static curve must survive
    // for later frames.
    summedCurve = summedStaticPoints;

    // The previous curve fades out as a dashed ghost, its departures shaded.
    if (ghostTicks > 0 && ghostCurve.size() == summedCurve.size())
    {
        const float k = (float) ghostTicks / 45.0f;
        g.setColour (atAlpha (Theme::accent, 0.08f * k * bypassDim));
        const size_t n = summedCurve.size();
        for (size_t i = 0; i < n;)
        {
            if (std::abs (summedCurve[i].y - ghostCurve[i].y) <= 6.0f)
            {
                ++i;
                continue;
            }
            // Finds the run of neighbouring columns where the curves are more than 6 apart. For
            // columns 10 to 14 the outline follows the new curve from 10 to 14 and the ghost back
            // from 14 to 10.
            size_t end = i;
            while (end + 1 < n && std::abs (summedCurve[end + 1].y - ghostCurve[end + 1].y) > 6.0f)
                ++end;
            juce::Path band;
            band.startNewSubPath (summedCurve[i]);
            for (size_t j = i + 1; j <= end; ++j)
                band.lineTo (summedCurve[j]);
            for (size_t j = end + 1; j-- > i;)
                band.lineTo (ghostCurve[j]);
            band.closeSubPath();
            g.fillPath (band);
            i = end + 1;
        }

        juce::Path ghost;
        ghost.startNewSubPath (ghostCurve.front());
        for (size_t j = 1; j < n; ++j)
            ghost.lineTo (ghostCurve[j]);
        juce::Path dashed;
        const float dashes[] = {4.0f, 3.0f};
        // The result is the outline of the dashes, which is why it is filled rather than stroked.
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, ghost, dashes, 2);
        g.setColour (atAlpha (Theme::textMid, 0.5f * k * bypassDim));
        g.fillPath (dashed);
    }

    const bool nodeDrag = draggingNode || draggingRange;
    // Moves from the ghost to the new curve, fast at first and slowing at the end: 7 ticks left
    // gives t = 0, 3 gives about 0.92 and 0 would give 1. Node and range drags skip it so the
    // curve keeps up with the pointer. It follows the ghost shading, which compares the final
    // curve.
    if (curveMorphTicks > 0 && !nodeDrag && ghostCurve.size() == summedCurve.size())
    {
        const float r = (float) curveMorphTicks / 7.0f;
        const float t = 1.0f - r * r * r;
        for (size_t i = 0; i < summedCurve.size(); ++i)
            summedCurve[i] = ghostCurve[i] + (summedCurve[i] - ghostCurve[i]) * t;
    }

    const float a = (1.0f - 0.65f * listenGlow) * bypassDim;
    const bool anyLive = std::any_of (actives.begin(), actives.end(), [] (const Active& x) { return x.hasLive; });
    if (anyLive)
    {
        // Both curves use a step of 1.5, so their points pair up. If the counts differ, only the
        // static curve is drawn further down.
        summedPoints (true, in, livePoints);
        if (livePoints.size() == summedCurve.size() && !summedCurve.empty())
        {
            const auto secondary =
                bypassFade > 0.001f ? Theme::secondary.withMultipliedSaturation (1.0f - 0.7f * bypassFade)
                                    : Theme::secondary;
            juce::Path between, live;
            between.startNewSubPath (summedCurve.front());
            for (size_t i = 1; i < summedCurve.size(); ++i)
                between.lineTo (summedCurve[i]);
            for (size_t i = livePoints.size(); i-- > 0;)
                between.lineTo (livePoints[i]);
            between.closeSubPath();
            g.setColour (atAlpha (secondary, 0.2f * a));
            g.fillPath (between);

            // Drawn as a live stroke, so the static curve lies over the shading and under the live
            // curve. The return below keeps it from being drawn twice.
            drawSummedChalk (g, summedCurve, a, true);

            live.startNewSubPath (livePoints.front());
            for (size_t i = 1; i < livePoints.size(); ++i)
                live.lineTo (livePoints[i]);
            g.setColour (atAlpha (secondary, 0.75f * a));
            g.strokePath (live, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved));
            return;
        }
    }

    // During a morph or gesture the points can change from frame to frame, so the stroke is drawn
    // directly rather than into a picture.
    const bool changing = curveMorphTicks > 0 || draggingNode || draggingRange || draggingQ || latchIdleTicks > 0;
    drawSummedChalk (g, summedCurve, a, changing);
}

void EqDisplay::drawSummedChalk (juce::Graphics& g, const std::vector<juce::Point<float>>& points, float alpha,
                                 bool live)
{
    if (alpha <= 0.01f || points.size() < 2)
        return;

    juce::Path path;
    path.startNewSubPath (points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo (points[i]);

    if (live)
    {
        // This stroke applies the theme colour's own alpha together with the fade; the picture
        // path below hands the fade to the draw call instead.
        chalk::chalkStrokePath (g, path, atAlpha (Theme::curve, alpha * Theme::curve.getFloatAlpha()), 2.2f,
                                curveHash);
        return;
    }

    const auto n = points.size();
    const std::uint32_t seed = curveHash;
    // The picture is keyed by the curve hash, so points that differ from that curve, as in a
    // morph, must go through the live branch. The fade is passed separately so that dimming
    // doesn't change the key.
    summedImage.draw (g, getWidth(), getHeight(), seed, [&path, &points, n, seed] (juce::Graphics& ig) {
        chalk::chalkStrokePath (ig, path, Theme::curve, 2.4f, seed, chalk::Halo::Soft);
        for (std::uint32_t k = 0; k < 12; ++k)
        {
            // Scales the hash to a point index: with 668 points, a hash of 0.5 picks point 333, so
            // the dust lies on the curve.
            const auto index = (size_t) (chalk::hash01 (seed + 97u * k) * (float) (n - 1));
            chalk::chalkDust (ig, points[index], 9.0f, 4, Theme::curve, seed + 131u * k, 0.5f);
        }
    }, alpha);
    summedImageKey = seed;
}

void EqDisplay::paintCrowdingArcs (juce::Graphics& g, float w, float h)
{
    for (int i = 0; i < vellumbrix::kNumBands; ++i)
    {
        if (!bandOn (i) || isCut (i) || std::abs (bandGain (i)) < 3.0f)
            continue;
        // Starting at i + 1 visits each pair once and never pairs a band with itself. Both must be
        // non-cut bands with at least 3 dB of boost or cut.
        for (int j = i + 1; j < vellumbrix::kNumBands; ++j)
        {
            if (!bandOn (j) || isCut (j) || std::abs (bandGain (j)) < 3.0f)
                continue;
            const float octaves = std::abs (std::log2 (bandFreq (i) / bandFreq (j)));
            // The negated test also skips a NaN distance.
            if (!(octaves <= 0.5f))
                continue;
            const juce::Point<float> a {w * geometry::xNorm ((double) bandFreq (i)), yOf (bandGain (i), h)};
            const juce::Point<float> b {w * geometry::xNorm ((double) bandFreq (j)), yOf (bandGain (j), h)};
            juce::Path arc;
            arc.startNewSubPath (a);
            // The control point sits 10 above the midpoint, which lifts the middle of the arc by
            // 5.
            arc.quadraticTo ((a + b) * 0.5f - juce::Point<float> (0.0f, 10.0f), b);
            // The closer the bands, the stronger the arc: 0.3 at the same frequency, 0.1 at half
            // an octave. For 1000 and 1300 Hz the distance is about 0.38 octaves and the alpha
            // about 0.15.
            g.setColour (atAlpha (Theme::warn, (0.1f + 0.2f * std::min (1.0f, 1.0f - 2.0f * octaves)) * bypassDim));
            g.strokePath (arc, juce::PathStrokeType (1.4f));
        }
    }
}
} // namespace vellumbrix::ui
