#pragma once

#include <juce_core/juce_core.h>

namespace vellumbrix::ui
{
// The per-user settings file: the one setting of the plug-in that lives outside the host's project,
// whether the first-run lesson was finished or skipped. Each call opens, reads or writes and lets the
// file go, so two instances never hold it at once. Message thread only.
class UserSettings
{
public:
    // $XDG_CONFIG_HOME (when absolute, else ~/.config) / "Quilmora" / "Vellumbrix EQ.settings" on Linux;
    // the user's application-support folder / "Quilmora" elsewhere. Never the Standalone's own file,
    // which it rewrites from memory.
    static juce::File file();

    // False for a missing, unreadable, garbled or hostile file, a missing key, or a stored text that is
    // not a non-zero number.
    static bool lessonDone();

    // Stores "lessonDone" as 1 unless it already is, keeping any other keys the file holds.
    // False when the file could not be written.
    static bool markLessonDone();
};
} // namespace vellumbrix::ui
