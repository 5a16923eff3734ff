#include "EditorTestSupport.h"
#include "ui/canvas/CanvasGeometry.h"

#include <gtest/gtest.h>

#include <complex>

using namespace vellumbrix::ui::test;
using vellumbrix::FilterType;
using vellumbrix::ui::EqDisplay;

// The curve drawn is the curve heard: the canvas's evaluation of each band and of the sum against the
// response the processor really gives an impulse.
namespace
{
constexpr int responseLength = 1 << 17;

// The processor's left output for a unit impulse on both inputs.
std::vector<float> impulseResponse (PreparedProcessor& p)
{
    std::vector<float> response;
    response.reserve (responseLength);
    juce::AudioBuffer<float> buffer (2, p.blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < responseLength; start += p.blockSize)
    {
        buffer.clear();
        if (start == 0)
            buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
        p.processor.processBlock (buffer, midi);
        for (int i = 0; i < p.blockSize; ++i)
            response.push_back (buffer.getSample (0, i));
    }
    return response;
}

// Magnitude in dB of a response at each frequency.
std::vector<double> magnitudesDb (const std::vector<float>& response, double rate, const std::vector<double>& freqs)
{
    std::vector<double> out;
    for (double f : freqs)
    {
        const auto step = std::polar (1.0, -juce::MathConstants<double>::twoPi * f / rate);
        std::complex<double> phasor (1.0), sum;
        for (float v : response)
        {
            sum += (double) v * phasor;
            phasor *= step;
        }
        out.push_back (20.0 * std::log10 (std::abs (sum)));
    }
    return out;
}

const std::vector<double> probeFreqs { 20, 31.5, 50, 80, 125, 200, 315, 500, 800, 1250, 2000, 3150, 5000, 8000, 12500, 16000 };

struct BandSetting
{
    FilterType type;
    float freq, gain, q;
    int slope;
};

// Settings of one board: the sum stays inside ±24 dB so the drawn curve is on the board everywhere.
const BandSetting board[] = {
    {FilterType::LowCut, 25.0f, 0.0f, 0.71f, 1},   {FilterType::LowShelf, 120.0f, 4.0f, 0.71f, 0},
    {FilterType::Bell, 900.0f, -6.0f, 2.0f, 0},     {FilterType::Notch, 3000.0f, 0.0f, 8.0f, 0},
    {FilterType::HighShelf, 7000.0f, 3.0f, 0.71f, 0}, {FilterType::Tilt, 1000.0f, 2.0f, 0.71f, 0},
    {FilterType::BandPass, 2000.0f, 0.0f, 0.3f, 0},
};
} // namespace

TEST (CanvasResponse, EachBandAndTheSummedCurveMatchWhatThePlugInDoes)
{
    struct Mode
    {
        const char* name;
        float oversampling;
        float phase;
    };
    for (const auto mode : {Mode {"off", 0.0f, 0.0f}, Mode {"2x", 1.0f, 0.0f}})
    {
        PreparedProcessor p (48000.0, 512);
        p.set ("g_os", mode.oversampling);
        p.set ("g_phase", mode.phase);
        p.set ("g_analyzer", 0.0f);
        p.prepare (48000.0, 512);

        EqDisplay canvas (p.processor);
        canvas.setSize (1300, 572);
        for (size_t b = 0; b < std::size (board); ++b)
        {
            const auto& s = board[b];
            p.band ((int) b, (int) s.type, s.freq, s.gain, s.q, 0, s.slope);
            // One band at a time: the canvas's band evaluation against the processor.
            for (size_t o = 0; o < std::size (board); ++o)
                p.set ("b" + juce::String ((int) o + 1) + "_on", o == b ? 1.0f : 0.0f);
            p.prepare (48000.0, 512);
            const auto heard = magnitudesDb (impulseResponse (p), 48000.0, probeFreqs);
            for (size_t i = 0; i < probeFreqs.size(); ++i)
            {
                const double drawn = 20.0 * std::log10 (canvas.bandMagnitudeAt (
                    (int) b, s.type, s.slope, s.freq, s.gain, s.q, probeFreqs[i], canvas.engineRate()));
                if (heard[i] > -40.0) // deep notch and cut skirts are read only to their floor
                {
                    EXPECT_NEAR (drawn, heard[i], 0.1) << mode.name << " band " << b << " at " << probeFreqs[i];
                }
            }
        }

        for (size_t o = 0; o < std::size (board); ++o)
            p.set ("b" + juce::String ((int) o + 1) + "_on", 1.0f);
        p.prepare (48000.0, 512);
        const auto response = impulseResponse (p);

        // The summed chalk curve, read back from its points.
        (void) canvas.createComponentSnapshot (canvas.getLocalBounds());
        const auto& points = canvas.getSummedCurve();
        ASSERT_FALSE (points.empty());
        for (size_t i = 0; i < probeFreqs.size(); ++i)
        {
            // The point nearest the probe frequency, and the frequency it stands for.
            const float x = 1300.0f * vellumbrix::ui::geometry::xNorm (probeFreqs[i]);
            const auto& pt = points[(size_t) std::min (points.size() - 1, (size_t) std::lround (x / 1.5f))];
            const double f = vellumbrix::ui::geometry::freqAt ((double) pt.x / 1300.0);
            const double drawnDb = 24.0 - (double) pt.y * 48.0 / 572.0;
            const auto exact = magnitudesDb (response, 48000.0, {f})[0];
            if (exact > -23.0)
            {
                EXPECT_NEAR (drawnDb, exact, 0.1) << mode.name << " sum at " << f;
            }
        }
    }
}

TEST (CanvasResponse, LinearPhaseBellIsDrawnFromItsKernel)
{
    PreparedProcessor p (48000.0, 512);
    p.set ("g_phase", 1.0f);
    p.set ("g_analyzer", 0.0f);
    p.band (0, (int) FilterType::Bell, 700.0f, 8.0f, 0.5f);
    p.prepare (48000.0, 512);
    EqDisplay canvas (p.processor);
    canvas.setSize (1300, 572);
    ASSERT_TRUE (canvas.isBandFir (0));

    const auto heard = magnitudesDb (impulseResponse (p), 48000.0, probeFreqs);
    for (size_t i = 0; i < probeFreqs.size(); ++i)
    {
        const double drawn = 20.0 * std::log10 (canvas.bandMagnitudeAt (0, FilterType::Bell, 0, 700.0f, 8.0f, 0.5f,
                                                                         probeFreqs[i], canvas.engineRate()));
        EXPECT_NEAR (drawn, heard[i], 0.1) << probeFreqs[i];
    }
}
