#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// lilv's own types, kept opaque so that this header can sit beside JUCE, which carries a lilv of its own.
struct LilvWorldImpl;
struct LilvPluginImpl;

// A plain LV2 host on Debian's lilv: it reads the built bundle and drives the plug-in through the patch
// interface, knowing nothing of JUCE's conventions.
namespace lv2host
{

struct ScalePoint
{
    float value = 0.0f;
    std::string label;
};

struct Parameter
{
    std::string id; // the URI after "<plugin URI>:"
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    bool enumeration = false;
    std::vector<ScalePoint> points; // sorted by value
};

// The lilv world holding the built bundle, and the plug-in's parameters as a host reads them.
class Bundle
{
public:
    Bundle();
    ~Bundle();
    Bundle (const Bundle&) = delete;
    Bundle& operator= (const Bundle&) = delete;

    LilvWorldImpl* lilvWorld() const { return world; }
    const LilvPluginImpl* plugin() const { return lv2Plugin; }
    const std::map<std::string, Parameter>& parameters() const { return byId; }
    const Parameter& parameter (const std::string& id) const;
    // The value a host sends when the user picks `label` for parameter `id`.
    float pointValue (const std::string& id, const std::string& label) const;

private:
    LilvWorldImpl* world = nullptr;
    const LilvPluginImpl* lv2Plugin = nullptr;
    std::map<std::string, Parameter> byId;
};

// One running instance: stereo audio, the control atom port carrying patch:Set messages, every control
// input port (the enabled port among them) at its default.
class Instance
{
public:
    Instance (const Bundle& bundle, double sampleRate, uint32_t maxBlock);
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // Sends patch:Set of the parameter's URI with a plain atom:Float value, delivered with the next run.
    void set (const std::string& id, float plain);

    // Processes `left` and `right` in place, in blocks of at most the maximum block size.
    void process (std::vector<float>& left, std::vector<float>& right);

    // The text the plug-in's state interface stores for a host's session (JUCE's base64 state).
    std::string saveState();

private:
    struct Host;
    std::unique_ptr<Host> host;
};

} // namespace lv2host
