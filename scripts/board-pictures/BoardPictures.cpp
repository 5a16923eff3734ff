// Draws the four pictures of the chalkboard with the plug-in's own chalk and hand lettering and
// writes them as PNGs, with a preview of each as it appears on the board.
//
//   vellumbrix_board_pictures <picture folder> <preview folder>

#include "ChalkArt.h"
#include "Pictures.h"

#include "ui/look/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace pictures = vellumbrix::boardpictures;

namespace
{
// The umbrella's preview also shows the A and B the editor writes in the lower 29.48 design pixels of
// the umbrella's frame, 134 high around the picture's 125, to check that the names stay clear of them.
void addAbLetters (juce::Image& preview, float scale)
{
    juce::Graphics g (preview);
    const float margin = 0.5f * static_cast<float> (preview.getWidth()) - 0.5f * 125.0f * scale;
    const float band = margin + (129.5f - 29.48f) * scale;
    g.setColour (vellumbrix::ui::Theme::textMid);
    g.setFont (vellumbrix::ui::Theme::hand (20.0f * scale));
    g.drawText ("A", juce::Rectangle<float> (margin, band, 55.0f * scale, 29.48f * scale),
                juce::Justification::centred);
    g.drawText ("B", juce::Rectangle<float> (margin + 70.0f * scale, band, 55.0f * scale, 29.48f * scale),
                juce::Justification::centred);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " <picture folder> <preview folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    vellumbrix::ui::Theme::ScopedTypefaceCache typefaces;

    // The framework would quietly letter in a fallback font if the embedded one failed to load.
    if (!vellumbrix::ui::Theme::hand (12.0f).getTypefaceName().containsIgnoreCase ("Kalam"))
    {
        std::cerr << "the embedded hand font did not load\n";
        return 1;
    }

    const juce::File pictureFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::File previewFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    struct Job
    {
        const char* name;
        juce::Image (*draw)();
        int sideOnScreen; // in design pixels, as the editor shows the picture
    };

    const Job jobs[] = {{"board_logo", pictures::drawLogo, 128},
                        {"board_umbrella", pictures::drawUmbrella, 125},
                        {"board_mascot", pictures::drawMascot, 134},
                        {"board_duty", pictures::drawDuty, 130}};

    for (const auto& job : jobs)
    {
        const auto picture = job.draw();
        const auto file = pictureFolder.getChildFile (juce::String (job.name) + ".png");
        const auto preview = previewFolder.getChildFile (juce::String (job.name) + "_preview.png");

        auto onBoard =
            pictures::boardPreview (picture, juce::roundToInt (1.6f * static_cast<float> (job.sideOnScreen)));
        if (job.draw == pictures::drawUmbrella)
            addAbLetters (onBoard, 1.6f);

        if (!pictures::writePng (picture, file) || !pictures::writePng (onBoard, preview))
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            return 1;
        }

        std::cout << file.getFullPathName() << ": " << file.getSize() << " bytes\n";
    }

    return 0;
}
