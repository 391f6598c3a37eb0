/*
 * Checks the plug-in built from its embedded project against the values its author set, at the
 * level of modules, network nodes, presets and sound. Every test builds a ProductEngine of its
 * own, so changes to parameters in one test do not reach the next. The structural tests read the
 * stored trees and the live objects side by side, helped by three small tree and chain walkers.
 * The audio tests first call prepare, then render sines and measure or inspect the result. The
 * last one adds a second thread as the audio thread and compares the engine it drove with a fresh
 * one.
 */
#include "core/ids/NetworkTreeIds.h"
#include "core/threads/CodeHandler.h"
#include "dsp_network/WrapperNode.h"
#include "dsp_network/dynamics/DynamicsNodes.h"
#include "modules/EffectProcessorChain.h"
#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorSynthChain.h"
#include "tests/plugin/product/ProductEngine.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/Watchdog.h"
#include "tools/project_packer/ProjectCheck.h"

#include <atomic>
#include <map>
#include <string>
#include <thread>

using namespace taiv;
using taiv::test::ProductEngine;

namespace
{
// The engine reads and writes its settings below the home folder: keep every
// test of this executable away from the user's own.
const taiv::test::TemporaryHome temporaryHome;

namespace ids = scriptnode::NetworkTreeIds;

// Recurses through children of whatever type but counts just the Node trees, so nodes sitting
// below intermediate list trees are found too. The given node counts itself.
std::map<juce::String, int> countNodeTypes (const juce::ValueTree& node)
{
    std::map<juce::String, int> counts;

    // A std::function rather than auto, because the lambda has to call itself by name. It captures
    // by reference and is used only while this function runs.
    std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& n)
    {
        if (n.hasType (ids::Node))
            ++counts[n[ids::FactoryPath].toString()];

        for (const auto& c : n)
            visit (c);
    };

    visit (node);
    return counts;
}

// Depth first, the tree itself before its children; the first match wins if an id occurs twice.
juce::ValueTree findProcessorState (const juce::ValueTree& tree, const juce::String& id)
{
    if (tree.hasType ("Processor") && tree["ID"].toString() == id)
        return tree;

    for (const auto& c : tree)
        if (auto found = findProcessorState (c, id); found.isValid())
            return found;

    // An invalid tree means not found. Callers may read on from it: properties come back empty and
    // children invalid, so a missing processor shows up as a failed comparison, not a crash.
    return {};
}

// Gives "type id" per direct child in chain order, so comparing the list catches a changed type,
// name, order or count at once. The chain must not be null.
juce::StringArray childIds (const Processor* chain)
{
    juce::StringArray list;

    for (int i = 0; i < chain->getNumChildProcessors(); ++i)
        list.add (chain->getChildProcessor (i)->getType().toString() + " " + chain->getChildProcessor (i)->getId());

    return list;
}
} // namespace

TEST (ProductProject, TheModuleTreeIsTheAuthoredOne)
{
    ProductEngine engine;
    auto* root = engine.processor->getRootContainer();
    // ASSERT leaves the test here, since the lines below dereference the pointer.
    ASSERT_NE (root, nullptr);

    EXPECT_EQ (engine.processor->getModuleTree().getProperty ("Type").toString(), "SynthChain");
    EXPECT_EQ (root->getId(), "MainSynthChain");
    EXPECT_EQ (childIds (root->getMidiProcessorChain()), juce::StringArray ({ "ScriptProcessor Interface" }));
    EXPECT_EQ (childIds (&root->getEffectChain()), juce::StringArray ({ "ScriptFX CompFX" }));
    EXPECT_EQ (root->getHandler()->getNumProcessors(), 0) << "the product has no sound generators";

    // The effect names its network; the network itself lives once, in the script tree.
    const auto effectState = findProcessorState (engine.processor->getModuleTree(), "CompFX");
    const auto reference = effectState.getChildWithName ("Networks").getChild (0);
    // This check must hold for the next one to mean anything: an invalid tree has zero children as
    // well.
    EXPECT_EQ (reference[ids::ID].toString(), "MAINCOMP");
    EXPECT_EQ (reference.getNumChildren(), 0);
    EXPECT_EQ (engine.processor->getEmbeddedNetworks().getNumChildren(), 1);

    auto* fx = engine.getEffect();
    ASSERT_NE (fx, nullptr);
    EXPECT_TRUE (fx->compiledOk()) << fx->getLastResult().getErrorMessage();
    ASSERT_NE (engine.getInterface(), nullptr);
    EXPECT_TRUE (engine.getInterface()->compiledOk()) << engine.getInterface()->getLastResult().getErrorMessage();
    EXPECT_TRUE (engine.getInterface()->isFront());
}

TEST (ProductProject, TheNetworkHasItsNodesParametersAndConnections)
{
    ProductEngine engine;
    auto* network = engine.getNetwork();
    ASSERT_NE (network, nullptr);
    EXPECT_EQ (network->getId(), "MAINCOMP");
    EXPECT_TRUE (network->getErrorList().isEmpty());

    const auto tree = network->getValueTree();
    EXPECT_EQ (tree["Version"].toString(), "0.0.0");

    // The whole map is compared, so a node of an unlisted type fails just like a wrong count.
    const std::map<juce::String, int> expected {
        { "container.chain", 7 }, { "container.split", 3 }, { "container.frame2_block", 1 }, { "core.gain", 12 },
        { "math.tanh", 3 },       { "math.clear", 1 },      { "math.mul", 1 },                { "math.pow", 1 },
        { "dynamics.comp", 1 },   { "control.xfader", 1 },  { "filters.svf", 1 }
    };

    EXPECT_EQ (countNodeTypes (tree), expected);
    // The counts above add up to 32 (7 + 3 + 1 + 12 + 3 and six single ones), so the live node
    // list matches the stored tree.
    EXPECT_EQ (network->getNodeList().size(), 32);

    auto* root = network->getRootNode();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getId(), "MAINCOMP1");
    EXPECT_EQ ((int) root->getValueTree()["NumChannels"], 2);

    // The root parameters are the effect's attributes, in this order.
    juce::StringArray rootIds;

    for (int i = 0; i < root->getNumParameters(); ++i)
        rootIds.add (root->getParameterFromIndex (i)->getId());

    const juce::StringArray order { "INPUT", "RELEASE", "DRIVE", "SCHPF", "MIX", "OUTPUT", "VUMETER" };
    EXPECT_EQ (rootIds, order);

    auto* fx = engine.getEffect();
    // Fatal, because the loop below indexes the attributes by the positions in this list.
    ASSERT_EQ (fx->getNumAttributes(), order.size());

    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (fx->getAttributeId (i).toString(), order[i]);

    // Attribute 0 is INPUT by the order just checked. The tolerance absorbs float rounding of the
    // stored decimal value.
    EXPECT_NEAR (fx->getAttribute (0), 5.69f, 1.0e-4f);

    const auto vu = root->getValueTree().getChildWithName (ids::Parameters).getChildWithProperty (ids::ID, "VUMETER");
    EXPECT_EQ ((int) vu[ids::ModulationTarget], 1);
    EXPECT_EQ (vu.getChildWithName (ids::Connections).getNumChildren(), 0);

    // The compressor drives the multiplier and the meter.
    auto* comp = engine.getNode ("comp");
    ASSERT_NE (comp, nullptr);
    const auto targets = comp->getValueTree().getChildWithName (ids::ModulationTargets);
    // The order of the two targets is checked as well, since each is read by its index.
    ASSERT_EQ (targets.getNumChildren(), 2);
    EXPECT_EQ (targets.getChild (0)[ids::NodeId].toString(), "mul");
    EXPECT_EQ (targets.getChild (0)[ids::ParameterId].toString(), "Value");
    EXPECT_EQ (targets.getChild (1)[ids::NodeId].toString(), "MAINCOMP1");
    EXPECT_EQ (targets.getChild (1)[ids::ParameterId].toString(), "VUMETER");

    const auto ratio = comp->getValueTree().getChildWithName (ids::Parameters).getChildWithProperty (ids::ID, "Ratio");
    EXPECT_EQ ((double) ratio[ids::MaxValue], 50.0);
    // The stored ratio sits exactly at the upper end of its range, so lowering the maximum alone
    // would leave the value outside it.
    EXPECT_EQ ((double) ratio[ids::Value], 50.0);
    EXPECT_DOUBLE_EQ (engine.getNodeValue ("comp", "Threshhold"), -18.0);
    EXPECT_DOUBLE_EQ (engine.getNodeValue ("comp", "Attack"), 10.0);

    // "mul" keeps its range inverted, so it receives the gain, not the ducking amount.
    const auto mul = engine.getNode ("mul")->getValueTree().getChildWithName (ids::Parameters).getChild (0);
    // With the minimum at 1 and the maximum at 0, an incoming 0 lands on a factor of 1 and an
    // incoming 1 on a factor of 0.
    EXPECT_EQ ((double) mul[ids::MinValue], 1.0);
    EXPECT_EQ ((double) mul[ids::MaxValue], 0.0);

    auto* xfader = engine.getNode ("mix_xfader");
    ASSERT_NE (xfader, nullptr);
    EXPECT_EQ (xfader->getNodeProperty ("Mode").toString(), "RMS");
    EXPECT_EQ ((int) xfader->getNodeProperty (ids::NumParameters), 2);
}

TEST (ProductProject, StartingAndRenderingLeavesTheConsoleWithoutErrors)
{
    ProductEngine engine;
    engine.prepare (48000.0, 512);

    // Half a second is 24000 samples: 46 full blocks of 512 and a last one of 448, so a block
    // shorter than the prepared size is rendered too.
    auto buffer = taiv::test::makeSine (48000.0, 0.5, 440.0, -6.0);
    engine.render (buffer, 512);

    EXPECT_EQ (ProjectCheck::findFaults (*engine.processor), juce::StringArray());
    EXPECT_TRUE (engine.processor->getOverlayMessage().isEmpty());
    EXPECT_FALSE (engine.processor->isSuspended());
}

TEST (ProductProject, TheFactoryBankHoldsSixteenPresets)
{
    ProductEngine engine;
    const auto bank = engine.getPresetFolder().getChildFile ("Factory");
    ASSERT_TRUE (bank.isDirectory());

    const juce::StringArray expected { "Drum Bus Glue", "Room Smash", "Snare Snap", "Kick Punch", "Vocal Leveler",
                                       "Vocal Upfront", "Rap Vocal", "Airy Backing", "Bass Control", "Guitar Squeeze",
                                       "Keys Smooth", "Synth Pump", "Gentle Glue", "Parallel Punch", "Master Lift",
                                       "Warm Drive" };

    // Folders are counted along with files. Together with the lookup by name below, an equal count
    // means that nothing besides the expected presets is there.
    const auto files = bank.findChildFiles (juce::File::findFilesAndDirectories, false);
    EXPECT_EQ (files.size(), expected.size());

    const juce::StringArray stored { "Input", "Release", "Drive", "SidechainHPF", "Mix", "Output" };

    for (const auto& name : expected)
    {
        // parseXML gives null for a missing file and for malformed XML, so the next check covers
        // both.
        const auto xml = juce::parseXML (bank.getChildFile (name + ".preset"));
        ASSERT_NE (xml, nullptr) << name;
        const auto preset = juce::ValueTree::fromXml (*xml);

        EXPECT_TRUE (preset.hasType ("Preset"));
        EXPECT_EQ (preset["Version"].toString(), "1.0.0");
        const auto content = preset.getChildWithName ("Content");
        EXPECT_EQ (content["Processor"].toString(), "Interface");
        ASSERT_EQ (content.getNumChildren(), stored.size()) << name;

        for (int i = 0; i < stored.size(); ++i)
            EXPECT_EQ (content.getChild (i)["id"].toString(), stored[i]);

        // Validity comes first, because a missing child would also report zero children.
        EXPECT_TRUE (preset.getChildWithName ("MidiAutomation").isValid());
        EXPECT_EQ (preset.getChildWithName ("MidiAutomation").getNumChildren(), 0);
        // Compared as text: a missing property reads as an empty string and fails, while as an
        // integer it would pass for 0.
        EXPECT_EQ (preset.getChildWithName ("MPEData")["Enabled"].toString(), "0");
    }
}

TEST (ProductProject, ItCompressesAtDefaults)
{
    ProductEngine engine;
    engine.prepare (48000.0, 512);

    // Twenty decibels more input comes out as far less than twenty more.
    auto measure = [&engine] (double peakDb)
    {
        auto b = taiv::test::makeSine (48000.0, 1.5, 1000.0, peakDb);
        engine.render (b, 512);
        // Measures the second half only, samples 36000 to 72000, so the compressor's reaction to
        // the new level has 0.75 seconds to die down.
        return taiv::test::rmsDb (b, 0, b.getNumSamples() / 2, b.getNumSamples());
    };

    // All three runs share one engine and go from quiet to loud, so each starts from the state the
    // previous one left.
    const auto quiet = measure (-40.0);
    const auto loud = measure (-20.0);
    const auto louder = measure (0.0);

    EXPECT_GT (loud, quiet + 10.0);
    // For 20 dB more input the output may rise by less than 6 dB here, whereas the step from -40
    // to -20 dB has to keep more than 10 dB.
    EXPECT_LT (louder - loud, 6.0);
    EXPECT_LT (louder, 0.0);
}

// The face's "Release" knob, turned while a host renders: its callback runs
// on the scripting thread and sets the compressor's release through the
// module. The thread-sanitizer build shows that the setting never meets a
// block; every build, that each turn reaches the compressor.
TEST (ProductProject, TheReleaseKnobTurnedWhileAudioRunsReachesTheCompressorBetweenBlocks)
{
    ProductEngine engine;
    engine.prepare (44100.0, 512);

    auto* ui = engine.getInterface();
    ASSERT_NE (ui, nullptr);
    auto* knob = ui->getScriptingContent()->getComponentWithName ("Release");
    ASSERT_NE (knob, nullptr);
    auto* release = engine.getNode ("comp")->getParameterFromName ("Release");
    ASSERT_NE (release, nullptr);
    auto* root = engine.getNetwork()->getRootNode()->getParameterFromName ("RELEASE");
    ASSERT_NE (root, nullptr);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    // Captures the engine and both atomics by reference, so the thread must be joined before any
    // of them goes out of scope.
    std::thread audio ([&]
    {
        auto b = taiv::test::makeSine (44100.0, 0.2, 200.0, -3.0);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 512);

        // The sine has 8820 samples, so start wraps at 8308 and a block never reads past the end:
        // after 8192 comes 8704 % 8308 = 396.
        for (int start = 0; running.load(); start = (start + 512) % (b.getNumSamples() - 512))
        {
            // processBlock renders in place, so the block is a copy and the sine stays intact for
            // the next pass.
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, b, ch, start, 512);

            engine.processor->processBlock (block, midi);
            ++blocks;
        }
    });

    // Turning starts only once blocks are really being rendered; otherwise early turns could land
    // before any audio runs.
    while (blocks.load() < 4)
        std::this_thread::yield();

    // Each turn goes to the scripting thread; the next waits until the module has it.
    bool allArrived = true;

    for (int turn = 0; turn < 40; ++turn)
    {
        // Runs from 20 to 371 in steps of 9. Whole numbers this small survive a trip through float
        // unchanged, which lets the wait below compare exactly, and no value repeats, so an
        // earlier turn cannot satisfy it.
        const auto value = 20.0 + 9.0 * turn;
        knob->setValue (value);
        ui->controlCallback (knob, value);

        // A named string declared before the watchdog, so the pointer handed over stays valid
        // until the watchdog is gone.
        const auto what = "turn " + std::to_string (turn) + " at the module";
        const taiv::test::Watchdog watchdog (what.c_str(), 60);

        while (root->getValue() != value)
            std::this_thread::yield();

        // Collected in a flag and checked after the join: a fatal assertion here would leave the
        // test with the thread still joinable, and destroying such a std::thread terminates the
        // program.
        allArrived = allArrived && root->getValue() == value;
    }

    // A few blocks after the last turn, then the host stops.
    const auto after = blocks.load() + 4;

    while (blocks.load() < after)
        std::this_thread::yield();

    // Has to precede the join, which would otherwise wait forever. After the join this thread can
    // read the engine without racing a block.
    running.store (false);
    audio.join();

    EXPECT_TRUE (allArrived);

    // The compressor holds what the last turn gives a fresh engine, and reads it back.
    auto compressorOf = [] (ProductEngine& e)
    {
        // The wrapper type is checked at run time, but the cast of the object pointer is not: it
        // relies on "comp" being a dynamics.comp node.
        auto* node = dynamic_cast<scriptnode::WrapperNode*> (e.getNode ("comp"));
        return node != nullptr ? static_cast<scriptnode::dynamics::comp*> (node->getObjectPtr()) : nullptr;
    };

    // The fresh engine's compressor takes the turn with its first block, as a
    // prepared network takes every change from outside its blocks.
    ProductEngine fresh;
    fresh.prepare (44100.0, 512);
    fresh.setRoot ("RELEASE", (float) root->getValue());
    juce::AudioBuffer<float> firstBlock (2, 512);
    // A new AudioBuffer holds undefined samples, so it is silenced before it goes through the
    // compressor.
    firstBlock.clear();
    fresh.render (firstBlock, 512);

    ASSERT_NE (compressorOf (engine), nullptr);
    // Exact equality is intended: both engines got the same root value, so the same conversions
    // must end in the same release.
    EXPECT_EQ (compressorOf (engine)->obj.getRelease(), compressorOf (fresh)->obj.getRelease());
    EXPECT_EQ (release->getValue(), fresh.getNode ("comp")->getParameterFromName ("Release")->getValue());
}
