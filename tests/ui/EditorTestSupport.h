#pragma once

#include "processor/PluginProcessor.h"
#include "ui/canvas/EqDisplay.h"
#include "ui/editor/PluginEditor.h"
#include "ui/editor/UserSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>

namespace vellumbrix::ui
{
// Reaches the canvas's private state, as the editing handlers and the painting layers do.
struct EqDisplayTestAccess
{
    static int& primaryBand (EqDisplay& d) { return d.primaryBand; }
    static int& hoverBand (EqDisplay& d) { return d.hoverBand; }
    static void select (EqDisplay& d, int band) { d.selectImpl (band, false); }
    static int& dragBand (EqDisplay& d) { return d.dragBand; }
    static bool& draggingNode (EqDisplay& d) { return d.draggingNode; }
    static bool& listening (EqDisplay& d) { return d.listening; }
    static std::vector<int>& groupBands (EqDisplay& d) { return d.groupBands; }
    static int& latchedBand (EqDisplay& d) { return d.latchedBand; }
    static juce::String& latchedParamId (EqDisplay& d) { return d.latchedParamId; }
    static int& latchIdleTicks (EqDisplay& d) { return d.latchIdleTicks; }
    static float* nodeAppear (EqDisplay& d) { return d.nodeAppear; }
    static float& bypassFade (EqDisplay& d) { return d.bypassFade; }
    static int& ghostTicks (EqDisplay& d) { return d.ghostTicks; }
    static int& curveMorphTicks (EqDisplay& d) { return d.curveMorphTicks; }
    static const std::vector<juce::Point<float>>& ghostCurve (EqDisplay& d) { return d.ghostCurve; }
    static const juce::String& dateText (EqDisplay& d) { return d.dateText; }
    static const juce::Image& grainTile (EqDisplay& d) { return d.grainTile; }
    static float dynGainShown (EqDisplay& d, int band) { return d.dynGainShown[band]; }
    static void dropPictureCaches (EqDisplay& d)
    {
        for (auto* cache : {&d.boardImage, &d.gridImage, &d.grainTexture, &d.upperImage, &d.curvesImage, &d.overImage, &d.nodesImage,
                            &d.summedImage})
            cache->reset();
        d.doodlePicture.reset();
        d.curveHash = 0;
        d.bandCurvePaths.clear();
        d.summedStaticPoints.clear();
    }
    static std::uint64_t paintCount (EqDisplay& d) { return d.paintCount; }
    // The frame the last paint put on screen, as it stands, and the pixel scale it was composed at.
    static juce::Image shownFrame (EqDisplay& d) { return d.frameImage.image.createCopy(); }
    static float shownFrameScale (EqDisplay& d) { return d.frameImage.scale; }
    static juce::Rectangle<int>& paintedArea (EqDisplay& d) { return d.paintedArea; }
    static juce::Rectangle<int> breathingRingArea (EqDisplay& d) { return d.breathingRingArea(); }

    // The state the editing handlers leave for the overlays to draw.
    static void readout (EqDisplay& d, int band, const juce::String& value, const juce::String& detail, int ticks)
    {
        d.readoutBand = band;
        d.readoutValue = value;
        d.readoutDetail = detail;
        d.readoutTicks = ticks;
    }
    static void drop (EqDisplay& d, int band, juce::Point<float> at, float gain, int ticks)
    {
        d.dropBand = band;
        d.dropPoint = at;
        d.dropGain = gain;
        d.dropTicks = ticks;
        d.dropSeed = 77;
    }
    static void pointer (EqDisplay& d, juce::Point<float> at, bool inside)
    {
        d.pointerPos = at;
        d.pointerInside = inside;
    }
    static void lasso (EqDisplay& d, juce::Rectangle<float> r)
    {
        d.lassoActive = true;
        d.lassoRect = r;
    }
    static void listen (EqDisplay& d, int band)
    {
        d.listening = true;
        d.listenedBand = band;
    }
    static void react (EqDisplay& d, int kind) { d.triggerMascotReaction (kind); }
    static void wipe (EqDisplay& d) { d.startWipe(); }
    static bool& frozen (EqDisplay& d) { return d.analyzer.analyzerFrozen; }
    static vellumbrix::ui::DoodleBoard& doodles (EqDisplay& d) { return d.doodles; }
    static std::vector<float>& drawTrace (EqDisplay& d) { return d.drawTrace; }
    static bool& tracing (EqDisplay& d) { return d.tracing; }
    static void updateHint (EqDisplay& d) { d.updateHint(); }
    static FallbackTextEditor& memoEditor (EqDisplay& d) { return d.memoEditor; }
    // Editing state.
    static int& hoverDynHandle (EqDisplay& d) { return d.hoverDynHandle; }
    static int& hoverSkirt (EqDisplay& d) { return d.hoverSkirt; }
    static juce::BigInteger& multiSelection (EqDisplay& d) { return d.multiSelection; }
    static const juce::String& readoutValue (EqDisplay& d) { return d.readoutValue; }
    static const juce::String& readoutDetail (EqDisplay& d) { return d.readoutDetail; }
    static int& readoutTicks (EqDisplay& d) { return d.readoutTicks; }
    static bool& draggingQ (EqDisplay& d) { return d.draggingQ; }
    static bool& draggingRange (EqDisplay& d) { return d.draggingRange; }
    static bool& lassoActive (EqDisplay& d) { return d.lassoActive; }
    static juce::Rectangle<float>& lassoRect (EqDisplay& d) { return d.lassoRect; }
    static bool& noteSnap (EqDisplay& d) { return d.noteSnap; }
    static bool& resonanceHunter (EqDisplay& d) { return d.resonanceHunter; }
    static int& snapFlashTicks (EqDisplay& d) { return d.snapFlashTicks; }
    static int& valueEditorBand (EqDisplay& d) { return d.valueEditorBand; }
    static NodeValueEditor& valueEditor (EqDisplay& d) { return d.valueEditor; }
    static BandInspector& inspector (EqDisplay& d) { return d.inspector; }
    static const juce::String& commandPreview (EqDisplay& d) { return d.commandPreview; }
    static int findBandSkirt (EqDisplay& d, juce::Point<float> p) { return d.findBandSkirt (p); }
    static int findDynHandle (EqDisplay& d, juce::Point<float> p) { return d.findDynHandle (p); }
    static int findResonanceCandidate (EqDisplay& d, juce::Point<float> p) { return d.findResonanceCandidate (p); }
    static void cutResonanceCandidate (EqDisplay& d, int index) { d.cutResonanceCandidate (index); }
    static void addRecipe (EqDisplay& d, int index) { d.addRecipe (index); }
};
} // namespace vellumbrix::ui

namespace vellumbrix::ui::test
{
using Access = EqDisplayTestAccess;

// A prepared processor, as a host leaves it before opening the editor.
struct PreparedProcessor
{
    explicit PreparedProcessor (double rate = 48000.0, int block = 512)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        prepare (rate, block);
    }

    void prepare (double rate, int block = 512)
    {
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
        blockSize = block;
    }

    void set (const juce::String& id, float plain)
    {
        auto* param = processor.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }

    float get (const juce::String& id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    // Turns a band (0-based) on with the given settings.
    void band (int b, int type, float freq, float gain, float q = 1.0f, int channel = 0, int slope = 1)
    {
        const auto id = [b] (const char* field) { return "b" + juce::String (b + 1) + "_" + field; };
        set (id ("on"), 1.0f);
        set (id ("type"), (float) type);
        set (id ("freq"), freq);
        set (id ("gain"), gain);
        set (id ("q"), q);
        set (id ("chan"), (float) channel);
        set (id ("slope"), (float) slope);
    }

    // Runs `samples` of signal(channel, index) through the processor.
    void run (int samples, const std::function<float (int, int)>& signal)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < samples; start += blockSize)
        {
            const int n = std::min (blockSize, samples - start);
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, signal (c, position + i));
            processor.processBlock (buffer, midi);
            position += n;
        }
    }

    void runNoise (int samples, float amplitude = 0.3f)
    {
        run (samples, [this, amplitude] (int, int) { return (random.nextFloat() * 2.0f - 1.0f) * amplitude; });
    }

    QuilmoraQAudioProcessor processor;
    int blockSize = 512;
    int position = 0;
    juce::Random random { 11 };
};

// The editor window at a scale, drawn as the window would show it.
inline juce::Image snapshot (juce::Component& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

// Writes a screenshot beside the build when VELLUMBRIX_ARTEFACT_DIR is set.
inline void saveArtefact (const juce::Image& image, const juce::String& name)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("VELLUMBRIX_ARTEFACT_DIR", {});
    if (dir.isEmpty())
        return;
    juce::File folder (dir);
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Shows the editor at a scale (1400 × scale wide) and writes its picture.
inline juce::Image screenshot (QuilmoraQAudioProcessorEditor& editor, float scale, const juce::String& name)
{
    editor.setSize (juce::roundToInt (1400.0f * scale), juce::roundToInt (680.0f * scale));
    auto image = snapshot (editor);
    saveArtefact (image, name + "@" + juce::String (scale, 1));
    return image;
}

// A user who never finished the lesson, while it lives: the settings file is gone (or holds what the
// test writes); afterwards the lesson is done again, as every other editor test expects.
struct FirstRun
{
    FirstRun() { UserSettings::file().deleteFile(); }
    ~FirstRun()
    {
        UserSettings::file().deleteFile();
        UserSettings::markLessonDone();
    }
    FirstRun (const FirstRun&) = delete;
    FirstRun& operator= (const FirstRun&) = delete;
};

inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Runs the message loop until the condition holds or the time is up; says whether it holds.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        pump (10);
    return condition();
}

// Runs the message loop until the canvas has gone a quarter of a second without painting, or ten seconds
// have passed: when a window's first paint arrives and how fast fades run depend on the machine. Says
// whether it settled.
inline bool pumpUntilPaintsSettle (EqDisplay& canvas)
{
    for (int slice = 0; slice < 40; ++slice)
    {
        const auto before = Access::paintCount (canvas);
        pump (250);
        if (Access::paintCount (canvas) == before && before > 0)
            return true;
    }
    return false;
}

// The keyboard focus of a display belongs to one window at a time, and test programs run in parallel
// on one display: a test that needs its window focused holds this lock (one per display) meanwhile.
class DisplayFocusLock
{
public:
    DisplayFocusLock()
    {
        const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", "none").removeCharacters (":./");
        const auto path = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("vellumbrix-ui-focus-" + display + ".lock");
        fd = ::open (path.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0666);
        if (fd >= 0)
            ::flock (fd, LOCK_EX);
    }

    ~DisplayFocusLock()
    {
        if (fd >= 0)
            ::close (fd); // releases the lock
    }

    DisplayFocusLock (const DisplayFocusLock&) = delete;
    DisplayFocusLock& operator= (const DisplayFocusLock&) = delete;

private:
    int fd = -1;
};

// Puts a window on the desktop beside the real pointer, never under it. The test display is shared by
// the test programs that ctest runs at once: a window that maps or unmaps under the pointer sends
// enter and leave events to whichever canvas lies beneath, and a canvas that thinks the pointer rests
// on it animates (and paints) a preview of the band a double-click would add.
// The window also stays on the display as far as it can: the framework keeps a menu inside the part of
// its parent that lies on the display, so a canvas off the display opens menus of no size. Tests that
// hold presses move the pointer into the display's far corner, and it stays there for later programs.
inline void addToDesktopAwayFromPointer (juce::Component& window)
{
    window.addToDesktop (0);
    const auto pointer = juce::Desktop::getMousePosition();
    const auto display = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    const int width = window.getWidth();
    int x = display.getX();
    if (pointer.y < display.getY() + window.getHeight())
    {
        // Level with the pointer: beside it, on the side where more of the window is on the display.
        const int right = pointer.x + 8, left = pointer.x - 8 - width;
        const auto shown = [&display, width] (int at)
        { return juce::Range<int> (at, at + width).getIntersectionWith (display.getHorizontalRange()).getLength(); };
        x = shown (right) >= shown (left) ? right : left;
    }
    window.setTopLeftPosition (x, display.getY());
    window.setVisible (true);
}

// An editor in a window of its own on the (virtual) display, focused as a host focuses it; presses and
// keys go through the window's peer, so hit-testing, the scale transform and keyboard focus are real.
struct EditorOnScreen
{
    explicit EditorOnScreen (float scale = 1.0f)
    {
        p.processor.apvts.state.setProperty ("uiScale", (double) scale, nullptr);
        editor = std::make_unique<QuilmoraQAudioProcessorEditor> (p.processor);
        addTopBarStandIn();
        addToDesktopAwayFromPointer (*editor);
        editor->toFront (true);
        for (int i = 0; i < 50 && (peer() == nullptr || !peer()->isFocused()); ++i)
            pump (20);
        pump (100);
    }

    ~EditorOnScreen()
    {
        editor->removeFromDesktop();
        editor.reset();
    }

    juce::ComponentPeer* peer() const { return editor->getPeer(); }
    float scale() const { return (float) editor->getWidth() / 1400.0f; }

    // A press and release at a point of the 1400 × 680 design space.
    void click (juce::Point<float> design, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
    {
        const auto at = design * scale();
        send (at, {});
        send (at, buttons);
        send (at, {});
    }

    void moveTo (juce::Point<float> design) { send (design * scale(), {}); }

    bool key (const juce::KeyPress& k) { return peer()->handleKeyPress (k); }
    bool escape() { return key (juce::KeyPress (juce::KeyPress::escapeKey)); }

    juce::Component* focused() const { return juce::Component::getCurrentlyFocusedComponent(); }

    void send (juce::Point<float> at, juce::ModifierKeys mods)
    {
        peer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                  juce::MouseInputSource::defaultPressure,
                                  juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    // Left to the framework, a window that gains the focus hands it to the first focusable view in
    // reading order: a top-bar button. A plain top-bar place gets a button of its own for that.
    void addTopBarStandIn()
    {
        auto* place = editor->getContent().getChildComponent (0);
        for (auto* child : place->getChildren())
            if (child->getWantsKeyboardFocus())
                return;
        place->setInterceptsMouseClicks (false, true);
        place->addAndMakeVisible (topBarStandIn);
        topBarStandIn.setBounds (1240, 8, 40, 28);
    }

    DisplayFocusLock focusLock;
    PreparedProcessor p;
    juce::TextButton topBarStandIn { "?" };
    std::unique_ptr<QuilmoraQAudioProcessorEditor> editor;
};

inline void tick (EqDisplay& canvas, int ticks = 1)
{
    for (int i = 0; i < ticks; ++i)
        canvas.timerCallback();
}

// Largest difference of any channel between two pictures of one size (255 when the sizes differ).
inline int maxChannelDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return 255;
    int worst = 0;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = da.getPixelColour (x, y), pb = db.getPixelColour (x, y);
            worst = std::max ({worst, std::abs (pa.getRed() - pb.getRed()), std::abs (pa.getGreen() - pb.getGreen()),
                               std::abs (pa.getBlue() - pb.getBlue())});
        }
    return worst;
}
} // namespace vellumbrix::ui::test
