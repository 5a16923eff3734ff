/*
 * Runs the editor's top strip: it turns button presses into preset, undo and A/B operations on the
 * processor and shows the processor's state. Nothing is pushed to the bar: a 33 ms timer rereads
 * the processor, slides the A/B knob, closes quiet undo steps and repaints the correlation text
 * when it changes. Menus open asynchronously, so each has a show method and a separate result
 * method that runs later. Loading a preset or changing A/B slots calls onBeforeStateChange first,
 * while the old state is still live. Undo and redo first flush parameter changes that the tree has
 * not recorded.
 */
#include "ui/editor/TopBar.h"

#include "processor/ParameterWrites.h"
#include "processor/PluginProcessor.h"
#include "processor/UserPresetFiles.h"
#include "ui/editor/PresetMenuIds.h"
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

#include <cmath>

namespace vellumbrix::ui
{
namespace
{
// The plain juce::String constructor expects ASCII, so literals with bytes above 127 have to come
// in through CharPointer_UTF8.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Component itself has no setTooltip, hence the cast: a component that is not a tooltip client
// still gets its title.
void setUp (juce::Component& c, const juce::String& title, const juce::String& tooltip)
{
    c.setTitle (title);
    if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c))
        client->setTooltip (tooltip);
}

// A relaxed load is enough, as this one number is read on its own. NaN or infinity reads as 0, so
// text and colour never depend on a non-finite value.
float correlationValue (const QuilmoraQAudioProcessor& p)
{
    const float c = p.correlation.load (std::memory_order_relaxed);
    return std::isfinite (c) ? c : 0.0f;
}
} // namespace

TopBar::TopBar (QuilmoraQAudioProcessor& p) : processor (p)
{
    undoButton.setButtonText (utf8 ("\xe2\x86\xb6"));
    redoButton.setButtonText (utf8 ("\xe2\x86\xb7"));
    prevButton.setButtonText ("<");
    nextButton.setButtonText (">");
    helpButton.setButtonText ("?");

    setUp (undoButton, "Undo", "Undo (long-press: history)");
    setUp (redoButton, "Redo", "Redo");
    setUp (prevButton, "Previous preset", "Previous preset");
    setUp (presetsButton, "Preset browser", "Presets - factory & user (long-press: timetable view)");
    setUp (nextButton, "Next preset", "Next preset");
    setUp (abSwitch, "A/B compare", "A/B compare - hold to audition, right-click: copy A/B");
    setUp (helpButton, "Help", "Show gesture cheat sheet (Esc to close)");

    undoButton.onClick = [this] { undoClicked(); };
    undoButton.onLongPress = [this] { showUndoHistory(); };
    redoButton.onClick = [this]
    {
        // Unrecorded changes enter the history before the redo. A new action drops the redoable
        // steps, so redo then finds nothing instead of replaying an old step over newer edits.
        flushParameterChangesToUndo (processor.apvts);
        processor.undoManager.redo();
    };
    prevButton.onClick = [this] { stepPreset (false); };
    nextButton.onClick = [this] { stepPreset (true); };
    presetsButton.onClick = [this] { presetsClicked(); };
    presetsButton.onLongPress = [this]
    {
        // Calling an empty std::function throws, so each callback the owner may leave unset is
        // tested before use.
        if (onTimetable)
            onTimetable();
    };
    helpButton.onClick = [this]
    {
        if (onHelp)
            onHelp();
    };
    abSwitch.onSwitch = [this] { switchSlot(); };
    abSwitch.onCopy = [this] (int target) { copySlot (target); };

    for (auto* child : std::initializer_list<juce::Component*>{
             &undoButton, &redoButton, &prevButton, &presetsButton, &nextButton, &abSwitch, &helpButton})
        addAndMakeVisible (child);

    // Fills in the preset label and stepping buttons before the first tick. Undo and redo are set
    // separately because refresh() leaves them alone.
    refresh();
    undoButton.setEnabled (processor.undoManager.canUndo());
    redoButton.setEnabled (processor.undoManager.canRedo());
    startTimer (33);
}

TopBar::~TopBar()
{
    stopTimer();
}

void TopBar::setMenuParent (juce::Component* parent)
{
    menuParent = parent;
    abSwitch.menuParent = parent;
}

// Prefers the parent that was handed over, then the enclosing editor. The pointer is a SafePointer
// and reads null once that component is deleted. The last resort is the top-level component, which
// is the bar itself when it has no parent, so callers can dereference the result.
juce::Component* TopBar::menuParentOrEditor()
{
    if (menuParent != nullptr)
        return menuParent.getComponent();
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>())
        return editor;
    return getTopLevelComponent();
}

// A user preset name wins over the factory index, and "Default" stands in when neither gives a
// label. With five presets, index 0 disables the previous button, index 4 the next one, and -1
// leaves both enabled; with no presets both are disabled.
void TopBar::refresh()
{
    const int count = static_cast<int> (processor.presets.size());
    const int index = processor.currentPresetIndex;

    juce::String label = processor.currentUserPresetName;
    if (label.isEmpty())
        label = index >= 0 && index < count ? processor.presets[static_cast<size_t> (index)].name : "Default";
    presetsButton.setButtonText (label);

    // Reduces the stored value to 0 or 1, as it serves as an array index and as the knob's target.
    abSwitch.activeSlot = processor.activeAbSlot > 0 ? 1 : 0;
    prevButton.setEnabled (index != 0 && count > 0);
    nextButton.setEnabled (count > 0 && (index < 0 || index < count - 1));
}

void TopBar::resized()
{
    // 390 is the width of the centred group: the switch starts at 334 and is 56 wide. Moving or
    // widening a button in the group means changing this number too.
    const int a = (getWidth() - 390) / 2;
    const int b = getHeight() / 2 - 12;
    undoButton.setBounds (a, b, 26, 24);
    redoButton.setBounds (a + 30, b, 26, 24);
    prevButton.setBounds (a + 76, b, 26, 24);
    presetsButton.setBounds (a + 104, b, 190, 24);
    nextButton.setBounds (a + 296, b, 26, 24);
    abSwitch.setBounds (a + 334, b, 56, 24);
    // Placed from the right edge, ending 112 pixels before it. The correlation strip begins at its
    // text width plus 70 from that edge, so the two stay apart for text up to 42 pixels wide.
    helpButton.setBounds (getWidth() - 138, b, 26, 24);
}

void TopBar::timerCallback()
{
    // Comes first because it updates activeSlot, which is the knob's target just below.
    refresh();

    const auto target = static_cast<float> (abSwitch.activeSlot);
    if (abSwitch.knobPosition != target)
    {
        // Each tick covers 35% of the remaining way: from 0 to 1 the knob passes 0.35, 0.58 and
        // 0.73. The remainder drops below 0.01 on the eleventh tick, after about 360 ms. The snap
        // then makes the two values equal; without it the switch would go on repainting for
        // invisible steps.
        abSwitch.knobPosition += (target - abSwitch.knobPosition) * 0.35f;
        if (std::abs (target - abSwitch.knobPosition) < 0.01f)
            abSwitch.knobPosition = target;
        abSwitch.repaint();
    }

    undoButton.setEnabled (processor.undoManager.canUndo());
    redoButton.setEnabled (processor.undoManager.canRedo());

    closeQuietUnnamedEdits();

    const auto text = correlationText (correlationValue (processor));
    // Compares the rounded text, not the number, so changes too small to alter two decimals cause
    // no repaint.
    if (text != corrText)
    {
        corrText = text;
        repaint (correlationStrip());
    }
}

void TopBar::closeQuietUnnamedEdits()
{
    // The parameter tree records changes only from its own timer, up to 500 ms late: record them
    // before deciding, or a burst would be closed before its last changes are in it.
    const auto now = PanelClock::nowMs();
    // While edits are still arriving the method stops here, so the flush and the transaction check
    // wait for a pause of at least quietMs.
    const auto lastChange = processor.lastParameterChangeMs.load (std::memory_order_relaxed);
    if (elapsedMs (now, lastChange) < UndoCoalescing::quietMs)
        return;
    flushParameterChangesToUndo (processor.apvts);
    if (UndoCoalescing::closesStep (processor.undoManager.getNumActionsInCurrentTransaction(), now,
                                    lastChange))
        processor.undoManager.beginNewTransaction();
}

// The sign is added by hand because juce::String writes no plus: 0.5 gives "+0.50", -0.25 gives
// "-0.25" and NaN gives "+0.00".
juce::String TopBar::correlationText (float correlation)
{
    const float c = std::isfinite (correlation) ? correlation : 0.0f;
    return juce::String (c < 0.0f ? "-" : "+") + juce::String (std::abs (c), 2);
}

// Unnamed transactions are labelled by how many steps choosing them undoes, such as "Undo 1 step"
// or "Undo 3 steps".
juce::String TopBar::historyItemText (const juce::String& description, int k)
{
    if (description.isNotEmpty())
        return description;
    return "Undo " + juce::String (k) + " step" + (k > 1 ? "s" : "");
}

// Must enclose what paint() draws for the readout: "CORR" starts 66 pixels plus the text width
// from the right edge and the value ends 12 pixels from it. The strip leaves 4 pixels spare on
// both sides; if the text moves in paint(), move this too.
juce::Rectangle<int> TopBar::correlationStrip() const
{
    const int t = static_cast<int> (Theme::mono (11.0f).getStringWidthFloat (corrText));
    const int left = getWidth() - t - 70;
    return juce::Rectangle<int> (left, 0, getWidth() - 8 - left, getHeight())
        .getIntersection (getLocalBounds());
}

//==============================================================================
void TopBar::undoClicked()
{
    // The release that ends a long press also arrives as a click. takeClick() rejects it,
    // otherwise opening the history would undo a step as well.
    if (!undoButton.takeClick())
        return;
    // Undo acts on the newest edit, including changes the tree has not recorded yet.
    flushParameterChangesToUndo (processor.apvts);
    processor.undoManager.undo();
}

void TopBar::showUndoHistory()
{
    flushParameterChangesToUndo (processor.apvts);
    const auto descriptions = processor.undoManager.getUndoDescriptions();
    if (descriptions.isEmpty())
        return;

    juce::PopupMenu menu;
    // The descriptions run from the newest step backwards, so item k stands for undoing k steps.
    // Ids start at 1 because a dismissed menu returns 0.
    const int n = juce::jmin (descriptions.size(), 10);
    for (int k = 1; k <= n; ++k)
        menu.addItem (k, historyItemText (descriptions[k - 1], k));

    // The menu call returns at once and the choice comes later, when the bar may already be
    // deleted; the callback then does nothing.
    juce::Component::SafePointer<TopBar> self (this);
    auto* parent = menuParentOrEditor();
    // The framework gives a menu window its look before adding it to the parent: hand it over here.
    menu.setLookAndFeel (&parent->getLookAndFeel());
    menu.showMenuAsync (
        juce::PopupMenu::Options().withParentComponent (parent).withTargetComponent (&undoButton),
        [self] (int result)
        {
            if (self != nullptr)
                self->handleHistoryResult (result);
        });
}

void TopBar::handleHistoryResult (int result)
{
    if (result < 1)
        return;
    flushParameterChangesToUndo (processor.apvts);
    // Choosing item 3 undoes three transactions. An undo() with nothing left returns false and
    // changes nothing, so a history that has become shorter does no harm.
    for (int i = 0; i < result; ++i)
        processor.undoManager.undo();
    refresh();
}

// Steps without wrapping, and treats a negative index like 0. With five presets, forward goes from
// -1 to 1 and stays at 4 from 4; backward goes from 3 to 2 and from -1 to 0. An index beyond the
// list lands on the last preset in both directions.
void TopBar::stepPreset (bool forward)
{
    const int count = static_cast<int> (processor.presets.size());
    if (count == 0)
        return;
    const int index = processor.currentPresetIndex;
    const int target = forward ? juce::jmin (count - 1, index < 1 ? 1 : index + 1)
                               : (index < 1 ? 0 : juce::jmin (count, index) - 1);
    if (onBeforeStateChange)
        onBeforeStateChange();
    processor.loadPreset (target);
    refresh();
}

void TopBar::presetsClicked()
{
    if (!presetsButton.takeClick())
        return;

    // Rescanned on every opening, so the menu shows the folder as it is now. The list is kept in a
    // member because the chosen id is later decoded to a position in it.
    userPresetNames = processor.scanUserPresets();
    const PresetMenuIds ids (static_cast<int> (processor.presets.size()), userPresetNames.size());

    juce::PopupMenu menu;
    menu.addItem (PresetMenuIds::timetableId, "Timetable view...");
    menu.addSeparator();
    for (int i = 0; i < static_cast<int> (processor.presets.size()) && i < PresetMenuIds::maxFactoryPresets;
         ++i)
        menu.addItem (ids.factoryId (i), processor.presets[static_cast<size_t> (i)].name, true,
                      i == processor.currentPresetIndex);

    // The menu's own count of user presets, used for both the load and the delete entries, so the
    // two lists cover the same names.
    const int users = ids.listedUsers();
    if (users > 0)
    {
        // The tick is decided by matching against the preset folder, not by comparing strings
        // here. The matcher is built once and asked for each name.
        const UserPresetFileMatch current (processor.userPresetDirectory(), processor.currentUserPresetName);
        menu.addSeparator();
        for (int i = 0; i < users; ++i)
            menu.addItem (ids.loadId (i), userPresetNames[i], true, current.matches (userPresetNames[i]));
    }
    menu.addSeparator();
    menu.addItem (PresetMenuIds::saveId, "Save preset...");
    if (users > 0)
    {
        juce::PopupMenu deletions;
        for (int i = 0; i < users; ++i)
            deletions.addItem (ids.deleteId (i), userPresetNames[i]);
        menu.addSubMenu ("Delete user preset", deletions);
    }

    juce::Component::SafePointer<TopBar> self (this);
    auto* parent = menuParentOrEditor();
    menu.setLookAndFeel (&parent->getLookAndFeel());
    menu.showMenuAsync (
        juce::PopupMenu::Options().withParentComponent (parent).withTargetComponent (&presetsButton),
        [self] (int result)
        {
            if (self != nullptr)
                self->handlePresetMenuResult (result);
        });
}

void TopBar::handlePresetMenuResult (int result)
{
    if (result <= 0)
        return;
    // Ids depend on the number of factory presets and of user names, so this must be built from
    // the same two counts as when the menu was shown. Changing userPresetNames in between would
    // make an id point to another preset.
    const PresetMenuIds ids (static_cast<int> (processor.presets.size()), userPresetNames.size());
    const auto choice = ids.decode (result);
    switch (choice.action)
    {
        case PresetMenuIds::Action::Timetable:
            if (onTimetable)
                onTimetable();
            break;
        case PresetMenuIds::Action::LoadFactory:
            if (onBeforeStateChange)
                onBeforeStateChange();
            processor.loadPreset (choice.index);
            refresh();
            break;
        case PresetMenuIds::Action::LoadUser:
            if (onBeforeStateChange)
                onBeforeStateChange();
            processor.loadUserPreset (userPresetNames[choice.index]);
            refresh();
            break;
        case PresetMenuIds::Action::Save:
            // Passes the name of the user preset in use, which is empty when there is none.
            if (onSavePreset)
                onSavePreset (processor.currentUserPresetName);
            break;
        case PresetMenuIds::Action::DeleteUser:
            processor.deleteUserPreset (userPresetNames[choice.index]);
            refresh();
            break;
        case PresetMenuIds::Action::None:
            break;
    }
}

//==============================================================================
void TopBar::switchSlot()
{
    if (onBeforeStateChange)
        onBeforeStateChange();
    const int active = processor.activeAbSlot > 0 ? 1 : 0;
    processor.abSlots[active] = processor.apvts.copyState();
    processor.activeAbSlot = 1 - active;
    loadSlotIntoLiveState (processor.activeAbSlot);
    refresh();
}

// The active slot's content is the live state, as its stored copy may be out of date. With A
// active, target 1 writes the live state to slot 1, while target 0 loads slot 1 into the live
// state and does nothing if that slot is empty.
void TopBar::copySlot (int target)
{
    if (onBeforeStateChange)
        onBeforeStateChange();
    if (target != 0 && target != 1)
        return;
    const int active = processor.activeAbSlot > 0 ? 1 : 0;
    if (target != active)
        processor.abSlots[target] = processor.apvts.copyState();
    else
        loadSlotIntoLiveState (1 - target);
}

void TopBar::loadSlotIntoLiveState (int slot)
{
    const auto& stored = processor.abSlots[slot];
    if (!stored.isValid())
        return;
    // A ValueTree shares its data when copied, so without createCopy() later edits to the live
    // state would change the stored slot too.
    processor.apvts.replaceState (stored.createCopy());
    // The recorded steps belong to the state just replaced. Clearing them means that a slot change
    // cannot be undone, nor can the edits before it.
    processor.undoManager.clearUndoHistory();
    processor.requestAllBandResets();
}

//==============================================================================
void TopBar::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Wood and title go through the picture cache; the readout is drawn directly on top because
    // its text changes with the signal.
    staticPicture.draw (g, w, h, 0, [this] (juce::Graphics& ig) { paintStatic (ig); });

    const float c = correlationValue (processor);
    const auto text = correlationText (c);
    const auto font = Theme::mono (11.0f);
    const int t = static_cast<int> (font.getStringWidthFloat (text));
    g.setFont (font);
    g.setColour (c < 0.0f ? Theme::warn : Theme::textMid);
    g.drawText (text, w - t - 18, 0, t + 6, h, juce::Justification::centredRight, false);
    g.setFont (Theme::hand (11.0f));
    g.setColour (Theme::textLo);
    g.drawText ("CORR", w - t - 66, 0, 40, h, juce::Justification::centredRight, false);
}

void TopBar::paintStatic (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    chalk::woodFill (g, {0.0f, 0.0f, w, h}, 461730u, false, juce::Colour (0xFF5A3C22),
                     juce::Colour (0xFF3A2614));
    if (getWidth() > 0)
    {
        g.setColour (Theme::woodDark);
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }

    const auto titleFont = Theme::hand (21.0f);
    const auto eqFont = Theme::hand (23.0f);
    // Measured on the first paint and then kept; a negative width means not measured yet.
    if (titleWidth < 0.0f)
        titleWidth = titleFont.getStringWidthFloat ("Vellumbrix");
    if (eqWidth < 0.0f)
        eqWidth = eqFont.getStringWidthFloat ("EQ");

    g.setFont (titleFont);
    g.setColour (Theme::curve);
    g.drawText ("Vellumbrix", 16, 0, static_cast<int> (titleWidth) + 4, getHeight(),
                juce::Justification::centredLeft, true);
    g.setFont (eqFont);
    g.setColour (Theme::accent);
    // 23 is the title's left edge of 16 plus a gap of 7. The dust below adds up the same numbers,
    // so both must change together. The 4 extra pixels of width make up for rounding down.
    g.drawText ("EQ", static_cast<int> (titleWidth) + 23, 0, static_cast<int> (eqWidth) + 4, getHeight(),
                juce::Justification::centredLeft, true);
    chalk::chalkDust (g, {16.0f + titleWidth + 7.0f + eqWidth + 8.0f, 0.3f * h}, 7.0f, 6, Theme::accent,
                      55989u, 0.6f);
}

//==============================================================================
TopBar::PressableButton::~PressableButton()
{
    stopTimer();
}

// Starts timing a hold, then passes the event on so that the button still behaves as a normal one.
void TopBar::PressableButton::mouseDown (const juce::MouseEvent& e)
{
    // Neither a click nor a hold of the right button means anything here.
    if (pressesWith (e))
    {
        gesture.press (PanelClock::nowMs());
        startTimer (33);
    }
    BarButton::mouseDown (e);
}

void TopBar::PressableButton::timerCallback()
{
    // isDown() turns false when the pointer is dragged off the button, which lets the gesture tell
    // a held press from an abandoned one. With ticks 33 ms apart, a 400 ms hold is noticed on
    // about the thirteenth, near 429 ms.
    if (gesture.poll (PanelClock::nowMs(), isDown()))
    {
        // Stopped before the callback, so one press fires at most one long press.
        stopTimer();
        if (onLongPress)
            onLongPress();
    }
}

void TopBar::PressableButton::mouseUp (const juce::MouseEvent& e)
{
    // Polling ends before the base class handles the release, which is where the click handler
    // runs and asks takeClick().
    stopTimer();
    BarButton::mouseUp (e);
}

// Leaving the button ends the polling, and only a new press starts it again.
void TopBar::PressableButton::mouseExit (const juce::MouseEvent& e)
{
    stopTimer();
    BarButton::mouseExit (e);
}
} // namespace vellumbrix::ui
