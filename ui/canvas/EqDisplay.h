#pragma once

#include "engine/BandParameters.h"
#include "engine/EqBand.h"
#include "ui/canvas/CurveFit.h"
#include "ui/canvas/DoodleBoard.h"
#include "ui/canvas/DoodlePicture.h"
#include "ui/canvas/BandInspector.h"
#include "ui/canvas/NodeValueEditor.h"
#include "ui/canvas/PictureCache.h"
#include "ui/look/FallbackTextEditor.h"
#include "ui/canvas/SpectrumAnalyzer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class QuilmoraQAudioProcessor;

namespace vellumbrix::ui
{
// The editor's main view: the chalkboard with the analyzer, the band curves, the summed response and
// the band nodes, 1300 × 572 design units. Everything here runs on the message thread; the audio thread
// is reached only through the processor's atomics and analyzer queues.
class EqDisplay : public juce::Component, public juce::Timer
{
public:
    enum class InteractionMode
    {
        Normal = 0,
        Draw = 1,
        Free = 2
    };

    explicit EqDisplay (QuilmoraQAudioProcessor& processor);
    ~EqDisplay() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void modifierKeysChanged (const juce::ModifierKeys& modifiers) override;
    void timerCallback() override;

    // Modes; entering one leaves the other first, so both callbacks fire.
    void setDrawMode (bool on);
    void setFreeMode (bool on);
    InteractionMode getInteractionMode() const noexcept { return interactionMode; }

    void captureCurveSnapshot();
    // Ends the host gesture a run of wheel or arrow nudges holds open, before anything else begins its own.
    void closeLatch();
    void deselectAll();
    bool anyBandActive() const;

    // Selection: the primary band (inspector, keys and wheel act on it) and the multi-selection.
    void selectImpl (int band, bool additive);
    void cycleSelection (bool forward);

    // Band memos: string properties "b<n>_memo" of the plug-in state, changed through the undo manager.
    juce::String memoKey (int band) const;
    juce::String getMemo (int band) const;
    void eraseMemo (int band);
    // Clears the memo inside the caller's undo step, before the caller switches the band off.
    void clearMemoOnDeactivate (int band);
    void openMemoEditor (int band);
    // Closes the memo editor and stores its text as one undo step (Return, focus loss, entering Free mode).
    void commitMemoEditor();

    // Erases every doodle (ALL CLEAR in Free mode): the board is wiped and the processor gets "".
    void clearFreeDoodle();

    // Composes the hint of the current state and hands it to onHintChanged (nothing while unbound).
    void updateHint();

    // Photographs the board and wipes the picture away over 22 ticks.
    void startWipe();
    // A mascot reaction of kind 1 ... 5 for 36 ticks, while reactions are on.
    void triggerMascotReaction (int kind);

    // Context menus: each is built by one function and its result handled by id in another.
    void showCanvasMenu (juce::Point<float> position, juce::Point<int> screenPosition);
    void showBandMenu (int band, juce::Point<int> screenPosition);
    juce::PopupMenu buildCanvasMenu();
    juce::PopupMenu buildBandMenu (int band);
    void handleCanvasMenuResult (int id, juce::Point<float> position);
    void handleBandMenuResult (int id, int band);

    // View settings, stored as properties of the plug-in state.
    void setDbView (float db);
    void setAnalyzerPeakHold (bool on);
    void setNoteSnapMode (bool on);
    void setResonanceHunter (bool on);
    void setMascotReactions (bool on);
    float getDbRange() const noexcept { return dbRange; }

    // Parameter access by band (0 ... 23) and field suffix ("freq", "gain", ...).
    juce::RangedAudioParameter* param (int band, const juce::String& id) const;
    void setParam (int band, const juce::String& id, float value);
    void beginGesture (int band, const juce::String& id);
    void endGesture (int band, const juce::String& id);
    void setParamGestured (int band, const juce::String& id, float value);

    // Geometry and evaluation.
    juce::Point<float> nodePoint (int band) const;
    float staticGainDb (int band) const;
    float displayQ (vellumbrix::FilterType type, float q, float gainDb) const;
    bool isBandFir (int band) const;
    double bandMagnitudeAt (int band, vellumbrix::FilterType type, int slope, float freqHz, float gainDb, float q,
                            double atHz, double sampleRate) const;
    // The same as levels in dB (at least −100) at `count` frequencies, the band designed once.
    void bandLevelsDb (int band, vellumbrix::FilterType type, int slope, float freqHz, float gainDb, float q,
                       const float* atHz, float* out, int count, double sampleRate) const;
    std::uint32_t computeCurveHash (float width, float height, double sampleRate) const;
    float unTiltDb (float levelDb, double freqHz) const;
    int analyzerMode() const;

    // The rate the minimum-phase engine runs at: the host rate (48 kHz when not positive) × oversampling.
    double engineRate() const;

    std::function<void (bool)> onDrawModeChanged;
    std::function<void (bool)> onFreeModeChanged;
    std::function<void (const juce::String&)> onHintChanged;

    SpectrumAnalyzer& getAnalyzer() noexcept { return analyzer; }
    const std::vector<juce::Point<float>>& getSummedCurve() const noexcept { return summedCurve; }

private:
    friend struct EqDisplayTestAccess;

    // Band fields the canvas reads, in binding order.
    enum BandValue
    {
        valOn = 0,
        valBypass,
        valFreq,
        valGain,
        valQ,
        valType,
        valSlope,
        valChannel,
        valDynOn,
        valDynRange,
        valSatDrive,
        numBandValues
    };

    // One band that is on, as a paint sees it.
    struct Active
    {
        int band = 0;
        vellumbrix::Section sections[vellumbrix::EqBand::kMaxSections] {};
        int count = 0;
        vellumbrix::Section liveSections[vellumbrix::EqBand::kMaxSections] {};
        int liveCount = 0;
        vellumbrix::BandParameters parameters;
        bool hasLive = false;
        bool bypassed = false;
        bool fir = false;
        int channel = 0;
    };

    // What one paint reads from the processor, loaded once so the whole frame uses one value of each.
    struct FrameInputs
    {
        double hostRate = 48000.0; // not positive reads as 48 kHz
        int oversampling = 1;
        double rate = 48000.0;     // hostRate × oversampling: the minimum-phase engine's rate
        int taps = 0;              // linear-phase kernel length at hostRate
        int analyzerChannel = 0;
        unsigned int generation = 0;
        bool linearPhase = false;
        bool deltaActive = false;
        float dynGain[vellumbrix::kNumBands] {};
    };

    // Band value readers: a missing parameter reads as the default of its field.
    float raw (int band, BandValue v) const noexcept;
    bool bandOn (int band) const noexcept { return raw (band, valOn) > 0.5f; }
    bool bandBypassed (int band) const noexcept { return raw (band, valBypass) > 0.5f; }
    float bandFreq (int band) const noexcept;
    float bandGain (int band) const noexcept;
    float bandQ (int band) const noexcept;
    vellumbrix::FilterType bandType (int band) const noexcept;
    int bandSlope (int band) const noexcept;
    vellumbrix::ChannelMode bandChannel (int band) const noexcept;
    bool bandDynOn (int band) const noexcept { return raw (band, valDynOn) > 0.5f; }
    bool isCut (int band) const noexcept;
    static bool readsAbove (const std::atomic<float>* p, float threshold) noexcept;
    float propQFactor (float gainDb) const noexcept;
    FrameInputs readFrameInputs() const;
    vellumbrix::BandParameters firSettings (vellumbrix::FilterType type, int slope, float freqHz, float gainDb,
                                            float q) const;
    int firTaps (double baseRate) const;
    int designBand (vellumbrix::FilterType type, int slope, float freqHz, float gainDb, float q, double fs,
                    vellumbrix::Section (&sections)[vellumbrix::EqBand::kMaxSections]) const;
    std::uint32_t curveHashFor (const FrameInputs& in) const;
    std::uint32_t curveHashWith (float width, float height, double sampleRate, int oversampling,
                                 bool skipMovingBands = false) const;

    // Construction helpers.
    void bindParameters();
    void readViewSettings();
    void buildGrainTile();

    // Timer steps.
    void tickAnalyzer (const FrameInputs& in, bool& generationChanged);
    bool tickAbLetters();
    bool tickCountdowns();
    bool tickSeenSettings (const FrameInputs& in);
    bool tickDynamicsDisplay (const FrameInputs& in);
    bool dynamicsTraceVisible (int band, int atTick) const noexcept;
    bool tickBandFades();
    void cancelDragOfGoneBand();
    bool tickPointerFades();
    void endDragGestures();
    void bindChildren();
    void closeValuePopup();
    void restoreCursor();
    bool tickInspectorRepaint();

    // Hit testing.
    int findBand (juce::Point<float> p, float = 0.0f) const;
    int findDynHandle (juce::Point<float> p, float = 0.0f) const;
    int findBandSkirt (juce::Point<float> p) const;
    int findResonanceCandidate (juce::Point<float> p) const;
    float snapToSpectrumPeak (float freq, int, bool& snapped) const;
    juce::Point<float> dynHandlePoint (int band, bool& dynOn, juce::Point<float>& lowerChevron) const;
    juce::MouseCursor hoverCursor() const;
    // The pointer shapes the board switches between, kept alive with it: the framework lets a standard
    // cursor go with its last copy and loads it from the cursor theme's files again for the next.
    const std::array<juce::MouseCursor, 4> keptCursors {
        juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor),
        juce::MouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor),
        juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor),
        juce::MouseCursor (juce::MouseCursor::PointingHandCursor)};
    bool carriesGain (int band) const noexcept;

    // Selection helpers of the pointer.
    void toggleMember (int band);
    void finishLasso();
    void dimInspector();
    void undimInspector();
    void placeInspectorAtPrimary();

    // The edit path: pointer, keys, menus, popup and inspector all come here; each opens its gestures
    // and, where the edit is one user action, its named undo step.
    void latchWheelGesture (int band, const juce::String& id);
    void engageDyn (int band);
    float nudgeBase (int band, int slot, float current) const;
    void writeNudge (int band, const juce::String& id, int slot, float running, bool latched);
    void nudgeSelection (int keyCode, bool fine, bool alt);
    void wheelNudge (int band, float step, bool alt, bool shift);
    void cycleTypeOfSelection (bool backwards);
    void toggleBypassOfSelection();
    void deleteSelectedBands();
    void deleteBand (int band);
    int addBandAt (float freqHz, float gainDb);
    void addRecipe (int index);
    void duplicateBand (int band);
    void setBandGain (int band, float gainDb, const juce::String& stepName);
    void toggleDynamics (int band);
    void writeBandField (int band, const juce::String& id, float value);
    void setFieldValueOfPopup (NodeValueEditor::Field field, float value);
    void applyCommandToPopupBand (const juce::String& text);
    void cutResonanceCandidate (int index);
    void undoOrRedo (bool redo);
    void setQReadout (int band, float q);
    void showRangeReadout (int band);
    int selectedActiveCount() const;

    // Drags: start values are taken at the press, gestures open after 4 px, Esc puts everything back.
    void dragNode (const juce::MouseEvent& e);
    void dragRange (const juce::MouseEvent& e);
    void dragQ (const juce::MouseEvent& e);
    void dragAudition (const juce::MouseEvent& e);
    bool cancelPress();
    void openValuePopupAt (int band);
    bool openCommandPopup (juce::juce_wchar typed);

    // Painting (board and grid; spectrum; curves and nodes).
    void paintBoard (float pixelScale, int w, int h);
    void paintAbLetters (juce::Graphics& g, int w, int h);
    void updateGridPicture (float pixelScale, int w, int h, const FrameInputs& in);
    void drawGridPicture (juce::Graphics& g, int w, int h, double outputLimitHz, bool linear);
    void drawDoodle (juce::Graphics& g, const void* data, int size, juce::Rectangle<int> frame, float opacity);
    void drawFrequencyLabel (juce::Graphics& g, float w, float h, float freqHz, bool major);
    static void wobblyChalkLine (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float jitter,
                                 std::uint32_t vertexSeed, juce::Colour colour, float width,
                                 std::uint32_t strokeSeed);

    void paintAnalyzer (juce::Graphics& g, float w, float h, const FrameInputs& in);
    void drawSpectrum (juce::Graphics& g, float w, float h, const std::vector<float>& spectrum, bool filled,
                       const FrameInputs& in);
    bool resonanceMarksShown (const FrameInputs& in) const;
    void paintResonanceMarks (juce::Graphics& g, const FrameInputs& in);
    std::uint32_t analyzerLabelsKey (const FrameInputs& in) const;
    void paintAnalyzerLabels (juce::Graphics& g, const FrameInputs& in);
    void paintUpperLayers (juce::Rectangle<int> frameArea, const FrameInputs& in);

    void collectActives (const FrameInputs& in);
    void activeLevels (const Active& a, bool live, const std::vector<double>& freqs, const FrameInputs& in,
                       std::vector<float>& out) const;
    void rebuildCurveCaches (const FrameInputs& in);
    std::uint64_t staticLevelsKey (const Active& a, const FrameInputs& in) const;
    void summedPoints (bool live, const FrameInputs& in, std::vector<juce::Point<float>>& out) const;
    std::uint64_t stillCurvesKey (const FrameInputs& in, std::uint32_t liveBands) const;
    std::uint64_t overCurvesKey (const FrameInputs& in) const;
    bool anyLiveDynamics() const;
    void prepareCurves (const FrameInputs& in);
    void paintOverCurves (juce::Graphics& g, const FrameInputs& in);
    void paintLiveCurves (juce::Graphics& g, const FrameInputs& in, bool withNodes);
    void paintNodes (juce::Graphics& g);
    std::uint64_t nodesKey (const FrameInputs& in) const;
    std::uint32_t memosKey() const;
    // Which band curves a pass draws: bands that are dragged or whose fades run are drawn every frame,
    // the still ones come from a picture.
    enum class CurvePass
    {
        all,
        still,
        live
    };
    bool dragMovesBands() const noexcept;
    bool bandMoves (int band) const noexcept;
    bool bandCurveFading (int band) const noexcept; // the fades its curve shows
    bool bandFading (int band) const noexcept;      // any fade its curve, node or dynamics marks show
    bool bandDrawnLive (int band) const noexcept { return bandMoves (band) || bandCurveFading (band); }
    std::uint32_t liveBandMask() const noexcept;    // the bands whose curves are drawn every frame
    bool anyBandFading() const noexcept;
    void paintBandCurves (juce::Graphics& g, float w, float h, CurvePass pass = CurvePass::all);
    void paintSummedCurve (juce::Graphics& g, float w, float h, const FrameInputs& in);
    void drawSummedChalk (juce::Graphics& g, const std::vector<juce::Point<float>>& points, float alpha, bool live);
    void paintCrowdingArcs (juce::Graphics& g, float w, float h);
    void drawBandDynamics (juce::Graphics& g, const Active& a, float w, float h, const FrameInputs& in);
    void drawChevron (juce::Graphics& g, juce::Point<float> centre, float size, bool up, float width);
    bool dynamicsInvitationShown (int band, juce::Rectangle<float>& area) const;
    void drawNode (juce::Graphics& g, const Active& a, float w, float h);
    juce::Colour bandColour (int band) const;

    // Transient overlays (reactions, doodles, invitations, readouts, badges, traces, wipe).
    void drawFreeDoodle (juce::Graphics& g, float alpha);
    void paintReaction (juce::Graphics& g);
    void paintTransients (juce::Graphics& g, const FrameInputs& in);
    void paintInvitations (juce::Graphics& g, const FrameInputs& in);
    void paintCommandPreview (juce::Graphics& g);
    double previewMagnitude (vellumbrix::FilterType type, float freq, float gain, float q, double atHz,
                             const FrameInputs& in) const;
    void paintReadouts (juce::Graphics& g, const FrameInputs& in);
    void paintStatus (juce::Graphics& g, const FrameInputs& in);
    void paintInspectorFrame (juce::Graphics& g);
    juce::Rectangle<int> breathingRingArea() const;
    void paintModeOverlays (juce::Graphics& g);
    void paintWipe (juce::Graphics& g);

    // Draw mode: the stroke, and the bands fitted to it when the chalk lifts.
    void startTrace (juce::Point<float> p);
    void extendTrace (juce::Point<float> p);
    void finishTrace();
    CurveFit::Result fitDrawnCurve() const;
    void applyFit (const CurveFit::Result& fit);

    // The memo editor and the notes beside the nodes.
    void setUpMemoEditor();
    void cancelMemoEditor();
    void closeMemoEditorOfGoneBand();
    void drawMemoNote (juce::Graphics& g, int band, float w, float h);
    float yOf (float gainDb, float h) const noexcept;

    //==============================================================================
    QuilmoraQAudioProcessor& processor;
    std::atomic<float>* bandValues[vellumbrix::kNumBands][numBandValues] {};
    float dbRange = 24.0f;
    bool peakHold = false;
    bool noteSnap = false;
    bool resonanceHunter = false;
    bool mascotReactions = true;

    SpectrumAnalyzer analyzer;

    // Pointer editing: hover, selection, drags, the nudge latch and readouts. At rest until the editing
    // handlers drive them; painting and the timer already read them.
    int primaryBand = -1;
    int hoverBand = -1;
    int hoverDynHandle = -1;
    int hoverSkirt = -1;
    int readoutBand = -1;
    int readoutTicks = 0;
    juce::String readoutValue, readoutDetail;
    int snapFlashTicks = 0;
    bool draggingNode = false, draggingRange = false, draggingQ = false;
    bool gesturePending = false, rangeGesturePending = false;
    int dragBand = -1;
    int dropTicks = 0;
    int reactionTicks = 0, reactionKind = 0, reactionSerial = 0;
    int latchedBand = -1;
    juce::String latchedParamId;
    int latchIdleTicks = 0;
    float dragStartFreq = 1000.0f, dragStartGain = 0.0f, dragStartRange = 0.0f, dragStartThreshold = -20.0f;
    bool dragStartDynOn = false;
    juce::Point<float> grabOffset, rangeGrabOffset;
    float dragStartQ = 1.0f, dragStartDistance = 0.0f;
    std::vector<float> groupStartFreqs, groupStartGains;
    bool selectionToggled = false;
    bool pressCancelled = false; // Esc ended the press: the held button does nothing until released
    juce::Point<float> lassoStart;
    juce::Rectangle<float> lassoRect;
    int dropBand = -1;
    float dropGain = 0.0f;
    juce::Point<float> dropPoint;
    int dropSeed = 0, dropCount = 0;

    // Nudges step from an unsnapped running value, kept while the parameter still holds what was written,
    // so steps finer than the parameter's grid add up instead of snapping back. Slots: freq, gain, q, range.
    struct NudgeTrack
    {
        float running = 0.0f, written = 0.0f;
        bool valid = false;
    };
    NudgeTrack nudgeTracks[vellumbrix::kNumBands][4];

    std::atomic<float>* bypassParam = nullptr;
    std::atomic<float>* proportionalQParam = nullptr;
    std::atomic<float>* phaseModeParam = nullptr;
    std::atomic<float>* linearResolutionParam = nullptr;
    std::atomic<float>* analyzerParam = nullptr;
    float bypassFade = 0.0f;
    float bypassDim = 1.0f;
    float nodeAppear[vellumbrix::kNumBands] {}, hoverFade[vellumbrix::kNumBands] {};
    float dynHoverFade[vellumbrix::kNumBands] {}, focusFade[vellumbrix::kNumBands] {};
    juce::Point<float> pointerPos;
    bool pointerInside = false;
    int hoverIdleTicks = 0;
    float addPreviewFade = 0.0f;
    float emptyFade = 0.0f;
    int tickCounter = 0;
    float dynGainShown[vellumbrix::kNumBands] {};
    float dynGainTrace[vellumbrix::kNumBands][90] {};
    int dynTraceIndex = 0;
    int dynActiveTick[vellumbrix::kNumBands] {};
    std::vector<juce::Point<float>> summedCurve, ghostCurve;
    int curveMorphTicks = 0, ghostTicks = 0;
    int ghostSerial = 0; // raised whenever ghostCurve is replaced or dropped
    bool listening = false;
    float listenGlow = 0.0f;
    int listenedBand = -1;
    juce::BigInteger multiSelection;
    float multiSelectFade[vellumbrix::kNumBands] {};
    bool lassoActive = false, lassoArmed = false;
    std::vector<int> groupBands;
    juce::String commandPreview;
    InteractionMode interactionMode = InteractionMode::Normal;
    // Draw mode: the sketch, one y per pixel column (NaN where nothing is drawn), and the fading copy.
    std::vector<float> drawTrace, fadingTrace;
    bool tracing = false;
    int lastTraceColumn = -1;
    float lastTraceY = 0.0f;
    int traceSerial = 0;
    int drawTraceTicks = 0;
    FrameBuffer wipeSnapshot; // the board as it stood when ALL CLEAR wiped it
    float wipeProgress = -1.0f;

    DoodleBoard doodles;
    int doodleSerial = 0;       // raised whenever the doodle picture must be drawn anew
    int doodleRevision = 0;     // raised whenever the doodles change at all, or their picture is done
    DoodlePicture doodlePicture;

    // Curve caches: the band paths and the static summed curve for curveHash, and the pictures.
    std::uint32_t curveHash = 0;
    std::vector<Active> actives;
    std::vector<juce::Path> bandCurvePaths;
    std::vector<juce::Point<float>> summedStaticPoints, livePoints;
    PictureCache summedImage;
    std::uint32_t summedImageKey = 0;
    FrameBuffer frameImage;
    PictureCache boardImage { true };
    PictureCache gridImage;
    std::uint32_t gridKey = 0;
    PictureCache grainTexture;
    PictureCache upperImage;  // grid, labels and the still band curves in one, while no resonance mark shows
    PictureCache curvesImage; // the still band curves alone, above the marks
    PictureCache overImage;   // summed curve, crowding arcs, doodles and dynamics marks, when none of them moves
    PictureCache nodesImage;  // the nodes and their notes
    juce::Path spectrumPath, areaPath;
    // Scratch of the curve evaluation, kept to reuse its memory.
    mutable std::vector<float> columnXs, pathXs, summedLevels, bandLevels;
    mutable std::vector<double> columnFreqs, pathFreqs, firScratch;
    // Each band's static levels on the path and summed-curve grids, with the key of what they depend on.
    struct StaticLevels
    {
        std::uint64_t key = 0;
        std::vector<float> path, sum;
    };
    std::array<StaticLevels, vellumbrix::kNumBands> staticLevels;

    juce::Image grainTile;
    juce::String dateText;
    int abSlotSeen = 0;
    std::uint64_t paintCount = 0; // paints so far: lets tests see that an idle canvas paints nothing
    juce::Rectangle<int> paintedArea; // union of the areas painted since tests last cleared it

    BandInspector inspector;
    NodeValueEditor valueEditor;
    int valueEditorBand = -1;
    FallbackTextEditor memoEditor;
    int memoBand = -1;
    // The card as last drawn: the canvas repaints for it only while it moves or fades.
    juce::Rectangle<int> inspectorBoundsSeen;
    float inspectorAlphaSeen = 0.0f;
    // Settings other views change that the board draws, as the timer last saw them.
    int analyzerModeSeen = -1;
    bool deltaActiveSeen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqDisplay)
};
} // namespace vellumbrix::ui
