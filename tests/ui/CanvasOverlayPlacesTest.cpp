#include "EditingTestSupport.h"

#include "ui/canvas/CanvasGeometry.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;
using vellumbrix::FilterType;

// What the board draws over the curves, through the real canvas: marks that are not drawn do not act,
// the command being typed is previewed, and nothing the user must read hides under the band card.
namespace
{
constexpr float scales[] = {1.0f, 1.6f};

// The canvas as the user sees it (with the card and the popup over it), or its own drawing alone.
juce::Image canvasPicture (EqDisplay& c, bool withChildren)
{
    if (withChildren)
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

// The smallest rectangle holding every pixel that differs by more than `threshold` between two pictures
// of the canvas (empty when none does).
juce::Rectangle<int> changedArea (const juce::Image& a, const juce::Image& b, int threshold = 8)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = a.getPixelAt (x, y), pb = b.getPixelAt (x, y);
            const int d = std::max ({std::abs (pa.getRed() - pb.getRed()), std::abs (pa.getGreen() - pb.getGreen()),
                                     std::abs (pa.getBlue() - pb.getBlue())});
            if (d > threshold)
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({x, y, 1, 1});
        }
    return area;
}

// A bell selected by a click, its card faded in; the analyzer off, so nothing but the test moves.
struct CardRig : EditingRig
{
    CardRig (float freq, float gain, float q)
    {
        p.set ("g_analyzer", 0.0f);
        band (0, (int) FilterType::Bell, freq, gain, q);
        click (node (0));
        tick (canvas(), 30);
        auto& shown = card();
        EXPECT_TRUE (pumpUntil ([&shown] { return shown.isVisible() && shown.getAlpha() >= 0.999f; })); // own clock
    }
    BandInspector& card() { return Access::inspector (canvas()); }
};

void shoot (EditingRig& rig, const juce::String& name)
{
    for (float s : scales)
        screenshot (*rig.editor, s, name);
    rig.editor->setSize (1400, 680);
}
} // namespace

TEST (CanvasOverlayPlaces, ResonanceMarksOfAnAnalyzerSwitchedOffTakeNoHoverAndNoClick)
{
    // The same mark with the analyzer showing the output, where it is drawn and acts, and switched off,
    // where the board shows nothing there.
    for (const float mode : {2.0f, 0.0f})
    {
        EditingRig rig;
        auto& c = rig.canvas();
        rig.p.set ("g_analyzer", mode);
        c.setResonanceHunter (true);
        auto& analyzer = c.getAnalyzer();
        analyzer.resonanceCandidates[0] = {85, 2000.0f, -30.0f, 20.0f, 1.0f};
        analyzer.candidateCount = 1;
        const juce::Point<float> mark ((float) c.getWidth() * geometry::xNorm (2000.0),
                                       geometry::levelToY (geometry::tiltDb (-30.0f, 2000.0), (float) c.getHeight()));
        const bool shown = mode != 0.0f;

        rig.move (mark + juce::Point<float> (3.0f, 3.0f)); // a move, also when the last rig's pointer left off here
        rig.move (mark);
        EXPECT_EQ (analyzer.hoverResonance, shown ? 0 : -1) << mode;
        EXPECT_EQ (c.getMouseCursor() == juce::MouseCursor::PointingHandCursor, shown) << mode;
        EXPECT_EQ (rig.editor->getContextBar().getHintText().startsWith ("click: cut this resonance"), shown) << mode;

        rig.click (mark);
        EXPECT_EQ (rig.undoName() == "Cut resonance", shown) << mode;
        EXPECT_EQ (rig.get (0, "on") > 0.5f, shown) << mode;
    }
}

TEST (CanvasOverlayPlaces, TheCommandBeingTypedIsPreviewed)
{
    CardRig rig (2000.0f, 0.0f, 1.0f);
    auto& c = rig.canvas();

    auto& popup = Access::valueEditor (c);
    auto type = [&] (const juce::String& text) {
        for (auto ch : text)
            popup.inner.keyPressed (juce::KeyPress ((int) ch, {}, ch));
        pump (30); // the field reports its text through a message
        tick (c, 2);
    };
    ASSERT_TRUE (rig.typeChar ('5'));
    ASSERT_TRUE (popup.isVisible() && popup.commandMode);
    popup.inner.setText ({}, true);
    pump (30);
    tick (c, 2);
    const auto emptyCommand = canvasPicture (c, false);

    type ("500 +6 q1");
    EXPECT_EQ (Access::commandPreview (c), "500 +6 q1");
    const auto typed = canvasPicture (c, false);
    // The preview's peak: +6 dB at 500 Hz, where the board is otherwise empty.
    const juce::Point<float> peak ((float) c.getWidth() * geometry::xNorm (500.0),
                                   geometry::gainToY (6.0f, c.getDbRange(), (float) c.getHeight()));
    const auto around = juce::Rectangle<float> (40.0f, 8.0f).withCentre (peak).getSmallestIntegerContainer();
    EXPECT_GT (maxChannelDifference (typed.getClippedImage (around), emptyCommand.getClippedImage (around)), 25);
    shoot (rig, "command-preview-typing");

    // A command that yields no value previews nothing.
    popup.inner.setText ({}, true);
    type ("zz");
    EXPECT_LE (maxChannelDifference (canvasPicture (c, false).getClippedImage (around),
                                     emptyCommand.getClippedImage (around)),
               3);
}

TEST (CanvasOverlayPlaces, TheValueReadoutOfALowNodeMovesBesideTheCard)
{
    CardRig rig (300.0f, -12.0f, 2.0f);
    auto& c = rig.canvas();
    const auto card = rig.card().getBounds();
    ASSERT_LT (card.getBottom(), (int) rig.node (0).y) << "a low node's card sits above it";

    // A wheel step over the node shows its Q; the same state without the readout is the reference.
    rig.wheel (rig.node (0), 0.1f);
    ASSERT_GT (Access::readoutTicks (c), 0);
    tick (c, 2);
    const auto withReadout = canvasPicture (c, true);
    shoot (rig, "readout-beside-card-low-node");
    const int ticks = Access::readoutTicks (c);
    Access::readoutTicks (c) = 0;
    const auto without = canvasPicture (c, true);
    Access::readoutTicks (c) = ticks;

    const auto box = changedArea (withReadout, without, 2);
    const float boxWidth = Theme::mono (11.0f).getStringWidthFloat (Access::readoutDetail (c)) + 12.0f;
    EXPECT_FALSE (box.intersects (card)) << box.toString() << " under " << card.toString();
    EXPECT_GE ((float) box.getWidth(), boxWidth - 2.0f) << "the whole box shows: " << box.toString();
}

TEST (CanvasOverlayPlaces, TheDynamicsInvitationIsNotDrawnUnderTheCard)
{
    CardRig rig (300.0f, 12.0f, 4.0f); // a high node: its card opens below it, over the invitation
    auto& c = rig.canvas();
    const auto card = rig.card().getBounds();
    ASSERT_GT (card.getY(), (int) rig.node (0).y);

    rig.move (rig.node (0) - juce::Point<float> (0.0f, 15.0f)); // the upper chevron
    ASSERT_EQ (Access::hoverDynHandle (c), 0);
    tick (c, 12);
    const auto hovered = canvasPicture (c, true);
    shoot (rig, "dynamics-card-invitation-hidden");

    // The invitation also gives way to the band's own readout; with one far above, only the invitation
    // can differ where it would be written, left of the card and its shadow.
    Access::readout (c, 0, {}, "Q 4.00", 30);
    const auto withoutInvitation = canvasPicture (c, true);
    Access::readoutTicks (c) = 0;
    const auto node = rig.node (0);
    const auto textArea = juce::Rectangle<float> (node.x - 70.0f, node.y + 25.0f, 140.0f, 12.0f)
                              .getSmallestIntegerContainer()
                              .withRight (card.getX() - 16);
    ASSERT_GT (textArea.getWidth(), 20);
    EXPECT_LE (
        maxChannelDifference (hovered.getClippedImage (textArea), withoutInvitation.getClippedImage (textArea)), 3);
}
