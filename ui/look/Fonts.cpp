#include "ui/look/Fonts.h"

#include <VellumbrixResources.h>

namespace vellumbrix::ui::fonts
{
// References and sizes are constant-initialised, so they are valid before any static constructor runs.
const char* const& Kalam_Bold = vellumbrix_resources::Kalam_Bold_ttf;
const int Kalam_BoldSize = vellumbrix_resources::Kalam_Bold_ttfSize;

const char* const& JetBrainsMono_Regular = vellumbrix_resources::JetBrainsMono_Regular_ttf;
const int JetBrainsMono_RegularSize = vellumbrix_resources::JetBrainsMono_Regular_ttfSize;

const char* const& DejaVuSans_Bold = vellumbrix_resources::DejaVuSans_Bold_ttf;
const int DejaVuSans_BoldSize = vellumbrix_resources::DejaVuSans_Bold_ttfSize;
} // namespace vellumbrix::ui::fonts
