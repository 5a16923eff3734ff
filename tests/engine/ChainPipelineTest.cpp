#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <random>

using namespace vellumbrix;

namespace
{
constexpr double kRate = 48000.0;

struct RandomBand
{
    FilterType type;
    float freq, gain, q;
    int slope;
};

// A chain of `count` stereo bands of random type, slope and settings.
std::vector<RandomBand> randomChain (int count, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> type (0, kNumFilterTypes - 1), slope (0, kNumSlopes - 1);
    std::uniform_real_distribution<float> logFreq (std::log (25.0f), std::log (20000.0f)), gain (-18.0f, 18.0f),
        logQ (std::log (0.3f), std::log (8.0f));
    std::vector<RandomBand> chain;
    for (int b = 0; b < count; ++b)
        chain.push_back ({static_cast<FilterType> (type (random)), std::exp (logFreq (random)), gain (random),
                          std::exp (logQ (random)), slope (random)});
    return chain;
}

// Each band's cascade over every frame in turn, sample by sample and lane by lane, rounded to float
// between bands: what the engine's section pipeline must reproduce bit for bit.
void bandAfterBand (const std::vector<RandomBand>& chain, std::vector<float>& left, std::vector<float>& right)
{
    for (const auto& band : chain)
    {
        ReferenceCascade cascade (band.type, kRate, band.freq, band.q, band.gain, band.slope);
        for (size_t i = 0; i < left.size(); ++i)
            for (int lane = 0; lane < 2; ++lane)
            {
                float& sample = lane == 0 ? left[i] : right[i];
                sample = static_cast<float> (cascade.process (lane, static_cast<double> (sample)));
            }
    }
}

int sectionCount (const std::vector<RandomBand>& chain)
{
    int total = 0;
    for (const auto& band : chain)
        total += ReferenceCascade (band.type, kRate, band.freq, band.q, band.gain, band.slope).count;
    return total;
}
} // namespace

TEST (ChainPipeline, RandomChainsGiveTheSamplesOfBandAfterBandAtEveryBlockSize)
{
    // Chains from a single section to every band with long cascades, odd and even section counts,
    // in blocks shorter than the pipeline, around its chunk size and across chunk boundaries.
    struct Case
    {
        int bands;
        unsigned seed;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {5, 4}, {8, 5}, {13, 6}, {24, 7}};
    const int blockSizes[] = {1, 7, 64, 513};

    bool sawOdd = false, sawLong = false;
    for (const auto& c : cases)
    {
        const auto chain = randomChain (c.bands, c.seed);
        const int sections = sectionCount (chain);
        sawOdd = sawOdd || sections % 2 == 1;
        sawLong = sawLong || sections > 3 * EqBand::PlainPipeline::kMaxGroupPairs * 2;

        std::vector<float> inL (1500), inR (1500);
        std::mt19937 random (c.seed + 100);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        for (size_t i = 0; i < inL.size(); ++i)
        {
            inL[i] = noise (random);
            inR[i] = 0.5f * std::sin (0.01f * static_cast<float> (i));
        }
        auto refL = inL, refR = inR;
        bandAfterBand (chain, refL, refR);

        for (int blockSize : blockSizes)
        {
            EngineFixture fx (kRate);
            for (size_t b = 0; b < chain.size(); ++b)
                fx.band (static_cast<int> (b), chain[b].type, chain[b].freq, chain[b].gain, chain[b].q,
                         chain[b].slope);
            auto l = inL, r = inR;
            fx.process (l, r, blockSize);
            EXPECT_EQ (l, refL) << c.bands << " bands, " << sections << " sections, block " << blockSize;
            EXPECT_EQ (r, refR) << c.bands << " bands, " << sections << " sections, block " << blockSize;
        }
    }
    EXPECT_TRUE (sawOdd && sawLong) << "the cases should cover odd and long cascades";
}
