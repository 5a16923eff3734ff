#pragma once

// The embedded font subsets (resources/fonts), under the names the theme uses.
namespace vellumbrix::ui::fonts
{
extern const char* const& Kalam_Bold;
extern const int Kalam_BoldSize;

extern const char* const& JetBrainsMono_Regular;
extern const int JetBrainsMono_RegularSize;

// Glyphs the hand font lacks (Latin Extended, Greek, Cyrillic, punctuation, currency, arrows).
extern const char* const& DejaVuSans_Bold;
extern const int DejaVuSans_BoldSize;
} // namespace vellumbrix::ui::fonts
