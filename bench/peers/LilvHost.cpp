/*
 * Loads LV2 plug-ins through lilv and runs them a block at a time, timing the call into the
 * plug-in. A session holds the lilv world and the URI table; a hosted plug-in borrows both, so the
 * session must outlive it. Construction gathers options and features, instantiates, connects the
 * ports and then activates. After that, callers set controls, queue parameter changes and fill the
 * inputs, and each run rewrites the atom buffers before handing over the block. Setup failures are
 * thrown as std::runtime_error.
 */
#include "LilvHost.h"

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace vellumbrix::peerbench
{
namespace
{
// Room for every patch:Set our plug-in can receive in one block, and for what peers write back.
constexpr uint32_t kMinAtomBytes = 1u << 17;

// lilv nodes freed when they go out of scope.
struct NodeDeleter
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

Node uriNode (LilvWorld* world, const char* uri)
{
    return Node (lilv_new_uri (world, uri));
}
} // namespace

UridMap::UridMap()
{
    // The plug-in passes this handle back on every call, and the captureless lambdas recover the
    // table from it. The object must therefore stay at one address.
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<UridMap*> (handle)->map (uri); };
    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<UridMap*> (handle)->unmap (urid); };
}

LV2_URID UridMap::map (const char* uri)
{
    const auto found = ids.find (uri);
    if (found != ids.end())
        return found->second;

    // The string is stored first, so the new size is the id: the first URI gets 1, the second 2.
    // Mapping a known URI again returns its earlier id.
    uris.emplace_back (uri);
    const auto urid = static_cast<LV2_URID> (uris.size()); // 0 stays "no URID"
    ids.emplace (uris.back(), urid);
    return urid;
}

const char* UridMap::unmap (LV2_URID urid) const
{
    // Rejects 0 and ids not handed out yet; id 3 reads uris[2].
    if (urid == 0 || urid > uris.size())
        return nullptr;
    return uris[urid - 1].c_str();
}

LilvSession::LilvSession() : lilvWorld (lilv_world_new())
{
    if (lilvWorld == nullptr)
        throw std::runtime_error ("lilv could not create a world");
    // Discovers the installed bundles; without it the plug-in list that findPlugin searches would
    // be empty.
    lilv_world_load_all (lilvWorld);
}

LilvSession::~LilvSession()
{
    lilv_world_free (lilvWorld);
}

const LilvPlugin* LilvSession::findPlugin (const std::string& uri) const
{
    const auto node = uriNode (lilvWorld, uri.c_str());
    // The plug-in belongs to the world and must not be freed by the caller. A URI without a match
    // gives null.
    return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), node.get());
}

HostedPlugin::HostedPlugin (LilvSession& hostSession, const std::string& uri, const BlockSetup& setup)
    : session (hostSession), pluginUri (uri), blockSetup (setup)
{
    plugin = session.findPlugin (uri);
    if (plugin == nullptr)
        throw std::runtime_error ("LV2 plug-in not found in LV2_PATH: " + uri);

    auto& urids = session.urids();
    atomSequence = urids.map (LV2_ATOM__Sequence);
    atomChunk = urids.map (LV2_ATOM__Chunk);

    maxBlock = static_cast<int32_t> (setup.blockSize);
    nominalBlock = static_cast<int32_t> (setup.blockSize);
    sampleRateOption = static_cast<float> (setup.sampleRate);

    auto* world = session.world();
    uint32_t atomCapacity = kMinAtomBytes;
    // All atom buffers share one size, the largest integer minimum any port declares but at least
    // kMinAtomBytes. A port asking for 200000 bytes raises it to 200000, while one asking for 8192
    // leaves it at 131072.
    const auto minimumSize = uriNode (world, LV2_RESIZE_PORT__minimumSize);
    for (uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        if (LilvNodes* sizes = lilv_port_get_value (plugin, port, minimumSize.get()))
        {
            const auto* size = lilv_nodes_get_first (sizes);
            if (size != nullptr && lilv_node_is_int (size))
                atomCapacity = std::max (atomCapacity, static_cast<uint32_t> (lilv_node_as_int (size)));
            lilv_nodes_free (sizes);
        }
    }
    sequenceSize = static_cast<int32_t> (atomCapacity);

    const auto intType = urids.map (LV2_ATOM__Int);
    const auto floatType = urids.map (LV2_ATOM__Float);
    // Each option holds the address of a member, not a copy of its value, so the members have to
    // be filled in before the plug-in is instantiated.
    const auto addOption = [&] (const char* key, LV2_URID type, uint32_t size, const void* value) {
        options.push_back ({LV2_OPTIONS_INSTANCE, 0, urids.map (key), size, type, value});
    };
    addOption (LV2_BUF_SIZE__minBlockLength, intType, sizeof (int32_t), &minBlock);
    addOption (LV2_BUF_SIZE__maxBlockLength, intType, sizeof (int32_t), &maxBlock);
    addOption (LV2_BUF_SIZE__nominalBlockLength, intType, sizeof (int32_t), &nominalBlock);
    addOption (LV2_BUF_SIZE__sequenceSize, intType, sizeof (int32_t), &sequenceSize);
    addOption (LV2_PARAMETERS__sampleRate, floatType, sizeof (float), &sampleRateOption);
    // An entry with a zero key and null value ends the list for the plug-in.
    options.push_back ({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

    // Taken after the last push_back, because a growing options vector could move its array and
    // leave this pointer dangling. boundedBlockLength carries no data; its presence is the
    // message.
    featureStore = {{LV2_URID__map, urids.mapFeature()},
                    {LV2_URID__unmap, urids.unmapFeature()},
                    {LV2_OPTIONS__options, options.data()},
                    {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
    // These pointers lead into featureStore, which must not grow from here on. The null at the end
    // terminates the array.
    for (const auto& feature : featureStore)
        features.push_back (&feature);
    features.push_back (nullptr);

    instance.reset (lilv_plugin_instantiate (plugin, setup.sampleRate, features.data()));
    if (instance == nullptr)
        throw std::runtime_error ("could not instantiate " + uri);

    // If this throws, the destructor does not run for the half-built object; the instance's own
    // deleter still frees it, and it was not activated yet.
    connectPorts (atomCapacity);
    lilv_instance_activate (instance.get());
    active = true;
}

HostedPlugin::~HostedPlugin()
{
    // Deactivation has to come before the free, which happens when the instance member is
    // destroyed after this body.
    if (active)
        lilv_instance_deactivate (instance.get());
}

void HostedPlugin::connectPorts (uint32_t capacityBytes)
{
    auto* world = session.world();
    const auto audioClass = uriNode (world, LV2_CORE__AudioPort);
    const auto controlClass = uriNode (world, LV2_CORE__ControlPort);
    const auto atomClass = uriNode (world, LV2_ATOM__AtomPort);
    const auto cvClass = uriNode (world, LV2_CORE__CVPort);
    const auto inputClass = uriNode (world, LV2_CORE__InputPort);
    const auto connectionOptional = uriNode (world, LV2_CORE__connectionOptional);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());
    // Sized once for all port indices, because control ports keep pointers to single elements and
    // a later resize could move them.
    controlValues.assign (numPorts, 0.0f);

    if (lilv_plugin_has_latency (plugin))
        latencyPort = static_cast<int> (lilv_plugin_get_latency_port_index (plugin));

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass.get());

        // CV ports get the same buffers as audio ports, so they also count towards the two inputs
        // and two outputs checked below.
        if (lilv_port_is_a (plugin, port, audioClass.get()) || lilv_port_is_a (plugin, port, cvClass.get()))
        {
            auto& buffers = isInput ? audioIn : audioOut;
            // Growing the outer vector moves the inner ones without moving their samples, so
            // addresses connected earlier stay valid.
            buffers.emplace_back (blockSetup.blockSize, 0.0f);
            lilv_instance_connect_port (instance.get(), index, buffers.back().data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass.get()))
        {
            auto value = defaults[index];
            // lilv reports a missing range value as NaN. The start value is the default, else the
            // minimum, else 0: with no default and a minimum of 0.1 the port starts at 0.1.
            if (std::isnan (value))
                value = std::isnan (minimum[index]) ? 0.0f : minimum[index];
            controlValues[index] = value;
            lilv_instance_connect_port (instance.get(), index, &controlValues[index]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass.get()))
        {
            AtomBuffer buffer;
            buffer.portIndex = index;
            buffer.isInput = isInput;
            // Counted in 64-bit words: 131072 bytes become 16384 words.
            buffer.storage.assign (capacityBytes / sizeof (uint64_t), 0);
            atomBuffers.push_back (std::move (buffer));
        }
        else if (!lilv_port_has_property (plugin, port, connectionOptional.get()))
        {
            throw std::runtime_error (pluginUri + ": port of an unknown kind at index " +
                                      std::to_string (index));
        }
    }

    // Connected after the vector stops growing, so the addresses stay valid.
    for (auto& buffer : atomBuffers)
        lilv_instance_connect_port (instance.get(), buffer.portIndex, buffer.storage.data());

    if (audioIn.size() != 2 || audioOut.size() != 2)
        throw std::runtime_error (pluginUri + " is not a stereo-in, stereo-out plug-in");
    prepareAtomBuffers();
}

void HostedPlugin::setControl (const std::string& symbol, float value)
{
    const auto symbolNode = Node (lilv_new_string (session.world(), symbol.c_str()));
    const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode.get());
    if (port == nullptr)
        throw std::runtime_error (pluginUri + " has no port \"" + symbol + "\"");
    // The port is connected to this very element, so the plug-in sees the value on its next run
    // without any further call.
    controlValues[lilv_port_get_index (plugin, port)] = value;
}

void HostedPlugin::setParameter (const std::string& parameterId, float value)
{
    // For a plug-in urn:eq, the parameter gain becomes the property urn:eq:gain.
    const auto property = pluginUri + ":" + parameterId;
    // Changes are kept in call order, and setting one parameter twice sends both values.
    pendingPatches.emplace_back (session.urids().map (property.c_str()), value);
}

float HostedPlugin::latencySamples() const
{
    // The plug-in writes this element while it runs, so before the first run it still holds the
    // port's starting value.
    return latencyPort >= 0 ? controlValues[static_cast<size_t> (latencyPort)] : 0.0f;
}

// Needed before every run, since the plug-in replaces the header of an output sequence and the
// inputs must not repeat old events.
void HostedPlugin::prepareAtomBuffers()
{
    for (auto& buffer : atomBuffers)
    {
        auto* sequence = buffer.sequence();
        if (buffer.isInput)
        {
            if (!pendingPatches.empty())
            {
                // Every atom input receives the whole queue, which is why it is cleared only after
                // the loop.
                writePendingPatches (buffer);
                continue;
            }
            // An empty sequence: the size counts the body header but not the atom header, and no
            // events follow.
            sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
            sequence->atom.type = atomSequence;
            sequence->body.unit = 0;
            sequence->body.pad = 0;
        }
        else
        {
            // An output sequence announces its capacity; the plug-in overwrites it with what it wrote.
            sequence->atom.size = buffer.capacityBytes() - static_cast<uint32_t> (sizeof (LV2_Atom));
            // Marked as a chunk until the plug-in writes a sequence there. With 131072 bytes of
            // storage the announced size is 131064, the 8-byte atom header being left out.
            sequence->atom.type = atomChunk;
        }
    }
    pendingPatches.clear();
}

void HostedPlugin::writePendingPatches (AtomBuffer& buffer)
{
    auto& urids = session.urids();
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, urids.mapFeature());
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.storage.data()),
                               buffer.capacityBytes());

    const auto patchSet = urids.map (LV2_PATCH__Set);
    const auto patchProperty = urids.map (LV2_PATCH__property);
    const auto patchValue = urids.map (LV2_PATCH__value);

    LV2_Atom_Forge_Frame sequenceFrame;
    bool fits = lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0) != 0;
    for (const auto& [property, value] : pendingPatches)
    {
        LV2_Atom_Forge_Frame objectFrame;
        // The forge returns 0 once the buffer is full, and the chained tests then skip the
        // remaining writes for this change. Frame time 0 puts every change at the start of the
        // block.
        fits = fits && lv2_atom_forge_frame_time (&forge, 0) != 0;
        fits = fits && lv2_atom_forge_object (&forge, &objectFrame, 0, patchSet) != 0;
        fits = fits && lv2_atom_forge_key (&forge, patchProperty) != 0;
        fits = fits && lv2_atom_forge_urid (&forge, property) != 0;
        fits = fits && lv2_atom_forge_key (&forge, patchValue) != 0;
        fits = fits && lv2_atom_forge_float (&forge, value) != 0;
        if (!fits)
            throw std::runtime_error (pluginUri + ": too many parameter changes for one block");
        // Closes the object, so that the next event is added to the sequence and not nested inside
        // it.
        lv2_atom_forge_pop (&forge, &objectFrame);
    }
    lv2_atom_forge_pop (&forge, &sequenceFrame);
}

int64_t HostedPlugin::run (uint32_t frames)
{
    // Done before the clock starts, so building the patch messages is not counted as plug-in time.
    prepareAtomBuffers();

    const auto start = std::chrono::steady_clock::now();
    // frames must not exceed the configured block size, which sized the audio buffers and was
    // announced as the maximum.
    lilv_instance_run (instance.get(), frames);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds> (end - start).count();
}

} // namespace vellumbrix::peerbench
