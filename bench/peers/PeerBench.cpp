// Side-by-side CPU cost of our LV2 plug-in and the open peers, each loaded through lilv with the same eight
// bells on the same stereo noise. Only the plug-ins' run() calls are timed. Writes a Markdown report.

#include "Subjects.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <pthread.h>
#include <sched.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Under callgrind, --profile counts the steady blocks only; elsewhere the requests do nothing.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS
#endif

#ifndef VELLUMBRIX_LV2_URI
// A build that passes its own VELLUMBRIX_LV2_URI replaces this default; the value goes to
// makeSubjects and makeWorstCase.
#define VELLUMBRIX_LV2_URI "https://quilmora.example/plugins/vellumbrix-eq"
#endif

namespace vellumbrix::peerbench
{
namespace
{
constexpr double kSampleRate = 48000.0;
// 65536 frames are about 1.37 s at 48 kHz, or 1024 blocks of 64 and 128 blocks of 512.
// verifySubject relies on the whole number of blocks: its second pass then replays exactly the
// noise of the first.
constexpr uint32_t kNoiseFrames = 1u << 16; // a whole number of blocks at every block size here
// An RMS difference of -60 dB is a thousandth of the flat output. Results have to lie strictly
// above this limit to count as a change.
constexpr double kMinChangeDb = -60.0;
// Half a second is 375 blocks of 64, or 47 of 512 after rounding up. The audio run in this time
// enters no figure.
constexpr double kWarmUpSeconds = 0.5;
constexpr uint32_t kWorstCaseBlock = 64;
constexpr double kWorstCaseCpuGoal = 0.12;
// A block of 64 frames lasts 1333.3 us, so this goal allows 333.3 us of thread CPU time.
constexpr double kWorstCaseBlockGoal = 0.25; // the slowest block's thread CPU, of the block's duration
// Ratios to LSP x16 at the same block size: ours with oversampling Off, 2x (the default) and 4x.
constexpr double kOffGoal = 0.7, kTwiceGoal = 1.0, kFourTimesGoal = 2.0;

// Settings from the command line. The defaults time 120 slices of 0.25 s, which is 30 s of audio
// for each subject at each block size, and then 20 s of the worst case.
struct Options
{
    // Timed audio comes in short slices taken from each subject in turn: on a shared (virtual) machine the
    // load from elsewhere changes within seconds, and short slices spread it over all subjects alike.
    double sliceSeconds = 0.25;
    int slices = 120;
    double worstSeconds = 20.0;
    std::string markdownPath;
    // Instructions per frame from bench/peers/profile-instructions.sh, shown beside the times: lines of
    // "<subject> <block> <instructions>" with the subjects of --profile.
    std::string instructionsPath;
    // --profile: run one subject without timing, for an instruction profile under callgrind.
    std::string profileSubject;
    // Used by --profile alone; the worst-case subject ignores it and runs at kWorstCaseBlock.
    uint32_t profileBlock = 512;
    double profileSeconds = 2.0;
};

// Formats a number for the report with a set count of decimals, so fixed (2.456, 1) gives "2.5".
// Verdicts are taken from the unrounded values, not from this text.
std::string fixed (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

// Deterministic stereo white noise, about -11 dBFS RMS per channel.
class NoiseSource
{
public:
    // The fixed seed gives every instance the same samples, so two sources that are fed in step
    // deliver identical blocks. One generator fills the first channel and then goes on into the
    // second, which makes the channels differ from each other.
    NoiseSource()
    {
        std::mt19937 generator (20261217u);
        std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
        for (auto& channel : channels)
        {
            channel.resize (kNoiseFrames);
            for (auto& sample : channel)
                sample = distribution (generator);
        }
    }

    // Copies the next block into a chain's inputs, wrapping at the end of the noise.
    void feed (Chain& chain, uint32_t frames)
    {
        // Both channels read from the same position, which moves on only after the two copies.
        for (int channel = 0; channel < 2; ++channel)
            std::copy_n (channels[static_cast<size_t> (channel)].data() + position, frames,
                         chain.input (channel));
        position = (position + frames) % kNoiseFrames;
    }

private:
    std::vector<float> channels[2];
    // Start of the next block in frames, kept below kNoiseFrames by the modulo in feed.
    uint32_t position = 0;
};

// What one steady_clock pair costs, taken off every timed block.
int64_t timerOverheadNs()
{
    // The median of many pairs is used because a few of them may be interrupted and read far too
    // long, which would pull a mean upwards.
    std::vector<int64_t> samples (20000);
    for (auto& sample : samples)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto end = std::chrono::steady_clock::now();
        sample = std::chrono::duration_cast<std::chrono::nanoseconds> (end - start).count();
    }
    // nth_element puts the middle value, index 10000 of 20000, in its sorted place without sorting
    // the rest, and that is all the return needs.
    std::nth_element (samples.begin(), samples.begin() + static_cast<long> (samples.size() / 2),
                      samples.end());
    return samples[samples.size() / 2];
}

// Timing runs at real-time priority where the system allows it, as a host's audio thread does: it keeps other
// work on a shared machine from landing inside the timed calls. Returns what the thread got.
std::string raiseToRealtimePriority()
{
    // Applies to the calling thread and stays in force afterwards, so runBenchmark calls it after
    // the verification and before the first timed slice. A refusal is no error: timing goes on at
    // normal priority, and the returned text tells the reader of the report which of the two it
    // was.
    sched_param parameters{};
    parameters.sched_priority = 10;
    if (pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0)
        return "SCHED_FIFO priority 10";
    return "normal priority (SCHED_FIFO not permitted)";
}

// Takes the clock's cost off once per plug-in stage of a chain. With 20 ns overhead and two
// stages, 1000 ns measured become 960 ns. A reading below the overhead, such as 30 ns here,
// becomes 0 rather than a negative time that would lower the sums.
int64_t netNs (int64_t measured, int64_t overhead, size_t stages)
{
    return std::max<int64_t> (0, measured - overhead * static_cast<int64_t> (stages));
}

// Converts an amplitude ratio, not a power ratio: 0.5 gives about -6.02 dB. Zero and NaN both fail
// the comparison and give minus infinity, which every threshold test here treats as no change.
double toDb (double ratio)
{
    return ratio > 0.0 ? 20.0 * std::log10 (ratio) : -std::numeric_limits<double>::infinity();
}

using BellGains = std::array<double, kBells.size()>;

struct Verification
{
    // Minus infinity when the two outputs are identical or the flat one is silent.
    double changeDb = 0.0; // RMS of (configured - flat) relative to flat
    BellGains gainsDb{};   // measured gain at each bell frequency
};

// Gain of output over input at each bell frequency, from the cross spectrum of Hann-windowed segments
// (noise in, so every frequency is excited); both channels together.
BellGains measureBellGains (const std::vector<float> (&in)[2], const std::vector<float> (&out)[2])
{
    // 8192 samples at 48 kHz give bins about 5.9 Hz apart, and the Hann window's main lobe is four
    // bins wide, about 23 Hz, which is narrow beside the lowest bell at 60 Hz. Half-overlapping
    // segments fit 15 times into one 65536-sample pass, so 30 are summed over both channels.
    constexpr size_t segment = 8192;
    constexpr size_t hop = segment / 2;
    BellGains gains{};
    for (size_t bell = 0; bell < kBells.size(); ++bell)
    {
        // The transform is evaluated directly at the bell's own frequency, so that frequency does
        // not have to fall on an FFT bin.
        const double omega = 2.0 * M_PI * static_cast<double> (kBells[bell].freqHz) / kSampleRate;
        std::complex<double> cross{};
        double inputPower = 0.0;
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& x = in[channel];
            const auto& y = out[channel];
            // Segments that would run past the end are left out. The output must be at least as
            // long as the input, since this bound checks x alone. Input shorter than one segment
            // leaves the power at 0, and toDb then returns minus infinity.
            for (size_t start = 0; start + segment <= x.size(); start += hop)
            {
                std::complex<double> inputBin{}, outputBin{};
                for (size_t n = 0; n < segment; ++n)
                {
                    const double window = 0.5 - 0.5 * std::cos (2.0 * M_PI * double (n) / double (segment));
                    // The window is the magnitude and the rotation the phase of one factor, shared
                    // by both bins. The phase restarts at n = 0 in each segment, which does no
                    // harm because it cancels in the product of output and conjugated input.
                    const auto rotation = std::polar (window, -omega * double (n));
                    inputBin += static_cast<double> (x[start + n]) * rotation;
                    outputBin += static_cast<double> (y[start + n]) * rotation;
                }
                // The complex products are summed before the magnitude is taken. Parts of the
                // output unrelated to the input have random phase and tend to average out, while
                // the filtered input adds up from segment to segment.
                cross += outputBin * std::conj (inputBin);
                inputPower += std::norm (inputBin);
            }
        }
        // Cross spectrum over input power is the transfer function's estimate. Taking its
        // magnitude drops the phase, and with it the phase turn that a plug-in's latency causes.
        gains[bell] = toDb (std::abs (cross) / inputPower);
    }
    return gains;
}

// The gains an ideal chain of the eight bells (RBJ peaking biquads, Q 1) has at the bell frequencies.
BellGains idealBellGains()
{
    // Multiplies the complex responses of all eight bells at each bell frequency, because every
    // bell also lifts or lowers its neighbours' frequencies a little. The result is the yardstick
    // row of the gain table; no verdict depends on it.
    BellGains gains{};
    for (size_t at = 0; at < kBells.size(); ++at)
    {
        const double omega = 2.0 * M_PI * static_cast<double> (kBells[at].freqHz) / kSampleRate;
        // z1 and z2 are one and two samples of delay at this frequency, the terms in which the
        // biquad's polynomials are written.
        const auto z1 = std::polar (1.0, -omega);
        const auto z2 = z1 * z1;
        std::complex<double> response (1.0, 0.0);
        for (const auto& bell : kBells)
        {
            // Dividing by 40 gives the square root of the linear gain, since the numerator is
            // multiplied by it and the denominator divided. For +6 dB, a is about 1.413, and at
            // the bell's centre the quotient reduces to a squared, about 1.995, which is 6 dB.
            const double a = std::pow (10.0, static_cast<double> (bell.gainDb) / 40.0);
            const double w0 = 2.0 * M_PI * static_cast<double> (bell.freqHz) / kSampleRate;
            const double alpha = std::sin (w0) / (2.0 * static_cast<double> (kBellQ));
            const double c = -2.0 * std::cos (w0);
            // The usual division of all coefficients by a0 is missing because it would cancel
            // between numerator and denominator.
            response *= (1.0 + alpha * a + c * z1 + (1.0 - alpha * a) * z2) /
                        (1.0 + alpha / a + c * z1 + (1.0 - alpha / a) * z2);
        }
        gains[at] = toDb (std::abs (response));
    }
    return gains;
}

// Runs the subject set up and set flat (every gain 0 dB: same latency, same oversampling) side by side over
// two passes of the noise; the second pass is measured, after parameter ramps and smoothing have settled.
Verification verifySubject (LilvSession& session, const Subject& subject, uint32_t blockSize)
{
    // Comparing with a flat instance rather than with the input keeps latency and oversampling
    // filters out of the difference, so what remains comes from the bells. The chains are built
    // for this call and dropped at its end; timing uses its own.
    const BlockSetup setup{kSampleRate, blockSize};
    Chain configured (session, subject, setup, false);
    Chain flat (session, subject, setup, true);
    // Two sources, one per chain, because feed advances the position. With a single source the
    // flat chain would get the block after the configured one's, and the difference would be
    // meaningless.
    NoiseSource noiseA, noiseB;

    std::vector<float> input[2], output[2];
    double differenceEnergy = 0.0, referenceEnergy = 0.0;
    // Two passes are 2048 blocks of 64 or 256 blocks of 512, and the second half of them is
    // measured.
    const uint32_t blocks = 2 * kNoiseFrames / blockSize;
    for (uint32_t block = 0; block < blocks; ++block)
    {
        noiseA.feed (configured, blockSize);
        noiseB.feed (flat, blockSize);
        // The input is recorded before run and the output after it, under the same condition. Both
        // recordings therefore cover the same blocks and have equal length, as measureBellGains
        // needs.
        const bool measured = block >= blocks / 2;
        if (measured)
            for (int channel = 0; channel < 2; ++channel)
                input[channel].insert (input[channel].end(), configured.input (channel),
                                       configured.input (channel) + blockSize);
        configured.run (blockSize);
        flat.run (blockSize);
        if (!measured)
            continue;
        for (int channel = 0; channel < 2; ++channel)
        {
            output[channel].insert (output[channel].end(), configured.output (channel),
                                    configured.output (channel) + blockSize);
            for (uint32_t i = 0; i < blockSize; ++i)
            {
                // Energies are summed over both channels and all measured blocks, so changeDb is
                // one figure for the whole pass. A bell set on one channel alone would still show
                // in it.
                const double reference = flat.output (channel)[i];
                const double difference = static_cast<double> (configured.output (channel)[i]) - reference;
                differenceEnergy += difference * difference;
                referenceEnergy += reference * reference;
            }
        }
    }

    Verification result;
    // The square root turns the energy ratio into an RMS ratio, which is what toDb expects. A
    // silent reference would mean a division by zero, so it is reported as no change.
    result.changeDb = referenceEnergy > 0.0 ? toDb (std::sqrt (differenceEnergy / referenceEnergy))
                                            : -std::numeric_limits<double>::infinity();
    result.gainsDb = measureBellGains (input, output);
    return result;
}

// ns per stereo frame over the timed slices.
struct Timing
{
    double median = 0.0;
    double p10 = 0.0;
    double p90 = 0.0;
};

// One table row, at the same index as its subject in the subjects vector. Index 0 of the two
// arrays belongs to block 64 and index 1 to block 512, following kBlockSizes.
struct RowResult
{
    Timing timing[2]{};
    double changeDb[2]{};
    BellGains gainsDb{}; // at kGainsBlockSize
};

// The loops over block sizes run to 2, and the report's table heading and alignment row spell out
// 64 and 512. A change here has to be carried into both.
constexpr uint32_t kBlockSizes[2] = {64, 512};
// Has to be one of kBlockSizes: runBenchmark stores the gains only when the verified size equals
// it, and otherwise they would stay at 0 dB.
constexpr uint32_t kGainsBlockSize = 512;

// Takes its values by copy because it sorts them. They must not be empty; an even count gives the
// mean of the middle two, so 1, 2, 3 and 10 give 2.5.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// Times every subject at one block size. Repetitions go round the subjects in turn, so load from elsewhere on
// the machine falls on all of them alike; each subject's figure is the median of its slices.
std::vector<Timing> timeSubjects (LilvSession& session, const std::vector<Subject>& subjects,
                                  uint32_t blockSize, const Options& options, int64_t overhead)
{
    // All chains are built and warmed up before the first slice is timed, and they stay alive
    // until the last, so each one continues its own signal from slice to slice.
    const BlockSetup setup{kSampleRate, blockSize};
    std::vector<std::unique_ptr<Chain>> chains;
    // One source per subject keeps the streams independent of the order of turns: at a given slice
    // every subject has received the same noise.
    std::vector<NoiseSource> noise (subjects.size());
    const auto warmUpBlocks = static_cast<uint32_t> (std::ceil (kWarmUpSeconds * kSampleRate / blockSize));
    for (size_t s = 0; s < subjects.size(); ++s)
    {
        chains.push_back (std::make_unique<Chain> (session, subjects[s], setup, false));
        for (uint32_t block = 0; block < warmUpBlocks; ++block)
        {
            noise[s].feed (*chains.back(), blockSize);
            chains.back()->run (blockSize);
        }
    }

    // Rounds to whole blocks but never to none. 0.25 s is 187.5 blocks of 64, rounded to 188, and
    // 23.4 blocks of 512, rounded to 23.
    const auto blocksPerSlice = std::max<uint32_t> (
        1, static_cast<uint32_t> (std::lround (options.sliceSeconds * kSampleRate / blockSize)));
    std::vector<std::vector<double>> perSlice (subjects.size());
    for (int slice = 0; slice < options.slices; ++slice)
    {
        for (size_t offset = 0; offset < subjects.size(); ++offset)
        {
            // Each slice starts the round one subject later, so none is always first or always
            // follows the others in the same way. With three subjects, slice 0 runs 0, 1, 2 and
            // slice 1 runs 1, 2, 0.
            const auto s = (offset + static_cast<size_t> (slice)) % subjects.size();
            int64_t total = 0;
            for (uint32_t block = 0; block < blocksPerSlice; ++block)
            {
                noise[s].feed (*chains[s], blockSize);
                // Filling the inputs stays outside the figure because run returns its own measured
                // time. The number of URIs is the number of stages whose clock cost is taken off.
                total += netNs (chains[s]->run (blockSize), overhead, subjects[s].uris.size());
            }
            // Divides by the frames actually run and not by the requested slice length, so the
            // rounding to whole blocks does not shift the result.
            perSlice[s].push_back (static_cast<double> (total) / (double (blocksPerSlice) * blockSize));
        }
    }

    std::vector<Timing> timings;
    for (size_t s = 0; s < subjects.size(); ++s)
    {
        auto values = perSlice[s];
        std::sort (values.begin(), values.end());
        // Picks a sorted slice by truncating the index, without interpolation. With 120 slices the
        // 10th percentile is index 11 (0.1 x 119 = 11.9) and the 90th is index 107.
        const auto at = [&] (double share)
        { return values[static_cast<size_t> (share * double (values.size() - 1))]; };
        timings.push_back ({median (values), at (0.1), at (0.9)});
        std::cerr << subjects[s].name << ", block " << blockSize << ": " << fixed (timings.back().median, 2)
                  << " ns/frame (slices p10 " << fixed (timings.back().p10, 2) << ", p90 "
                  << fixed (timings.back().p90, 2) << ")\n";
    }
    return timings;
}

// Times are in microseconds, and a block is held against budgetUs, its duration in real time. The
// shares are fractions, turned into percent by the report.
struct WorstCaseResult
{
    // Net wall time spent in run, as a fraction of the duration of the audio processed.
    double cpuShare = 0.0;
    double meanBlockUs = 0.0;
    double p999BlockUs = 0.0;
    double maxBlockUs = 0.0;
    double maxBlockCpuUs = 0.0; // the largest thread CPU time of a block
    double budgetUs = 0.0;
    double changeDb = 0.0;
    // blocksOverGoal counts by thread CPU time, while referenceOverGoal below counts the wall time
    // of the spins.
    size_t blocks = 0, blocksOverGoal = 0;

    // The machine's own stalls: the same paced loop around a fixed spin of the mean block time.
    double referenceMaxUs = 0.0;
    size_t referenceOverGoal = 0;
};

// Calls `block` once per block period, each call starting at its deadline; returns each call's time
// in microseconds. Run back to back, a real-time thread would use the whole core, and the kernel's
// real-time throttling (sched_rt_runtime_us) would stop it for about 50 ms now and then: a stall of
// the benchmark, not of what it measures.
template <typename Block>
std::vector<double> runPaced (uint32_t blocks, int64_t blockPeriodNs, Block&& block)
{
    std::vector<double> blockUs;
    blockUs.reserve (blocks);
    timespec deadline{};
    clock_gettime (CLOCK_MONOTONIC, &deadline);
    for (uint32_t i = 0; i < blocks; ++i)
    {
        // Deadlines are counted from the previous deadline and not from the current time, so a
        // late wake-up does not push back the blocks after it. After an overrun the next deadline
        // has already passed, the sleep returns at once and the loop catches up.
        const int64_t next = deadline.tv_nsec + blockPeriodNs;
        // Carries full seconds, since tv_nsec has to stay below 1000000000. From 999000000 ns, a
        // period of 1333333 ns leads to one more second and 333333 ns.
        deadline.tv_sec += static_cast<time_t> (next / 1000000000);
        deadline.tv_nsec = static_cast<long> (next % 1000000000);
        // clock_nanosleep returns its error instead of setting errno. After a signal the same
        // absolute deadline is simply waited for again, so no remaining time has to be worked out.
        while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
        {
        }
        blockUs.push_back (block());
    }
    return blockUs;
}

// A value equal to the limit is not counted, in line with the block goal, which is met at exactly
// its limit.
size_t countAbove (const std::vector<double>& values, double limit)
{
    return static_cast<size_t> (std::count_if (values.begin(), values.end(), [limit] (double v) { return v > limit; }));
}

WorstCaseResult measureWorstCase (LilvSession& session, const Subject& subject, const Options& options,
                                  int64_t overhead)
{
    // Verifies the signal change on separate chains first, then warms up one chain and measures it
    // in real time. The reference spin comes last because its length is the mean block time found
    // here.
    WorstCaseResult result;
    result.changeDb = verifySubject (session, subject, kWorstCaseBlock).changeDb;

    const BlockSetup setup{kSampleRate, kWorstCaseBlock};
    Chain chain (session, subject, setup, false);
    NoiseSource noise;
    const auto warmUpBlocks =
        static_cast<uint32_t> (std::ceil (kWarmUpSeconds * kSampleRate / kWorstCaseBlock));
    for (uint32_t block = 0; block < warmUpBlocks; ++block)
    {
        noise.feed (chain, kWorstCaseBlock);
        chain.run (kWorstCaseBlock);
    }

    // Paced like an audio device: each block starts at its deadline and the thread sleeps in between.
    const auto blocks =
        static_cast<uint32_t> (std::lround (options.worstSeconds * kSampleRate / kWorstCaseBlock));
    // 64 frames at 48 kHz make 1333333 ns, rounded to a whole nanosecond.
    const auto blockPeriodNs = static_cast<int64_t> (std::llround (1.0e9 * kWorstCaseBlock / kSampleRate));
    // Beside the wall time, each block's thread CPU time: what the plug-in took, without the time the
    // machine gave to others while the block ran.
    std::vector<double> blockCpuUs;
    // Reserved up front so that push_back does not allocate between two timed blocks.
    blockCpuUs.reserve (blocks);
    // This clock advances only while the calling thread is running, so preemption does not count.
    // Work that a plug-in hands to other threads does not count either.
    const auto threadCpuNs = []
    {
        timespec now{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<int64_t> (now.tv_sec) * 1000000000 + now.tv_nsec;
    };
    auto blockUs = runPaced (blocks, blockPeriodNs,
                             [&]
                             {
                                 // The noise is copied before the first CPU reading, so neither of
                                 // the two figures contains it. The wall time is returned to
                                 // runPaced, and the CPU time goes into blockCpuUs by the captured
                                 // reference, one entry per block.
                                 noise.feed (chain, kWorstCaseBlock);
                                 const int64_t cpuBefore = threadCpuNs();
                                 const int64_t wallNs = chain.run (kWorstCaseBlock);
                                 // Unlike the wall time, this keeps the small cost of reading the
                                 // clocks, so it errs on the high side.
                                 blockCpuUs.push_back (static_cast<double> (threadCpuNs() - cpuBefore) / 1000.0);
                                 return static_cast<double> (netNs (wallNs, overhead, 1)) / 1000.0;
                             });

    const double totalUs = std::accumulate (blockUs.begin(), blockUs.end(), 0.0);
    // 15000 blocks make 20 s of audio at the default setting. A mean block of 100 us against
    // 1333.3 us then gives a share of 7.5 %.
    const double audioUs = 1.0e6 * blocks * kWorstCaseBlock / kSampleRate;
    result.cpuShare = totalUs / audioUs;
    result.meanBlockUs = totalUs / blocks;
    result.budgetUs = 1.0e6 * kWorstCaseBlock / kSampleRate;
    const double goalUs = kWorstCaseBlockGoal * result.budgetUs;
    result.blocks = blockUs.size();
    result.blocksOverGoal = countAbove (blockCpuUs, goalUs);
    result.maxBlockCpuUs = *std::max_element (blockCpuUs.begin(), blockCpuUs.end());

    // A spin that should take exactly the mean block time: whatever it takes beyond that, the machine took.
    const auto spinNs = static_cast<int64_t> (result.meanBlockUs * 1000.0);
    const auto reference = runPaced (blocks, blockPeriodNs,
                                     [spinNs]
                                     {
                                         const auto start = std::chrono::steady_clock::now();
                                         auto now = start;
                                         while ((now - start).count() < spinNs)
                                             now = std::chrono::steady_clock::now();
                                         return std::chrono::duration<double, std::micro> (now - start).count();
                                     });
    result.referenceMaxUs = *std::max_element (reference.begin(), reference.end());
    result.referenceOverGoal = countAbove (reference, goalUs);
    // Sorting comes after the sum and is done in place, so from here on the entries no longer line
    // up with those of blockCpuUs.
    std::sort (blockUs.begin(), blockUs.end());
    // For 15000 sorted blocks this is index 14985, with 14 slower ones after it. The minimum keeps
    // the index inside the vector when there are few blocks.
    result.p999BlockUs = blockUs[std::min (blockUs.size() - 1, static_cast<size_t> (0.999 * blockUs.size()))];
    result.maxBlockUs = blockUs.back();
    return result;
}

// Uses the same strict limit as changesSignal and the peer check in runBenchmark, so the table and
// the verdicts agree. Minus infinity is printed as "identical" because it has no useful figure.
std::string changeText (double db)
{
    if (db > kMinChangeDb)
        return "yes (" + fixed (db, 1) + " dB)";
    return std::isfinite (db) ? "**no** (" + fixed (db, 1) + " dB)" : "**no** (identical)";
}

// Returns the first subject with the role. Since rows run parallel to subjects, the index is valid
// for both. A missing role throws, so callers can use the result without checking it.
size_t findRow (const std::vector<Subject>& subjects, Role role)
{
    for (size_t i = 0; i < subjects.size(); ++i)
        if (subjects[i].role == role)
            return i;
    throw std::logic_error ("a subject is missing from the table");
}

// A row counts as changing only if it does so at both block sizes; one that fails at either is not
// judged.
bool changesSignal (const RowResult& row)
{
    return row.changeDb[0] > kMinChangeDb && row.changeDb[1] > kMinChangeDb;
}

std::string goalText (const std::vector<Subject>& subjects, const std::vector<RowResult>& rows)
{
    std::ostringstream out;
    const auto lsp = findRow (subjects, Role::LspReference);
    const auto calf = findRow (subjects, Role::Calf);
    const auto fil4 = findRow (subjects, Role::Fil4);
    const auto fil4Pair = findRow (subjects, Role::Fil4Pair);
    const auto oursOff = findRow (subjects, Role::OursOff);
    const auto ours2x = findRow (subjects, Role::Ours2x);
    const auto ours4x = findRow (subjects, Role::Ours4x);

    // A plug-in that passes the signal through would win on speed for free, so its goals are left
    // open instead of being reported as met.
    const auto judged = [&] (size_t row, bool met)
    {
        if (!changesSignal (rows[row]))
            return std::string ("not judged: the plug-in does not change the signal yet");
        return std::string (met ? "met" : "**not met**");
    };

    out << "Goals:\n\n";
    for (int b = 0; b < 2; ++b)
    {
        const auto& off = rows[oursOff].timing[b].median;
        const auto& twice = rows[ours2x].timing[b].median;
        const double lspNs = rows[lsp].timing[b].median;
        const auto& fourTimes = rows[ours4x].timing[b].median;
        // The default oversampling has to be strictly faster than all three peers; a tie is not
        // enough.
        const bool twiceMet = twice < rows[calf].timing[b].median && twice < rows[fil4].timing[b].median &&
                              twice < rows[fil4Pair].timing[b].median;
        const auto ratioGoal = [&] (size_t row, const char* what, double ns, double goal)
        {
            // The verdict compares unrounded times. Against 10 ns for LSP, 7.5 ns with
            // oversampling Off prints 0.75x and misses 0.7. A time of 10.04 ns at 2x would print
            // 1.00x and still miss 1.0.
            out << "- Block " << kBlockSizes[b] << ", oversampling " << what << " at or below " << fixed (goal, 1)
                << " x LSP x16 (" << fixed (ns / lspNs, 2) << "x): " << judged (row, ns <= goal * lspNs) << "\n";
        };
        ratioGoal (ours2x, "2x", twice, kTwiceGoal);
        ratioGoal (oursOff, "Off", off, kOffGoal);
        ratioGoal (ours4x, "4x", fourTimes, kFourTimesGoal);
        out << "- Block " << kBlockSizes[b] << ", oversampling 2x below Calf and x42 (" << fixed (twice, 2)
            << " vs " << fixed (rows[calf].timing[b].median, 2) << ", "
            << fixed (rows[fil4].timing[b].median, 2) << " and " << fixed (rows[fil4Pair].timing[b].median, 2)
            << " ns/frame): " << judged (ours2x, twiceMet) << "\n";
    }
    return out.str();
}

// Instructions per frame by profile subject and block size, as --instructions gives them.
class InstructionCounts
{
public:
    explicit InstructionCounts (const std::string& path)
    {
        // No path leaves the counts empty, which removes the instruction columns from the report.
        // A path that cannot be opened throws instead, so a mistyped name does not pass unnoticed.
        if (path.empty())
            return;
        std::ifstream file (path);
        if (!file)
            throw std::runtime_error ("could not read " + path);
        std::string subject;
        uint32_t block = 0;
        double count = 0.0;
        // Subject and block are joined into one key, so the line "2x 64 900" is stored as "2x 64"
        // with 900. Reading ends at the first group that does not parse.
        while (file >> subject >> block >> count)
            counts.push_back ({subject + " " + std::to_string (block), count});
    }

    bool empty() const { return counts.empty(); }

    // "-" where the profile has no figure for the subject.
    std::string text (Role role, uint32_t block) const
    {
        // The names must match those runProfile accepts, as they are the ones in the instructions
        // file. Peers other than LSP have no entry, so their cells show "-".
        static constexpr std::pair<Role, const char*> names[] = {{Role::LspReference, "lsp"},
                                                                 {Role::OursOff, "off"},
                                                                 {Role::Ours2x, "2x"},
                                                                 {Role::Ours4x, "4x"},
                                                                 {Role::OursWorstCase, "worst"}};
        // Finds the role's name, builds the key with the block size and searches the counts in
        // file order, so the first of two equal keys wins.
        for (const auto& [named, name] : names)
            if (named == role)
                for (const auto& [key, count] : counts)
                    if (key == std::string (name) + " " + std::to_string (block))
                        return fixed (count, 0);
        return "-";
    }

private:
    std::vector<std::pair<std::string, double>> counts;
};

std::string markdown (const std::vector<Subject>& subjects, const std::vector<RowResult>& rows,
                      const Subject& worst, const WorstCaseResult& worstResult, const Options& options,
                      int64_t overhead, const std::string& priority)
{
    // Every ratio in the table divides by this row, so LSP's own ratio reads 1.00.
    const auto lsp = findRow (subjects, Role::LspReference);
    const InstructionCounts instructions (options.instructionsPath);
    std::ostringstream out;
    // The bell frequencies, gains and Q are written out in this text and not taken from kBells and
    // kBellQ, so a change to those needs one here too.
    out << "## Eight bells, 48 kHz stereo noise\n\n"
        << "Bells at 60, 150, 400, 1000, 2500, 5000, 8000 and 12000 Hz, alternating +6 / -6 dB, Q 1. "
        << "ns per stereo frame spent in the plug-in's run() (median of " << options.slices << " slices of "
        << fixed (options.sliceSeconds, 2) << " s of audio taken from the plug-ins in turn, "
        << "10th and 90th percentiles of the slices in brackets; after " << fixed (kWarmUpSeconds, 1)
        << " s of warm-up, timing thread at " << priority << "; the clock's own cost, " << overhead
        << " ns per call pair, is taken off). "
        << "The ratio is to LSP x16 at the same block size; lower is faster. "
        << "\"Changes signal\" compares the output with the same plug-in set flat (every gain 0 dB): "
        << "the RMS difference must exceed " << fixed (kMinChangeDb, 0)
        << " dB, which proves the bells were set (worse of both block sizes).";
    if (!instructions.empty())
        out << " \"Instr.\" is instructions per stereo frame counted by callgrind inside our run() "
            << "(bench/peers/profile-instructions.sh; LSP's counted from the host's side of its run(), "
            << "one clock pair a block included): the figure that does not move with the machine's load.";
    out << "\n\n";

    // Gives the text of an optional column, or nothing without instruction counts. Heading,
    // alignment row and data rows must depend on the same condition, or the Markdown table would
    // lose its column count.
    const auto instructionColumn = [&] (const char* text) { return instructions.empty() ? "" : text; };
    out << "| Plug-in | Block 64: ns/frame (p10-p90) | " << instructionColumn ("Instr. | ") << "x LSP x16 "
        << "| Block 512: ns/frame (p10-p90) | " << instructionColumn ("Instr. | ")
        << "x LSP x16 | Changes signal |\n"
        << "|---|---:|" << instructionColumn ("---:|") << "---:|---:|" << instructionColumn ("---:|")
        << "---:|---|\n";
    for (size_t i = 0; i < subjects.size(); ++i)
    {
        const auto& row = rows[i];
        out << "| " << subjects[i].name;
        for (int b = 0; b < 2; ++b)
        {
            out << " | " << fixed (row.timing[b].median, 1) << " (" << fixed (row.timing[b].p10, 1) << "-"
                << fixed (row.timing[b].p90, 1) << ") | ";
            if (!instructions.empty())
                out << instructions.text (subjects[i].role, kBlockSizes[b]) << " | ";
            out << fixed (row.timing[b].median / rows[lsp].timing[b].median, 2);
        }
        // Shows the smaller change of the two block sizes, so a "yes" here means that both of them
        // passed.
        out << " | " << changeText (std::min (row.changeDb[0], row.changeDb[1])) << " |\n";
    }

    out << "\nMeasured gain (dB) at the bell frequencies, block " << kGainsBlockSize
        << " (cross spectrum of input and output). "
        << "The bells overlap, so even ideal ones do not read +/-6 dB; the first row is a chain of "
        << "eight ideal bells (RBJ peaking biquads, Q 1):\n\n| Plug-in |";
    for (const auto& bell : kBells)
        out << " " << fixed (bell.freqHz, 0) << " Hz |";
    out << "\n|---|";
    for (size_t i = 0; i < kBells.size(); ++i)
        out << "---:|";
    // Each gain row starts with the line break that ends the row before it, which also closes the
    // alignment row; the last row is closed after the loop.
    const auto gainRow = [&] (const std::string& name, const BellGains& gains)
    {
        out << "\n| " << name << " |";
        for (const auto gain : gains)
            out << " " << fixed (gain, 2) << " |";
    };
    gainRow ("Ideal bells", idealBellGains());
    for (size_t i = 0; i < subjects.size(); ++i)
        gainRow (subjects[i].name, rows[i].gainsDb);
    out << "\n";

    out << "\nHow the bells were set:\n\n";
    for (const auto& subject : subjects)
        out << "- " << subject.name << ": " << subject.mapping << "\n";
    out << "\n" << goalText (subjects, rows);

    // The share must be below its goal, while the slowest block may reach its own exactly,
    // matching "under" and "at most" in the table. The block verdict uses thread CPU time, so a
    // stall of the machine does not count against the plug-in.
    const bool cpuMet = worstResult.cpuShare < kWorstCaseCpuGoal;
    const bool blockMet = worstResult.maxBlockCpuUs <= kWorstCaseBlockGoal * worstResult.budgetUs;
    const bool worstChanges = worstResult.changeDb > kMinChangeDb;
    // As in goalText, no verdict is given while the worst case leaves the signal unchanged.
    const auto verdict = [&] (bool met)
    {
        if (!worstChanges)
            return std::string ("not judged: the plug-in does not change the signal yet");
        return std::string (met ? "met" : "**not met**");
    };
    out << "\n## Worst case\n\n"
        << worst.mapping << ", block " << kWorstCaseBlock << ", " << fixed (options.worstSeconds, 0)
        << " s of the same noise after warm-up, paced in real time like an audio device (each block "
        << "starts at its deadline; the timing thread sleeps in between).\n\n"
        << "| Measure | Value | Goal |\n|---|---:|---|\n"
        << "| CPU share of one core | " << fixed (100.0 * worstResult.cpuShare, 2) << " % | under "
        << fixed (100.0 * kWorstCaseCpuGoal, 0) << " %: " << verdict (cpuMet) << " |\n"
        << "| Mean block time | " << fixed (worstResult.meanBlockUs, 1) << " us | |\n"
        << (instructions.empty() ? std::string()
                                 : "| Instructions per frame (callgrind) | " +
                                       instructions.text (Role::OursWorstCase, kWorstCaseBlock) + " | |\n")
        << "| 99.9th percentile block time | " << fixed (worstResult.p999BlockUs, 1) << " us | |\n"
        << "| Slowest block, thread CPU time | " << fixed (worstResult.maxBlockCpuUs, 1) << " us of a "
        << fixed (worstResult.budgetUs, 1) << " us budget | at most "
        << fixed (kWorstCaseBlockGoal * 100.0, 0) << " % of it ("
        << fixed (kWorstCaseBlockGoal * worstResult.budgetUs, 1) << " us): " << verdict (blockMet) << " |\n"
        << "| Slowest block, wall time | " << fixed (worstResult.maxBlockUs, 1) << " us | |\n"
        << "| Blocks over " << fixed (kWorstCaseBlockGoal * 100.0, 0) << " % of the budget in thread CPU time | "
        << worstResult.blocksOverGoal << " of " << worstResult.blocks << " | |\n"
        << "| Changes signal (vs all bands off) | " << changeText (worstResult.changeDb) << " | |\n"
        << "\nThe machine's own stalls, for reference: the same paced loop around a spin of exactly the mean "
        << "block time took up to " << fixed (worstResult.referenceMaxUs, 1) << " us, and "
        << worstResult.referenceOverGoal << " of " << worstResult.blocks << " spins took more than "
        << fixed (kWorstCaseBlockGoal * 100.0, 0) << " % of the budget. A slowest wall time near that figure "
        << "is the machine's, not the plug-in's.\n";
    return out.str();
}

Options parseOptions (int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // Captures i by reference and steps it forward, so the loop goes on after the value and
        // does not take it for an option.
        const auto next = [&]
        {
            if (i + 1 >= argc)
                throw std::runtime_error ("missing value after " + argument);
            return std::string (argv[++i]);
        };
        if (argument == "--markdown")
            options.markdownPath = next();
        else if (argument == "--slice-seconds")
            options.sliceSeconds = std::stod (next());
        else if (argument == "--slices")
            options.slices = std::stoi (next());
        else if (argument == "--worst-seconds")
            options.worstSeconds = std::stod (next());
        else if (argument == "--instructions")
            options.instructionsPath = next();
        else if (argument == "--profile")
            options.profileSubject = next();
        else if (argument == "--block")
            options.profileBlock = static_cast<uint32_t> (std::stoul (next()));
        else if (argument == "--profile-seconds")
            options.profileSeconds = std::stod (next());
        else
            throw std::runtime_error (
                "unknown argument " + argument +
                " (use --markdown FILE, --slice-seconds S, --slices N, --worst-seconds S, --instructions FILE, "
                "or --profile lsp|off|2x|4x|worst [--block N] [--profile-seconds S])");
    }
    // Ranges are checked after the loop, so the order of the options does not matter. The 65536 in
    // the message is kNoiseFrames written out.
    if (options.profileBlock < 1 || options.profileBlock > kNoiseFrames || options.profileSeconds <= 0.0)
        throw std::runtime_error ("--block must be 1 to 65536 and --profile-seconds positive");
    if (options.sliceSeconds <= 0.0 || options.slices < 1 || options.worstSeconds <= 0.0)
        throw std::runtime_error ("--slice-seconds, --slices and --worst-seconds must be positive");
    return options;
}

// One subject run block after block with nothing timed, so that an instruction profile sees only the
// plug-in's steady blocks:
//   valgrind --tool=callgrind --toggle-collect='juce::lv2_client::LV2PluginInstance::run*'
//            vellumbrix_peer_bench --profile 2x --block 64   (one command line)
// The statistics are zeroed after the warm-up; the frames profiled are printed for the per-frame figures.
int runProfile (const Options& options)
{
    // Checks the name before any plug-in is loaded. It leaves out the signal check of the normal
    // run, so a profile does not tell whether the bells took effect.
    const std::pair<const char*, Role> names[] = {{"lsp", Role::LspReference},
                                                  {"off", Role::OursOff},
                                                  {"2x", Role::Ours2x},
                                                  {"4x", Role::Ours4x},
                                                  {"worst", Role::OursWorstCase}};
    const auto named = std::find_if (std::begin (names), std::end (names),
                                     [&] (const auto& n) { return options.profileSubject == n.first; });
    if (named == std::end (names))
        throw std::runtime_error ("--profile takes lsp, off, 2x, 4x or worst");

    const auto subjects = makeSubjects (VELLUMBRIX_LV2_URI);
    // The worst case is not in the table of subjects and has its own factory. It also has its own
    // block size, the one measureWorstCase uses, so that both figures describe the same load.
    const Subject subject = named->second == Role::OursWorstCase
                                ? makeWorstCase (VELLUMBRIX_LV2_URI)
                                : subjects[findRow (subjects, named->second)];
    const uint32_t block = named->second == Role::OursWorstCase ? kWorstCaseBlock : options.profileBlock;

    // Declared before the chain and so destroyed after it, which keeps the session alive for as
    // long as the chain refers to it.
    LilvSession session;
    Chain chain (session, subject, BlockSetup{kSampleRate, block}, false);
    NoiseSource noise;
    // Rounds up to whole blocks, with at least one. 2 s are 1500 blocks of 64, or 188 blocks of
    // 512 with 96256 frames, which is why the frame count is printed and not assumed.
    const auto blocksIn = [block] (double seconds)
    { return std::max<uint32_t> (1, static_cast<uint32_t> (std::ceil (seconds * kSampleRate / block))); };
    for (uint32_t b = 0, warmUp = blocksIn (kWarmUpSeconds); b < warmUp; ++b)
    {
        noise.feed (chain, block);
        chain.run (block);
    }
    CALLGRIND_ZERO_STATS;
    const uint32_t blocks = blocksIn (options.profileSeconds);
    for (uint32_t b = 0; b < blocks; ++b)
    {
        noise.feed (chain, block);
        chain.run (block);
    }
    // The dump is taken before the chain is torn down and the result is printed, so neither is
    // part of it.
    CALLGRIND_DUMP_STATS;
    std::cout << subject.name << ": " << blocks << " blocks of " << block << " frames, "
              << static_cast<uint64_t> (blocks) * block << " frames profiled\n";
    return 0;
}

// Runs the steps in a fixed order: options, denormal mode, verification, real-time priority,
// timing, worst case, report. Returns 0 on success and 2 when a peer ignores its settings; other
// failures are thrown and become 1 in main. The denormal flags belong to the thread that sets
// them, so they are set before any plug-in runs on it.
int runBenchmark (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);

#if defined(__SSE__)
    // Hosts run plug-ins with denormals flushed; so does this one.
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif
    if (!options.profileSubject.empty())
        return runProfile (options);

    LilvSession session;
    const auto subjects = makeSubjects (VELLUMBRIX_LV2_URI);
    // Measured once, and the same value is used for all subjects and printed in the report.
    const auto overhead = timerOverheadNs();
    std::vector<RowResult> rows (subjects.size());

    // Every peer must show that its bells are set before any time is taken; ours is reported only, since its
    // audio path may still be a pass-through.
    bool peersChange = true;
    for (size_t s = 0; s < subjects.size(); ++s)
        for (int b = 0; b < 2; ++b)
        {
            const auto verification = verifySubject (session, subjects[s], kBlockSizes[b]);
            rows[s].changeDb[b] = verification.changeDb;
            if (kBlockSizes[b] == kGainsBlockSize)
                rows[s].gainsDb = verification.gainsDb;
            std::cerr << subjects[s].name << ", block " << kBlockSizes[b] << ": change "
                      << fixed (rows[s].changeDb[b], 1) << " dB\n";
            // Only peers can stop the run; our own subjects are left to the "not judged" verdict.
            // The loop still finishes, so the log lists the change of every subject before the
            // error.
            if (!subjects[s].isOurs() && !(rows[s].changeDb[b] > kMinChangeDb))
                peersChange = false;
        }
    if (!peersChange)
    {
        std::cerr
            << "error: a peer's output does not change with its bells set; its parameters did not reach it\n";
        return 2;
    }

    const auto priority = raiseToRealtimePriority();
    std::cerr << "timing at " << priority << "\n";
    for (int b = 0; b < 2; ++b)
    {
        const auto timings = timeSubjects (session, subjects, kBlockSizes[b], options, overhead);
        for (size_t s = 0; s < subjects.size(); ++s)
            rows[s].timing[b] = timings[s];
    }

    // Kept apart from subjects, so it gets no row in the comparison table and is not part of the
    // peer check.
    const auto worst = makeWorstCase (VELLUMBRIX_LV2_URI);
    const auto worstResult = measureWorstCase (session, worst, options, overhead);

    const auto report = markdown (subjects, rows, worst, worstResult, options, overhead, priority);
    // Printed before the file is written, so a failed write does not lose the results. Progress
    // goes to std::cerr, which leaves std::cout with nothing but the Markdown.
    std::cout << report;
    if (!options.markdownPath.empty())
    {
        std::ofstream file (options.markdownPath);
        file << report;
        if (!file)
            throw std::runtime_error ("could not write " + options.markdownPath);
    }
    return 0;
}
} // namespace
} // namespace vellumbrix::peerbench

int main (int argc, char** argv)
{
    // Errors from option parsing, including numbers that std::stod or std::stoi reject, arrive
    // here as exceptions and end the program with status 1.
    try
    {
        return vellumbrix::peerbench::runBenchmark (argc, argv);
    }
    catch (const std::exception& error)
    {
        std::cerr << "error: " << error.what() << "\n";
        return 1;
    }
}
