#pragma once

#include <memory>

namespace vellumbrix
{

// Two real signals of a power-of-two size transformed together by one complex FFT: the first rides in the
// real parts, the second in the imaginary parts, and the spectra are separated (or joined, for the
// inverse) by their conjugate symmetry. That costs about half of two real transforms. Spectra are split:
// size / 2 + 1 real parts, then, from float `imagOffset` on, size / 2 + 1 imaginary parts.
// Runs on FFTW when the build has it, else on juce::dsp::FFT. Creating one allocates and plans (never on
// the audio thread); transforming does neither.
class RealPairFft
{
public:
    RealPairFft (int order, int imagOffset);
    ~RealPairFft();

    int getSize() const noexcept { return size; }

    // The forward transform's input, size samples of each signal. It keeps its contents across
    // transforms, so it can hold the signals as they arrive.
    float* firstSignal() noexcept;
    float* secondSignal() noexcept;

    // Spectra of the two signals, unscaled. A null `secondSplit` skips the second spectrum; the
    // second signal's samples then do not matter.
    void forward (float* firstSplit, float* secondSplit) noexcept;

    // Inverts the two spectra (a null `secondSplit` stands for silence) and writes samples from ... size - 1
    // of each signal, scaled by 1 / size, to `first` and, unless null, `second`. The imaginary parts of the
    // first and last bins are ignored, as a real inverse transform ignores them.
    void inverse (const float* firstSplit, const float* secondSplit, int from, float* first,
                  float* second) noexcept;

    RealPairFft (const RealPairFft&) = delete;
    RealPairFft& operator= (const RealPairFft&) = delete;

private:
    struct Impl;
    int size;
    int imagOffset;
    std::unique_ptr<Impl> impl;
};

} // namespace vellumbrix
