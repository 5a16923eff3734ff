#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellumbrix::peerbench
{

// Host-side URI <-> URID table behind the urid:map and urid:unmap features.
class UridMap
{
public:
    UridMap();
    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    std::unordered_map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // a deque keeps the strings handed to plug-ins where they are
    LV2_URID_Map mapData{};
    LV2_URID_Unmap unmapData{};
};

// The world every plug-in is loaded from: LV2_PATH and the system folders.
class LilvSession
{
public:
    LilvSession();
    ~LilvSession();
    LilvSession (const LilvSession&) = delete;
    LilvSession& operator= (const LilvSession&) = delete;

    LilvWorld* world() const { return lilvWorld; }
    const LilvPlugin* findPlugin (const std::string& uri) const;
    UridMap& urids() { return uridMap; }

private:
    LilvWorld* lilvWorld = nullptr;
    UridMap uridMap;
};

struct BlockSetup
{
    double sampleRate = 48000.0;
    uint32_t blockSize = 512;
};

// One instantiated plug-in with stereo audio buffers of its own, control ports at their defaults, atom
// sequence buffers on every atom port, and the features JUCE's LV2 wrapper requires (urid:map, options,
// buf-size).
class HostedPlugin
{
public:
    HostedPlugin (LilvSession& session, const std::string& uri, const BlockSetup& setup);
    ~HostedPlugin();
    HostedPlugin (const HostedPlugin&) = delete;
    HostedPlugin& operator= (const HostedPlugin&) = delete;

    const std::string& uri() const { return pluginUri; }

    // Sets an input control port by symbol; throws when the plug-in has no such port.
    void setControl (const std::string& symbol, float value);

    // Queues a patch:Set of "<plug-in URI>:<parameterId>" for the next run, sent on the control atom input.
    void setParameter (const std::string& parameterId, float value);

    float* input (int channel) { return audioIn[static_cast<size_t> (channel)].data(); }
    const float* output (int channel) const { return audioOut[static_cast<size_t> (channel)].data(); }

    // Runs one block of the current input buffers and returns the nanoseconds spent in the plug-in's run().
    int64_t run (uint32_t frames);

    // The latency the plug-in reports on its lv2:latency / reportsLatency port, 0 when it has none.
    float latencySamples() const;

private:
    struct AtomBuffer
    {
        uint32_t portIndex = 0;
        bool isInput = true;
        std::vector<uint64_t> storage; // 64-bit words keep the sequence aligned as LV2 atoms require
        LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
        uint32_t capacityBytes() const { return static_cast<uint32_t> (storage.size() * sizeof (uint64_t)); }
    };

    void connectPorts (uint32_t capacityBytes);
    void prepareAtomBuffers();
    void writePendingPatches (AtomBuffer& buffer);

    LilvSession& session;
    std::string pluginUri;
    const LilvPlugin* plugin = nullptr;
    BlockSetup blockSetup;

    // Option values must outlive the instance: plug-ins may keep pointers into them.
    int32_t minBlock = 1;
    int32_t maxBlock = 0;
    int32_t nominalBlock = 0;
    int32_t sequenceSize = 0;
    float sampleRateOption = 0.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStore;
    std::vector<const LV2_Feature*> features;

    struct InstanceDeleter
    {
        void operator() (LilvInstance* toFree) const { lilv_instance_free (toFree); }
    };
    std::unique_ptr<LilvInstance, InstanceDeleter> instance;
    bool active = false;
    std::vector<float> controlValues;
    std::vector<std::vector<float>> audioIn;
    std::vector<std::vector<float>> audioOut;
    std::vector<AtomBuffer> atomBuffers;
    int latencyPort = -1;
    std::vector<std::pair<LV2_URID, float>> pendingPatches;

    LV2_URID atomSequence = 0;
    LV2_URID atomChunk = 0;
};

} // namespace vellumbrix::peerbench
