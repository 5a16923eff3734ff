/*
 * Turns a chosen menu id back into an action and a list index, the reverse of the header's id
 * functions, after clamping both list lengths so the ranges stay apart.
 */
#include "ui/editor/PresetMenuIds.h"

#include <algorithm>
#include <limits>

namespace vellumbrix::ui
{
PresetMenuIds::PresetMenuIds (int factoryCount, int userCount) noexcept
    : factories (std::clamp (factoryCount, 0, maxFactoryPresets)),
      // Both user ranges must fit below the largest int.
      users (std::clamp (userCount, 0, (std::numeric_limits<int>::max() - userBase) / 2))
{
}

PresetMenuIds::Choice PresetMenuIds::decode (int id) const noexcept
{
    if (id >= 1 && id <= factories)
        return {Action::LoadFactory, id - 1};
    if (id == timetableId)
        return {Action::Timetable, -1};
    if (id == saveId)
        return {Action::Save, -1};
    // With three user presets, 3000 to 3002 load and 3003 to 3005 delete.
    if (id >= userBase && id - userBase < users)
        return {Action::LoadUser, id - userBase};
    if (id >= userBase + users && id - userBase - users < users)
        return {Action::DeleteUser, id - userBase - users};
    return {};
}
} // namespace vellumbrix::ui
