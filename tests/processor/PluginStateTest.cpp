/*
 * Checks how the processor saves its state to a block of bytes and what it accepts, repairs or
 * refuses when it loads one. Most tests fill a second processor with non-default values, save it,
 * edit the XML inside the block and load the result into the fixture's processor, then look at
 * parameters, tree properties, members, doodle, undo history and band resets. The helpers at the
 * top convert between block, text and XML, and can also build malformed blocks by hand. An
 * accepted load is recognised by values only the source had and by raised band resets, a refused
 * one by a Snapshot that stays equal.
 */
#include "processor/PluginProcessor.h"
#include "ui/canvas/FreeDraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// These exist as attributes in the saved XML but must not appear in the live tree of a processor
// that has only saved, which SavingLeavesTheLiveTreeAlone checks.
const char* const kStateProperties[] = { "stateVersion", "currentPresetIndex", "analyzerChan", "deltaGainDb" };

juce::MemoryBlock saveState (QuilmoraQAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void loadState (QuilmoraQAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Skips the 8 header bytes (magic and length) and leaves out the closing zero, 9 bytes in all. The
// block must therefore be at least 9 bytes long and end in that zero.
juce::String textOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                   static_cast<int> (block.getSize()) - 9);
}

// The framework's wrapper around any text: magic, length, the bytes and a zero byte.
juce::MemoryBlock blockFromText (const juce::String& text)
{
    juce::MemoryOutputStream out;
    // writeInt stores little-endian, so this lands as the bytes 56 43 32 21, the "VC2!" that
    // SavedBlockLayout expects at the front.
    out.writeInt (0x21324356);
    // The length counts UTF-8 bytes, not characters, and leaves out the closing zero.
    out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Takes a std::string so that bytes which are not valid UTF-8 reach the block unchanged, without
// passing through juce::String.
juce::MemoryBlock blockFromBytes (const std::string& bytes)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (bytes.size()));
    out.write (bytes.data(), bytes.size());
    return out.getMemoryBlock(); // no closing zero: the text runs to the block's end
}

juce::MemoryBlock blockFromXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::parseXML (textOf (block));
}

// Returns the first PARAM child with this id, or nullptr. The child still belongs to root, so the
// pointer dies with the tree or when the child is removed.
juce::XmlElement* paramChild (juce::XmlElement& root, const juce::String& id)
{
    for (auto* child : root.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return child;
    return nullptr;
}

float plainValue (QuilmoraQAudioProcessor& p, const juce::String& id)
{
    auto* parameter = p.apvts.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

float defaultValue (QuilmoraQAudioProcessor& p, const juce::String& id)
{
    auto* parameter = p.apvts.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

// The value is normalised, not in plain units. The gesture calls must stay paired around the
// change, as they would be for a drag in the editor.
void setNormalised (juce::RangedAudioParameter& parameter, float value)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
}

juce::String doodleOf (QuilmoraQAudioProcessor& p)
{
    // The returned copy is made before the lock is released, so the caller never reads
    // freeDrawData itself unguarded.
    const juce::ScopedLock lock (p.freeDrawLock);
    return p.freeDrawData;
}

void setDoodle (QuilmoraQAudioProcessor& p, const juce::String& text)
{
    {
        const juce::ScopedLock lock (p.freeDrawLock);
        p.freeDrawData = text;
    }
    // Raised only after the new text is in place, so whoever sees the new number also finds the
    // new doodle.
    ++p.freeDrawVersion;
}

// Builds the same text for the same count, so tests can compare doodles as strings. Stroke s has 5
// + s points and seed 1000 + s: a count of 2 gives strokes of 5 and 6 points, which keeps doodles
// of different counts apart.
juce::String sampleDoodle (int strokes)
{
    std::vector<vellumbrix::freedraw::Stroke> list;
    for (int s = 0; s < strokes; ++s)
    {
        vellumbrix::freedraw::Stroke stroke;
        stroke.seed = static_cast<std::uint32_t> (1000 + s);
        for (int i = 0; i < 5 + s; ++i)
            stroke.points.push_back ({ 0.1f * static_cast<float> (i), 0.5f });
        list.push_back (stroke);
    }
    return vellumbrix::freedraw::encode (list);
}

// Not the opposite of allResetsRaised: with some flags up and others down, this is true and that
// is false. Refused loads must leave this one false, accepted loads must make the other true.
bool anyResetRaised (QuilmoraQAudioProcessor& p)
{
    for (auto& flag : p.eqEngine.bandResetRequested)
        if (flag.load())
            return true;
    return false;
}

bool allResetsRaised (QuilmoraQAudioProcessor& p)
{
    for (auto& flag : p.eqEngine.bandResetRequested)
        if (! flag.load())
            return false;
    return true;
}

// Call this right before a load, so that flags found raised afterwards were not left over from
// earlier changes.
void clearResets (QuilmoraQAudioProcessor& p)
{
    for (auto& flag : p.eqEngine.bandResetRequested)
        flag.store (false);
}

// An undoable step on the tree, so a load has history to clear (or to keep, when it is refused).
void addUndoStep (QuilmoraQAudioProcessor& p)
{
    p.undoManager.beginNewTransaction ("edit");
    // Flipping the value guarantees a real change, since setting a property to the value it
    // already has records no undo step. An absent noteSnap reads as false and becomes true.
    p.apvts.state.setProperty ("noteSnap", ! static_cast<bool> (p.apvts.state["noteSnap"]), &p.undoManager);
    ASSERT_TRUE (p.undoManager.canUndo());
}

// Every parameter away from its default, every state property and memo set, a doodle and undo history.
void makeEverythingNonDefault (QuilmoraQAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        // Picks the far side of the range, at least 0.4 away from the default, so that snapping
        // cannot bring it back. On a choice from 0 to 2 with default 1, the normalised default is
        // 0.5, so 0.1 is sent, meaning 0.2, which snaps to 0.
        setNormalised (ranged, ranged.getDefaultValue() < 0.5f ? 0.9f : 0.1f);
    }

    p.currentPresetIndex = 7;
    p.analyzerChan = 2;
    // Inside the -12 to 12 limits applied on loading and exact in binary, so it can be compared
    // without a tolerance after a round trip.
    p.deltaGainDb = -4.5f;

    auto& s = p.apvts.state;
    // Passing no undo manager keeps these edits out of the history, which leaves addUndoStep below
    // as the deliberate source of an undo step.
    s.setProperty ("uiScale", 1.25, nullptr);
    s.setProperty ("dbView", 12.0, nullptr);
    s.setProperty ("analyzerPeakHold", true, nullptr);
    s.setProperty ("noteSnap", true, nullptr);
    s.setProperty ("resonanceHunter", true, nullptr);
    s.setProperty ("mascotReactions", false, nullptr);
    // The markup characters and accented letters must survive XML escaping and UTF-8, and the band
    // number at the end exposes memos that land on the wrong band.
    for (int band = 1; band <= 24; ++band)
        s.setProperty ("b" + juce::String (band) + "_memo",
                       juce::String::fromUTF8 ("kick <&> \"snare\" 'hat' \xc3\xa9t\xc3\xa9 ") + juce::String (band),
                       nullptr);

    setDoodle (p, sampleDoodle (3));
    // Also flips noteSnap, so the true set above is false by the time the state is saved.
    addUndoStep (p);
}

// What a load may change: the saved bytes (parameters, properties, members, doodle), undo history,
// the doodle revision and the band resets.
struct Snapshot
{
    explicit Snapshot (QuilmoraQAudioProcessor& p)
        : saved (saveState (p)), undoSteps (p.undoManager.getUndoDescriptions()),
          doodleVersion (p.freeDrawVersion.load())
    {
    }

    // Band resets are not part of this comparison, so a test that needs them unchanged has to ask
    // anyResetRaised as well.
    bool operator== (const Snapshot& o) const
    {
        return saved == o.saved && undoSteps == o.undoSteps && doodleVersion == o.doodleVersion;
    }

    juce::MemoryBlock saved;
    juce::StringArray undoSteps;
    int doodleVersion;
};

// GoogleTest builds a new fixture for each test, so every test starts with a fresh processor.
// Inside one test the processor is shared, and loops that load several states carry over what the
// previous case left behind.
class PluginState : public ::testing::Test
{
protected:
    QuilmoraQAudioProcessor processor;

    // Applies an edit to a non-default saved state and loads the result into the fixture's processor.
    void loadEdited (const std::function<void (juce::XmlElement&)>& edit)
    {
        QuilmoraQAudioProcessor source;
        makeEverythingNonDefault (source);
        auto xml = xmlOf (saveState (source));
        // A failed assertion here returns from loadEdited only; the calling test goes on with a
        // processor that was not loaded.
        ASSERT_NE (xml, nullptr);
        edit (*xml);
        clearResets (processor);
        loadState (processor, blockFromXml (*xml));
    }
};
} // namespace

TEST_F (PluginState, RoundTripRestoresEveryParameterPropertyMemoAndDoodle)
{
    QuilmoraQAudioProcessor source;
    makeEverythingNonDefault (source);
    const auto saved = saveState (source);

    // This name, the active slot and the slot contents are set or recorded before the load to show
    // that it leaves them alone.
    processor.currentUserPresetName = "Mine";
    processor.activeAbSlot = 1;
    // A plain ValueTree copy would share its data with the slot and compare equal even after a
    // change, hence createCopy().
    const auto slotA = processor.abSlots[0].createCopy();
    addUndoStep (processor);
    clearResets (processor);
    const int versionBefore = processor.freeDrawVersion;

    loadState (processor, saved);

    int differing = 0;
    for (auto* parameter : source.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID;
        EXPECT_EQ (plainValue (processor, id), plainValue (source, id)) << id;
        // Counts the loaded parameters that are off their defaults. Unless that is all of them,
        // the equality check above could pass for a parameter that was never restored.
        differing += plainValue (processor, id) != defaultValue (processor, id) ? 1 : 0;
    }
    EXPECT_EQ (differing, vellumbrix::kNumParameters);

    EXPECT_EQ (processor.currentPresetIndex, 7);
    EXPECT_EQ (processor.analyzerChan.load(), 2);
    EXPECT_EQ (processor.deltaGainDb.load(), -4.5f);
    EXPECT_EQ (static_cast<int> (processor.apvts.state["stateVersion"]), 2);
    juce::StringArray keys { "uiScale", "dbView", "analyzerPeakHold", "noteSnap", "resonanceHunter", "mascotReactions" };
    for (int band = 1; band <= 24; ++band)
        keys.add ("b" + juce::String (band) + "_memo");
    for (const auto& key : keys)
    {
        // A missing property reads as an empty value, so without this check two absent properties
        // would compare as equal text.
        ASSERT_TRUE (source.apvts.state.hasProperty (key)) << key;
        // Compared as text because a value that has been through XML may come back with another
        // type: a boolean true and the integer 1 both print as "1".
        EXPECT_EQ (processor.apvts.state[key].toString(), source.apvts.state[key].toString()) << key;
    }
    EXPECT_TRUE (processor.apvts.state["b24_memo"].toString().contains (juce::String::fromUTF8 ("<&> \"snare\" 'hat' \xc3\xa9")));

    EXPECT_EQ (doodleOf (processor), doodleOf (source));
    // One load raises the revision exactly once, and the doodle ends up in freeDrawData rather
    // than staying behind as a child of the live tree.
    EXPECT_EQ (processor.freeDrawVersion.load(), versionBefore + 1);
    EXPECT_FALSE (processor.apvts.state.getChildWithName ("FreeDraw").isValid());

    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_TRUE (allResetsRaised (processor));

    // Not part of the state.
    EXPECT_EQ (processor.currentUserPresetName, "Mine");
    EXPECT_EQ (processor.activeAbSlot, 1);
    EXPECT_TRUE (processor.abSlots[0].isEquivalentTo (slotA));

    // Saving again gives the same bytes.
    EXPECT_EQ (saveState (processor), saved);
}

TEST_F (PluginState, SavedBlockLayout)
{
    setDoodle (processor, sampleDoodle (2));
    processor.deltaGainDb = 3.0f;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());

    // Also protects the subtraction below: sizes are unsigned, so a block shorter than 9 bytes
    // would wrap round to a huge length.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    // With no zero inside the text, a reader that stops at the first zero and one that trusts the
    // length field see the same document.
    EXPECT_EQ (std::memchr (bytes + 8, 0, length), nullptr);

    const auto text = textOf (block);
    // The declaration and the root are separated by a space, because the whole document is written
    // on a single line.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters "));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 2);
    EXPECT_EQ (xml->getIntAttribute ("currentPresetIndex"), -1);
    EXPECT_EQ (xml->getIntAttribute ("analyzerChan"), 0);
    EXPECT_EQ (xml->getDoubleAttribute ("deltaGainDb"), 3.0);
    EXPECT_EQ (xml->getChildByName ("PARAM") != nullptr, true);
    // One child for each parameter, plus the FreeDraw child, which comes last.
    // LengthFieldBeyondTheBlockReadsToItsEnd relies on that position.
    EXPECT_EQ (xml->getNumChildElements(), vellumbrix::kNumParameters + 1);
    auto* last = xml->getChildElement (xml->getNumChildElements() - 1);
    EXPECT_EQ (last->getTagName(), "FreeDraw");
    EXPECT_EQ (last->getStringAttribute ("data"), sampleDoodle (2));

    auto* gain = paramChild (*xml, "b7_gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getDoubleAttribute ("value"), 0.0);

    // An empty doodle is saved as no FreeDraw child at all, not as a child with empty data.
    setDoodle (processor, {});
    EXPECT_EQ (xmlOf (saveState (processor))->getChildByName ("FreeDraw"), nullptr);
}

TEST_F (PluginState, SavingLeavesTheLiveTreeAlone)
{
    // Counts property changes anywhere in the tree, since a listener on the root is also told
    // about its children.
    struct Counter : juce::ValueTree::Listener
    {
        int changes = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    } counter;

    processor.apvts.state.addListener (&counter);
    processor.currentPresetIndex = 3;
    saveState (processor);
    // The fixture's tree outlives this local listener, so it must be taken off before the test
    // returns.
    processor.apvts.state.removeListener (&counter);

    EXPECT_EQ (counter.changes, 0);
    for (const char* key : kStateProperties)
        EXPECT_FALSE (processor.apvts.state.hasProperty (key)) << key;
}

TEST_F (PluginState, RootTagIsComparedIgnoringCase)
{
    loadEdited ([] (juce::XmlElement& xml) { xml.setTagName ("parameters"); });
    // 7 comes from the edited source, while a processor that has loaded nothing holds -1, so this
    // shows that the load was accepted.
    EXPECT_EQ (processor.currentPresetIndex, 7);
    EXPECT_TRUE (allResetsRaised (processor));
}

TEST_F (PluginState, MissingParameterReturnsToItsDefault)
{
    // Moves the gain off its default first: 0.9 on a -30 to 30 range is 24. A load that merely
    // skipped the absent parameter would leave that value in place.
    setNormalised (*processor.apvts.getParameter ("b7_gain"), 0.9f);
    ASSERT_NE (plainValue (processor, "b7_gain"), 0.0f);

    loadEdited ([] (juce::XmlElement& xml) { xml.removeChildElement (paramChild (xml, "b7_gain"), true); });

    EXPECT_EQ (plainValue (processor, "b7_gain"), 0.0f);
    EXPECT_NE (plainValue (processor, "b7_freq"), defaultValue (processor, "b7_freq"));
}

TEST_F (PluginState, NonFiniteValueGivesTheDefault)
{
    // Covers ranges of different kinds: stepped gains, a choice, a switch without snapping and a
    // skewed Q.
    const char* nanIds[] = { "b3_gain", "b3_type", "b3_on", "g_output", "b8_q" };
    loadEdited ([&] (juce::XmlElement& xml) {
        for (auto* id : nanIds)
            paramChild (xml, id)->setAttribute ("value", "nan");
        paramChild (xml, "b4_gain")->setAttribute ("value", "-NaN");
        // Infinities give the default as well; they are not clamped to the end of the range as
        // large finite numbers are.
        paramChild (xml, "b5_gain")->setAttribute ("value", "inf");
        paramChild (xml, "b6_gain")->setAttribute ("value", "-inf");
        // The parameter tree reads any child that names a parameter, whatever its tag.
        xml.removeChildElement (paramChild (xml, "b8_q"), true);
        // With its PARAM child gone, this child is the only one left that names b8_q.
        auto* stray = xml.createNewChildElement ("APRAM");
        stray->setAttribute ("id", "b8_q");
        stray->setAttribute ("value", "nan");
    });

    for (auto* id : nanIds)
        EXPECT_EQ (plainValue (processor, id), defaultValue (processor, id)) << id;
    for (auto* id : { "b4_gain", "b5_gain", "b6_gain" })
        EXPECT_EQ (plainValue (processor, id), defaultValue (processor, id)) << id;

    // Nothing non-finite reaches the host or the next saved project.
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (std::isfinite (parameter->getValue()));
    auto saved = xmlOf (saveState (processor));
    for (auto* child : saved->getChildWithTagNameIterator ("PARAM"))
        EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value"))) << child->getStringAttribute ("id");
}

// Texts that drove the framework's own number reading into signed overflow: a long exponent and a long run
// of digits, in parameter values and in the numeric properties, beside texts that only look like numbers.
TEST_F (PluginState, NumberTextsAreReadStrictlyAndOtherTextIsLeftAlone)
{
    // About 1e30: far beyond any integer type, yet an ordinary finite double.
    const auto nines = juce::String::repeatedString ("9", 30);
    const juce::String longExponent = "1e39999999999";
    const juce::String dated = "Mix 20241231123456789";

    loadEdited ([&] (juce::XmlElement& xml) {
        paramChild (xml, "b3_gain")->setAttribute ("value", longExponent); // beyond double: the default
        paramChild (xml, "b4_gain")->setAttribute ("value", nines);        // finite: clamped to the range
        paramChild (xml, "b5_gain")->setAttribute ("value", "-" + nines);
        paramChild (xml, "b6_gain")->setAttribute ("value", "1e-39999999999"); // underflows: the default
        paramChild (xml, "b7_gain")->setAttribute ("value", "12dB");           // not a number: the default
        // Outer spaces, a leading plus sign and an exponent are all accepted, giving 2.5.
        paramChild (xml, "b8_gain")->setAttribute ("value", " +2.5e0 ");
        paramChild (xml, "b9_freq")->setAttribute ("value", "2e3");
        // What an unusable number leads to depends on where it stands. The version counts as
        // missing, the preset index falls back to -1 and the trim is clamped to -12, while uiScale
        // and mascotReactions are removed from the tree. "2.0" is still accepted as the whole
        // number 2, and "yes" as true.
        xml.setAttribute ("stateVersion", longExponent);
        xml.setAttribute ("currentPresetIndex", nines);
        xml.setAttribute ("analyzerChan", "2.0");
        xml.setAttribute ("deltaGainDb", "-" + nines);
        xml.setAttribute ("uiScale", "1e-400");
        xml.setAttribute ("dbView", "6");
        xml.setAttribute ("noteSnap", "yes");
        xml.setAttribute ("mascotReactions", longExponent);
        xml.setAttribute ("b3_memo", dated);
        xml.setAttribute ("userPresetName", dated);
    });

    EXPECT_EQ (plainValue (processor, "b3_gain"), defaultValue (processor, "b3_gain"));
    EXPECT_EQ (plainValue (processor, "b4_gain"), 30.0f);
    EXPECT_EQ (plainValue (processor, "b5_gain"), -30.0f);
    EXPECT_EQ (plainValue (processor, "b6_gain"), defaultValue (processor, "b6_gain"));
    EXPECT_EQ (plainValue (processor, "b7_gain"), defaultValue (processor, "b7_gain"));
    EXPECT_EQ (plainValue (processor, "b8_gain"), 2.5f);
    EXPECT_EQ (plainValue (processor, "b9_freq"), 2000.0f);

    const auto& state = processor.apvts.state;
    EXPECT_EQ (static_cast<int> (state["stateVersion"]), 2); // unreadable, so migrated like a missing one
    EXPECT_EQ (processor.currentPresetIndex, -1);
    EXPECT_EQ (processor.analyzerChan.load(), 2);
    EXPECT_EQ (processor.deltaGainDb.load(), -12.0f);
    EXPECT_FALSE (state.hasProperty ("uiScale"));
    EXPECT_FALSE (state.hasProperty ("mascotReactions"));
    EXPECT_EQ (static_cast<double> (state["dbView"]), 6.0);
    EXPECT_TRUE (static_cast<bool> (state["noteSnap"]));

    // What the framework reads from the loaded tree are numbers, never the texts that came in.
    for (auto* key : { "stateVersion", "analyzerChan", "deltaGainDb", "dbView", "noteSnap" })
        EXPECT_FALSE (state[key].isString()) << key;
    for (const auto& child : state)
    {
        // Only children that name a known parameter must hold a number; children with other ids
        // may keep their text.
        const bool namesParameter = processor.apvts.getParameter (child["id"].toString()) != nullptr;
        EXPECT_FALSE (namesParameter && child["value"].isString()) << child["id"].toString();
    }

    // Texts that merely hold digits come back exactly as they went in, and the saved numbers are our own.
    const auto saved = xmlOf (saveState (processor));
    EXPECT_EQ (saved->getStringAttribute ("b3_memo"), dated);
    EXPECT_EQ (saved->getStringAttribute ("userPresetName"), dated);
    EXPECT_EQ (saved->getStringAttribute ("noteSnap"), "1");
    // Shows that the number was parsed and written anew: "6" went in, and a double is saved as
    // "6.0".
    EXPECT_EQ (saved->getStringAttribute ("dbView"), "6.0");
    EXPECT_EQ (paramChild (*saved, "b4_gain")->getStringAttribute ("value"), "30.0");
    EXPECT_EQ (paramChild (*saved, "b3_gain")->getStringAttribute ("value"), "0.0");
}

// The framework reads an attribute named "base64:" + name as binary data whose byte count stands before the
// first dot, and allocates that count unchecked.
TEST_F (PluginState, BinaryAttributesKeepOnlyCountsTheirDataCanFill)
{
    juce::MemoryBlock bytes;
    for (char c : { 'a', 'b', 'c', 'd' })
        bytes.append (&c, 1);

    loadEdited ([&] (juce::XmlElement& xml) {
        // toBase64Encoding writes the byte count, a dot and then 6 bits per character, so these
        // four bytes become "4." and six characters, a count the data can fill.
        xml.setAttribute ("base64:blob", bytes.toBase64Encoding());
        // Four characters carry 24 bits, or 3 bytes, far fewer than the million announced.
        xml.setAttribute ("base64:huge", "1000000.AAAA");
        xml.setAttribute ("base64:negative", "-1.AAAA");
        xml.setAttribute ("base64:overflow", juce::String::repeatedString ("9", 30) + ".AAAA");
        xml.setAttribute ("base64:nodot", "4");
        // Puts the same kind of attribute on a child, to show that the check reaches below the
        // root.
        paramChild (xml, "b2_gain")->setAttribute ("base64:note", "1e39999999999.AAAA");
    });

    const auto& state = processor.apvts.state;
    ASSERT_NE (state["blob"].getBinaryData(), nullptr);
    EXPECT_EQ (*state["blob"].getBinaryData(), bytes);
    // Neither the decoded name nor the prefixed one may remain, so the attribute is gone and not
    // just left unread.
    for (auto* name : { "huge", "negative", "overflow", "nodot" })
        EXPECT_FALSE (state.hasProperty (name) || state.hasProperty (juce::String ("base64:") + name)) << name;

    const auto b2 = state.getChildWithProperty ("id", "b2_gain");
    // Just id and value: the note attribute was dropped without harming the parameter it stood on.
    EXPECT_EQ (b2.getNumProperties(), 2);
}

TEST_F (PluginState, RetiredParameterAndPropertyAreDropped)
{
    loadEdited ([] (juce::XmlElement& xml) {
        xml.setAttribute ("abLoudnessMatch", 1);
        xml.setAttribute ("customFlag", "kept");
        // Added twice, so that removing only the first match would be noticed.
        for (int i = 0; i < 2; ++i)
            xml.createNewChildElement ("PARAM")->setAttribute ("id", "g_autogain");
        auto* unknown = xml.createNewChildElement ("PARAM");
        // Unknown ids, properties and tags are kept, unlike the retired ones. Counting g_future
        // below also shows that it is not duplicated.
        unknown->setAttribute ("id", "g_future");
        unknown->setAttribute ("value", 3);
        xml.createNewChildElement ("Extra")->setAttribute ("a", 1);
    });

    const auto& state = processor.apvts.state;
    EXPECT_FALSE (state.hasProperty ("abLoudnessMatch"));
    EXPECT_EQ (state["customFlag"].toString(), "kept");
    int autoGain = 0, future = 0;
    for (const auto& child : state)
    {
        autoGain += child["id"].toString() == "g_autogain" ? 1 : 0;
        future += child["id"].toString() == "g_future" ? 1 : 0;
    }
    EXPECT_EQ (autoGain, 0);
    EXPECT_EQ (future, 1);
    EXPECT_TRUE (state.getChildWithName ("Extra").isValid());
}

TEST_F (PluginState, VersionMigration)
{
    const struct
    {
        const char* stored; // nullptr: absent
        // Versions below 2 and a missing one come out as 2, while a higher one is left as it is:
        // -3 gives 2 and 5 stays 5.
        int expected;
    } cases[] = { { nullptr, 2 }, { "0", 2 }, { "1", 2 }, { "-3", 2 }, { "2", 2 }, { "5", 5 } };

    for (const auto& c : cases)
    {
        loadEdited ([&] (juce::XmlElement& xml) {
            if (c.stored == nullptr)
                xml.removeAttribute ("stateVersion");
            else
                xml.setAttribute ("stateVersion", c.stored);
        });
        EXPECT_EQ (static_cast<int> (processor.apvts.state["stateVersion"]), c.expected)
            << (c.stored ? c.stored : "absent");
    }
}

TEST_F (PluginState, MembersReadBackWithDefaultsAndTheTrimClamp)
{
    const struct
    {
        const char* delta; // nullptr: absent
        // The trim is clamped to the range from -12 to 12, so 30 gives 12 and 7.25 passes
        // unchanged. Absent or non-finite values give 0, not the nearest limit.
        float expected;
    } cases[] = { { "30", 12.0f }, { "-40", -12.0f }, { "7.25", 7.25f }, { nullptr, 0.0f }, { "nan", 0.0f } };

    for (const auto& c : cases)
    {
        // A value that no case expects, so an absent attribute must actively reset the trim and
        // not just leave it alone.
        processor.deltaGainDb = 5.0f;
        loadEdited ([&] (juce::XmlElement& xml) {
            if (c.delta == nullptr)
                xml.removeAttribute ("deltaGainDb");
            else
                xml.setAttribute ("deltaGainDb", c.delta);
        });
        EXPECT_EQ (processor.deltaGainDb.load(), c.expected) << (c.delta ? c.delta : "absent");
    }

    loadEdited ([] (juce::XmlElement& xml) {
        xml.removeAttribute ("currentPresetIndex");
        xml.setAttribute ("analyzerChan", 9);
    });
    EXPECT_EQ (processor.currentPresetIndex, -1);
    EXPECT_EQ (processor.analyzerChan.load(), 9); // any value but 2 means mid

    loadEdited ([] (juce::XmlElement& xml) { xml.removeAttribute ("analyzerChan"); });
    EXPECT_EQ (processor.analyzerChan.load(), 0);
}

TEST_F (PluginState, FreeDrawChildSelection)
{
    const auto one = sampleDoodle (1);
    const auto two = sampleDoodle (2);
    // Replaces the first three characters with "FD1" and cuts the last four, and the assertion
    // confirms that nothing can be decoded from the result.
    const juce::String broken = "FD1" + one.substring (3).dropLastCharacters (4);
    ASSERT_TRUE (vellumbrix::freedraw::decode (broken).empty());

    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, juce::String>> children; // tag and "data"
        // Children are tried in order. One that cannot be decoded is passed over, but one without
        // data ends the search and clears the doodle: broken then two gives two, whereas empty
        // then two gives nothing.
        juce::String expected;
    } cases[] = {
        { "none", {}, {} },
        { "one valid", { { "FreeDraw", one } }, one },
        { "only undecodable", { { "FreeDraw", broken } }, {} },
        { "no strokes", { { "FreeDraw", vellumbrix::freedraw::encode ({}) } }, {} },
        { "first valid wins", { { "FreeDraw", one }, { "FreeDraw", two } }, one },
        { "undecodable skipped", { { "FreeDraw", broken }, { "FreeDraw", two } }, two },
        { "empty first clears", { { "FreeDraw", {} }, { "FreeDraw", two } }, {} },
        { "tag ignoring case", { { "freedraw", two } }, two },
    };

    for (const auto& c : cases)
    {
        // Four strokes match none of the expected results, so a load that left the old doodle in
        // place would show.
        setDoodle (processor, sampleDoodle (4));
        const int versionBefore = processor.freeDrawVersion;
        loadEdited ([&] (juce::XmlElement& xml) {
            // Removes the doodle that the source saved, so that only the children listed for the
            // case take part.
            while (auto* old = xml.getChildByName ("FreeDraw"))
                xml.removeChildElement (old, true);
            for (const auto& [tag, data] : c.children)
            {
                auto* child = xml.createNewChildElement (tag);
                // An empty text leaves the attribute out entirely, so the "empty first clears"
                // case tests a child with no data attribute.
                if (data.isNotEmpty())
                    child->setAttribute ("data", data);
            }
        });

        EXPECT_EQ (doodleOf (processor), c.expected) << c.name;
        // The revision goes up once even when the outcome is an empty doodle, so whoever watches
        // it learns that the old one is gone.
        EXPECT_EQ (processor.freeDrawVersion.load(), versionBefore + 1) << c.name;
        EXPECT_FALSE (processor.apvts.state.getChildWithName ("FreeDraw").isValid()) << c.name;
        // Tree type names are compared with case, so the lower-case spelling needs a check of its
        // own.
        EXPECT_FALSE (processor.apvts.state.getChildWithName ("freedraw").isValid()) << c.name;
    }
}

TEST_F (PluginState, LengthFieldBeyondTheBlockReadsToItsEnd)
{
    QuilmoraQAudioProcessor source;
    makeEverythingNonDefault (source);
    auto block = saveState (source);
    // Word 1 is the length field at bytes 4 to 7. 0x7fffffff is the largest positive 32-bit value;
    // with the top bit set the length would be negative, which RefusedStatesChangeNothing expects
    // to be rejected.
    static_cast<std::uint32_t*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian (0x7fffffffu);

    loadState (processor, block);
    EXPECT_EQ (processor.currentPresetIndex, 7);
    // The doodle stands last in the text, so finding it intact shows that the block was read to
    // its end.
    EXPECT_EQ (doodleOf (processor), doodleOf (source));
}

TEST_F (PluginState, RefusedStatesChangeNothing)
{
    makeEverythingNonDefault (processor);
    clearResets (processor);
    const Snapshot before (processor);

    // Left at its defaults, so if a block derived from it were accepted, the processor's
    // non-default values would visibly change.
    QuilmoraQAudioProcessor other;
    const auto valid = saveState (other);
    const auto* validBytes = static_cast<const char*> (valid.getData());

    // Copies the valid block and overwrites one 32-bit word. The offset is in bytes and must be a
    // multiple of 4: 0 is the magic, 4 the length.
    auto withWord = [&] (int offset, std::uint32_t word) {
        juce::MemoryBlock b (valid);
        static_cast<std::uint32_t*> (b.getData())[offset / 4] = juce::ByteOrder::swapIfBigEndian (word);
        return b;
    };

    // About 40,000 levels: enough to overflow the parser's stack.
    juce::String deep = "<Parameters>";
    for (int i = 0; i < 40000; ++i)
        deep << "<a>";

    const auto validText = textOf (valid);
    // Each block departs from a loadable state in one respect. The wrong magic differs in a single
    // byte, the foreign root renames both tags so that the XML stays well formed, and the unclosed
    // root loses exactly the 13 characters of "</Parameters>".
    const struct
    {
        const char* name;
        juce::MemoryBlock block;
        int size; // -1: the block's size
    } cases[] = {
        { "empty", {}, 0 },
        { "eight bytes", juce::MemoryBlock (validBytes, 8), -1 },
        { "wrong magic", withWord (0, 0x21324357), -1 },
        { "zero length", withWord (4, 0), -1 },
        { "negative length", withWord (4, 0x80000000u), -1 },
        { "length cuts the text", withWord (4, 200), -1 },
        { "not XML", blockFromText ("hello"), -1 },
        { "foreign root", blockFromText (validText.replace ("<Parameters ", "<Preset ").replace ("</Parameters>", "</Preset>")), -1 },
        { "unclosed root", blockFromText (validText.dropLastCharacters (13)), -1 },
        { "deep nesting", blockFromText (deep), -1 },
        { "document type", blockFromText ("<!DOCTYPE p [<!ENTITY a \"&a;\">]><Parameters>&a;</Parameters>"), -1 },
        { "invalid UTF-8", blockFromBytes ("<Parameters>\xff</Parameters>"), -1 },
        // The parser would step past the end of the text on a cut multi-byte sequence.
        { "cut UTF-8 sequence", blockFromBytes ("<Parameters>x\xf7"), -1 },
        // ... and loop forever on a processing instruction followed by text.
        { "repeated attribute", blockFromText (validText.replace ("id=\"b1_on\"", "id=\"b1_on\" id=\"b2_on\"")), -1 },
        { "instruction in content", blockFromText ("<Parameters><?x?>a</Parameters>"), -1 },
    };

    // The cases share one processor without a reset in between, which works because each must
    // leave it equal to the snapshot taken at the start.
    for (const auto& c : cases)
    {
        const int size = c.size >= 0 ? c.size : static_cast<int> (c.block.getSize());
        // The empty case passes a null pointer with size 0, which must be refused like the others.
        processor.setStateInformation (c.block.getSize() > 0 ? c.block.getData() : nullptr, size);
        EXPECT_TRUE (Snapshot (processor) == before) << c.name;
        EXPECT_FALSE (anyResetRaised (processor)) << c.name;
    }

    // 12 bytes for the root tag and 3 for each of the 40000 nested tags, confirming that the text
    // really reached its intended depth.
    EXPECT_EQ (deep.getNumBytesAsUTF8(), 120012u);
    // The snapshots compared a history that had something in it, and the step is still there to
    // undo after all the refused loads.
    ASSERT_TRUE (processor.undoManager.canUndo());
}
