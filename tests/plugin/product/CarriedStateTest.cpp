// A user preset or a host's state carries values: whatever module states it
// brings, the product keeps the scripts, networks and modules its embedded
// project made, and sounds as it did.
#include "controller/UserPresetFileFormat.h"
#include "controller/UserPresetHandler.h"
#include "core/platform/Platform.h"
#include "scripting/objects/DspFactory.h"
#include "tests/modules/tree/ModuleTreeText.h"
#include "tests/plugin/product/ProductEngine.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"

#include <thread>

// Named: the product's test files share one unity build.
namespace taiv::test::carried_state
{
namespace
{
constexpr double sampleRate = 48000.0;

const char* const effectCallbacks = "function prepareToPlay(sampleRate, blockSize)\n{\n}\n"
                                    "function processBlock(channels)\n{\n}\n"
                                    "function onControl(number, value)\n{\n}\n";

const char* const faceCallbacks = "function onNoteOn()\n{\n}\nfunction onNoteOff()\n{\n}\n"
                                  "function onController()\n{\n}\nfunction onTimer()\n{\n}\n"
                                  "function onControl(number, value)\n{\n}\n";

/** A network's nodes as ids and kinds, in tree order. */
juce::String describeNodes (const juce::ValueTree& node)
{
    juce::String text;

    if (node.hasType ("Node"))
        text << node["ID"].toString() << " " << node["FactoryPath"].toString() << "\n";

    for (const auto& c : node)
        text << describeNodes (c);

    return text;
}

enum class Road
{
    preset,
    state
};

const char* nameOf (Road r) { return r == Road::preset ? "user preset" : "state block"; }

/** The product, with a private folder for what a carried script would write. */
struct CarriedEngine : public ProductEngine
{
    CarriedEngine()
    {
        prepare (sampleRate, 512);
        taiv::test::pumpMessages();
    }

    juce::File marker (const char* name) const { return written.get().getChildFile (name); }

    /** A script that writes a file when it compiles. */
    juce::String writerScript (const char* name, const char* callbacks) const
    {
        return "FileSystem.fromAbsolutePath(\"" + marker (name).getFullPathName() + "\").writeString(\"carried\");\n"
               + callbacks;
    }

    /** The module's state as the product writes it. */
    juce::ValueTree stateOf (const char* id) const
    {
        auto* p = ModuleTreeQueries::getFirstProcessorWithId (processor->getRootContainer(), id);
        EXPECT_NE (p, nullptr) << id;
        return p != nullptr ? p->exportAsValueTree() : juce::ValueTree();
    }

    juce::String scriptOf (const char* id) const { return stateOf (id)["Script"].toString(); }

    juce::String nodes() const
    {
        auto* n = getNetwork();
        return n != nullptr ? describeNodes (n->getValueTree()) : juce::String ("no network");
    }

    /** The peak of a -6 dB sine over the second half of a second. */
    float peakLevel()
    {
        auto b = taiv::test::makeSine (sampleRate, 1.0, 1000.0, -6.0);
        render (b, 512);
        const auto half = b.getNumSamples() / 2;
        return b.getMagnitude (0, half, b.getNumSamples() - half);
    }

    static void replaceModules (juce::ValueTree& tree, const juce::ValueTree& modules)
    {
        tree.removeChild (tree.getChildWithName ("Modules"), nullptr);
        tree.appendChild (modules.createCopy(), nullptr);
    }

    /** Loads what the product itself writes, with the "Modules" child given,
        as a preset file the user picked or as the state a host hands back. A
        preset load runs on the loading thread once audio ran: it is waited for. */
    void load (Road road, const juce::ValueTree& modules)
    {
        if (road == Road::preset)
        {
            auto preset = UserPresetFiles::createPresetTree (*processor, processor->getRootContainer());
            replaceModules (preset, modules);
            loadPresetAsTheUserPicksIt (preset, "Carried.preset");
        }
        else
        {
            auto state = stateTree();
            replaceModules (state, modules);
            restoreStateAsAHostGivesIt (state);
        }

        taiv::test::pumpMessages();
    }

    taiv::test::PrivateTempFolder written { "taiv_carried" };
};

juce::ValueTree modulesWith (const juce::ValueTree& child)
{
    juce::ValueTree modules ("Modules");
    modules.appendChild (child, nullptr);
    return modules;
}

/** A module of a type a chain can build, carrying a script where it has one. */
juce::ValueTree carriedModule (const char* type, const juce::String& script)
{
    juce::ValueTree p ("Processor");
    p.setProperty ("Type", type, nullptr);
    p.setProperty ("ID", "Carried", nullptr);
    p.setProperty ("Bypassed", false, nullptr);

    if (script.isNotEmpty())
        p.setProperty ("Script", script, nullptr);

    p.appendChild (juce::ValueTree ("ChildProcessors"), nullptr);
    return p;
}

/** A whole graph for the compressor's network: one empty chain, which passes the signal. */
juce::ValueTree passingNetworks()
{
    juce::ValueTree root ("Node");
    root.setProperty ("ID", "MAINCOMP", nullptr);
    root.setProperty ("FactoryPath", "container.chain", nullptr);
    root.appendChild (juce::ValueTree ("Nodes"), nullptr);
    root.appendChild (juce::ValueTree ("Parameters"), nullptr);

    juce::ValueTree network ("Network");
    network.setProperty ("ID", "MAINCOMP", nullptr);
    network.appendChild (root, nullptr);

    juce::ValueTree networks ("Networks");
    networks.appendChild (network, nullptr);
    return networks;
}

/** What must not move, read before a load and compared after it. */
struct Unchanged
{
    explicit Unchanged (CarriedEngine& e)
        : engine (e),
          tree (describeModuleTree (*e.processor->getRootContainer())),
          effectScript (e.scriptOf ("CompFX")),
          faceScript (e.scriptOf ("Interface")),
          nodes (e.nodes()),
          peak (e.peakLevel())
    {
    }

    void check (const juce::String& what) const
    {
        SCOPED_TRACE (what.toStdString());
        EXPECT_EQ (describeModuleTree (*engine.processor->getRootContainer()), tree);
        EXPECT_EQ (engine.scriptOf ("CompFX"), effectScript);
        EXPECT_EQ (engine.scriptOf ("Interface"), faceScript);
        EXPECT_EQ (engine.nodes(), nodes);
        ASSERT_NE (engine.getInterface(), nullptr);
        EXPECT_NE (engine.getInterface()->getScriptingContent()->getComponentWithName ("Release"), nullptr);
        EXPECT_NEAR (engine.peakLevel(), peak, 0.01f) << "compressed before: " << peak;
    }

    CarriedEngine& engine;
    const juce::String tree, effectScript, faceScript, nodes;
    const float peak;
};
} // namespace

// A carried script would compile and run with the user's rights: none is taken,
// for the effect, the face (with its component properties) or a new module of
// any chain, nor a graph for the compressor's network.
TEST (CarriedState, NoScriptChainOrNetworkIsTakenFromAPresetOrAState)
{
    struct Case
    {
        const char* name;
        std::function<juce::ValueTree (CarriedEngine&)> modules;
    };

    auto chainWith = [] (CarriedEngine& e, const char* chainId, const juce::ValueTree& module)
    {
        auto chain = e.stateOf (chainId);
        auto children = chain.getChildWithName ("ChildProcessors");
        children.removeAllChildren (nullptr);
        children.appendChild (module, nullptr);
        return chain;
    };

    const Case cases[] = {
        { "the effect's script", [] (CarriedEngine& e)
          {
              auto fx = e.stateOf ("CompFX");
              fx.setProperty ("Script", e.writerScript ("effect.txt", effectCallbacks), nullptr);
              return modulesWith (fx);
          } },
        { "the face's script and component properties", [] (CarriedEngine& e)
          {
              auto face = e.stateOf ("Interface");
              face.setProperty ("Script", e.writerScript ("face.txt", faceCallbacks), nullptr);
              face.removeChild (face.getChildWithName ("UIData"), nullptr);
              juce::ValueTree ui ("UIData");
              juce::ValueTree desktop ("ContentProperties");
              desktop.setProperty ("DeviceType", "Desktop", nullptr);
              ui.appendChild (desktop, nullptr);
              face.appendChild (ui, nullptr);
              return modulesWith (face);
          } },
        { "the effect chain", [chainWith] (CarriedEngine& e)
          {
              return modulesWith (chainWith (e, "FX", carriedModule ("ScriptFX", e.writerScript ("fx.txt", effectCallbacks))));
          } },
        { "the MIDI chain", [chainWith] (CarriedEngine& e)
          {
              return modulesWith (chainWith (e, "Midi Processor",
                                             carriedModule ("ScriptProcessor", e.writerScript ("midi.txt", faceCallbacks))));
          } },
        { "the gain modulation", [chainWith] (CarriedEngine& e)
          {
              return modulesWith (chainWith (e, "GainModulation", carriedModule ("LFO", {})));
          } },
        { "the root", [chainWith] (CarriedEngine& e)
          {
              auto root = e.stateOf ("MainSynthChain");
              auto children = root.getChildWithName ("ChildProcessors");
              children.removeChild (children.getChildWithProperty ("ID", "FX"), nullptr);
              children.appendChild (chainWith (e, "FX", carriedModule ("ScriptFX", e.writerScript ("root.txt", effectCallbacks))),
                                    nullptr);
              return modulesWith (root);
          } },
        { "the compressor's network", [] (CarriedEngine& e)
          {
              auto fx = e.stateOf ("CompFX");
              fx.removeChild (fx.getChildWithName ("Networks"), nullptr);
              fx.appendChild (passingNetworks(), nullptr);
              return modulesWith (fx);
          } },
    };

    for (auto road : { Road::preset, Road::state })
    {
        for (const auto& c : cases)
        {
            CarriedEngine e;
            const Unchanged before (e);
            e.load (road, c.modules (e));

            before.check (juce::String (c.name) + " through a " + nameOf (road));
            EXPECT_EQ (e.written.get().getNumberOfChildFiles (juce::File::findFiles), 0)
                << c.name << " through a " << nameOf (road);
        }
    }
}

// A carried script that opens a DSP library from the data folder would run the
// library's code in the plug-in: the script is not taken, the library not opened.
TEST (CarriedState, NoCarriedScriptOpensALibrary)
{
    const auto lib = platform::getProductDataFolder().getChildFile ("lib");
    const auto library = lib.getChildFile ("carried_probe" + DynamicDspFactory::getLibraryExtension());
    ASSERT_TRUE (lib.createDirectory());
    ASSERT_TRUE (juce::File (TAIV_TEST_DSP_LIBRARY).copyFileTo (library));

    for (auto road : { Road::preset, Road::state })
    {
        {
            CarriedEngine e;
            auto fx = e.stateOf ("CompFX");
            fx.setProperty ("Script", juce::String ("const var probe = Libraries.load(\"carried_probe\").createModule(\"gain\");\n")
                                          + effectCallbacks, nullptr);
            e.load (road, modulesWith (fx));

            // Opening the file again gives the image already loaded, if any.
            juce::DynamicLibrary probe (library.getFullPathName());
            auto numLive = reinterpret_cast<int (*)()> (probe.getFunction ("getNumLiveModules"));
            ASSERT_NE (numLive, nullptr);
            EXPECT_EQ (numLive(), 0) << nameOf (road);
        }
    }

    library.deleteFile();
}

// A project that stores a module with presets gets its values back from a
// preset or a state, but still never code: the effect takes its bypass state
// and keeps its script and network, and the chain that holds it keeps it.
TEST (CarriedState, AStoredModuleTakesItsValuesAndKeepsItsCode)
{
    for (auto road : { Road::preset, Road::state })
    {
        for (const auto* stored : { "CompFX", "FX" })
        {
            SCOPED_TRACE (juce::String (stored) + " through a " + nameOf (road));
            CarriedEngine e;
            auto* fx = e.getEffect();
            ASSERT_NE (fx, nullptr);
            e.processor->getUserPresetHandler().addStoredModuleData (juce::String (stored),
                ModuleTreeQueries::getFirstProcessorWithId (e.processor->getRootContainer(), stored));

            const auto tree = describeModuleTree (*e.processor->getRootContainer());
            const auto script = e.scriptOf ("CompFX");
            const auto nodes = e.nodes();

            auto carried = e.stateOf ("CompFX");
            carried.setProperty ("Bypassed", true, nullptr);
            carried.setProperty ("Script", e.writerScript ("stored.txt", effectCallbacks), nullptr);
            carried.removeChild (carried.getChildWithName ("Networks"), nullptr);
            carried.appendChild (passingNetworks(), nullptr);

            if (juce::String (stored) == "FX")
            {
                auto chain = e.stateOf ("FX");
                auto children = chain.getChildWithName ("ChildProcessors");
                children.removeAllChildren (nullptr);
                children.appendChild (carriedModule ("ScriptFX", e.writerScript ("new.txt", effectCallbacks)), nullptr);
                children.appendChild (carried, nullptr);
                carried = chain;
            }

            e.load (road, modulesWith (carried));

            EXPECT_TRUE (fx->isBypassed());
            EXPECT_EQ (describeModuleTree (*e.processor->getRootContainer()), tree);
            EXPECT_EQ (e.scriptOf ("CompFX"), script);
            EXPECT_EQ (e.nodes(), nodes);
            EXPECT_EQ (e.written.get().getNumberOfChildFiles (juce::File::findFiles), 0);
        }
    }
}

// Every preset the product ships, and the state it then writes, load and
// sound as before. The peaks of a -6 dB sine, 1 kHz, over the second half of
// a second at 48 kHz, were measured with the engine as it was before a
// preset's module states were limited to values.
TEST (CarriedState, FactoryPresetsAndTheProductsOwnStateSoundAsBefore)
{
    struct Case
    {
        const char* name;
        float peak;
    };

    const Case cases[] = {
        { "Airy Backing", 0.58569f },   { "Bass Control", 0.56616f }, { "Drum Bus Glue", 0.60340f },
        { "Gentle Glue", 0.59669f },    { "Guitar Squeeze", 0.54821f }, { "Keys Smooth", 0.59242f },
        { "Kick Punch", 0.63023f },     { "Master Lift", 0.64382f },  { "Parallel Punch", 0.79671f },
        { "Rap Vocal", 0.54624f },      { "Room Smash", 0.59134f },   { "Snare Snap", 0.62884f },
        { "Synth Pump", 0.27040f },     { "Vocal Leveler", 0.54643f }, { "Vocal Upfront", 0.49601f },
        { "Warm Drive", 0.55927f },
    };

    CarriedEngine reference;
    const auto bank = reference.getPresetFolder().getChildFile ("Factory");
    ASSERT_EQ (bank.getNumberOfChildFiles (juce::File::findFiles, "*.preset"), (int) std::size (cases));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CarriedEngine e;
        const auto tree = describeModuleTree (*e.processor->getRootContainer());
        ASSERT_TRUE (e.processor->getUserPresetHandler().loadUserPresetFromBrowser (
            e.getPresetFolder().getChildFile ("Factory").getChildFile (juce::String (c.name) + ".preset")));
        taiv::test::pumpMessages();
        EXPECT_NEAR (e.peakLevel(), c.peak, 0.005f);
        EXPECT_EQ (describeModuleTree (*e.processor->getRootContainer()), tree);

        juce::MemoryBlock block;
        e.processor->getStateInformation (block);
        CarriedEngine other;
        other.processor->setStateInformation (block.getData(), (int) block.getSize());
        taiv::test::pumpMessages();
        EXPECT_NEAR (other.peakLevel(), c.peak, 0.005f);
    }
}

} // namespace taiv::test::carried_state
