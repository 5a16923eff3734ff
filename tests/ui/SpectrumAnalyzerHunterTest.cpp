/*
 * Pins down the resonance hunter's timing, search range, ranking and state by feeding it synthetic
 * spectra. Hunter writes straight into the analyzer's pre spectrum and calls updateResonanceHunter
 * once per tick, with no audio or FFT involved. A bin that stands out from the mean of its octave
 * gains persistence tick by tick, is flagged once that is high enough, and is then offered as a
 * candidate. Because the spectrum stays put between ticks, the tests can count exact ticks, and 46
 * of them are the usual warm-up before a peak is offered.
 */
#include "ui/canvas/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <vector>

using vellumbrix::ui::SpectrumAnalyzer;

namespace
{
constexpr int kBins = SpectrumAnalyzer::kBins;

// The hunter on a hand-made input spectrum that stays put between ticks: a flat floor with narrow spikes.
struct Hunter
{
    Hunter (double sampleRate = 48000.0)
    {
        in.sampleRate = sampleRate;
        in.resonanceHunter = true;
        flatten (-60.0f);
    }

    // Also wipes any earlier spikes, which is how the tests make a peak vanish.
    void flatten (float levelDb) { analyzer.preSpectrum.assign (static_cast<size_t> (kBins), levelDb); }
    // Adds to the level already there, so flatten has to come first.
    void spike (int bin, float aboveDb) { analyzer.preSpectrum[static_cast<size_t> (bin)] += aboveDb; }

    void hunt (int ticks)
    {
        for (int t = 0; t < ticks; ++t)
            analyzer.updateResonanceHunter (in);
    }

    // Keeps the analyzer's own order, strongest first, so comparisons check the ranking as well as
    // the membership.
    std::vector<int> candidateBins() const
    {
        std::vector<int> bins;
        for (int i = 0; i < analyzer.candidateCount; ++i)
            bins.push_back (analyzer.resonanceCandidates[i].bin);
        return bins;
    }

    SpectrumAnalyzer analyzer;
    SpectrumAnalyzer::Inputs in;
};

using Bins = std::vector<int>;

TEST (SpectrumAnalyzerHunter, OffersASteadyPeakOnThe46thTick)
{
    Hunter h;
    h.spike (100, 20.0f);
    // Persistence follows 1 - 0.98^n: 0.597 after 45 ticks and 0.605 after 46, so the peak is
    // offered as it passes 0.6.
    h.hunt (45);
    EXPECT_EQ (h.candidateBins(), Bins {});

    h.hunt (1);
    ASSERT_EQ (h.candidateBins(), Bins { 100 });
    const auto& c = h.analyzer.resonanceCandidates[0];
    EXPECT_EQ (c.freqHz, 2343.75f);
    EXPECT_EQ (c.levelDb, -40.0f);
    EXPECT_NEAR (c.excessDb, 20.0f - 20.0f / 71.0f, 1.0e-4f); // bin 100's octave: bins 71 ... 141
    EXPECT_NEAR (c.persistence, 1.0f - std::pow (0.98f, 46.0f), 1.0e-5f);
}

TEST (SpectrumAnalyzerHunter, LetsGoOfAVanishedPeakAfter21Ticks)
{
    Hunter h;
    h.spike (100, 20.0f);
    h.hunt (46);
    h.flatten (-60.0f);

    // Letting go takes a lower level than being offered, so a flickering peak does not blink.
    // Fading by 0.98 a tick from 0.605 gives 0.404 after 20 ticks and 0.396 after 21, either side
    // of 0.4.
    h.hunt (20);
    EXPECT_EQ (h.candidateBins(), Bins { 100 });
    h.hunt (1);
    EXPECT_EQ (h.candidateBins(), Bins {});
}

TEST (SpectrumAnalyzerHunter, SearchesFromAbout100HzTo16kHz)
{
    // 48 kHz: bins 4 (93.75 Hz) ... 682 (15.98 kHz); 96 kHz: bins 2 ... 341; no rate reads as 48 kHz.
    const struct
    {
        double sampleRate;
        int bin;
        bool offered;
    } cases[] = { { 48000.0, 3, false }, { 48000.0, 4, true },    { 48000.0, 682, true },
                  { 48000.0, 683, false }, { 48000.0, 900, false }, { 96000.0, 1, false },
                  { 96000.0, 2, true },    { 96000.0, 341, true },  { 96000.0, 342, false },
                  { 0.0, 4, true },        { -1.0, 683, false } };

    for (const auto& c : cases)
    {
        Hunter h (c.sampleRate);
        h.spike (c.bin, 20.0f);
        // Well past the 46 ticks a peak needs, so a missing candidate means its bin is out of
        // range and not that it came too early.
        h.hunt (60);
        const auto expected = c.offered ? Bins { c.bin } : Bins {};
        EXPECT_EQ (h.candidateBins(), expected) << c.sampleRate << " Hz, bin " << c.bin;
    }
}

TEST (SpectrumAnalyzerHunter, NeverOffersTwoWithinAThirdOfAnOctave)
{
    // A third of an octave above bin 100 is bin 125.99, below it bin 79.37.
    const struct
    {
        int weakerBin;
        bool offered;
    } cases[] = { { 120, false }, { 125, false }, { 126, true }, { 80, false }, { 79, true } };

    for (const auto& c : cases)
    {
        Hunter h;
        h.spike (100, 30.0f);
        h.spike (c.weakerBin, 20.0f);
        h.hunt (46);
        const auto expected = c.offered ? Bins { 100, c.weakerBin } : Bins { 100 };
        EXPECT_EQ (h.candidateBins(), expected) << c.weakerBin;
    }
}

TEST (SpectrumAnalyzerHunter, OffersTheFiveStrongestStrongestFirst)
{
    // Half an octave apart, so no octave mean sees two spikes.
    const int bins[] = { 20, 30, 45, 68, 101, 152, 228, 342, 513 };
    // Ranking goes by excess over the octave mean, not by height, and low bins lose more because
    // their octaves hold fewer bins. Bin 30 has 22 bins in its octave, so 26 dB becomes 24.8,
    // still ahead of bin 513's 23.9.
    const float heights[] = { 10.0f, 26.0f, 14.0f, 22.0f, 30.0f, 12.0f, 18.0f, 16.0f, 24.0f };
    Hunter h;
    for (size_t i = 0; i < std::size (bins); ++i)
        h.spike (bins[i], heights[i]);
    h.hunt (46);

    EXPECT_EQ (h.candidateBins(), (Bins { 101, 30, 513, 68, 228 }));
}

TEST (SpectrumAnalyzerHunter, EqualExcessesKeepAscendingBins)
{
    // Levels chosen so both excesses are exact: bin 20's octave holds 15 bins, bin 40's holds 30, and
    // 435 - 435 / 15 = 420 - 420 / 30 = 406.
    for (const auto& [heightAt40, expected] :
         { std::pair { 420.0f, Bins { 20, 40 } }, { 421.0f, Bins { 40, 20 } } })
    {
        Hunter h;
        h.flatten (0.0f);
        // The octaves are bins 14 to 28 and 28 to 57, so neither mean includes the other spike.
        // With 421 dB, bin 40's excess is about 406.97 and it moves to the front.
        h.spike (20, 435.0f);
        h.spike (40, heightAt40);
        h.hunt (46);
        EXPECT_EQ (h.candidateBins(), expected) << heightAt40;
    }
}

TEST (SpectrumAnalyzerHunter, LooksAtTheFirst32PeaksOnly)
{
    Hunter h;
    // Peaks are collected from low to high, so the 32nd is bin 410 and the strongest one, at bin
    // 490, is never considered.
    for (int bin = 100; bin <= 490; bin += 10)
        h.spike (bin, bin == 490 ? 60.0f : 40.0f); // the 40th peak is the strongest
    h.hunt (46);

    EXPECT_EQ (h.analyzer.resonancePeakCount, 32);
    ASSERT_GT (h.analyzer.candidateCount, 0);
    for (int bin : h.candidateBins())
        EXPECT_LE (bin, 410);
}

TEST (SpectrumAnalyzerHunter, PausedLeavesCandidatesWhereTheyWere)
{
    const struct
    {
        const char* name;
        int mode;
        bool frozen;
        bool hunter;
    } cases[] = { { "analyzer off", 0, false, true },
                  { "frozen", 2, true, true },
                  { "hunter off", 2, false, false } };

    for (const auto& c : cases)
    {
        Hunter h;
        h.spike (100, 20.0f);
        h.spike (300, 25.0f);
        h.hunt (50);
        ASSERT_EQ (h.candidateBins(), (Bins { 300, 100 }));
        const auto persistence = h.analyzer.resonancePersistence;

        h.in.mode = c.mode;
        h.in.resonanceHunter = c.hunter;
        h.analyzer.analyzerFrozen = c.frozen;
        h.flatten (-60.0f);
        h.spike (500, 30.0f);
        // Long enough that a running hunter would have dropped both old peaks, after about 21
        // ticks, and offered bin 500 after 46.
        h.hunt (100);

        EXPECT_EQ (h.candidateBins(), (Bins { 300, 100 })) << c.name;
        EXPECT_EQ (h.analyzer.resonancePersistence, persistence) << c.name;
    }
}

TEST (SpectrumAnalyzerHunter, ARemovedCandidateMustBuildUpAgain)
{
    Hunter h;
    h.spike (100, 30.0f);
    h.spike (200, 20.0f);
    h.hunt (46);
    ASSERT_EQ (h.candidateBins(), (Bins { 100, 200 }));
    h.analyzer.hoverResonance = 0;

    h.analyzer.removeCandidate (0);
    EXPECT_EQ (h.candidateBins(), Bins { 200 });
    EXPECT_EQ (h.analyzer.hoverResonance, -1);

    h.analyzer.removeCandidate (1); // out of range: nothing happens
    h.analyzer.removeCandidate (-1);
    EXPECT_EQ (h.candidateBins(), Bins { 200 });

    // Removal resets the bin's persistence, so a peak that is still sounding needs the full 46
    // ticks again.
    h.hunt (45);
    EXPECT_EQ (h.candidateBins(), Bins { 200 });
    h.hunt (1);
    EXPECT_EQ (h.candidateBins(), (Bins { 100, 200 }));
}

TEST (SpectrumAnalyzerHunter, HoverOnAVanishedCandidateIsDropped)
{
    Hunter h;
    h.spike (100, 20.0f);
    h.hunt (46);
    h.analyzer.hoverResonance = 0;
    h.hunt (1);
    EXPECT_EQ (h.analyzer.hoverResonance, 0);

    // There is one candidate, so index 1 points past the end of the list and the next tick resets
    // it to -1.
    h.analyzer.hoverResonance = 1;
    h.hunt (1);
    EXPECT_EQ (h.analyzer.hoverResonance, -1);
}

TEST (SpectrumAnalyzerHunter, SwitchingClearsCandidatesAndSwitchingOffForgetsPersistence)
{
    Hunter h;
    h.spike (100, 20.0f);
    h.hunt (46);
    h.analyzer.hoverResonance = 0;

    // Switching on empties the list but keeps flags and persistence, which is why one tick is
    // enough to offer bin 100 again. Switching off clears those too.
    h.analyzer.setResonanceHunter (true);
    EXPECT_EQ (h.analyzer.candidateCount, 0);
    EXPECT_EQ (h.analyzer.hoverResonance, -1);
    EXPECT_TRUE (h.analyzer.resonanceFlags.test (100));
    h.hunt (1);
    EXPECT_EQ (h.candidateBins(), Bins { 100 });

    h.analyzer.setResonanceHunter (false);
    EXPECT_EQ (h.analyzer.candidateCount, 0);
    EXPECT_TRUE (h.analyzer.resonanceFlags.none());
    EXPECT_EQ (h.analyzer.resonancePersistence[100], 0.0f);
}

} // namespace
