#pragma once

// The embedded font subsets (resources/fonts), under the names the theme uses.
namespace vellumbrix::ui::fonts
{
extern const char* const& Kalam_Bold;
extern const int Kalam_BoldSize;

extern const char* const& JetBrainsMono_Regular;
extern const int JetBrainsMono_RegularSize;
} // namespace vellumbrix::ui::fonts
