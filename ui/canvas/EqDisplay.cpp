#include "ui/canvas/EqDisplay.h"

#include "processor/PluginProcessor.h"
#include "ui/look/Chalk.h"

#include <algorithm>
#include <limits>
#include <cmath>

namespace vellumbrix::ui
{
namespace
{
// v eases toward its target at the rate; settles within 0.01. Returns whether it moved.
bool ease (float& v, float target, float rate) noexcept
{
    const float before = v;
    v += (target - v) * rate;
    if (std::abs (target - v) < 0.01f)
        v = target;
    return v != before;
}

// One countdown step; a running countdown marks the tick as changed.
bool countDown (int& ticks) noexcept
{
    if (ticks <= 0)
        return false;
    --ticks;
    return true;
}
} // namespace

EqDisplay::EqDisplay (QuilmoraQAudioProcessor& p) : processor (p), doodles (p), inspector (p)
{
    analyzer.resetAnalyzerHistory (static_cast<unsigned> (processor.analyzerGeneration.load()),
                                   processor.postAnalyzerFifo, processor.preAnalyzerFifo);
    buildGrainTile();
    bindParameters();
    readViewSettings();

    const auto now = juce::Time::getCurrentTime();
    const bool timeKnown = now.toMilliseconds() > 0;
    dateText = juce::String (timeKnown ? now.getMonth() + 1 : 1) + "/" + juce::String (timeKnown ? now.getDayOfMonth() : 0);

    abSlotSeen = processor.activeAbSlot;
    analyzerModeSeen = analyzerMode();
    deltaActiveSeen = processor.deltaActive.load();

    setOpaque (true);
    setWantsKeyboardFocus (true);
    setTitle ("EQ display");

    bindChildren();
    setUpMemoEditor();
    startTimer (33);
}

EqDisplay::~EqDisplay()
{
    stopTimer();
    processor.eqEngine.listenBand.store (-1, std::memory_order_relaxed);
    processor.eqEngine.selectedBand.store (-1, std::memory_order_relaxed);
    if (latchedBand >= 0)
        endGesture (latchedBand, latchedParamId);
    latchedBand = -1;
    latchedParamId = {};
    latchIdleTicks = 0;
    if (dragBand >= 0)
        endDragGestures();
}

void EqDisplay::bindParameters()
{
    static constexpr int fields[numBandValues] = {
        vellumbrix::fieldOn,      vellumbrix::fieldBypass,  vellumbrix::fieldFreq,    vellumbrix::fieldGain,
        vellumbrix::fieldQ,       vellumbrix::fieldType,    vellumbrix::fieldSlope,   vellumbrix::fieldChannel,
        vellumbrix::fieldDynOn,   vellumbrix::fieldDynRange, vellumbrix::fieldSatDrive};

    auto& tree = processor.apvts;
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
        for (int v = 0; v < numBandValues; ++v)
            bandValues[b][v] = tree.getRawParameterValue (vellumbrix::bandParameterId (b, fields[v]));

    bypassParam = tree.getRawParameterValue ("g_bypass");
    proportionalQParam = tree.getRawParameterValue ("g_propq");
    phaseModeParam = tree.getRawParameterValue ("g_phase");
    linearResolutionParam = tree.getRawParameterValue ("g_linres");
    analyzerParam = tree.getRawParameterValue ("g_analyzer");
}

void EqDisplay::buildGrainTile()
{
    grainTile = juce::Image (juce::Image::ARGB, 64, 64, true, juce::SoftwareImageType());
    juce::Graphics g (grainTile);
    for (std::uint32_t i = 0; i < 90; ++i)
    {
        const std::uint32_t s = i * chalk::seedStep;
        const float a = chalk::hash01 (s + 53372u) * 0.24f + 0.06f;
        const float d = chalk::hash01 (s + 53358u) * 1.8f + 0.6f;
        g.setColour (juce::Colour (0xF0EDE0u).withAlpha (static_cast<juce::uint8> (juce::roundToInt (a * 255.0f))));
        g.fillEllipse (chalk::hash01 (s + 53335u) * 64.0f, chalk::hash01 (s + 53346u) * 64.0f, d, d);
    }
}

//==============================================================================
void EqDisplay::setDrawMode (bool on)
{
    if (on == (interactionMode == InteractionMode::Draw))
        return;

    if (on)
    {
        if (interactionMode == InteractionMode::Free)
            setFreeMode (false);
        deselectAll();
        closeValuePopup();
        interactionMode = InteractionMode::Draw;
        triggerMascotReaction (5);
        drawTrace.assign ((size_t) std::max (getWidth(), 1), std::numeric_limits<float>::quiet_NaN());
        tracing = false;
        lastTraceColumn = -1;
        setMouseCursor (juce::MouseCursor::NoCursor);
        if (isShowing())
            grabKeyboardFocus();
    }
    else
    {
        interactionMode = InteractionMode::Normal;
        drawTrace.clear();
        tracing = false;
        lastTraceColumn = -1;
        restoreCursor();
    }

    updateHint();
    if (onDrawModeChanged)
        onDrawModeChanged (interactionMode == InteractionMode::Draw);
    repaint();
}

void EqDisplay::setFreeMode (bool on)
{
    if (on == (interactionMode == InteractionMode::Free))
        return;

    if (on)
    {
        if (interactionMode == InteractionMode::Draw)
            setDrawMode (false);
        deselectAll();
        closeValuePopup();
        commitMemoEditor();
        interactionMode = InteractionMode::Free;
        doodles.liveActive = doodles.erasing = false;
        doodles.livePoints.clear();
        setMouseCursor (juce::MouseCursor::NoCursor);
        if (isShowing())
            grabKeyboardFocus();
    }
    else
    {
        doodles.commitLiveFreeStroke();
        doodles.erasing = false;
        interactionMode = InteractionMode::Normal;
        restoreCursor();
    }

    updateHint();
    if (onFreeModeChanged)
        onFreeModeChanged (interactionMode == InteractionMode::Free);
    repaint();
}

void EqDisplay::restoreCursor() { setMouseCursor (hoverCursor()); }

void EqDisplay::captureCurveSnapshot()
{
    if (summedCurve.empty())
        return;
    ghostCurve = summedCurve;
    ++ghostSerial;
    curveMorphTicks = 7;
    ghostTicks = 45;
}

void EqDisplay::deselectAll()
{
    primaryBand = -1;
    multiSelection.clear();
    processor.eqEngine.selectedBand.store (-1, std::memory_order_relaxed);
    if (inspector.isVisible())
    {
        inspector.fadeTarget = 0.0f;
        inspector.fadingOut = true;
    }
    else
    {
        inspector.band = -1;
        inspector.rebuildBand();
    }
    updateHint();
    repaint();
}


bool EqDisplay::anyBandActive() const
{
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
        if (bandOn (b))
            return true;
    return false;
}

void EqDisplay::startWipe()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // At the resolution the board was last drawn at and under one uniform scale: the wipe is as sharp as the
    // board, is blended pixel for pixel, and the still layers' pictures made at that scale stay valid (the
    // framework's snapshot scales height and width by slightly different factors).
    wipeSnapshot.prepare (getWidth(), getHeight(), frameImage.scale);
    {
        juce::Graphics sg (wipeSnapshot.image);
        sg.addTransform (juce::AffineTransform::scale (wipeSnapshot.scale));
        paintEntireComponent (sg, true);
    }
    wipeProgress = 0.0f;
}

void EqDisplay::triggerMascotReaction (int kind)
{
    if (!mascotReactions)
        return;
    reactionTicks = 36;
    reactionKind = kind;
    ++reactionSerial;
}

//==============================================================================
void EqDisplay::timerCallback()
{
    // 1. Doodles published by another editor or a state load.
    if (doodles.reloadIfChanged())
        repaint();

    // Each value the audio side publishes is read once, so the whole tick uses one of each.
    const auto in = readFrameInputs();

    // 2. Analyzer.
    bool generationChanged = false;
    tickAnalyzer (in, generationChanged);

    // 3. A/B letters.
    tickAbLetters();

    // 4. Primary band switched off elsewhere.
    if (primaryBand >= 0 && !bandOn (primaryBand))
        deselectAll();

    // 5. The value popup of a band switched off elsewhere.
    if (valueEditor.isVisible() && (valueEditorBand < 0 || !bandOn (valueEditorBand)))
        valueEditor.close();

    // 6. The memo editor of a band switched off elsewhere closes without storing.
    closeMemoEditorOfGoneBand();

    // 7. The card follows its node, except while the node itself is dragged.
    if (primaryBand >= 0 && !draggingNode && !draggingRange)
        placeInspectorAtPrimary();

    // 8. Readout and snap countdowns; the tick that ends one repaints too, so no faint remnant stays.
    bool changed = countDown (readoutTicks);
    changed = countDown (snapFlashTicks) || changed;

    // 9. The latched nudge gesture closes after 12 idle ticks.
    if (latchIdleTicks > 0 && --latchIdleTicks == 0)
    {
        if (latchedBand >= 0)
            endGesture (latchedBand, latchedParamId);
        latchedBand = -1;
        latchedParamId = {};
    }

    changed = tickCountdowns() || changed;     // 10, 11
    changed = tickDynamicsDisplay (in) || changed; // 12
    changed = tickBandFades() || changed;      // 13
    cancelDragOfGoneBand();                    // 14
    changed = tickPointerFades() || changed;   // 15 - 17

    // 18, 19.
    ++tickCounter;
    const bool analyzerWantsPaint =
        analyzer.needsRepaint ({in.hostRate, analyzerMode(), in.analyzerChannel, peakHold, resonanceHunter},
                               interactionMode == InteractionMode::Free);

    // The analyzer mode and the delta monitor change from the context bar, keys and the host.
    changed = tickSeenSettings (in) || changed;

    // 20. Repaint only when something drawn changed.
    const bool dragging = draggingNode || draggingRange || listening || draggingQ;
    const bool modeAnimates = interactionMode != InteractionMode::Normal || lassoActive || lassoArmed;
    const bool transient = readoutTicks > 0 || snapFlashTicks > 0 || listenGlow > 0.001f || addPreviewFade > 0.001f;
    const bool curvesMoved = curveHashFor (in) != curveHash;

    // The card is a child that paints itself; the canvas repaints for it only while it moves or fades.
    const bool cardMoved = tickInspectorRepaint();

    if (changed || generationChanged || analyzerWantsPaint || dragging || modeAnimates || transient || curvesMoved
        || cardMoved)
        repaint();
    else if (emptyFade > 0.02f)
        repaint (breathingRingArea()); // the empty board's ring breathes; nothing else on it moves
}

// Where the empty board's dashed ring is drawn, with a pixel to spare for its antialiasing.
juce::Rectangle<int> EqDisplay::breathingRingArea() const
{
    const float zeroY = yOf (0.0f, (float) getHeight());
    return juce::Rectangle<float> ((float) getWidth() / 2.0f - 6.0f, zeroY - 6.0f, 12.0f, 12.0f)
        .expanded (2.0f)
        .getSmallestIntegerContainer();
}

void EqDisplay::tickAnalyzer (const FrameInputs& frame, bool& generationChanged)
{
    auto currentGeneration = [this] { return static_cast<unsigned> (processor.analyzerGeneration.load()); };
    if (currentGeneration() != analyzer.analyzerGenerationSeen)
    {
        analyzer.resetAnalyzerHistory (currentGeneration(), processor.postAnalyzerFifo, processor.preAnalyzerFifo);
        generationChanged = true;
    }

    const int mode = analyzerMode();
    analyzer.processScope (processor.postAnalyzerFifo, analyzer.postSpectrum, mode);
    analyzer.processScope (processor.preAnalyzerFifo, analyzer.preSpectrum, mode);

    if (currentGeneration() != analyzer.analyzerGenerationSeen)
    {
        analyzer.resetAnalyzerHistory (currentGeneration(), processor.postAnalyzerFifo, processor.preAnalyzerFifo);
        generationChanged = true;
    }

    const SpectrumAnalyzer::Inputs in { frame.hostRate, mode, frame.analyzerChannel, peakHold, resonanceHunter };
    if (peakHold)
        analyzer.updatePeakTrace (in);
    if (resonanceHunter)
        analyzer.updateResonanceHunter (in);
}

bool EqDisplay::tickSeenSettings (const FrameInputs& in)
{
    const int mode = analyzerMode();
    const bool changed = mode != analyzerModeSeen || in.deltaActive != deltaActiveSeen;
    if (mode == 0 && analyzerModeSeen != 0 && analyzer.hoverResonance >= 0)
    {
        // The marks are gone from the board: the pointer resting on one no longer promises a cut.
        analyzer.hoverResonance = -1;
        updateHint();
        setMouseCursor (hoverCursor());
    }
    analyzerModeSeen = mode;
    deltaActiveSeen = in.deltaActive;
    return changed;
}

bool EqDisplay::tickAbLetters()
{
    const int slot = processor.activeAbSlot;
    if (slot == abSlotSeen)
        return false;
    abSlotSeen = slot;
    const int w = getWidth(), h = getHeight();
    if (w > 25)
    {
        const int top = std::max (0, (int) std::floor ((float) h - 61.48f));
        repaint (26, top, std::min (w - 26, 125), (int) std::ceil ((float) h - 32.0f) - top);
    }
    return true;
}

bool EqDisplay::tickCountdowns()
{
    bool changed = ease (bypassFade, readsAbove (bypassParam, 0.5f) ? 1.0f : 0.0f, 0.25f);
    for (int* ticks : {&curveMorphTicks, &ghostTicks, &drawTraceTicks, &dropTicks, &reactionTicks})
        changed = countDown (*ticks) || changed;

    if (wipeProgress >= 0.0f)
    {
        wipeProgress += 1.0f / 22.0f;
        if (wipeProgress >= 1.0f)
        {
            wipeProgress = -1.0f;
            wipeSnapshot.image = {};
        }
        changed = true;
    }
    return changed;
}

bool EqDisplay::dynamicsTraceVisible (int band, int atTick) const noexcept
{
    return band == hoverBand || band == hoverDynHandle || band == primaryBand
           || (dynActiveTick[band] > 0 && atTick - dynActiveTick[band] <= 29);
}

bool EqDisplay::tickDynamicsDisplay (const FrameInputs& in)
{
    // The trace ring moves on every tick, but the picture changes only when a shown value moved, a
    // trace on screen scrolls something that is not flat, or a trace appears or goes.
    dynTraceIndex = (dynTraceIndex + 1) % 90;
    bool changed = false;
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
    {
        const bool dynamic = bandOn (b) && bandDynOn (b);
        const float x = dynamic ? in.dynGain[b] : 0.0f;
        float s = dynGainShown[b];
        if (std::abs (s) < std::abs (x))
            s = x;
        else
            s += (x - s) * 0.15f;
        if (std::abs (s) < 0.01f)
            s = 0.0f;

        const bool wasVisible = dynamicsTraceVisible (b, tickCounter);
        changed = changed || s != dynGainShown[b];
        dynGainShown[b] = s;
        dynGainTrace[b][dynTraceIndex] = s;
        if (std::abs (s) > 0.3f)
            dynActiveTick[b] = tickCounter;

        if (dynamic && !changed)
        {
            const bool visible = dynamicsTraceVisible (b, tickCounter + 1);
            const auto& trace = dynGainTrace[b];
            const bool flat = std::all_of (std::begin (trace), std::end (trace), [] (float v) { return v == 0.0f; });
            changed = visible != wasVisible || (visible && !flat);
        }
    }
    return changed;
}

bool EqDisplay::tickBandFades()
{
    bool changed = false;
    const int highestSelected = multiSelection.getHighestBit();
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
    {
        const bool on = bandOn (b);
        const bool selected = b <= highestSelected && multiSelection[b];
        const bool focused = on && (b == hoverBand || b == hoverDynHandle || b == primaryBand);
        changed = ease (nodeAppear[b], on && b == primaryBand ? 1.0f : 0.0f, 0.35f) || changed;
        changed = ease (hoverFade[b], on && b == hoverBand ? 1.0f : 0.0f, 0.35f) || changed;
        changed = ease (dynHoverFade[b], on && b == hoverDynHandle ? 1.0f : 0.0f, 0.35f) || changed;
        changed = ease (focusFade[b], focused ? 1.0f : 0.0f, 0.25f) || changed;
        changed = ease (multiSelectFade[b], on && selected && b != primaryBand ? 1.0f : 0.0f, 0.35f) || changed;
    }
    return changed;
}

void EqDisplay::cancelDragOfGoneBand()
{
    if (dragBand < 0 || !(listening || draggingNode || draggingRange || draggingQ) || bandOn (dragBand))
        return;
    endDragGestures();
    processor.eqEngine.listenBand.store (-1, std::memory_order_relaxed);
    listening = draggingNode = draggingRange = draggingQ = false;
    gesturePending = rangeGesturePending = false;
    dragBand = -1;
    undimInspector();
}

bool EqDisplay::tickPointerFades()
{
    bool changed = ease (listenGlow, listening ? 1.0f : 0.0f, 0.35f);
    if (!listening && listenGlow <= 0.02f)
        listenedBand = -1;

    // A pointer resting on empty board for six ticks previews the band a double-click would add.
    float previewTarget = 0.0f;
    const bool resting = pointerInside && interactionMode == InteractionMode::Normal && hoverBand < 0
                         && hoverDynHandle < 0 && !draggingNode && !draggingRange && !draggingQ && !listening
                         && !lassoActive && !lassoArmed;
    if (resting)
    {
        previewTarget = hoverIdleTicks > 4 ? 1.0f : 0.0f;
        hoverIdleTicks = std::min (hoverIdleTicks + 1, 6);
    }
    else
    {
        hoverIdleTicks = 0;
    }
    changed = ease (addPreviewFade, previewTarget, 0.22f) || changed;
    changed = ease (emptyFade, anyBandActive() ? 0.0f : 1.0f, 0.35f) || changed;
    return changed;
}

void EqDisplay::endDragGestures()
{
    if (dragBand < 0)
        return;
    if (listening && !gesturePending)
        endGesture (dragBand, "freq");
    if (draggingNode && !gesturePending)
        for (int b : groupBands)
        {
            endGesture (b, "freq");
            endGesture (b, "gain");
        }
    if (draggingRange && !rangeGesturePending)
        endGesture (dragBand, "dyn_rng");
    if (draggingQ && !gesturePending)
        endGesture (dragBand, "q");
}
} // namespace vellumbrix::ui

namespace vellumbrix::ui
{
void EqDisplay::clearFreeDoodle()
{
    if (doodles.strokes.empty() && doodles.livePoints.empty() && !doodles.liveActive)
        return;
    startWipe(); // the picture of the board with its doodles is what wipes away
    doodles.clearFreeDoodle();
    repaint();
}
} // namespace vellumbrix::ui
