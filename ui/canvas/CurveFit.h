#pragma once

#include <array>
#include <functional>
#include <vector>

namespace vellumbrix::ui
{
// One band the fit proposes: a vellumbrix::FilterType value, frequency, gain and Q.
struct FittedBand
{
    int type = 2;
    float frequency = 1000.0f;
    float gain = 0.0f;
    float q = 0.707f;
};

// Turns a sketched response into a few bands: a cut or shelf at each end the sketch reaches, then up to
// ten bells found greedily on the largest deviations and refined in three passes. Works on a grid of
// 240 log-spaced frequencies; no component, no processor: the caller hands in the sketch, the bands
// already on and how a band sounds.
class CurveFit
{
public:
    static constexpr int kGridSize = 240;

    // How the fitted bands sound: a band with slope "24 dB/oct", stereo, no dynamics or saturation,
    // evaluated as the canvas evaluates bands.
    struct ResponseContext
    {
        bool linearPhase = false;
        double hostRate = 48000.0; // linear phase: the kernel's rate
        int taps = 2048;           // linear phase: the kernel's length
        double rate = 96000.0;     // minimum phase: host rate × oversampling
        bool proportionalQ = false;
    };

    // A band already on the board, as the region rule and the residual read it.
    struct ExistingBand
    {
        bool on = false;
        bool bypassed = false;
        int type = 2;
        float frequency = 1000.0f;
    };

    struct Sketch
    {
        const std::vector<float>* trace = nullptr; // y per pixel column, NaN where nothing was drawn
        float width = 0.0f, height = 0.0f;         // canvas size
        float range = 24.0f;                       // ±dB of the board
    };

    struct Result
    {
        bool region = false; // false: nothing to apply, no undo step
        float lowHz = 0.0f, highHz = 0.0f;
        std::vector<FittedBand> bands; // edge bands (low, high), then bells
        std::vector<int> inside;       // bands on the board that the fit replaces
    };

    // levelOfExisting(band, frequencies, out, count): level in dB of an existing band at each frequency.
    using ExistingLevels = std::function<void (int, const float*, float*, int)>;

    static Result fit (const Sketch& sketch, const std::array<ExistingBand, 24>& bands,
                       const ExistingLevels& levelOfExisting, const ResponseContext& response);

    // The region rule: cuts and shelves beyond their end of the region, bells, notches and band passes
    // outside it, and every tilt stay; everything else is replaced.
    static bool staysOutside (int type, float frequency, float lowHz, float highHz);

    // Level in dB (at least -100) of a fitted band at each frequency.
    static void fittedLevels (const FittedBand& band, const ResponseContext& response, const float* frequencies,
                              float* out, int count);

    static float gridFrequency (int k);
};
} // namespace vellumbrix::ui
