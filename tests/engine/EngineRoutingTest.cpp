/*
 * Checks which signal a band acts on and how its changes take effect: channel modes, bands handed
 * to the linear-phase engine, restarts against glides, and chains of several bands. Sines go
 * through a fresh EngineFixture, and the result is compared either as a fitted gain over a settled
 * stretch or sample by sample where the engine must be exact. Tests of a change first process a
 * block with the old settings, then set the new value and process again, since a fade or glide
 * needs a running band to start from. Expected values come from EqBand's designs or from
 * ReferenceCascade.
 */
#include "EngineFixture.h"

#include <gtest/gtest.h>

using namespace vellumbrix;
using response::kPi;

namespace
{
constexpr double kRate = 48000.0;
constexpr long kLength = 9600;

// A +12 dB bell at 1 kHz routed as given, on a left channel of 1 kHz and a right channel of 3 kHz.
struct Routed
{
    std::vector<float> inL = sine (1000.0, kRate, kLength), inR = sine (3000.0, kRate, kLength, 0.3);
    // Members are initialised in the order of declaration, so inL and inR must stay above these
    // copies. The constructor then processes l and r in place while inL and inR keep the dry
    // signal.
    std::vector<float> l = inL, r = inR;

    explicit Routed (ChannelMode mode, bool mono = false)
    {
        EngineFixture fx (kRate);
        fx.band (0, FilterType::Bell, 1000.0f, 12.0f, 1.0f, 0, mode);
        // A null right pointer makes the block mono; r then stays equal to inR.
        fx.process (l.data(), mono ? nullptr : r.data(), kLength);
    }
};

// Gain in dB at freq, as the ratio of two fits over the same window, which cancels the input's
// amplitude. The window is the second 100 ms, after the filter has settled, and holds whole cycles
// of both test tones: 100 at 1 kHz and 300 at 3 kHz.
double gainAt (const std::vector<float>& out, const std::vector<float>& in, double freq)
{
    const double w = 2.0 * kPi * freq / kRate;
    return response::toDb (response::fitAmplitude (out.data(), 4800, 4800, w) /
                           response::fitAmplitude (in.data(), 4800, 4800, w));
}
} // namespace

TEST (EngineRouting, LeftAndRightTouchOnlyTheirChannel)
{
    const Routed left (ChannelMode::Left);
    EXPECT_NEAR (gainAt (left.l, left.inL, 1000.0), 12.0, 0.01);
    // The channel that is not routed must come through bit for bit, not just at 0 dB.
    EXPECT_EQ (left.r, left.inR);

    const Routed right (ChannelMode::Right);
    EXPECT_EQ (right.l, right.inL);
    // 3 kHz lies on the skirt of the 1 kHz bell, so the right channel gets only part of the 12 dB.
    // The two bounds show that it was filtered, but well below the peak gain.
    EXPECT_LT (std::abs (gainAt (right.r, right.inR, 3000.0)), 3.0);
    EXPECT_GT (gainAt (right.r, right.inR, 3000.0), 0.5);

    const Routed stereo (ChannelMode::Stereo);
    EXPECT_NEAR (gainAt (stereo.l, stereo.inL, 1000.0), 12.0, 0.01);
    EXPECT_NEAR (gainAt (stereo.r, stereo.inR, 3000.0), gainAt (right.r, right.inR, 3000.0), 1e-4);
}

TEST (EngineRouting, MidAndSideTouchOnlyTheirSignal)
{
    // Mid input (L = R) passes a side band untouched and is shaped by a mid band; side input the reverse.
    const auto signal = sine (1000.0, kRate, kLength);
    for (ChannelMode mode : {ChannelMode::Mid, ChannelMode::Side})
        for (bool sideInput : {false, true})
        {
            EngineFixture fx (kRate);
            fx.band (0, FilterType::Bell, 1000.0f, 12.0f, 1.0f, 0, mode);
            auto l = signal, r = signal;
            // With R = -L the mid (L + R) / 2 is zero and the whole signal is in the side.
            if (sideInput)
                for (auto& v : r)
                    v = -v;
            const auto inR = r;
            fx.process (l.data(), r.data(), kLength);
            // A band shapes the input when both are side or both are mid. Mid mode on mid input
            // gives false == false, so shaped; Mid mode on side input gives false == true, so
            // untouched.
            const bool shaped = (mode == ChannelMode::Side) == sideInput;
            if (shaped)
            {
                EXPECT_NEAR (gainAt (l, signal, 1000.0), 12.0, 0.01);
                EXPECT_NEAR (gainAt (r, inR, 1000.0), 12.0, 0.01);
            }
            else
            {
                for (long i = 0; i < kLength; ++i)
                {
                    // The tolerance leaves room for float rounding; Left and Right above are held
                    // to exact equality.
                    ASSERT_NEAR (l[static_cast<size_t> (i)], signal[static_cast<size_t> (i)], 1e-7f);
                    ASSERT_NEAR (r[static_cast<size_t> (i)], inR[static_cast<size_t> (i)], 1e-7f);
                }
            }
        }
}

TEST (EngineRouting, MonoBlocksFollowTheMonoRules)
{
    // Right and Side have no effect on a mono block; Mid acts as Left.
    for (ChannelMode mode : {ChannelMode::Right, ChannelMode::Side})
    {
        const Routed mono (mode, true);
        EXPECT_EQ (mono.l, mono.inL);
    }
    for (ChannelMode mode : {ChannelMode::Mid, ChannelMode::Stereo, ChannelMode::Left})
    {
        const Routed mono (mode, true);
        EXPECT_NEAR (gainAt (mono.l, mono.inL, 1000.0), 12.0, 0.01);
    }
}

TEST (EngineRouting, FirEligibleBandsAreNotFilteredButKeepGliding)
{
    EngineFixture fx (kRate);
    fx.band (0, FilterType::Bell, 1000.0f, 12.0f, 1.0f);
    // One flag per band, passed along with each block. Only band 0 is flagged as rendered by the
    // linear-phase engine.
    bool fir[kNumBands]{};
    fir[0] = true;

    auto l = sine (1000.0, kRate, kLength), r = l;
    const auto in = l;
    fx.process (l.data(), r.data(), kLength, 480, fir);
    EXPECT_EQ (l, in);

    // The gain moves while the linear-phase engine renders the band; back in minimum phase the band
    // is already at its new gain, with no glide from the old one.
    fx.set (0, fieldGain, 3.0f);
    // One second is 20 time constants of the 50 ms glide, enough for the gain to reach 3 dB while
    // the band is flagged.
    auto quiet = std::vector<float> (static_cast<size_t> (kRate), 0.0f), quietR = quiet;
    fx.process (quiet.data(), quietR.data(), static_cast<long> (quiet.size()), 480, fir);
    auto after = sine (1000.0, kRate, 1440), afterR = after;
    const auto afterIn = after;
    fx.process (after.data(), afterR.data(), 1440, 480, nullptr);
    const double w = 2.0 * kPi * 1000.0 / kRate;
    // The window spans 10 to 30 ms after the return. Had the glide from 12 dB only started here,
    // about 9 x exp (-0.4) = 6 dB of it would be left in the middle, and the reading would be near
    // 9 dB instead of 3.
    EXPECT_NEAR (response::toDb (response::fitAmplitude (after.data(), 480, 960, w) /
                                 response::fitAmplitude (afterIn.data(), 480, 960, w)),
                 3.0, 0.05);
}

TEST (EngineRouting, TypeSlopeAndChannelChangesFadeInFromDry)
{
    struct Change
    {
        int field;
        float value;
    };
    // The values travel as floats, enums included. Each entry differs from the band set up below,
    // so each one is a real change.
    const Change changes[] = {{fieldType, static_cast<float> (FilterType::HighShelf)},
                              {fieldSlope, 1.0f},
                              {fieldChannel, static_cast<float> (ChannelMode::Left)}};
    const int rampLength = static_cast<int> (0.005 * kRate);
    for (const auto& change : changes)
    {
        EngineFixture fx (kRate);
        fx.band (0, FilterType::Bell, 1000.0f, 12.0f, 1.0f);
        auto l = sine (1000.0, kRate, 4800), r = l;
        // 100 ms with the old setting, so that the change meets a band that is running.
        fx.process (l.data(), r.data(), 4800, 480);

        fx.set (0, change.field, change.value);
        auto next = sine (1000.0, kRate, 960, 0.5, 0.3), nextR = next;
        const auto in = next;
        fx.process (next.data(), nextR.data(), 960, 960);
        EXPECT_FLOAT_EQ (next[0], in[0]) << "field " << change.field; // the first sample is dry
        double wet = 0.0;
        // Takes the largest deviation from dry within the 240-sample ramp. It must be clearly
        // above zero, or a band that stayed dry would pass the checks on the first samples.
        for (int i = 1; i < rampLength; ++i)
            wet = std::max (wet, static_cast<double> (
                                     std::abs (next[static_cast<size_t> (i)] - in[static_cast<size_t> (i)])));
        EXPECT_GT (wet, 0.01);
        // Early in the fade the band is still mostly dry.
        EXPECT_LT (std::abs (next[5] - in[5]), 0.05f);
    }
}

TEST (EngineRouting, FrequencyGainAndQGlideWithoutRestart)
{
    // Each change is measured 50 ms later at a probe, against the design at the value a 50 ms
    // one-pole in log-frequency, dB and log-Q has reached by then (63 % of the way).
    struct Glide
    {
        FilterType type;
        int field;
        double from, to;
        double probe;
    };
    const Glide glides[] = {
        {FilterType::Bell, fieldGain, 0.0, 12.0, 1000.0},
        {FilterType::HighCut, fieldFreq, 1000.0, 4000.0, 0.0},
        {FilterType::Bell, fieldQ, 1.0, 4.0, 1500.0},
    };
    // One time constant covers 1 - 1/e = 0.632 of the way.
    const double reached = 1.0 - std::exp (-1.0);
    for (const auto& g : glides)
    {
        EngineFixture fx (kRate);
        // The conditional yields a reference to one of the three variables, so the assignment sets
        // the start value of the gliding parameter and leaves the other two at their defaults.
        float freq = 1000.0f, gain = 12.0f, q = 1.0f;
        (g.field == fieldGain ? gain : (g.field == fieldFreq ? freq : q)) = static_cast<float> (g.from);
        fx.band (0, g.type, freq, gain, q);

        // Gain glides linearly in dB: 0 + 12 x 0.632 = 7.59 dB.
        double midValue = g.from + (g.to - g.from) * reached;
        // Two octaves from 1 to 4 kHz times 0.632 are 1.264 octaves, so the cutoff has reached
        // about 2402 Hz; a glide linear in Hz would be at 2896 Hz.
        if (g.field == fieldFreq)
            midValue = std::exp2 (std::log2 (g.from) + (std::log2 (g.to) - std::log2 (g.from)) * reached);
        // In the same way Q has reached 4 to the power 0.632, about 2.40.
        if (g.field == fieldQ)
            midValue = std::exp (std::log (g.from) + (std::log (g.to) - std::log (g.from)) * reached);
        // The cut is probed at the cutoff it should have reached, so the 0.0 in its table entry is
        // not used.
        const double probe = g.field == fieldFreq ? midValue : g.probe;

        // 200 ms to settle, 50 ms of glide, and 2 ms more so that the measuring window can lie
        // centred on the 50 ms point.
        const long before = 9600, after = static_cast<long> (0.05 * kRate), tail = 96;
        auto l = sine (probe, kRate, before + after + tail), r = l;
        const auto in = l;
        fx.process (l.data(), r.data(), before, 48);
        fx.set (0, g.field, static_cast<float> (g.to));
        fx.process (l.data() + before, r.data() + before, after + tail, 48);

        Section s[EqBand::kMaxSections];
        int count = 0;
        // Only the gliding parameter takes the value in between; the others stay as the band was
        // set.
        EqBand::buildCascade (g.type, kRate, g.field == fieldFreq ? static_cast<float> (midValue) : freq,
                              g.field == fieldQ ? static_cast<float> (midValue) : q,
                              g.field == fieldGain ? static_cast<float> (midValue) : gain, 0, s, count);
        const double w = 2.0 * kPi * probe / kRate;
        const double expected = response::toDb (response::cascadeMagnitude (s, count, w));
        const double measured =
            response::toDb (response::fitAmplitude (l.data(), before + after - tail, 2 * tail, w) /
                            response::fitAmplitude (in.data(), before + after - tail, 2 * tail, w));
        // The value keeps moving inside the 4 ms window. For the gain, 12 x exp (-1) = 4.4 dB
        // remain at its centre, which is about 0.09 dB per ms, or 0.18 dB to either side; the
        // tolerance covers that.
        EXPECT_NEAR (measured, expected, 0.3) << "field " << g.field;
        // Not a restart: no dry sample right after the change.
        EXPECT_GT (std::abs (l[static_cast<size_t> (before)] - in[static_cast<size_t> (before)]) +
                       std::abs (l[static_cast<size_t> (before + 1)] - in[static_cast<size_t> (before + 1)]),
                   1e-4f)
            << "field " << g.field;
    }
}

TEST (EngineRouting, ProportionalQNarrowsWithGain)
{
    // With proportional Q a bell uses 0.55 x Q near 0 dB, the full Q from 15 dB on.
    const double probe = 1500.0;
    // The probe sits off centre because a bell's gain at its centre does not depend on Q. The
    // three gains cover a point on the ramp, its end with a negative sign, and a value beyond the
    // limit.
    for (float gain : {6.0f, -15.0f, 20.0f})
    {
        EngineFixture fx (kRate);
        fx.setProportionalQ (true);
        fx.band (0, FilterType::Bell, 1000.0f, gain, 4.0f);
        const double g = std::abs (static_cast<double> (gain));
        // At 6 dB the factor is 0.55 + 0.45 x 0.4 = 0.73, so Q is 2.92. At -15 and 20 dB it is 1
        // and Q stays 4.
        const double designQ = 4.0 * (0.55 + 0.45 * std::min (g, 15.0) / 15.0);
        const Section s = EqBand::matchedBell (kRate, 1000.0f, static_cast<float> (designQ), gain);
        EXPECT_NEAR (fx.gainDb (probe, 20000),
                     response::toDb (response::cascadeMagnitude (&s, 1, 2.0 * kPi * probe / kRate)), 0.01)
            << gain;
    }
}

TEST (EngineRouting, ResetRequestStartsFromTheSnapshotWithoutGlide)
{
    EngineFixture fx (kRate);
    fx.band (0, FilterType::Bell, 1000.0f, 0.0f, 1.0f);
    auto l = sine (1000.0, kRate, 4800), r = l;
    fx.process (l.data(), r.data(), 4800);

    fx.set (0, fieldGain, 12.0f);
    fx.engine->bandResetRequested[0].store (true);
    // Measuring starts after only 480 samples (10 ms). A 50 ms glide from 0 dB would have covered
    // 12 x (1 - exp (-0.2)) = 2.2 dB by then, so 12 dB shows that the band took the new gain at
    // once.
    EXPECT_NEAR (fx.gainDb (1000.0, 480), 12.0, 0.05);
    // The engine clears the flag when it serves the request, so one store gives one reset.
    EXPECT_FALSE (fx.engine->bandResetRequested[0].load());
}

TEST (EngineRouting, ChainsGiveTheSamplesOfBandAfterBand)
{
    // The engine runs plain stereo chains through one section pipeline and other chains band by
    // band; either way the samples equal each band's cascade run over the block in turn, rounded
    // to float between bands. Checked bit for bit against plain sections here.
    struct Setting
    {
        FilterType type;
        float freq, gain, q;
        int slope;
        ChannelMode channel;
    };
    const std::vector<Setting> plain = {
        {FilterType::Bell, 120.0f, 6.0f, 1.0f, 0, ChannelMode::Stereo},
        {FilterType::LowCut, 30.0f, 0.0f, 0.7f, 5, ChannelMode::Stereo},
        {FilterType::HighShelf, 8000.0f, -4.0f, 0.7f, 0, ChannelMode::Stereo},
        {FilterType::Tilt, 1000.0f, 3.0f, 1.0f, 0, ChannelMode::Stereo},
        {FilterType::Bell, 3000.0f, -9.0f, 4.0f, 0, ChannelMode::Stereo},
    };
    auto mixed = plain;
    // The Left band goes into the middle of the stereo bands, so the mixed chain changes its
    // routing midway and not only at the end.
    mixed.insert (mixed.begin() + 2, {FilterType::Bell, 500.0f, 5.0f, 2.0f, 0, ChannelMode::Left});
    mixed.push_back ({FilterType::HighCut, 9000.0f, 0.0f, 1.0f, 2, ChannelMode::Side});
    mixed.push_back ({FilterType::Bell, 200.0f, -3.0f, 1.0f, 0, ChannelMode::Mid});

    const std::vector<Setting>* chains[] = {&plain, &mixed};
    for (const auto* settings : chains)
    {
        EngineFixture fx (kRate);
        std::vector<float> l = sine (440.0, kRate, 2048), r = sine (97.0, kRate, 2048, 0.4);
        for (size_t i = 0; i < l.size(); i += 7)
            l[i] += 0.2f; // some broadband content
        // Copied after the steps were added, so the reference and the engine start from the same
        // samples.
        std::vector<float> refL = l, refR = r;

        // Bands outside, samples inside: each pass rewrites refL and refR in place, so the next
        // band reads the previous band's output already rounded to float. Swapping the loops or
        // keeping doubles between bands would change the last bits.
        for (size_t b = 0; b < settings->size(); ++b)
        {
            const auto& s = (*settings)[b];
            fx.band (static_cast<int> (b), s.type, s.freq, s.gain, s.q, s.slope, s.channel);

            ReferenceCascade cascade (s.type, kRate, s.freq, s.q, s.gain, s.slope);
            for (size_t i = 0; i < refL.size(); ++i)
            {
                // Both inputs are read before either output is written, since mid and side need
                // the old values of both channels.
                const auto x0 = static_cast<double> (refL[i]), x1 = static_cast<double> (refR[i]);
                switch (s.channel)
                {
                    case ChannelMode::Stereo:
                        refL[i] = static_cast<float> (cascade.process (0, x0));
                        refR[i] = static_cast<float> (cascade.process (1, x1));
                        break;
                    case ChannelMode::Left:
                        refL[i] = static_cast<float> (cascade.process (0, x0));
                        break;
                    case ChannelMode::Right:
                        refR[i] = static_cast<float> (cascade.process (1, x1));
                        break;
                    case ChannelMode::Mid:
                    {
                        // The first argument of process selects the channel's filter state, and
                        // mid uses 0 where side uses 1. For inputs 0.6 and 0.2, mid is 0.4 and
                        // side 0.2; unfiltered, their sum and difference give the inputs back.
                        const double mid = cascade.process (0, (x0 + x1) / 2.0), side = (x0 - x1) / 2.0;
                        refL[i] = static_cast<float> (mid + side);
                        refR[i] = static_cast<float> (mid - side);
                        break;
                    }
                    case ChannelMode::Side:
                    {
                        const double mid = (x0 + x1) / 2.0, side = cascade.process (1, (x0 - x1) / 2.0);
                        refL[i] = static_cast<float> (mid + side);
                        refR[i] = static_cast<float> (mid - side);
                        break;
                    }
                }
            }
        }
        fx.process (l.data(), r.data(), 2048, 256);
        // Every sample has to match, the first one included, so the bands must start at their
        // settings with no fade or glide.
        EXPECT_EQ (l, refL) << settings->size() << " bands";
        EXPECT_EQ (r, refR) << settings->size() << " bands";
    }
}

TEST (EngineRouting, BlockSizeDoesNotChangeTheSamples)
{
    // With settled parameters the output is the same whether the block is one sample or a thousand:
    // the pipelines fill and drain within every block, and long blocks are cut into chunks.
    const auto run = [] (int blockSize, bool saturate)
    {
        EngineFixture fx (kRate);
        fx.band (0, FilterType::Bell, 300.0f, 6.0f, 2.0f);
        fx.band (1, FilterType::LowCut, 40.0f, 0.0f, 0.7f, 5);
        fx.band (2, FilterType::HighShelf, 6000.0f, -3.0f, 0.7f);
        if (saturate)
            fx.set (1, fieldSatDrive, 0.4f);
        auto l = sine (440.0, kRate, 3000), r = sine (550.0, kRate, 3000, 0.3);
        fx.process (l.data(), r.data(), 3000, blockSize);
        return std::make_pair (l, r);
    };
    for (bool saturate : { false, true })
    {
        // The reference is the whole signal in a single block.
        const auto whole = run (3000, saturate);
        // 3000 is not a multiple of 7 or 333: after the full blocks 4 and 3 samples are left over,
        // so short last stretches are covered too.
        for (int blockSize : { 1, 7, 333, 1000 })
        {
            const auto cut = run (blockSize, saturate);
            EXPECT_EQ (cut.first, whole.first) << blockSize << (saturate ? " with saturation" : "");
            EXPECT_EQ (cut.second, whole.second) << blockSize;
        }
    }
}
