#include "engine/LinearPhaseEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <random>

#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace vellumbrix;

namespace
{
// User-space instructions retired by this thread, where the kernel lets us count them (0 otherwise).
// Unlike time, the count does not depend on what else the machine is doing.
class InstructionCounter
{
public:
    InstructionCounter()
    {
#if defined(__linux__)
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof (attr);
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd = static_cast<int> (syscall (SYS_perf_event_open, &attr, 0, -1, -1, 0));
#endif
    }

    ~InstructionCounter()
    {
#if defined(__linux__)
        if (fd >= 0)
            close (fd);
#endif
    }

    void start()
    {
#if defined(__linux__)
        if (fd >= 0)
        {
            ioctl (fd, PERF_EVENT_IOC_RESET, 0);
            ioctl (fd, PERF_EVENT_IOC_ENABLE, 0);
        }
#endif
    }

    long long stop()
    {
        long long count = 0;
#if defined(__linux__)
        if (fd >= 0)
        {
            ioctl (fd, PERF_EVENT_IOC_DISABLE, 0);

            if (read (fd, &count, sizeof (count)) != sizeof (count))
                count = 0;
        }
#endif
        return count;
    }

    InstructionCounter (const InstructionCounter&) = delete;
    InstructionCounter& operator= (const InstructionCounter&) = delete;

private:
    int fd = -1;
};

// Eight stereo bells spread over the spectrum, all carried by the kernels.
struct EightBells
{
    std::array<BandParameters, kNumBands> bands{};
    std::array<bool, kNumBands> eligible{};

    EightBells()
    {
        const float freqs[8] = {60.0f, 150.0f, 400.0f, 1000.0f, 2500.0f, 5000.0f, 9000.0f, 15000.0f};

        for (int b = 0; b < 8; ++b)
        {
            auto& p = bands[static_cast<size_t> (b)];
            p.on = true;
            p.type = FilterType::Bell;
            p.freq = freqs[b];
            p.gain = (b % 2 == 0 ? 4.0f : -3.0f);
            p.q = 1.5f;
            eligible[static_cast<size_t> (b)] = true;
        }
    }
};

// Both lanes designed and partitioned, as the worker does for one request.
void kernelDesign (benchmark::State& state)
{
    const double fs = static_cast<double> (state.range (0));
    const int resolution = static_cast<int> (state.range (1));
    const int taps = tapsAtRate (fs, resolution);
    const EightBells set;
    LinearPhaseEngine engine;
    engine.prepare (fs);
    juce::AudioBuffer<float> mid, side;
    std::vector<float> midSpectra (static_cast<size_t> (engine.getSpectrumFloats()));
    std::vector<float> sideSpectra (midSpectra.size());

    for (auto _ : state)
    {
        LinearPhaseEngine::buildKernel (set.bands.data(), set.eligible.data(), 0, fs, taps, mid);
        LinearPhaseEngine::buildKernel (set.bands.data(), set.eligible.data(), 1, fs, taps, side);
        engine.partitionKernel (mid, midSpectra);
        engine.partitionKernel (side, sideSpectra);
        benchmark::DoNotOptimize (midSpectra.data());
        benchmark::DoNotOptimize (sideSpectra.data());
    }

    state.counters["taps"] = taps;
}

// One stereo callback of `block` frames per iteration through renderBlock. The work lands in the
// callback that crosses a 512-sample boundary, so the worst callback is reported beside the mean.
void lanes (benchmark::State& state, bool crossfading)
{
    const double fs = static_cast<double> (state.range (2));
    const int block = static_cast<int> (state.range (0));
    const int taps = tapsAtRate (fs, static_cast<int> (state.range (1)));
    const EightBells set;
    LinearPhaseEngine engine;
    engine.prepare (fs);

    juce::AudioBuffer<float> mid, side;
    LinearPhaseEngine::buildKernel (set.bands.data(), set.eligible.data(), 0, fs, taps, mid);
    LinearPhaseEngine::buildKernel (set.bands.data(), set.eligible.data(), 1, fs, taps, side);
    engine.installKernel (mid, side, set.eligible.data(), taps);

    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    const int length = 192000;
    std::vector<float> sourceL (static_cast<size_t> (length)), sourceR (sourceL.size());

    for (size_t i = 0; i < sourceL.size(); ++i)
    {
        sourceL[i] = noise (random);
        sourceR[i] = noise (random);
    }

    std::vector<float> l (static_cast<size_t> (block)), r (l.size());
    float* chans[2] = {l.data(), r.data()};
    juce::AudioBuffer<float> buffer (chans, 2, block);
    int pos = 0;
    std::uint64_t stamp = 0;
    double worst = 0.0, total = 0.0, boundaryTotal = 0.0;
    std::int64_t callbacks = 0, boundaryCallbacks = 0, frames = 0;
    InstructionCounter instructions;
    instructions.start();

    for (auto _ : state)
    {
        if (crossfading && engine.getCurrentTarget() < 0)
        {
            state.PauseTiming();
            const int slot = engine.claimSlot();
            engine.publishSlot (slot, mid, side, set.eligible.data(), taps, ++stamp);
            state.ResumeTiming();
        }

        if (pos + block > length)
            pos = 0;

        std::copy_n (sourceL.data() + pos, block, l.data());
        std::copy_n (sourceR.data() + pos, block, r.data());
        pos += block;

        const auto start = std::chrono::steady_clock::now();
        engine.renderBlock (buffer, 2);
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;

        worst = std::max (worst, took.count());
        total += took.count();
        ++callbacks;

        frames += block;

        if (frames / 512 != (frames - block) / 512)
        {
            boundaryTotal += took.count();
            ++boundaryCallbacks;
        }
        benchmark::DoNotOptimize (l.data());
    }

    const auto counted = instructions.stop();
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["ns/frame"] = total / static_cast<double> (callbacks * block);
    state.counters["boundary_us"] =
        boundaryTotal / 1000.0 / static_cast<double> (std::max<std::int64_t> (1, boundaryCallbacks));
    state.counters["worst_us"] = worst / 1000.0;

    if (!crossfading && counted > 0)
        state.counters["instr/frame"] =
            static_cast<double> (counted) / static_cast<double> (callbacks * block);
    state.counters["taps"] = taps;
}

// Zero-latency mode: one stereo callback of `block` frames per iteration through feedHistory, which keeps
// the lanes' input spectra current so that linear phase can start at once.
void historyFeed (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    LinearPhaseEngine engine;
    engine.prepare (48000.0);

    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer (2, block);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            buffer.setSample (c, i, noise (random));

    double total = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        engine.feedHistory (buffer, block, 2);
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        total += took.count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * block);
    state.counters["ns/frame"] = total / static_cast<double> (state.iterations() * block);
}

// The first linear-phase callback after a long stretch in zero-latency mode, timed alone at each host
// rate: the lanes render from the whole history, and transform what input is still held. With
// catchUp, the last 16 ms of feeding (the processor's timer period, the least time between selecting
// linear phase and its first block) also transform held input as the processor then does.
void switchToLinear (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const bool catchUp = state.range (1) != 0;
    const int block = 64;
    LinearPhaseEngine engine;
    engine.prepare (rate);

    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer (2, block);
    const auto fill = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, noise (random));
    };

    // Long enough to fill the whole history whatever the rate.
    const int feedCallbacks = LinearPhaseEngine::maxTapsAtRate (rate) / block + 16;
    const int windowCallbacks = static_cast<int> (0.016 * rate) / block;
    double worst = 0.0;

    for (auto _ : state)
    {
        for (int i = 0; i < feedCallbacks; ++i)
        {
            fill();
            engine.feedHistory (buffer, block, 2);
            if (catchUp && i >= feedCallbacks - windowCallbacks)
                engine.catchUpHistory (4 + block / 128);
        }

        fill();
        const auto start = std::chrono::steady_clock::now();
        engine.renderBlock (buffer, 2);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (took.count());
        worst = std::max (worst, took.count());
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["worst_us"] = worst * 1.0e6;
    state.counters["budget_us"] = 1.0e6 * block / rate;
}

// One forward and one inverse 1024-point real transform, the lanes' fixed cost per lane and partition.
void fftPair (benchmark::State& state)
{
    RealFft fft (LinearPhaseEngine::kFftOrder);
    std::fill_n (fft.data(), LinearPhaseEngine::kFftSize, 0.25f);

    for (auto _ : state)
    {
        fft.forward();
        fft.inverse();
        benchmark::DoNotOptimize (fft.data());
    }
}

void lanesSteady (benchmark::State& state)
{
    lanes (state, false);
}
void lanesCrossfading (benchmark::State& state)
{
    lanes (state, true);
}
} // namespace

BENCHMARK (fftPair);

BENCHMARK (switchToLinear)
    ->ArgsProduct ({ { 48000, 96000, 192000 }, { 0, 1 } })
    ->ArgNames ({ "rate", "catchUp" })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (historyFeed)->Arg (32)->Arg (512)->ArgName ("block")->Unit (benchmark::kNanosecond);

BENCHMARK (kernelDesign)
    ->ArgsProduct ({{48000, 192000}, {0, 1, 2, 3}})
    ->ArgNames ({"rate", "resolution"})
    ->Unit (benchmark::kMillisecond);

BENCHMARK (lanesSteady)
    ->ArgsProduct ({{32, 64, 512}, {0, 1, 2, 3}, {48000, 192000}})
    ->ArgNames ({"block", "resolution", "rate"})
    ->Unit (benchmark::kNanosecond);

BENCHMARK (lanesCrossfading)
    ->ArgsProduct ({{32, 64, 512}, {3}, {48000}})
    ->ArgsProduct ({{32}, {3}, {192000}})
    ->ArgNames ({"block", "resolution", "rate"})
    ->Unit (benchmark::kNanosecond);

BENCHMARK_MAIN();
