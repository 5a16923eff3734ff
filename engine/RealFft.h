#pragma once

#include <memory>

namespace vellumbrix
{

// In-place real FFT of a power-of-two size with the framework's packing: the forward transform turns
// size real samples into size / 2 + 1 complex bins (real and imaginary interleaved), unscaled; the inverse
// turns them back, scaled by 1 / size. Runs on FFTW's vector code when the build has it, else on
// juce::dsp::FFT. Creating one allocates and plans (never on the audio thread); transforming does neither.
class RealFft
{
public:
    explicit RealFft (int order);
    ~RealFft();

    int getSize() const noexcept { return size; }

    // The work buffer: 2 × size floats, aligned for the vector code.
    float* data() noexcept;

    void forward() noexcept;
    void inverse() noexcept;

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

private:
    struct Impl;
    int size;
    std::unique_ptr<Impl> impl;
};

} // namespace vellumbrix
