/*
 * Builds two popup menus and carries out the chosen entry. Each show function builds its menu from
 * the current state, opens it asynchronously and leaves a callback that reaches the canvas through
 * a SafePointer, so nothing happens if the canvas is gone by then. The item id is the only link
 * between the building and the handling function, so both must agree on the id ranges. A dismissed
 * menu yields 0, which matches no entry and leads only to a repaint.
 */
#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/EqDisplay.h"

#include "processor/ParameterWrites.h"
#include "processor/PluginProcessor.h"

// The canvas menu (empty board) and the band menu (a node), built by one function each and handled by
// id in another, so a result that arrives late is applied to the state current at that moment.
namespace vellumbrix::ui
{
namespace
{
// The fields type and slope are indexes in the order of typeNames and slopeNames: type 2 is Bell
// and slope 1 is 24 dB/oct. addRecipe uses slope only for the cut types and range only with
// dynamics on.
struct Recipe
{
    const char* name;
    int type;
    float frequency, gain, q;
    int slope;
    bool dynamics;
    float range;
};

// The count of five is repeated in the loop of buildCanvasMenu and in the id range 60 to 64 of
// handleCanvasMenuResult, so another recipe needs both changed as well.
constexpr Recipe kRecipes[] = {
    {"Rumble cut", 0, 30.0f, 0.0f, 0.707f, 1, false, 0.0f},
    {"De-mud", 2, 250.0f, -2.5f, 1.0f, 0, false, 0.0f},
    {"De-harsh", 2, 3200.0f, 0.0f, 2.0f, 0, true, -6.0f},
    {"De-esser", 2, 7500.0f, 0.0f, 3.0f, 0, true, -8.0f},
    {"Air", 5, 12000.0f, 2.5f, 0.7f, 0, false, 0.0f},
};

// The order is that of the type parameter's values: buildBandMenu ticks the entry whose index
// equals the band's type, and the handler writes the index back. Moving a label would attach it to
// another filter.
const char* const typeNames[] = {"Low Cut",   "Low Shelf",  "Bell",     "Notch",
                                 "Band Pass", "High Shelf", "High Cut", "Tilt"};
const char* const channelNames[] = {"Stereo", "Left", "Right", "Mid", "Side"};
// The last index, 6, is the brickwall slope that updateHint tests for.
const char* const slopeNames[] = {"12 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct",
                                  "72 dB/oct", "96 dB/oct", "Brickwall"};

// With the canvas as parent the menu opens inside it and not in a desktop window of its own. The
// target area is a single pixel, so the menu is placed at the given point.
juce::PopupMenu::Options menuOptions (juce::Component* parent, juce::Point<int> screenPosition)
{
    return juce::PopupMenu::Options()
        .withParentComponent (parent)
        .withTargetScreenArea ({screenPosition.x, screenPosition.y, 1, 1})
        .withMinimumWidth (170);
}
} // namespace

juce::PopupMenu EqDisplay::buildCanvasMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Add band here");
    juce::PopupMenu recipes;
    for (int i = 0; i < 5; ++i)
        recipes.addItem (60 + i, kRecipes[i].name);
    menu.addSubMenu ("Recipes", recipes);
    menu.addSeparator();

    juce::PopupMenu analyzerMenu;
    const int mode = analyzerMode();
    // The index is the value kept in g_analyzer: the handler subtracts 10 from the id, so Post, id
    // 12, is stored as 2.
    const char* modes[] = {"Off", "Pre", "Post", "Pre+Post"};
    for (int i = 0; i < 4; ++i)
        analyzerMenu.addItem (10 + i, modes[i], true, mode == i);
    menu.addSubMenu ("Analyzer", analyzerMenu);
    menu.addItem (20, "Freeze analyzer", true, analyzer.analyzerFrozen);
    menu.addItem (21, "Peak hold", true, peakHold);
    menu.addItem (23, "Note snap + piano ruler", true, noteSnap);
    menu.addItem (24, "Resonance hunter", true, resonanceHunter);
    menu.addItem (25, "Dorvimble reactions", true, mascotReactions);

    juce::PopupMenu range;
    // The limits at 6.5 and 12.5 lie between the presets, so a range that matches none of them
    // still ticks one entry: 10 dB ticks the 12 dB one.
    range.addItem (30,
                   juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"
                                                         "6 dB")),
                   true, dbRange <= 6.5f);
    range.addItem (31,
                   juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"
                                                         "12 dB")),
                   true, dbRange > 6.5f && dbRange <= 12.5f);
    range.addItem (32,
                   juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"
                                                         "24 dB")),
                   true, dbRange > 12.5f);
    menu.addSubMenu ("Display range", range);

    juce::PopupMenu channel;
    const int chan = processor.analyzerChan.load (std::memory_order_relaxed);
    const char* channels[] = {"Stereo", "Mid", "Side"};
    for (int i = 0; i < 3; ++i)
        channel.addItem (40 + i, channels[i], true, chan == i);
    menu.addSubMenu ("Analyzer channel", channel);
    return menu;
}

void EqDisplay::showCanvasMenu (juce::Point<float> position, juce::Point<int> screenPosition)
{
    // The position is captured together with the pointer, so "Add band here" uses the place given
    // when the menu opened and not where the pointer is when the entry is chosen.
    juce::Component::SafePointer<EqDisplay> safe (this);
    auto menu = buildCanvasMenu();
    // The menu window takes its look when it is made, before it joins the canvas: hand it over.
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (menuOptions (this, screenPosition),
                        [safe, position] (int result)
                        {
                            if (auto* canvas = safe.getComponent())
                                canvas->handleCanvasMenuResult (result, position);
                        });
}

void EqDisplay::addRecipe (int index)
{
    const auto& recipe = kRecipes[index];
    int band = -1;
    {
        // The inner scope keeps the recipe's parameter writes inside one named step and ends that
        // step before the selection changes.
        ScopedNamedUndoStep step (processor.apvts, processor.undoManager,
                                  juce::String ("Add recipe: ") + recipe.name);
        band = processor.activateNextBand (recipe.frequency, recipe.gain);
        // A negative index means that no band was activated, so nothing is written or selected.
        if (band < 0)
            return;
        setParamGestured (band, "type", (float) recipe.type);
        setParamGestured (band, "q", recipe.q);
        // Types 0 and 6 are Low Cut and High Cut; for the others the slope in the table is not
        // written.
        if (recipe.type == 0 || recipe.type == 6)
            setParamGestured (band, "slope", (float) recipe.slope);
        // A recipe without dynamics writes none of the three dynamics parameters, so the 0 in its
        // range column goes unused.
        if (recipe.dynamics)
        {
            setParamGestured (band, "dyn_on", 1.0f);
            setParamGestured (band, "dyn_auto", 1.0f);
            setParamGestured (band, "dyn_rng", recipe.range);
        }
    }
    selectImpl (band, false);
    nodeAppear[band] = -0.4f;
}

void EqDisplay::handleCanvasMenuResult (int id, juce::Point<float> position)
{
    const float w = (float) std::max (getWidth(), 1), h = (float) std::max (getHeight(), 1);
    if (id == 1)
    {
        // The minimum limits only the right edge; a position left of the canvas becomes 20 Hz.
        const float freq =
            position.x < 0.0f ? 20.0f : (float) geometry::freqAt ((double) std::min (position.x / w, 1.0f));
        // The height is mapped as in the double-click preview: with a range of 12 and a height of
        // 400, y = 300 gives 12 - 18 = -6 dB. Positions outside the canvas are held within 30 dB
        // either way.
        addBandAt (freq, std::clamp (dbRange - 2.0f * dbRange * position.y / h, -30.0f, 30.0f));
    }
    else if (id >= 60 && id <= 64)
        addRecipe (id - 60);
    else if (id >= 10 && id <= 13)
        vellumbrix::setPlainValueInGesture (processor.apvts, "g_analyzer", (float) (id - 10));
    else if (id == 20)
        analyzer.analyzerFrozen = !analyzer.analyzerFrozen;
    else if (id == 21)
        setAnalyzerPeakHold (!peakHold);
    else if (id == 23)
        setNoteSnapMode (!noteSnap);
    else if (id == 24)
        setResonanceHunter (!resonanceHunter);
    else if (id == 25)
        setMascotReactions (!mascotReactions);
    else if (id >= 30 && id <= 32)
        setDbView (id == 30 ? 6.0f : id == 31 ? 12.0f : 24.0f);
    else if (id >= 40 && id <= 42)
        processor.analyzerChan.store (id - 40);
    repaint();
}

//==============================================================================
juce::PopupMenu EqDisplay::buildBandMenu (int band)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Band " + juce::String (band + 1));

    juce::PopupMenu types, channels, slopes;
    const int type = (int) bandType (band);
    for (int i = 0; i < 8; ++i)
        types.addItem (100 + i, typeNames[i], true, type == i);
    menu.addSubMenu ("Type", types);
    const int chan = (int) bandChannel (band);
    for (int i = 0; i < 5; ++i)
        channels.addItem (200 + i, channelNames[i], true, chan == i);
    menu.addSubMenu ("Channel", channels);
    // Only a cut offers a slope, so the submenu is left out for the other types.
    if (isCut (band))
    {
        for (int i = 0; i < 7; ++i)
            slopes.addItem (400 + i, slopeNames[i], true, bandSlope (band) == i);
        menu.addSubMenu ("Slope", slopes);
    }
    menu.addSeparator();

    menu.addItem (310, "Duplicate band");
    // The same test keeps findDynHandle from offering a handle, so menu and board agree on which
    // types can be dynamic.
    if (carriesGain (band))
    {
        menu.addItem (311, "Invert gain");
        menu.addItem (312, "Reset gain");
        menu.addItem (300, "Dynamic EQ", true, bandDynOn (band));
    }
    menu.addSeparator();
    menu.addItem (320, "Write memo...");
    if (getMemo (band).isNotEmpty())
        menu.addItem (321, "Erase memo");
    menu.addSeparator();
    menu.addItem (301, "Delete band");
    return menu;
}

void EqDisplay::showBandMenu (int band, juce::Point<int> screenPosition)
{
    juce::Component::SafePointer<EqDisplay> safe (this);
    auto menu = buildBandMenu (band);
    // The look is handed over before the menu is shown, for the reason given in showCanvasMenu.
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (menuOptions (this, screenPosition),
                        [safe, band] (int result)
                        {
                            if (auto* canvas = safe.getComponent())
                                canvas->handleBandMenuResult (result, band);
                        });
}

void EqDisplay::handleBandMenuResult (int id, int b)
{
    // The idle count restarts for a dismissed menu too, since this comes before the id is looked
    // at.
    inspector.idleTicks = 0;
    // The band may have been switched off while the menu was open; the choice is then dropped.
    if (b < 0 || b >= vellumbrix::kNumBands || !bandOn (b))
    {
        repaint();
        return;
    }

    // Subtracting the base of the range gives the stored index: id 105 writes type 5, High Shelf.
    if (id >= 100 && id <= 107)
        writeBandField (b, "type", (float) (id - 100));
    else if (id >= 200 && id <= 204)
        writeBandField (b, "chan", (float) (id - 200));
    else if (id >= 400 && id <= 406)
        writeBandField (b, "slope", (float) (id - 400));
    else if (id == 310)
        duplicateBand (b);
    else if (id == 311)
        setBandGain (b, -bandGain (b), "Invert gain");
    else if (id == 312)
        setBandGain (b, 0.0f, "Reset gain");
    else if (id == 300)
        toggleDynamics (b);
    else if (id == 320)
    {
        // Skipping the call for a band that is already primary leaves the current selection as it
        // is.
        if (b != primaryBand)
            selectImpl (b, false);
        openMemoEditor (b);
    }
    else if (id == 321)
        eraseMemo (b);
    else if (id == 301)
        deleteBand (b);
    repaint();
}
} // namespace vellumbrix::ui
