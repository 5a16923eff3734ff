// Side-by-side CPU cost of our LV2 plug-in and the open peers, each loaded through lilv with the same eight
// bells on the same stereo noise. Only the plug-ins' run() calls are timed. Writes a Markdown report.

#include "Subjects.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SSE__)
    #include <xmmintrin.h>
#endif

#ifndef VELLUMBRIX_LV2_URI
    #define VELLUMBRIX_LV2_URI "https://quilmora.example/plugins/vellumbrix-eq"
#endif

namespace vellumbrix::peerbench
{
namespace
{
constexpr double kSampleRate = 48000.0;
constexpr uint32_t kNoiseFrames = 1u << 16; // a whole number of blocks at every block size here
constexpr double kMinChangeDb = -60.0;
constexpr double kWarmUpSeconds = 0.5;
constexpr uint32_t kWorstCaseBlock = 64;
constexpr double kWorstCaseCpuGoal = 0.25;
constexpr double kWorstCaseBlockGoal = 0.5; // of the block's duration

struct Options
{
    double seconds = 2.0; // audio per timed repetition
    int repetitions = 7;
    double worstSeconds = 10.0;
    std::string markdownPath;
};

// Deterministic stereo white noise, about -11 dBFS RMS per channel.
class NoiseSource
{
public:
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
        for (int channel = 0; channel < 2; ++channel)
            std::copy_n (channels[static_cast<size_t> (channel)].data() + position, frames, chain.input (channel));
        position = (position + frames) % kNoiseFrames;
    }

    void rewind() { position = 0; }

private:
    std::vector<float> channels[2];
    uint32_t position = 0;
};

// What one steady_clock pair costs, taken off every timed block.
int64_t timerOverheadNs()
{
    std::vector<int64_t> samples (20000);
    for (auto& sample : samples)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto end = std::chrono::steady_clock::now();
        sample = std::chrono::duration_cast<std::chrono::nanoseconds> (end - start).count();
    }
    std::nth_element (samples.begin(), samples.begin() + static_cast<long> (samples.size() / 2), samples.end());
    return samples[samples.size() / 2];
}

int64_t netNs (int64_t measured, int64_t overhead, size_t stages)
{
    return std::max<int64_t> (0, measured - overhead * static_cast<int64_t> (stages));
}

double toDb (double ratio)
{
    return ratio > 0.0 ? 20.0 * std::log10 (ratio) : -std::numeric_limits<double>::infinity();
}

// RMS of (configured - flat) relative to the flat output: how far the bells move the signal away from what the
// same plug-in gives with every gain at 0 dB (same latency and oversampling), in dB.
double signalChangeDb (LilvSession& session, const Subject& subject, uint32_t blockSize)
{
    const BlockSetup setup { kSampleRate, blockSize };
    Chain configured (session, subject, setup, false);
    Chain flat (session, subject, setup, true);
    NoiseSource noiseA, noiseB;

    double differenceEnergy = 0.0, referenceEnergy = 0.0;
    const uint32_t blocks = 2 * kNoiseFrames / blockSize;
    for (uint32_t block = 0; block < blocks; ++block)
    {
        noiseA.feed (configured, blockSize);
        noiseB.feed (flat, blockSize);
        configured.run (blockSize);
        flat.run (blockSize);
        if (block < blocks / 2)
            continue; // parameter ramps and smoothing settle in the first pass
        for (int channel = 0; channel < 2; ++channel)
            for (uint32_t i = 0; i < blockSize; ++i)
            {
                const double reference = flat.output (channel)[i];
                const double difference = static_cast<double> (configured.output (channel)[i]) - reference;
                differenceEnergy += difference * difference;
                referenceEnergy += reference * reference;
            }
    }
    if (referenceEnergy <= 0.0)
        return -std::numeric_limits<double>::infinity();
    return toDb (std::sqrt (differenceEnergy / referenceEnergy));
}

struct RowResult
{
    double nsPerFrame[2] {};
    double changeDb[2] {};
};

constexpr uint32_t kBlockSizes[2] = { 64, 512 };

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// Times every subject at one block size. Repetitions go round the subjects in turn, so load from elsewhere on
// the machine falls on all of them alike; each subject's figure is the median of its repetitions.
std::vector<double> timeSubjects (LilvSession& session, const std::vector<Subject>& subjects, uint32_t blockSize,
                                  const Options& options, int64_t overhead)
{
    const BlockSetup setup { kSampleRate, blockSize };
    std::vector<std::unique_ptr<Chain>> chains;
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

    const auto blocksPerRepetition =
        std::max<uint32_t> (1, static_cast<uint32_t> (std::lround (options.seconds * kSampleRate / blockSize)));
    std::vector<std::vector<double>> perRepetition (subjects.size());
    for (int repetition = 0; repetition < options.repetitions; ++repetition)
    {
        for (size_t offset = 0; offset < subjects.size(); ++offset)
        {
            const auto s = (offset + static_cast<size_t> (repetition)) % subjects.size();
            int64_t total = 0;
            for (uint32_t block = 0; block < blocksPerRepetition; ++block)
            {
                noise[s].feed (*chains[s], blockSize);
                total += netNs (chains[s]->run (blockSize), overhead, subjects[s].uris.size());
            }
            perRepetition[s].push_back (static_cast<double> (total) / (double (blocksPerRepetition) * blockSize));
        }
    }

    std::vector<double> nsPerFrame;
    for (const auto& values : perRepetition)
        nsPerFrame.push_back (median (values));
    return nsPerFrame;
}

struct WorstCaseResult
{
    double cpuShare = 0.0;
    double meanBlockUs = 0.0;
    double p999BlockUs = 0.0;
    double maxBlockUs = 0.0;
    double budgetUs = 0.0;
    double changeDb = 0.0;
};

WorstCaseResult measureWorstCase (LilvSession& session, const Subject& subject, const Options& options,
                                  int64_t overhead)
{
    WorstCaseResult result;
    result.changeDb = signalChangeDb (session, subject, kWorstCaseBlock);

    const BlockSetup setup { kSampleRate, kWorstCaseBlock };
    Chain chain (session, subject, setup, false);
    NoiseSource noise;
    const auto warmUpBlocks = static_cast<uint32_t> (std::ceil (kWarmUpSeconds * kSampleRate / kWorstCaseBlock));
    for (uint32_t block = 0; block < warmUpBlocks; ++block)
    {
        noise.feed (chain, kWorstCaseBlock);
        chain.run (kWorstCaseBlock);
    }

    const auto blocks = static_cast<uint32_t> (std::lround (options.worstSeconds * kSampleRate / kWorstCaseBlock));
    std::vector<double> blockUs;
    blockUs.reserve (blocks);
    for (uint32_t block = 0; block < blocks; ++block)
    {
        noise.feed (chain, kWorstCaseBlock);
        blockUs.push_back (static_cast<double> (netNs (chain.run (kWorstCaseBlock), overhead, 1)) / 1000.0);
    }

    const double totalUs = std::accumulate (blockUs.begin(), blockUs.end(), 0.0);
    const double audioUs = 1.0e6 * blocks * kWorstCaseBlock / kSampleRate;
    result.cpuShare = totalUs / audioUs;
    result.meanBlockUs = totalUs / blocks;
    result.budgetUs = 1.0e6 * kWorstCaseBlock / kSampleRate;
    std::sort (blockUs.begin(), blockUs.end());
    result.p999BlockUs = blockUs[std::min (blockUs.size() - 1, static_cast<size_t> (0.999 * blockUs.size()))];
    result.maxBlockUs = blockUs.back();
    return result;
}

std::string fixed (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

std::string changeText (double db)
{
    if (db > kMinChangeDb)
        return "yes (" + fixed (db, 1) + " dB)";
    return std::isfinite (db) ? "**no** (" + fixed (db, 1) + " dB)" : "**no** (identical)";
}

size_t findRow (const std::vector<Subject>& subjects, const std::string& prefix)
{
    for (size_t i = 0; i < subjects.size(); ++i)
        if (subjects[i].name.rfind (prefix, 0) == 0)
            return i;
    throw std::logic_error ("no subject named " + prefix);
}

bool changesSignal (const RowResult& row)
{
    return row.changeDb[0] > kMinChangeDb && row.changeDb[1] > kMinChangeDb;
}

std::string goalText (const std::vector<Subject>& subjects, const std::vector<RowResult>& rows)
{
    std::ostringstream out;
    const auto lsp = findRow (subjects, "LSP");
    const auto calf = findRow (subjects, "Calf");
    const auto fil4 = findRow (subjects, "x42-eq fil4 Stereo");
    const auto fil4Pair = findRow (subjects, "x42-eq fil4 Stereo x2");
    const auto oursOff = findRow (subjects, "Vellumbrix EQ, oversampling Off");
    const auto ours2x = findRow (subjects, "Vellumbrix EQ, oversampling 2x");

    const auto judged = [&] (size_t row, bool met)
    {
        if (! changesSignal (rows[row]))
            return std::string ("not judged: the plug-in does not change the signal yet");
        return std::string (met ? "met" : "**not met**");
    };

    out << "Goals:\n\n";
    for (int b = 0; b < 2; ++b)
    {
        const auto& off = rows[oursOff].nsPerFrame[b];
        const auto& twice = rows[ours2x].nsPerFrame[b];
        const bool offMet = off <= rows[lsp].nsPerFrame[b];
        const bool twiceMet = twice < rows[calf].nsPerFrame[b] && twice < rows[fil4].nsPerFrame[b]
                              && twice < rows[fil4Pair].nsPerFrame[b];
        out << "- Block " << kBlockSizes[b] << ", oversampling Off at or below LSP x16 ("
            << fixed (off / rows[lsp].nsPerFrame[b], 2) << "x): " << judged (oursOff, offMet) << "\n";
        out << "- Block " << kBlockSizes[b] << ", oversampling 2x below Calf and x42 (" << fixed (twice, 2)
            << " vs " << fixed (rows[calf].nsPerFrame[b], 2) << ", " << fixed (rows[fil4].nsPerFrame[b], 2)
            << " and " << fixed (rows[fil4Pair].nsPerFrame[b], 2) << " ns/frame): " << judged (ours2x, twiceMet)
            << "\n";
    }
    return out.str();
}

std::string markdown (const std::vector<Subject>& subjects, const std::vector<RowResult>& rows,
                      const Subject& worst, const WorstCaseResult& worstResult, const Options& options,
                      int64_t overhead)
{
    const auto lsp = findRow (subjects, "LSP");
    std::ostringstream out;
    out << "## Eight bells, 48 kHz stereo noise\n\n"
        << "Bells at 60, 150, 400, 1000, 2500, 5000, 8000 and 12000 Hz, alternating +6 / -6 dB, Q 1. "
        << "ns per stereo frame spent in the plug-in's run() (median of " << options.repetitions << " runs of "
        << fixed (options.seconds, 1) << " s of audio, after " << fixed (kWarmUpSeconds, 1)
        << " s of warm-up; the clock's own cost, " << overhead << " ns per call pair, is taken off). "
        << "The ratio is to LSP x16 at the same block size; lower is faster. "
        << "\"Changes signal\" compares the output with the same plug-in set flat (every gain 0 dB): "
        << "the RMS difference must exceed " << fixed (kMinChangeDb, 0)
        << " dB, which proves the bells were set (worse of both block sizes).\n\n";

    out << "| Plug-in | Block 64: ns/frame | x LSP x16 | Block 512: ns/frame | x LSP x16 | Changes signal |\n"
        << "|---|---:|---:|---:|---:|---|\n";
    for (size_t i = 0; i < subjects.size(); ++i)
    {
        const auto& row = rows[i];
        out << "| " << subjects[i].name;
        for (int b = 0; b < 2; ++b)
            out << " | " << fixed (row.nsPerFrame[b], 2) << " | "
                << fixed (row.nsPerFrame[b] / rows[lsp].nsPerFrame[b], 2);
        out << " | " << changeText (std::min (row.changeDb[0], row.changeDb[1])) << " |\n";
    }

    out << "\nHow the bells were set:\n\n";
    for (const auto& subject : subjects)
        out << "- " << subject.name << ": " << subject.mapping << "\n";
    out << "\n" << goalText (subjects, rows);

    const bool cpuMet = worstResult.cpuShare < kWorstCaseCpuGoal;
    const bool blockMet = worstResult.maxBlockUs <= kWorstCaseBlockGoal * worstResult.budgetUs;
    const bool worstChanges = worstResult.changeDb > kMinChangeDb;
    const auto verdict = [&] (bool met)
    {
        if (! worstChanges)
            return std::string ("not judged: the plug-in does not change the signal yet");
        return std::string (met ? "met" : "**not met**");
    };
    out << "\n## Worst case\n\n"
        << worst.mapping << ", block " << kWorstCaseBlock << ", " << fixed (options.worstSeconds, 0)
        << " s of the same noise after warm-up.\n\n"
        << "| Measure | Value | Goal |\n|---|---:|---|\n"
        << "| CPU share of one core | " << fixed (100.0 * worstResult.cpuShare, 2) << " % | under "
        << fixed (100.0 * kWorstCaseCpuGoal, 0) << " %: " << verdict (cpuMet) << " |\n"
        << "| Mean block time | " << fixed (worstResult.meanBlockUs, 1) << " us | |\n"
        << "| 99.9th percentile block time | " << fixed (worstResult.p999BlockUs, 1) << " us | |\n"
        << "| Longest block time | " << fixed (worstResult.maxBlockUs, 1) << " us of a "
        << fixed (worstResult.budgetUs, 1) << " us budget | at most " << fixed (kWorstCaseBlockGoal * 100.0, 0)
        << " % of it (" << fixed (kWorstCaseBlockGoal * worstResult.budgetUs, 1) << " us): " << verdict (blockMet)
        << " |\n"
        << "| Changes signal (vs all bands off) | " << changeText (worstResult.changeDb) << " | |\n";
    return out.str();
}

Options parseOptions (int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const auto next = [&]
        {
            if (i + 1 >= argc)
                throw std::runtime_error ("missing value after " + argument);
            return std::string (argv[++i]);
        };
        if (argument == "--markdown")
            options.markdownPath = next();
        else if (argument == "--seconds")
            options.seconds = std::stod (next());
        else if (argument == "--repetitions")
            options.repetitions = std::stoi (next());
        else if (argument == "--worst-seconds")
            options.worstSeconds = std::stod (next());
        else
            throw std::runtime_error ("unknown argument " + argument
                                      + " (use --markdown FILE, --seconds S, --repetitions N, --worst-seconds S)");
    }
    if (options.seconds <= 0.0 || options.repetitions < 1 || options.worstSeconds <= 0.0)
        throw std::runtime_error ("--seconds, --repetitions and --worst-seconds must be positive");
    return options;
}

int runBenchmark (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);

#if defined(__SSE__)
    // Hosts run plug-ins with denormals flushed; so does this one.
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif

    LilvSession session;
    const auto subjects = makeSubjects (VELLUMBRIX_LV2_URI);
    const auto overhead = timerOverheadNs();
    std::vector<RowResult> rows (subjects.size());

    // Every peer must show that its bells are set before any time is taken; ours is reported only, since its
    // audio path may still be a pass-through.
    bool peersChange = true;
    for (size_t s = 0; s < subjects.size(); ++s)
        for (int b = 0; b < 2; ++b)
        {
            rows[s].changeDb[b] = signalChangeDb (session, subjects[s], kBlockSizes[b]);
            std::cerr << subjects[s].name << ", block " << kBlockSizes[b] << ": change "
                      << fixed (rows[s].changeDb[b], 1) << " dB\n";
            if (! subjects[s].isOurs && ! (rows[s].changeDb[b] > kMinChangeDb))
                peersChange = false;
        }
    if (! peersChange)
    {
        std::cerr << "error: a peer's output does not change with its bells set; its parameters did not reach it\n";
        return 2;
    }

    for (int b = 0; b < 2; ++b)
    {
        const auto nsPerFrame = timeSubjects (session, subjects, kBlockSizes[b], options, overhead);
        for (size_t s = 0; s < subjects.size(); ++s)
        {
            rows[s].nsPerFrame[b] = nsPerFrame[s];
            std::cerr << subjects[s].name << ", block " << kBlockSizes[b] << ": " << fixed (nsPerFrame[s], 2)
                      << " ns/frame\n";
        }
    }

    const auto worst = makeWorstCase (VELLUMBRIX_LV2_URI);
    const auto worstResult = measureWorstCase (session, worst, options, overhead);

    const auto report = markdown (subjects, rows, worst, worstResult, options, overhead);
    std::cout << report;
    if (! options.markdownPath.empty())
    {
        std::ofstream file (options.markdownPath);
        file << report;
        if (! file)
            throw std::runtime_error ("could not write " + options.markdownPath);
    }
    return 0;
}
} // namespace
} // namespace vellumbrix::peerbench

int main (int argc, char** argv)
{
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
