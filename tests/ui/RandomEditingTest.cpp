/*
 * Drives a RandomEditingRig with Events, each a text for the log and a closure that acts on the
 * rig when its turn comes. The seeded test draws events one at a time from the rig's present
 * state; the other two tests run fixed lists. A run starts on a fresh rig whose board placeBands
 * has set, and RandomEditingRig::run checks the gestures after each event. The seeded and
 * known-sequence tests then let time pass and ask that even the latched gesture has closed.
 */
#include "RandomEditingRig.h"

#include <gtest/gtest.h>

#include <chrono>

// Long seeded streams of real events through the editor's window (clicks, drags, wheel steps, keys, menu
// choices, host parameter changes, state and preset loads), and the sequences that once broke a host's
// gesture count, each checked after every event: no gesture begun twice, none ended unbegun, none left
// open with the pointer up but the canvas's nudge latch. A failure names the seed, the event and the
// events before it.
namespace vellumbrix::ui::test
{
namespace
{
using Event = RandomEditingRig::Event;
using Mods = juce::ModifierKeys;

const Mods shift (Mods::shiftModifier), alt (Mods::altModifier), ctrl (Mods::ctrlModifier);

// A board with something on it: four bands of different kinds, one with its dynamics on.
void placeBands (RandomEditingRig& rig)
{
    // Switches all bands off first, so that the board holds just the four placed below, whatever
    // the processor starts with.
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
        rig.p.set ("b" + juce::String (b + 1) + "_on", 0.0f);
    rig.p.band (0, 2, 250.0f, 4.0f);
    rig.p.band (1, 2, 1000.0f, -5.0f, 2.0f);
    rig.p.band (2, 5, 6000.0f, 3.0f);
    rig.p.band (3, 0, 60.0f, 0.0f);
    // Parameter ids count bands from one and the band calls from zero, so b2 is the band placed
    // with index 1.
    rig.p.set ("b2_dyn_on", 1.0f);
    // Comes after the last setup change, so that the flush covers the whole board before the first
    // event runs.
    flushParameterChangesToUndo (rig.processor().apvts);
}

bool bandOn (RandomEditingRig& rig, int b)
{
    return rig.p.get ("b" + juce::String (b + 1) + "_on") > 0.5f;
}

// The closure runs later, against the rig passed to it, so it must capture the values drawn for it
// by copy; the description is fixed here and logs those same values.
Event event (const juce::String& description, std::function<void (RandomEditingRig&)> run)
{
    return {description, std::move (run)};
}

// Rounds for the log only: a press at (119.6, 80.3) reads "(120, 80)" while the event uses the
// exact point.
juce::String describe (juce::Point<float> at)
{
    return "(" + juce::String (juce::roundToInt (at.x)) + ", " + juce::String (juce::roundToInt (at.y)) + ")";
}

// Ends in a plus sign when a modifier is held, so the text joins straight onto a point or key
// name, as in "Shift+Alt+(120, 80)"; without modifiers it is empty.
juce::String describe (Mods mods)
{
    juce::String s;
    if (mods.isShiftDown())
        s << "Shift+";
    if (mods.isCtrlDown())
        s << "Ctrl+";
    if (mods.isAltDown())
        s << "Alt+";
    return s;
}

// The kinds of places a user points at, in editor pixels: a node, beside it (the dynamics chevrons and
// the curve's skirt), the empty board, a knob or button of the card or the bars.
juce::Point<float> somewhere (RandomEditingRig& rig, juce::Random& random)
{
    auto& canvas = rig.canvas();
    // Draws from six though four bands are placed, so a third of the draws name no node. With all
    // four on, a node is chosen in 4/10 x 4/6 of the cases, about 27%. A pick below 4 that finds
    // no node also passes the two tests further down, so it tries the card and then the controls.
    const int band = random.nextInt (6);
    const int pick = random.nextInt (10);
    if (pick < 4 && band < 4 && bandOn (rig, band))
    {
        const auto node = canvas.nodePoint (band);
        // These offsets are added before onCanvas converts the point, so they are canvas pixels
        // and follow the editor's scale.
        const juce::Point<float> offsets[] = {
            {0.0f, 0.0f}, {0.0f, -15.0f}, {0.0f, 15.0f}, {40.0f, 0.0f}, {-60.0f, 0.0f}};
        return rig.onCanvas (node + offsets[random.nextInt (5)]);
    }
    if (pick < 6)
    {
        auto& card = Access::inspector (canvas);
        if (card.isShowing())
        {
            // The last entry is the card itself, which aims at its centre. A part that is hidden
            // at the moment falls through to the controls below.
            juce::Component* parts[] = {
                &card.thrKnob,  &card.rangeKnob, &card.atkKnob,    &card.relKnob,   &card.driveKnob,
                &card.charKnob, &card.dynButton, &card.autoButton, &card.pinButton, &card};
            auto* part = parts[random.nextInt (10)];
            if (part->isShowing())
                return rig.centreOf (*part);
        }
    }
    if (pick < 8)
    {
        // Uses find as a walk over the tree: the test returns false for each component, so the
        // search doesn't stop at a match and collects the showing controls. The pointers are used
        // at once, before another event could delete a control.
        std::vector<juce::Component*> controls;
        rig.find (
            [&] (juce::Component& c)
            {
                if (dynamic_cast<juce::Button*> (&c) != nullptr ||
                    dynamic_cast<juce::Slider*> (&c) != nullptr ||
                    dynamic_cast<juce::ComboBox*> (&c) != nullptr)
                    controls.push_back (&c);
                return false;
            });
        if (!controls.empty())
            return rig.centreOf (*controls[(size_t)random.nextInt ((int)controls.size())]);
    }
    // Picks 8 and 9 come straight here, and the others end here when their target is missing, so a
    // point is returned in any case. nextFloat stays below 1, which keeps the point inside the
    // canvas.
    return rig.onCanvas (
        {random.nextFloat() * (float)canvas.getWidth(), random.nextFloat() * (float)canvas.getHeight()});
}

Mods someMods (juce::Random& random)
{
    // The three empty entries are weights: 3 of 8 draws hold no modifier, and each other choice
    // has 1 in 8.
    const Mods choices[] = {{},
                            {},
                            {},
                            shift,
                            alt,
                            ctrl,
                            shift.withFlags (alt.getRawFlags()),
                            shift.withFlags (ctrl.getRawFlags() | alt.getRawFlags())};
    return choices[random.nextInt (8)];
}

// Builds the next event from what the rig shows now, so it must be called after the previous event
// has run. The number and order of the draws are part of what a seed means: adding, removing or
// moving one changes the rest of that seed's stream.
Event randomEvent (RandomEditingRig& rig, juce::Random& random)
{
    // An open menu gets two draws in three; the third falls through to an ordinary event, which
    // then meets the menu still open. Without a menu the draw isn't made at all.
    if (auto* menu = rig.openMenu(); menu != nullptr && random.nextInt (3) > 0)
    {
        const int steps = random.nextInt (10);
        if (steps == 9)
            return event ("menu dismissed",
                          [] (RandomEditingRig&) { juce::PopupMenu::dismissAllActiveMenus(); });
        return event ("menu item " + juce::String (steps + 1) + " chosen",
                      [steps] (RandomEditingRig& r)
                      {
                          // Looks the menu up again when the event runs instead of keeping the
                          // pointer from the draw; if it has closed meanwhile, the event does
                          // nothing.
                          if (auto* open = r.openMenu())
                          {
                              for (int i = 0; i < steps; ++i)
                                  open->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
                              open->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
                              // Menu choices are delivered through the message loop, so this lets
                              // the chosen action run before the rig checks the gestures.
                              pump (20);
                          }
                      });
    }

    // The limits below are cumulative, so a kind's share is the gap to the limit before it: drags
    // take 26 to 44, 19 in 100. Moving one limit also changes the share of the kind after it.
    const int kind = random.nextInt (100);
    // The place and modifiers are drawn for all kinds, including those that use neither, such as
    // typing. The point is in editor pixels of the present layout, which holds because the event
    // runs next.
    const auto at = somewhere (rig, random);
    const auto mods = someMods (random);
    if (kind < 18)
        return event ("click " + describe (mods) + describe (at),
                      [at, mods] (RandomEditingRig& r) { r.click (at, mods); });
    if (kind < 23)
        return event ("right-click " + describe (at),
                      [at] (RandomEditingRig& r) { r.click (at, {}, Mods::rightButtonModifier); });
    if (kind < 26)
        return event ("double-click " + describe (at), [at] (RandomEditingRig& r) { r.doubleClick (at); });
    if (kind < 45)
    {
        // Up to 120 pixels sideways and 80 up or down, so a drag that starts near an edge can end
        // outside the editor.
        const auto to = at + juce::Point<float> (random.nextFloat() * 240.0f - 120.0f,
                                                 random.nextFloat() * 160.0f - 80.0f);
        // Up to 35 ticks is about 1.2 s of holding. RandomEditingRig::drag shares them out by
        // whole division: 20 ticks over 8 steps run 2 a step, 16 in all, and fewer ticks than
        // steps run none. Its midway call comes after step steps / 2, so it needs a drag of two
        // steps or more.
        const int steps = 1 + random.nextInt (8), ticks = random.nextInt (36);
        const bool hostMidway = random.nextInt (6) == 0;
        return event ("drag " + describe (mods) + describe (at) + " to " + describe (to) + " held " +
                          juce::String (ticks) + " ticks" +
                          (hostMidway ? ", the host moving b2_gain midway" : ""),
                      [at, to, mods, steps, ticks, hostMidway] (RandomEditingRig& r)
                      {
                          r.drag (at, to, mods, steps, ticks,
                                  [&r, hostMidway]
                                  {
                                      // Band 2 may be the very node under the drag, so the host's
                                      // value can arrive while the editor holds that gesture open.
                                      if (hostMidway)
                                          r.p.set ("b2_gain", 7.0f);
                                  });
                      });
    }
    if (kind < 57)
    {
        // A step of 0.1 to 0.5 in either direction; the lower bound keeps the wheel from sending a
        // movement of nearly nothing.
        const float delta = (random.nextBool() ? 1.0f : -1.0f) * (0.1f + 0.4f * random.nextFloat());
        const Mods wheelMods[] = {{}, alt, shift};
        const auto m = wheelMods[random.nextInt (3)];
        return event ("wheel " + describe (m) + describe (at) + " by " + juce::String (delta, 2),
                      [at, delta, m] (RandomEditingRig& r) { r.wheel (at, delta, m); });
    }
    if (kind < 69)
    {
        const int keys[] = {juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::leftKey,
                            juce::KeyPress::rightKey};
        const int code = keys[random.nextInt (4)];
        const Mods keyMods[] = {{}, shift, alt};
        const auto m = keyMods[random.nextInt (3)];
        return event ("key " + describe (m) + juce::KeyPress (code).getTextDescription(),
                      [code, m] (RandomEditingRig& r) { r.key (juce::KeyPress (code, m, 0)); });
    }
    if (kind < 76)
    {
        // Includes unfinished entries such as "-" and ".". No Return follows here, so typed text
        // can still be waiting when a later event clicks, drags or sends Tab, Return or Escape.
        const char* const texts[] = {"1", "-3", "+2", "2k5", "q4", "440", "x", "-", "."};
        const juce::String text (texts[random.nextInt (9)]);
        return event ("type \"" + text + "\"", [text] (RandomEditingRig& r) { r.type (text); });
    }
    if (kind < 82)
    {
        const juce::KeyPress keys[] = {juce::KeyPress (juce::KeyPress::tabKey),
                                       juce::KeyPress (juce::KeyPress::tabKey, shift, 0),
                                       juce::KeyPress (juce::KeyPress::returnKey),
                                       juce::KeyPress (juce::KeyPress::escapeKey),
                                       juce::KeyPress (juce::KeyPress::deleteKey),
                                       juce::KeyPress ('b', {}, 'b'),
                                       juce::KeyPress ('z', ctrl, 'z')};
        const auto k = keys[random.nextInt (7)];
        return event ("key " + k.getTextDescription(), [k] (RandomEditingRig& r) { r.key (k); });
    }
    if (kind < 87)
    {
        // Covers the four placed bands, b1 to b4. "on" can switch one off, which is why somewhere
        // asks bandOn before it aims at a node.
        const char* const fields[] = {"gain", "freq", "q", "dyn_rng", "on", "type"};
        const juce::String id =
            "b" + juce::String (1 + random.nextInt (4)) + "_" + fields[random.nextInt (6)];
        // A normalised value from 0 to 1, as setValueNotifyingHost takes it, so "b1_gain to 0.50"
        // in the log means the middle of the parameter's normalised range and not half a decibel.
        const float value = random.nextFloat();
        return event ("host sets " + id + " to " + juce::String (value, 2),
                      [id, value] (RandomEditingRig& r)
                      {
                          if (auto* param = r.processor().apvts.getParameter (id))
                              param->setValueNotifyingHost (value);
                      });
    }
    if (kind < 90)
    {
        // nextInt needs a positive limit, so the processor must have at least one preset.
        const int preset = random.nextInt ((int)rig.processor().presets.size());
        return event ("preset " + juce::String (preset) + " loaded as the timetable loads it",
                      [preset] (RandomEditingRig& r) { r.processor().loadPreset (preset); });
    }
    if (kind < 92)
        return event ("a saved state loaded by the host",
                      [] (RandomEditingRig& r)
                      {
                          // Saves and loads in the same event, so the load lands on whatever
                          // latch, popup or menu the earlier events left open.
                          juce::MemoryBlock saved;
                          r.processor().getStateInformation (saved);
                          r.processor().setStateInformation (saved.getData(), (int)saved.getSize());
                      });
    // The remaining kinds, 92 to 99, only let 33 to 660 ms pass, which gives timed states such as
    // the latch a chance to run out between edits.
    const int ticks = 1 + random.nextInt (20);
    return event ("time passes: " + juce::String (ticks) + " ticks",
                  [ticks] (RandomEditingRig& r)
                  {
                      for (int i = 0; i < ticks; ++i)
                          r.tick();
                  });
}

void runSeed (float scale, juce::int64 seed, int events)
{
    RandomEditingRig rig (scale);
    placeBands (rig);
    juce::Random random (seed);
    const auto label = "seed " + juce::String (seed) + " at scale " + juce::String (scale, 1);
    // One event a run, since randomEvent must see the result of the one before. The rig keeps its
    // history across these calls, so a failure still lists up to twelve events. The first fault
    // ends the stream and skips the closing check.
    for (int i = 0; i < events; ++i)
        if (!rig.run ({randomEvent (rig, random)}, label))
            return;
    // With the pointer up and time gone by, the latch closes too: nothing may stay open.
    for (int i = 0; i < 15; ++i)
        rig.tick();
    // A menu still open from the last event is closed first, and the pump lets whatever that posts
    // run before the count is read.
    juce::PopupMenu::dismissAllActiveMenus();
    pump (20);
    // Stricter than the check after each event, which lets the latched gesture stay open:
    // openCount must be zero without exception.
    EXPECT_EQ (rig.gestures.openCount(), 0) << label << ": gestures left open at the end";
}
} // namespace

TEST (RandomEditing, SeededStreamsKeepEveryHostGestureBalanced)
{
    // One stream a scale keeps the run under a minute on a loaded machine; these two seeds each met a fault
    // of the code before the gestures were mended. Another seed replays another stream.
    const auto started = std::chrono::steady_clock::now();
    runSeed (1.0f, 29010, 300);
    runSeed (1.6f, 11016, 300);
    // The time is only recorded in the test report; a slow machine doesn't fail the test.
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    RecordProperty ("seconds", juce::String (seconds, 1).toStdString());
}

// The sequences that broke a host's count, run through the same check.
TEST (RandomEditing, KnownSequencesKeepEveryHostGestureBalanced)
{
    struct Sequence
    {
        const char* name;
        std::function<std::vector<Event> (RandomEditingRig&)> events;
    };
    // Reads the node's place at the moment of the call, inside the running event, because an
    // earlier event may have moved it.
    const auto node = [] (RandomEditingRig& r, int band) { return r.onCanvas (r.canvas().nodePoint (band)); };
    const auto clickButton = [] (const juce::String& text, Mods button = Mods::leftButtonModifier)
    {
        return event ((button.isRightButtonDown() ? "right-click " : "click ") + text,
                      [text, button] (RandomEditingRig& r)
                      {
                          auto* b = r.button (text);
                          // An ASSERT inside a closure leaves just that closure: a missing button
                          // fails the test, but the rig goes on to the next event.
                          ASSERT_NE (b, nullptr) << text;
                          r.click (r.centreOf (*b), {}, button);
                      });
    };
    const auto select = [node] (int band)
    {
        return event ("select band " + juce::String (band + 1),
                      [node, band] (RandomEditingRig& r) { r.click (node (r, band)); });
    };
    const auto keyPress = [] (int code, const char* name)
    {
        return event (juce::String ("key ") + name,
                      [code] (RandomEditingRig& r) { r.key (juce::KeyPress (code)); });
    };

    const auto altWheel = [node] (int band)
    {
        return event ("Alt+wheel on node " + juce::String (band + 1),
                      [node, band] (RandomEditingRig& r) { r.wheel (node (r, band), 0.3f, alt); });
    };
    const auto onCardRange =
        [] (const char* what, std::function<void (RandomEditingRig&, juce::Point<float>)> act)
    {
        return event (juce::String (what) + " on the card's RANGE knob",
                      [act] (RandomEditingRig& r)
                      {
                          auto& card = Access::inspector (r.canvas());
                          // The events before this one must have brought up the card with its
                          // RANGE knob. Otherwise the closure stops here with a failure, since a
                          // wheel or drag at a hidden knob would test something else.
                          ASSERT_TRUE (card.rangeKnob.isShowing()) << "the card shows the band's dynamics";
                          act (r, r.centreOf (card.rangeKnob));
                      });
    };

    // Bands are counted from zero here and from one in the texts, so select (1) logs "select band
    // 2". The lists hold no ticks between events, so the second action follows while the gesture
    // of the first may still be latched.
    const std::vector<Sequence> sequences = {
        {"wheel on a node, then the next preset",
         [=] (RandomEditingRig&)
         {
             return std::vector<Event>{
                 event ("wheel on node 1", [=] (RandomEditingRig& r) { r.wheel (node (r, 0), 0.3f); }),
                 clickButton (">")};
         }},
        {"Alt+wheel on a node, then a right-click and a click on the next preset",
         [=] (RandomEditingRig&)
         {
             // Wheels twice so that each kind of click, right and then left, directly follows a
             // wheel step.
             return std::vector<Event>{event ("Alt+wheel on node 1", [=] (RandomEditingRig& r)
                                              { r.wheel (node (r, 0), 0.3f, alt); }),
                                       clickButton (">", Mods::rightButtonModifier),
                                       event ("Alt+wheel on node 1", [=] (RandomEditingRig& r)
                                              { r.wheel (node (r, 0), 0.3f, alt); }),
                                       clickButton (">")};
         }},
        {"Up on a selected band, then ALL CLEAR",
         [=] (RandomEditingRig&)
         {
             return std::vector<Event>{select (1), keyPress (juce::KeyPress::upKey, "Up"),
                                       clickButton ("ALL CLEAR")};
         }},
        {"Left on a band, then 1 and Tab in the command line",
         [=] (RandomEditingRig&)
         {
             return std::vector<Event>{select (0), keyPress (juce::KeyPress::leftKey, "Left"),
                                       event ("type \"1\"", [] (RandomEditingRig& r) { r.type ("1"); }),
                                       keyPress (juce::KeyPress::tabKey, "Tab")};
         }},
        {"-3 typed in the command line, then a node drag",
         [=] (RandomEditingRig&)
         {
             return std::vector<Event>{
                 select (0), event ("type \"-3\"", [] (RandomEditingRig& r) { r.type ("-3"); }),
                 event ("drag node 1",
                        [=] (RandomEditingRig& r)
                        {
                            // The drag has to meet a command that is typed but not yet entered;
                            // without the popup it would be an ordinary drag.
                            ASSERT_TRUE (Access::valueEditor (r.canvas()).isVisible())
                                << "the command waits in the popup";
                            r.drag (node (r, 0), node (r, 0) + juce::Point<float> (40.0f, -30.0f), {}, 6, 6);
                        })};
         }},
        {"Alt+wheel on a node, then the wheel on its card's RANGE knob",
         [=] (RandomEditingRig&)
         {
             return std::vector<Event>{
                 select (2), altWheel (2),
                 onCardRange ("wheel", [] (RandomEditingRig& r, auto at) { r.wheel (at, 0.4f, shift); })};
         }},
        {"Alt+wheel on a node, then a drag on its card's RANGE knob",
         [=] (RandomEditingRig&)
         {
             // Four steps and four ticks run one tick a step, so the timers work while the knob is
             // held as well as after its release.
             return std::vector<Event>{
                 select (2), altWheel (2),
                 onCardRange ("drag", [] (RandomEditingRig& r, auto at)
                              { r.drag (at, at + juce::Point<float> (0.0f, -20.0f), {}, 4, 4); })};
         }},
    };
    for (float scale : {1.0f, 1.6f})
        for (const auto& sequence : sequences)
        {
            // A fresh rig for each of the 14 runs, seven sequences at two scales, so that no
            // latch, popup or edit carries over.
            RandomEditingRig rig (scale);
            placeBands (rig);
            const auto label = juce::String (sequence.name) + " at scale " + juce::String (scale, 1);
            // The result isn't needed: a fault has already been reported, and the closing checks
            // below run either way.
            rig.run (sequence.events (rig), label);
            // 15 ticks stand for 495 ms, time for the canvas's latch to run out before the
            // gestures are counted.
            for (int i = 0; i < 15; ++i)
                rig.tick();
            pump (20);
            EXPECT_EQ (rig.gestures.openCount(), 0) << label << ": gestures left open at the end";
            EXPECT_EQ (rig.gestures.begun, rig.gestures.ended) << label;
        }
}

// A preset, a Shift+Alt drag on a node that shows the card, a Shift+Ctrl+Alt drag on the board, then a
// press of 0.7 to 1.1 s on the card's RANGE knob: the range gesture must end with the release.
TEST (RandomEditing, HeldRangeKnobAfterAuditionAndLassoEndsItsGesture)
{
    // The three holds are 693, 891 and 1089 ms. Each divides by the drag's 3 steps, giving 7, 9
    // and 11 ticks a step, so none is lost to whole division.
    for (float scale : {1.0f, 1.6f})
        for (int ticksHeld : {21, 27, 33})
        {
            RandomEditingRig rig (scale);
            placeBands (rig);
            const auto label =
                "RANGE held " + juce::String (ticksHeld) + " ticks at scale " + juce::String (scale, 1);
            const auto node = [&rig] (int band) { return rig.onCanvas (rig.canvas().nodePoint (band)); };
            // The [&] closures below may refer to the local node helper because run finishes
            // before the loop body ends. Clicking ">" comes first, so the nodes are looked up on
            // the board the preset has set.
            rig.run ({event ("click >", [] (RandomEditingRig& r) { r.click (r.centreOf (*r.button (">"))); }),
                      event ("Shift+Alt drag on node 2",
                             [&] (RandomEditingRig& r)
                             {
                                 r.drag (node (1), node (1) + juce::Point<float> (30.0f, 20.0f),
                                         shift.withFlags (alt.getRawFlags()), 6, 6);
                             }),
                      event ("Shift+Ctrl+Alt drag on the board",
                             [&] (RandomEditingRig& r)
                             {
                                 // The start is in canvas pixels, but the offset is added after
                                 // the conversion, so the drag covers 120 by 80 editor pixels at
                                 // both scales.
                                 const auto from = r.onCanvas ({60.0f, 60.0f});
                                 r.drag (from, from + juce::Point<float> (120.0f, 80.0f),
                                         shift.withFlags (ctrl.getRawFlags() | alt.getRawFlags()), 6, 6);
                             }),
                      event ("press on RANGE",
                             [ticksHeld] (RandomEditingRig& r)
                             {
                                 auto& card = Access::inspector (r.canvas());
                                 // Whether the knob shows depends on the preset and the drags
                                 // before; if it is hidden, this event does nothing and the
                                 // earlier ones are still checked.
                                 if (!card.rangeKnob.isShowing())
                                     return;
                                 const auto at = r.centreOf (card.rangeKnob);
                                 // The release is judged by the check run makes after this event:
                                 // with the pointer up, a range gesture still open and not latched
                                 // is reported.
                                 r.drag (at, at + juce::Point<float> (0.0f, -6.0f), {}, 3, ticksHeld);
                             })},
                     label);
        }
}
} // namespace vellumbrix::ui::test
