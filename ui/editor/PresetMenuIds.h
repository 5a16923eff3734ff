#pragma once

// Item ids of the preset menu. Factory presets, the fixed entries, user presets to load and user
// presets to delete each own a range; the two user ranges lie one list length apart above every
// fixed id, so no count of user presets can make an id mean two things.
namespace vellumbrix::ui
{
class PresetMenuIds
{
public:
    static constexpr int saveId = 2000;
    static constexpr int timetableId = 2100;
    static constexpr int userBase = 3000;
    // Factory ids run from 1 and must stay below the fixed entries.
    static constexpr int maxFactoryPresets = saveId - 1;

    enum class Action
    {
        None,
        Timetable,
        Save,
        LoadFactory,
        LoadUser,
        DeleteUser
    };

    struct Choice
    {
        Action action = Action::None;
        int index = -1;
    };

    PresetMenuIds (int factoryCount, int userCount) noexcept;

    int factoryId (int index) const noexcept { return 1 + index; }
    int loadId (int index) const noexcept { return userBase + index; }
    int deleteId (int index) const noexcept { return userBase + users + index; }

    // The number of user presets the menu can list with ids inside the int range.
    int listedUsers() const noexcept { return users; }

    Choice decode (int id) const noexcept;

private:
    int factories;
    int users;
};
} // namespace vellumbrix::ui
