#include "DspTtlRewrite.h"

#include <iostream>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// Runs after JUCE's LV2 helper: writes every discrete parameter's scale points into the bundle's dsp.ttl
// at the plain values the plug-in reads, from the plug-in's own parameters, so a host offering a label
// sets that label's value.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <bundle>/dsp.ttl\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! file.existsAsFile())
    {
        std::cerr << "no file " << file.getFullPathName() << "\n";
        return 1;
    }

    std::vector<vellumbrix::lv2::ParameterScalePoints> parameters;
    {
        std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
        for (auto* parameter : plugin->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr)
            {
                std::cerr << "parameter " << parameter->getName (100) << " has no range to place points in\n";
                return 1;
            }
            parameters.push_back (vellumbrix::lv2::describe (*ranged));
        }
    }

    auto ttl = file.loadFileAsString().toStdString();
    if (const auto result = vellumbrix::lv2::rewriteScalePoints (ttl, parameters); result.failed())
    {
        std::cerr << file.getFullPathName() << ": " << result.getErrorMessage() << "\n";
        return 1;
    }

    // Replace the file in one step, so an interrupted build never leaves half a dsp.ttl behind.
    juce::TemporaryFile replacement (file);
    if (! replacement.getFile().replaceWithData (ttl.data(), ttl.size())
        || ! replacement.overwriteTargetFileWithTemporary())
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
