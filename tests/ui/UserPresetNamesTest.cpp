#include "PanelTestSupport.h"
#include "ui/editor/PresetMenuIds.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;
using Bar = TopBarTestAccess;

namespace
{
// Whether the preset menu's item of that text is ticked, read as accessibility reads it.
bool ticked (juce::Component& menu, const juce::String& text)
{
    for (auto* child : menu.getChildren())
        if (auto* handler = child->getAccessibilityHandler())
            if (handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == text)
                return handler->getCurrentState().isChecked();
    ADD_FAILURE() << "no item " << text;
    return false;
}

bool ringed (TimetableBrowser& timetable, const juce::String& name)
{
    const auto names = timetable.getUserPresetNames();
    for (const auto& cell : timetable.getCells())
        if (cell.isUser && cell.index >= 0 && names[cell.index] == name)
            return timetable.isCurrent (cell);
    ADD_FAILURE() << "no cell " << name;
    return false;
}
} // namespace

// A name typed into the save prompt may hold characters a file name cannot: "Lead: bright?" is saved as
// "Lead bright.eqpreset" and listed as "Lead bright". The listing's name is the current preset.
TEST (UserPresetNames, TheCurrentPresetIsKnownByItsFileUnderEitherName)
{
    UserPresetSandbox sandbox;
    PreparedProcessor p;
    WindowedEditor w (p.processor, 1.0f);
    auto& top = w.editor.getTopBar();
    ASSERT_TRUE (p.processor.saveUserPreset ("Lead dark"));
    ASSERT_TRUE (p.processor.saveUserPreset ("Lead: bright?"));
    top.refresh();

    w.click (Bar::presets (top));
    auto* menu = w.openMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_TRUE (ticked (*menu, "Lead bright"));
    EXPECT_FALSE (ticked (*menu, "Lead dark"));
    juce::PopupMenu::dismissAllActiveMenus();
    pump (50);

    w.editor.toggleTimetable();
    auto& timetable = w.editor.getTimetable();
    EXPECT_TRUE (ringed (timetable, "Lead bright"));
    EXPECT_FALSE (ringed (timetable, "Lead dark"));
    w.editor.toggleTimetable();

    // Deleted from the menu under its listed name: nothing offers it as current any more.
    const auto names = Bar::userNames (top);
    ASSERT_EQ (names.joinIntoString ("|"), "Lead bright|Lead dark");
    Bar::presetMenuResult (top, PresetMenuIds ((int)p.processor.presets.size(), names.size()).deleteId (0));
    EXPECT_TRUE (p.processor.currentUserPresetName.isEmpty());
    EXPECT_NE (Bar::presets (top).getButtonText(), "Lead: bright?");
    juce::StringArray saves;
    top.onSavePreset = [&saves] (const juce::String& name) { saves.add (name); };
    Bar::presetMenuResult (top, PresetMenuIds::saveId);
    EXPECT_EQ (saves.joinIntoString ("|"), "") << "the save prompt proposes no deleted name";
}
