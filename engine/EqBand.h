#pragma once

#include "engine/BandParameters.h"
#include "engine/Double2.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace juce::dsp
{
struct ProcessSpec;
}

namespace vellumbrix
{

struct ProgrammeLevel;

// One second-order section {b0, b1, b2, a0 = 1, a1, a2}. Held in double precision: single-precision
// sections drift far from their design at high processing rates and low frequencies.
using Section = std::array<double, 6>;

// A second-order section shared by two lanes (left and right, or mid and side), each with its own
// transposed direct form II state. Coefficients and state are double: poles a few hertz from DC at
// 768 kHz need every bit of it.
struct StereoSection
{
    // Each coefficient is held once per lane so that both lanes multiply in one instruction.
    Double2 b0{1.0, 1.0}, b1{}, b2{}, a1{}, a2{};
    Double2 s1{}, s2{};

    void setCoefficients (const Section& c) noexcept
    {
        b0 = Double2{c[0], c[0]};
        b1 = Double2{c[1], c[1]};
        b2 = Double2{c[2], c[2]};
        a1 = Double2{c[4], c[4]};
        a2 = Double2{c[5], c[5]};
    }

    void reset() noexcept { s1 = s2 = Double2{}; }

    double processSample (int lane, double x) noexcept
    {
        const double y = b0[lane] * x + s1[lane];
        s1[lane] = b1[lane] * x - a1[lane] * y + s2[lane];
        s2[lane] = b2[lane] * x - a2[lane] * y;
        return y;
    }

    // Both lanes at once, each exactly as processSample would.
    Double2 processStereo (Double2 x) noexcept
    {
        const Double2 y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // x - x is 0 for a finite x and NaN otherwise: one test for all four values, no branch.
    bool stateIsFinite() const noexcept
    {
        const Int2 finite = ((s1 - s1) == 0.0) & ((s2 - s2) == 0.0);
        return (finite[0] & finite[1]) != 0;
    }
};

// State of one minimum-phase band between audio blocks, and the band filter design shared by the
// engine, the linear-phase kernel designer and the curve display.
class EqBand
{
public:
    static constexpr int kMaxSections = 8;
    static constexpr int kStagesForSlope[kNumSlopes] = {1, 2, 3, 4, 6, 8, 8};

    // Fills `sections` from index 0 with the band's cascade and sets `count` (1 to 8).
    static void buildCascade (FilterType type, double sampleRate, float freqHz, float q, float gainDb,
                              int slope, Section (&sections)[kMaxSections], int& count);
    static Section matchedBell (double sampleRate, float freqHz, float q, float gainDb);
    static Section matchedShelf (double sampleRate, float freqHz, float q, float gainDb, bool high);

    // Bilinear band pass, 0 dB at its centre; the detector, saturation and listen filters use it.
    static Section bandPassSection (double sampleRate, double freqHz, double q);

    // Values the engine computes once per block for all bands.
    struct BlockConstants
    {
        double smoothing = 0.0; // 50 ms one-pole per block
        double maxFreq = 20000.0;
        int rampLength = 1; // 5 ms fade-in
        double dcPole = 0.999;

        static BlockConstants make (double sampleRate, int numSamples) noexcept;
    };

    EqBand();
    EqBand (const EqBand&) = delete;
    EqBand& operator= (const EqBand&) = delete;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Block update: smoothing, change detection and coefficients, run before any sample of the block.
    // Inline, so that a settled band with unchanged inputs costs one comparison.
    void updateBlock (const BandParameters& p, double sampleRate, double dynamicGainDb,
                      const BlockConstants& constants) noexcept
    {
        if (!settled || !(UpdateInputs::of (p, sampleRate, dynamicGainDb, constants) == settledInputs))
            recomputeBlock (p, sampleRate, dynamicGainDb, constants);
    }

    // How a band meets the block's channels, resolved per block from its channel mode and the
    // block's channel count (a mono block runs Stereo, Left and Mid on lane 0 and skips the rest).
    enum class Route
    {
        None,
        Both,  // lane 0 on left, lane 1 on right
        Left,  // lane 0 on left
        Right, // lane 1 on right
        Mid,   // lane 0 on (L + R) / 2
        Side   // lane 1 on (L - R) / 2
    };
    static Route routeFor (ChannelMode mode, bool stereo) noexcept;

    struct ChainLink
    {
        EqBand* band = nullptr;
        Route route = Route::None;
    };

    // Working copy of cascade sections as pipeline stages. The stages run in groups of up to
    // kMaxGroupPairs pairs whose state stays in registers while a group runs over a chunk of frames;
    // the two stages of a pair sit side by side so that they load as one four-wide vector. Owned by
    // the caller: it is too large for the stack.
    struct PlainPipeline
    {
        static constexpr int kMaxStages = kNumBands * kMaxSections + 1; // + 1 to pair an odd count
        static constexpr int kMaxGroupPairs = 4; // as many as 16 vector registers hold

        // Two stages, each field of both side by side.
        struct alignas (32) StagePair
        {
            Double2 b0[2], b1[2], b2[2], a1[2], a2[2];
            Double2 s1[2], s2[2];
            Int2 roundAfter[2]; // all bits set where a band's output leaves
        };

        StagePair pairs[(kMaxStages + 1) / 2];
        StereoSection* source[kMaxStages + 1]; // by stage slot, null for padding
        int paddingSlot = -1;

        // The chain the stages hold, each band with the revision of its sections when loaded;
        // numLoaded is -1 when the stages hold something else.
        EqBand* loadedBands[kNumBands];
        unsigned loadedRevisions[kNumBands];
        int numLoaded = -1;

        static constexpr int kChunk = 256;
        alignas (32) Double2 input[kChunk], output[kChunk], sat[kChunk];
    };

    // Sample step of every band of the chain, in order, for every frame of the block. Each band's
    // output is rounded to the block's float precision before the next band takes it. Chains of bare
    // stereo cascades run as one pipeline of sections, other stereo bands band by band through it.
    // A given `level` follows the block's input frames: in the pipeline alongside the sections,
    // where its recursion costs next to nothing, otherwise before the bands run. With an
    // `outputLimit`, the pipeline replaces output samples of a larger magnitude (or not finite) by 0
    // as it stores them; returns whether it did, for the caller to guard the output otherwise.
    static bool processChain (const ChainLink* chain, int numLinks, float* left, float* right, int numSamples,
                              PlainPipeline& pipeline, ProgrammeLevel* level = nullptr,
                              float outputLimit = 0.0f) noexcept;

    // False when any filter or saturation state has become NaN or infinite.
    bool stateIsFinite() const noexcept;

    int getNumSections() const noexcept { return numSections; }
    bool isSaturating() const noexcept { return satActive; }

private:
    friend class EqEngine;

    void recomputeBlock (const BandParameters& p, double sampleRate, double dynamicGainDb,
                         const BlockConstants& constants) noexcept;
    void restartCascade (int rampLen) noexcept;
    void clearSaturation() noexcept;
    Double2 saturate (Double2 x) noexcept;
    double fadeIn (int lane, double x, double y) noexcept;
    // Sample step of one lane, and of both lanes at once (identical per lane).
    double processLane (int lane, double x) noexcept;
    Double2 processStereo (Double2 x) noexcept;
    Double2 processRouted (Route route, Double2 x) noexcept;
    void processStereoBlock (float* left, float* right, int numSamples, PlainPipeline& pipeline) noexcept;

    // Cascade sections 0 ... 7 (lane 0 and lane 1 each), the detector band-pass and the saturation
    // band-pass of both lanes.
    StereoSection sections[kMaxSections];
    StereoSection detector;
    StereoSection saturation;

    Double2 satShapedPrev{};
    Double2 dcOut{};
    double dcCoefficient = 0.999;
    Double2 prevDrive{};
    double envelope = 0.0;
    double autoReference = -60.0;
    bool referenceLearned = false;
    long long belowCount = 0;
    double smoothedGain = 0.0;
    bool gainInitialised = false;
    double log2Freq = 0.0, lnQ = 0.0;
    bool freqQInitialised = false;
    int cachedType = static_cast<int> (FilterType::Bell), cachedSlope = 0, cachedChannel = 0;
    bool cacheValid = false;
    int rampRemaining[2]{};
    int rampLength[2]{1, 1};
    int numSections = 1;
    bool satActive = false;
    unsigned sectionsRevision = 0; // moves on whenever the sections change outside a pipeline run
    double satDrive = 0.0, satCharacter = 0.5, satMix = 0.0;
    double satDriveState = 0.0, satCharacterState = 0.5;
    bool satInitialised = false;

    // The last argument and result of a pure library function, so that a settled band skips it.
    template <double (*Function) (double) noexcept> struct Memo
    {
        double argument = std::numeric_limits<double>::quiet_NaN(), result = 0.0;

        double operator() (double x) noexcept
        {
            if (!(x == argument))
            {
                argument = x;
                result = Function (x);
            }
            return result;
        }
    };
    static double log2Of (double v) noexcept { return std::log2 (v); }
    static double lnOf (double v) noexcept { return std::log (v); }
    static double exp2Of (double v) noexcept { return std::exp2 (v); }
    static double expOf (double v) noexcept { return std::exp (v); }
    Memo<log2Of> log2Memo;
    Memo<lnOf> logMemo;
    Memo<exp2Of> exp2Memo;
    Memo<expOf> expMemo;

    // Inputs of the coefficients in force, so that an unchanged band is not redesigned.
    struct CascadeKey
    {
        int type = 0, slope = 0;
        float freq = 0.0f, q = 0.0f, gain = 0.0f;
        double rate = 0.0;

        bool operator== (const CascadeKey& o) const noexcept
        {
            return type == o.type && slope == o.slope && freq == o.freq && q == o.q && gain == o.gain &&
                   rate == o.rate;
        }
    };
    CascadeKey designedCascade;
    bool cascadeDesigned = false;
    double designedBandPassFreq = 0.0, designedBandPassQ = 0.0, designedBandPassRate = 0.0;
    bool bandPassesDesigned = false;

    // Everything a block update reads besides the band's own state, compared bit for bit: 0 and -0
    // differ, a NaN equals itself.
    struct UpdateInputs
    {
        double rate, dynamicGainDb, smoothing, maxFreq, dcPole;
        float gain, freq, q, satDrive, satCharacter;
        int type, slope, channel, rampLength;
        bool proportionalQ;

        static UpdateInputs of (const BandParameters& p, double sampleRate, double dynamicGainDb,
                                const BlockConstants& constants) noexcept
        {
            return {sampleRate,
                    dynamicGainDb,
                    constants.smoothing,
                    constants.maxFreq,
                    constants.dcPole,
                    p.gain,
                    p.freq,
                    p.q,
                    p.satDrive,
                    p.satCharacter,
                    static_cast<int> (p.type),
                    p.slope,
                    static_cast<int> (p.channel),
                    constants.rampLength,
                    p.proportionalQ};
        }

        bool operator== (const UpdateInputs& o) const noexcept
        {
            // Field by field in registers, without a branch per field.
            const auto differ = [] (auto a, auto b) noexcept
            {
                using Bits = std::conditional_t<sizeof (a) == 8, std::uint64_t, std::uint32_t>;
                Bits x, y;
                std::memcpy (&x, &a, sizeof x);
                std::memcpy (&y, &b, sizeof y);
                return static_cast<std::uint64_t> (x ^ y);
            };
            const std::uint64_t d = differ (rate, o.rate) | differ (dynamicGainDb, o.dynamicGainDb) |
                                    differ (smoothing, o.smoothing) | differ (maxFreq, o.maxFreq) |
                                    differ (dcPole, o.dcPole) | differ (gain, o.gain) |
                                    differ (freq, o.freq) | differ (q, o.q) | differ (satDrive, o.satDrive) |
                                    differ (satCharacter, o.satCharacter) | differ (type, o.type) |
                                    differ (slope, o.slope) | differ (channel, o.channel) |
                                    differ (rampLength, o.rampLength);
            return d == 0 && proportionalQ == o.proportionalQ;
        }
    };
    // Set when the last update left the state it read unchanged: the same inputs then leave it
    // unchanged again, so the update can be skipped with every value exactly as it would compute.
    UpdateInputs settledInputs{};
    bool settled = false;
};

} // namespace vellumbrix
