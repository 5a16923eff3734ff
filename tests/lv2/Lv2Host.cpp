/*
 * Loads the built bundle through lilv and runs the plug-in from it. Bundle reads the parameters,
 * their ranges and scale points once, when it is built, and then answers lookups from its map.
 * Instance::set() only queues a change; process() cuts the audio into blocks, and the first
 * runBlock() after it delivers the queue as patch:Set events. saveState() reads what the plug-in
 * holds, so a change still in the queue is not in the saved text. A Bundle must outlive the
 * instances made from it, as they come from its lilv world.
 */
#include "Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <stdexcept>

namespace lv2host
{
namespace
{
const std::string pluginUri = VELLUMBRIX_LV2_URI;

// Owns one LilvNode and frees it at the end of the scope, also when an exception is thrown. Null
// is allowed, as a lookup that finds nothing gives one. A copy would free the node twice.
struct Node
{
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    LilvNode* node;
};

float numberOf (LilvWorld* world, const LilvNode* subject, const char* predicate)
{
    Node key (lilv_new_uri (world, predicate));
    Node value (lilv_world_get (world, subject, key.node, nullptr));
    // The bundle's data may write a number as an integer or a decimal, and both are read as float.
    // Anything else throws, so a missing limit cannot slip through as a value.
    if (value.node == nullptr || (! lilv_node_is_float (value.node) && ! lilv_node_is_int (value.node)))
        throw std::runtime_error (std::string ("no number for ") + predicate);
    return lilv_node_as_float (value.node);
}

// Interns URIs as a host's urid:map feature does.
class UridMap
{
public:
    UridMap()
    {
        // The plug-in calls back through a plain C function that gets only this handle, so the
        // handle carries the object's address. A copied map would still point to the first one,
        // hence no copying.
        mapFeature.handle = this;
        mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri)
        { return static_cast<UridMap*> (handle)->map (uri); };
    }
    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;

    // IDs start at 1 because LV2 keeps 0 for "no URID". The first URI gets 1 and the second 2;
    // asking for the first again returns 1, as emplace leaves an existing entry alone.
    LV2_URID map (const char* uri) { return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second; }
    LV2_URID_Map* feature() { return &mapFeature; }

private:
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map mapFeature {};
};
} // namespace

// Holds the memory the plug-in is given pointers to: features, options and port buffers. The
// vectors must keep their size once the constructor has connected the ports, because a
// reallocation would leave the plug-in with stale addresses.
struct Instance::Host
{
    Host (const Bundle& bundle, double sampleRate, uint32_t maxBlockSize);
    ~Host();
    void runBlock (uint32_t frames);

    struct Pending
    {
        LV2_URID property;
        float value;
    };

    UridMap urids;
    const uint32_t maxBlock;
    const int32_t maxBlockOption, minBlockOption;
    const float rateOption;
    // The features stay alive as long as the instance, as the LV2 rules ask of a host.
    LV2_Options_Option options[4] {};
    LV2_Feature mapFeature {}, optionsFeature {}, boundedBlockFeature {};
    const LV2_Feature* features[4] {};
    LilvInstance* instance = nullptr;
    std::vector<Pending> pending;
    std::vector<float> audio[4]; // in left, in right, out left, out right
    std::vector<uint64_t> controlIn, notifyOut; // 64-bit words keep the atom sequences aligned
    std::vector<float> controls; // one value for each port; used by the control ports only
};

//==============================================================================
Bundle::Bundle()
{
    world = lilv_world_new();
    lilv_world_load_specifications (world);
    // lilv takes a bundle URI as a directory, so the closing slash is required.
    Node bundleUri (lilv_new_file_uri (world, nullptr, (std::string (VELLUMBRIX_LV2_BUNDLE) + "/").c_str()));
    // Loading this one bundle, not everything on the LV2 path, keeps an installed copy of the
    // plug-in from being picked up instead.
    lilv_world_load_bundle (world, bundleUri.node);

    Node uri (lilv_new_uri (world, pluginUri.c_str()));
    lv2Plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.node);
    if (lv2Plugin == nullptr)
        throw std::runtime_error ("the bundle holds no plug-in " + pluginUri);

    Node writable (lilv_new_uri (world, LV2_PATCH__writable));
    Node scalePoint (lilv_new_uri (world, LV2_CORE__scalePoint));
    Node portProperty (lilv_new_uri (world, LV2_CORE__portProperty));
    Node enumeration (lilv_new_uri (world, LV2_CORE__enumeration));
    Node label (lilv_new_uri (world, LILV_NS_RDFS "label"));
    Node value (lilv_new_uri (world, LILV_NS_RDF "value"));

    // Reading a value of the plug-in loads its data (dsp.ttl) into the world.
    LilvNodes* parameters = lilv_plugin_get_value (lv2Plugin, writable.node);
    LILV_FOREACH (nodes, i, parameters)
    {
        const LilvNode* node = lilv_nodes_get (parameters, i);
        Parameter p;
        // Drops the plug-in URI and the colon after it, so "<plugin URI>:b1_gain" becomes
        // "b1_gain". The cut only counts characters and relies on the property's URI starting with
        // the plug-in's.
        p.id = std::string (lilv_node_as_uri (node)).substr (pluginUri.size() + 1);
        p.minimum = numberOf (world, node, LV2_CORE__minimum);
        p.maximum = numberOf (world, node, LV2_CORE__maximum);
        p.defaultValue = numberOf (world, node, LV2_CORE__default);
        p.enumeration = lilv_world_ask (world, node, portProperty.node, enumeration.node);

        LilvNodes* points = lilv_world_find_nodes (world, node, scalePoint.node, nullptr);
        LILV_FOREACH (nodes, j, points)
        {
            // Borrowed from the collection, which frees it below, so it must not go into a Node.
            // The results of lilv_world_get are the caller's own and do.
            const LilvNode* point = lilv_nodes_get (points, j);
            Node text (lilv_world_get (world, point, label.node, nullptr));
            Node number (lilv_world_get (world, point, value.node, nullptr));
            if (text.node == nullptr || number.node == nullptr)
                throw std::runtime_error ("a scale point of " + p.id + " lacks its label or value");
            p.points.push_back ({ lilv_node_as_float (number.node), lilv_node_as_string (text.node) });
        }
        lilv_nodes_free (points);
        // RDF statements have no order, so the points are sorted here to let callers index them by
        // step.
        std::sort (p.points.begin(), p.points.end(),
                   [] (const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
        byId[p.id] = std::move (p);
    }
    lilv_nodes_free (parameters);
}

// The plug-in pointer belongs to the world and goes with it, so it is not freed separately.
Bundle::~Bundle() { lilv_world_free (world); }

const Parameter& Bundle::parameter (const std::string& id) const
{
    const auto it = byId.find (id);
    if (it == byId.end())
        throw std::runtime_error ("the bundle has no parameter " + id);
    return it->second;
}

// Compares the whole label, case included. An unknown parameter throws in parameter(), an unknown
// label below, so no made-up value is sent.
float Bundle::pointValue (const std::string& id, const std::string& label) const
{
    for (const auto& point : parameter (id).points)
        if (point.label == label)
            return point.value;
    throw std::runtime_error ("parameter " + id + " offers no \"" + label + "\"");
}

//==============================================================================
Instance::Host::Host (const Bundle& bundle, double sampleRate, uint32_t maxBlockSize)
    : maxBlock (maxBlockSize),
      maxBlockOption ((int32_t) maxBlockSize),
      minBlockOption (1),
      rateOption ((float) sampleRate)
{
    const auto intType = urids.map (LV2_ATOM__Int);
    options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType,
                   &maxBlockOption };
    // A minimum of 1 covers the short block process() may end with: 48000 samples in blocks of 512
    // leave a last one of 384. The options point to members, not locals, so the values last as
    // long as the instance.
    options[1] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType,
                   &minBlockOption };
    options[2] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float),
                   urids.map (LV2_ATOM__Float), &rateOption };
    // The zeroed entry ends the list, as the null pointer ends the feature array.
    options[3] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
    mapFeature = { LV2_URID__map, urids.feature() };
    optionsFeature = { LV2_OPTIONS__options, options };
    boundedBlockFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    features[0] = &mapFeature;
    features[1] = &optionsFeature;
    features[2] = &boundedBlockFeature;
    features[3] = nullptr;

    instance = lilv_plugin_instantiate (bundle.plugin(), sampleRate, features);
    if (instance == nullptr)
        throw std::runtime_error ("the plug-in refused to instantiate");

    for (auto& channel : audio)
        channel.assign (maxBlock, 0.0f);
    // 8192 words of 8 bytes give 65536 bytes for the events of one run.
    controlIn.assign (8192, 0);
    notifyOut.assign (8192, 0);

    // Connect each port by its class, as a generic host does; control inputs hold their defaults.
    LilvWorld* world = bundle.lilvWorld();
    const LilvPlugin* plugin = bundle.plugin();
    Node audioClass (lilv_new_uri (world, LV2_CORE__AudioPort));
    Node atomClass (lilv_new_uri (world, LV2_ATOM__AtomPort));
    Node controlClass (lilv_new_uri (world, LV2_CORE__ControlPort));
    Node inputClass (lilv_new_uri (world, LV2_CORE__InputPort));
    const auto ports = lilv_plugin_get_num_ports (plugin);
    // Sized before the loop, since ports are given the addresses of single elements.
    controls.assign (ports, 0.0f);
    int audioIns = 0, audioOuts = 0;
    for (uint32_t index = 0; index < ports; ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, index);
        const bool input = lilv_port_is_a (plugin, port, inputClass.node);
        void* data = nullptr;
        // Inputs take audio[0] and audio[1], outputs audio[2] and audio[3]. A third audio port in
        // either direction fails this test and ends at the throw below.
        if (lilv_port_is_a (plugin, port, audioClass.node) && (input ? audioIns : audioOuts) < 2)
            data = audio[input ? audioIns++ : 2 + audioOuts++].data();
        else if (lilv_port_is_a (plugin, port, atomClass.node))
            data = input ? controlIn.data() : notifyOut.data();
        else if (lilv_port_is_a (plugin, port, controlClass.node))
        {
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
            if (input && defaultValue != nullptr)
                controls[index] = lilv_node_as_float (defaultValue);
            lilv_node_free (defaultValue);
            // Output control ports are connected too, although nothing reads them, because the
            // plug-in may write to them in each run.
            data = &controls[index];
        }
        else
            throw std::runtime_error ("a port this host cannot connect");
        lilv_instance_connect_port (instance, index, data);
    }
    lilv_instance_activate (instance);
}

Instance::Host::~Host()
{
    // Deactivation undoes the activate call of the constructor and has to come before the instance
    // is freed.
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

Instance::Instance (const Bundle& bundle, double sampleRate, uint32_t maxBlock)
    : host (std::make_unique<Host> (bundle, sampleRate, maxBlock))
{
}

Instance::~Instance() = default;

void Instance::set (const std::string& id, float plain)
{
    // The ID is not checked against the bundle. Changes to the same parameter stay in call order,
    // so the last one is delivered last.
    host->pending.push_back ({ host->urids.map ((pluginUri + ":" + id).c_str()), plain });
}

void Instance::Host::runBlock (uint32_t frames)
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, urids.feature());
    const auto patchSet = urids.map (LV2_PATCH__Set);
    const auto patchProperty = urids.map (LV2_PATCH__property);
    const auto patchValue = urids.map (LV2_PATCH__value);

    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (controlIn.data()),
                               controlIn.size() * sizeof (uint64_t));
    LV2_Atom_Forge_Frame sequence;
    // The sequence is written anew for each block, even with nothing pending. Otherwise the
    // plug-in would read the events of the block before a second time.
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    for (const auto& change : pending)
    {
        // All changes carry frame 0, so they apply from the start of the block.
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, patchSet);
        lv2_atom_forge_key (&forge, patchProperty);
        lv2_atom_forge_urid (&forge, change.property);
        lv2_atom_forge_key (&forge, patchValue);
        lv2_atom_forge_float (&forge, change.value);
        // Closes this object, so that the next event lands beside it in the sequence and not
        // inside it.
        lv2_atom_forge_pop (&forge, &object);
    }
    lv2_atom_forge_pop (&forge, &sequence);
    pending.clear();

    // The output port gets the whole buffer to write its sequence into.
    auto* out = reinterpret_cast<LV2_Atom*> (notifyOut.data());
    // The size tells the plug-in how much room follows the atom header: 65536 - 8 = 65528 bytes.
    // The plug-in writes its own sequence over this header, so it is set again before every run.
    out->size = (uint32_t) (notifyOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
    out->type = urids.map (LV2_ATOM__Chunk);

    lilv_instance_run (instance, frames);
}

void Instance::process (std::vector<float>& left, std::vector<float>& right)
{
    const auto maxBlock = host->maxBlock;
    auto& audio = host->audio;
    // The length comes from left, so right must be at least as long. Empty input runs no block and
    // leaves the queued changes waiting.
    for (size_t start = 0; start < left.size(); start += maxBlock)
    {
        const auto frames = (uint32_t) std::min<size_t> (maxBlock, left.size() - start);
        // The ports stay connected to the host's own buffers, so the samples are copied in and out
        // around each run.
        std::copy_n (left.begin() + (std::ptrdiff_t) start, frames, audio[0].begin());
        std::copy_n (right.begin() + (std::ptrdiff_t) start, frames, audio[1].begin());
        host->runBlock (frames);
        std::copy_n (audio[2].begin(), frames, left.begin() + (std::ptrdiff_t) start);
        std::copy_n (audio[3].begin(), frames, right.begin() + (std::ptrdiff_t) start);
    }
}

std::string Instance::saveState()
{
    auto* instance = host->instance;
    auto& urids = host->urids;
    const auto* state = static_cast<const LV2_State_Interface*> (
        lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (state == nullptr)
        throw std::runtime_error ("the plug-in has no state interface");

    struct Saved
    {
        LV2_URID stringType;
        std::string text;
    } saved { urids.map (LV2_ATOM__String), {} };

    // Without captures the lambda converts to the C callback type, and its result travels through
    // the handle. Keys are ignored, so if several strings are stored the last one stays; values of
    // other types are accepted and dropped.
    const auto store = [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t type,
                           uint32_t) -> LV2_State_Status
    {
        auto& into = *static_cast<Saved*> (handle);
        // The stored size of an atom string includes its closing zero: "abcd" arrives with size 5
        // and 4 characters are kept.
        if (type == into.stringType && size > 0)
            into.text.assign (static_cast<const char*> (value), size - 1);
        return LV2_STATE_SUCCESS;
    };
    state->save (lilv_instance_get_handle (instance), store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                 host->features);
    if (saved.text.empty())
        throw std::runtime_error ("the plug-in saved no state text");
    return saved.text;
}

} // namespace lv2host
