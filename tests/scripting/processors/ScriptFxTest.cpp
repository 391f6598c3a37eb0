/*
 * Renders blocks through a script effect and checks who handles them and what comes out. A test
 * usually compiles callback texts, connects sources in the routing matrix, renders a buffer of one
 * constant value and reads the samples or the Globals written by the script. The number of
 * connected sources matters: a pair goes through the soft bypass ramp, other counts do not, and an
 * active network takes the place of processBlock. Rendering does not wait for a busy lock but
 * leaves the block as it is. Helpers here hold such a lock on another thread, and allocation
 * counters check that rendering stays off the heap.
 */
#include "tests/scripting/processors/ScriptFxFixture.h"

#include "core/threads/ScopedSoftBypassDisabler.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/CountingAllocator.h"

#include <limits>
#include <thread>

namespace taiv::test
{
namespace
{
using namespace scriptnode;
using scriptnode::test::makeNode;
using scriptnode::test::getObject;
using scriptnode::test::GainObject;
namespace ids = NetworkTreeIds;

/** Gives the network's root container a macro parameter "Volume" (0..1). */
inline scriptnode::Parameter* addRootVolume (DspNetwork& n)
{
    // The parameter is made by way of the tree: once its description is added to the live tree of
    // the root container, the network has a Parameter object for it, which the last line looks up
    // by name.
    juce::ValueTree p (ids::Parameter);
    p.setProperty (ids::ID, "Volume", nullptr);
    p.setProperty (ids::MinValue, 0.0, nullptr);
    p.setProperty (ids::MaxValue, 1.0, nullptr);
    // Starts at 0.5 so that the 0.25 and 0.75 sent by the tests are told apart from an untouched
    // value.
    p.setProperty (ids::Value, 0.5, nullptr);
    n.getRootNode()->getValueTree().getOrCreateChildWithName (ids::Parameters, nullptr).addChild (p, -1, nullptr);
    return n.getRootNode()->getParameterFromName ("Volume");
}

/** Writes 10 + k into the first sample of Buffer k and counts the Buffers. */
const juce::String markingBody = "Globals.count = channels.length;\n"
                                 "for (i = 0; i < channels.length; i++)\n"
                                 "    channels[i][0] = 10 + i;\n"
                                 "Globals.blocks = Globals.blocks + 1;";

juce::AudioBuffer<float> constantBuffer (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    // A new AudioBuffer does not clear its samples, so they have to be filled. With one known
    // value throughout, an untouched sample is recognised at once.
    fill (b, value);
    return b;
}

/** Holds the write side of a lock on another thread until it is released. */
struct WriterElsewhere
{
    explicit WriterElsewhere (ReadWriteSpinLock& l)
        : thread ([this, &l]
          {
              ReadWriteSpinLock::ScopedWriteLock sl (l);
              holding = true;

              while (! release.load())
                  std::this_thread::yield();
          })
    {
        // Returns only once the other thread has the lock, so the code after the constructor
        // surely meets a busy lock.
        while (! holding.load())
            std::this_thread::yield();
    }

    ~WriterElsewhere()
    {
        // The flag must come before the join: the thread keeps the lock and spins until it sees
        // the flag, so joining first would wait forever.
        release = true;
        thread.join();
    }

    // Declared before the thread, because members are initialised in this order and the thread
    // uses both flags as soon as it starts.
    std::atomic<bool> holding { false }, release { false };
    std::thread thread;
};

struct ScriptFx : public ScriptFxFixture
{
    /** A network "fx" made by onInit, with one gain node added from here. */
    DspNetwork* networkWithGain (float gain)
    {
        // The stored tree holds the gain; the script finds the network by its id.
        juce::ValueTree state ("Processor");
        state.getOrCreateChildWithName ("Networks", nullptr)
            .addChild (scriptnode::test::makeNetwork ("fx", { makeNode ("gain", "core.gain") }), -1, nullptr);
        fx->restoreNetworks (state);

        EXPECT_TRUE (compileWith ("Engine.createDspNetwork(\"fx\");").r.wasOk());
        auto* n = fx->getActiveNetwork();

        // Returns null instead of asserting, since the fatal gtest macros work only in functions
        // that return nothing. The caller asserts on the pointer.
        if (n == nullptr || n->findNodeById ("gain") == nullptr)
            return nullptr;

        fx->prepareToPlay (44100.0, 512);
        n->findNodeById ("gain")->getParameterFromName ("Gain")->setValueSync (gain);
        return n;
    }
};
} // namespace

TEST_F (ScriptFx, IdentityCallbacksAndRouting)
{
    EXPECT_EQ (fx->getType().toString(), "ScriptFX");
    EXPECT_EQ (fx->getName(), "Script FX");
    EXPECT_EQ (fx->getDescription(), "A scriptable audio effect.");
    EXPECT_EQ (fx->getNumSnippets(), 4);
    // There are four callbacks, 0 to 3, so index 4 is the first that gives null.
    EXPECT_EQ (fx->getSnippet (4), nullptr);
    EXPECT_EQ (fx->getControlCallbackIndex(), 3);
    EXPECT_FALSE (fx->isPolyphonic());
    EXPECT_EQ (fx->getMatrix().getNumAllowedConnections(), 16);
    EXPECT_EQ (fx->getNumChildProcessors(), 0);
    EXPECT_EQ (fx->getNumInternalChains(), 0);
    // Without any routing the effect works on the first two channels.
    EXPECT_EQ (fx->getChannelIndexes(), juce::Array<int> ({ 0, 1 }));

    const std::pair<const char*, const char*> callbacks[] = {
        { "onInit", "" }, { "prepareToPlay", "sampleRate blockSize" }, { "processBlock", "channels" }, { "onControl", "number value" }
    };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (fx->getSnippet (i)->getCallbackName().toString(), callbacks[i].first);
        EXPECT_EQ (fx->getSnippet (i)->getParameters().joinIntoString (" "), callbacks[i].second);
    }

    // The entry is there because the fixture's constructor registers the creator before it builds
    // the effect.
    auto* registered = ModuleCatalogue::findEntry ("ScriptFX");
    ASSERT_NE (registered, nullptr);
    EXPECT_NE (registered->create, nullptr);
}

TEST_F (ScriptFx, ScriptObjectsOfAnEffect)
{
    struct Case { const char* onInit; bool ok; };
    // What a script may call depends on the kind of processor: the calls for pressed keys and for
    // the current message fail the compile of an effect, while buffers and the engine are at hand.
    const Case cases[] = {
        { "var b = Buffer.create(4);", true },
        { "Engine.getSampleRate();", true },
        { "Synth.getNumPressedKeys();", false },
        { "Message.getNoteNumber();", false },
    };

    for (const auto& c : cases)
    {
        auto r = compileWith (c.onInit).r;
        EXPECT_EQ (r.wasOk(), c.ok) << c.onInit << ": " << r.getErrorMessage();
    }
}

TEST_F (ScriptFx, ProcessBlockGetsOneBufferPerConnectedSource)
{
    struct Case
    {
        const char* name;
        int numSources, numDestinations;
        juce::Array<int> destinations;
        int bufferChannels;
        juce::Array<int> expectedIndexes;
    };

    // The expected indexes are the sources with a usable destination, in rising order. In
    // "destination beyond the count" source 2 goes to destination 2, but only 0 and 1 exist, so {
    // 0, 1 } is left. In the last case the block has two channels for four connected sources, and
    // the script still gets four Buffers.
    const Case cases[] = {
        { "none", 2, 2, { -1, -1 }, 2, {} },
        { "one", 2, 2, { 0, -1 }, 2, { 0 } },
        { "source 3 alone", 4, 4, { -1, -1, -1, 0 }, 4, { 3 } },
        { "three", 4, 4, { 0, 1, 2, -1 }, 4, { 0, 1, 2 } },
        { "destination beyond the count", 3, 2, { 0, 1, 2 }, 3, { 0, 1 } },
        { "more sources than the block has", 4, 4, { 0, 1, 2, 3 }, 2, { 0, 1, 2, 3 } },
    };

    // blocks has to start as a number because the marking body adds to it.
    ASSERT_TRUE (compileWith ("Globals.blocks = 0;", markingBody).r.wasOk());

    for (const auto& c : cases)
    {
        route (c.numSources, c.numDestinations, c.destinations);
        EXPECT_EQ (fx->getChannelIndexes(), c.expectedIndexes) << c.name;

        // A connected pair takes the way through the soft bypass ramp, which has its own test.
        // Here only its indexes are checked.
        if (c.expectedIndexes.size() == 2)
            continue;

        auto b = constantBuffer (c.bufferChannels, 16, 0.5f);
        fx->renderWholeBuffer (b);

        EXPECT_EQ ((int) global ("count"), c.expectedIndexes.size()) << c.name;

        for (int k = 0; k < c.expectedIndexes.size(); ++k)
        {
            const auto source = c.expectedIndexes[k];

            // A source beyond the channels of the block has no sample to look at. In the last case
            // this leaves out Buffers 2 and 3.
            if (source < c.bufferChannels)
            {
                // Buffers are numbered by their place among the connected sources, not by channel:
                // with source 3 alone, Buffer 0 is channel 3, whose first sample becomes 10. With
                // three sources, channels 0 to 2 get 10, 11 and 12.
                EXPECT_EQ (b.getSample (source, 0), 10.0f + (float) k) << c.name << " Buffer " << k;
            }
        }

        // Channels without a connection must come out as they went in.
        for (int ch = 0; ch < c.bufferChannels; ++ch)
            if (! c.expectedIndexes.contains (ch))
            {
                EXPECT_EQ (b.getSample (ch, 0), 0.5f) << c.name << " channel " << ch;
            }
    }
}

TEST_F (ScriptFx, TwoChannelsGoThroughTheSoftBypassRamp)
{
    struct Case { double sampleRate; int blockSize; int steps; };
    // The ramp is counted in blocks. The steps match the whole blocks that fit into a tenth of a
    // second: 4410 / 512 gives 8, 4800 / 256 gives 18 and 4410 / 8192 gives 0.
    const Case cases[] = { { 44100.0, 512, 8 }, { 48000.0, 256, 18 }, { 44100.0, 8192, 0 } };

    auto* n = networkWithGain (0.5f);
    ASSERT_NE (n, nullptr);

    for (const auto& c : cases)
    {
        // The previous case ended bypassed, so the effect is switched on again before it is
        // prepared with new values.
        fx->setBypassed (false, juce::dontSendNotification);
        fx->prepareToPlay (c.sampleRate, c.blockSize);
        EXPECT_EQ (fx->getSoftBypassRampLength(), c.steps) << c.sampleRate << "/" << c.blockSize;

        auto b = constantBuffer (2, c.blockSize, 1.0f);
        fx->renderWholeBuffer (b);
        // Not bypassed, the pair has the full gain of 0.5 up to the last sample.
        EXPECT_FLOAT_EQ (b.getSample (1, c.blockSize - 1), 0.5f);

        fx->setBypassed (true, juce::sendNotification);

        // A ramp of no steps has nothing to fade, so the bypass is complete before another block
        // is rendered.
        if (c.steps == 0)
        {
            EXPECT_EQ (fx->getSoftBypassState(), MasterEffectProcessor::FullyBypassed);
            continue;
        }

        // The first fading block ends one step below full level (no dry
        // buffer: the chain around the effect was never prepared).
        auto fading = constantBuffer (2, c.blockSize, 1.0f);
        fx->renderWholeBuffer (fading);
        // With 8 steps the first fading block ends at 1 - 1/8 = 0.875, and after the gain of 0.5
        // the last sample is near 0.4375. With 18 steps it is near 0.472.
        const auto next = 1.0f - 1.0f / (float) c.steps;
        EXPECT_NEAR (fading.getSample (0, c.blockSize - 1), 0.5f * next, 1.0e-3f);
    }
}

TEST_F (ScriptFx, AnActiveNetworkTakesEveryBlock)
{
    auto* n = networkWithGain (0.5f);
    ASSERT_NE (n, nullptr);

    // This body would leave a trace in Globals if it ran even once. The last check of the test
    // looks for it.
    setCallback (JME::processBlockCallback, "function processBlock(channels)\n{\nGlobals.blocks = 1;\n}\n");
    ASSERT_TRUE (compile().r.wasOk());
    // The compile has run onInit again, so the network is fetched anew instead of trusting the
    // earlier pointer, and then prepared.
    n = fx->getActiveNetwork();
    ASSERT_NE (n, nullptr);
    n->prepareToPlay (44100.0, 512);

    // Back to the pair and away from it again: a block follows each matrix change.
    for (int numConnected : { 0, 1, 2, 3, 2, 1 })
    {
        juce::Array<int> destinations;

        // For three connected sources this gives { 0, 1, 2, -1 }.
        for (int i = 0; i < 4; ++i)
            destinations.add (i < numConnected ? i : -1);

        route (4, 4, destinations);
        // The network learns its channel count from the matrix change itself, before any block is
        // rendered.
        EXPECT_EQ (n->getCurrentSpecs().numChannels, numConnected);

        auto b = constantBuffer (4, 64, 1.0f);
        fx->renderWholeBuffer (b);

        // With no source connected neither branch applies: only the channel count above is
        // checked, and that the block can be rendered.
        if (numConnected == 2)
        {
            // The network gets the pair only.
            EXPECT_FLOAT_EQ (b.getSample (0, 10), 0.5f);
            EXPECT_FLOAT_EQ (b.getSample (3, 10), 1.0f);
        }
        else if (numConnected > 0)
        {
            // Every channel of the block, whatever the matrix connects.
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_FLOAT_EQ (b.getSample (ch, 10), 0.5f) << numConnected;
        }
    }

    // A global that was never written is void, so processBlock has not run in any of the six
    // rounds.
    EXPECT_TRUE (global ("blocks").isVoid());
}

TEST_F (ScriptFx, AWriterOnAnotherThreadLeavesTheBlockUnchanged)
{
    auto* n = networkWithGain (0.5f);
    ASSERT_NE (n, nullptr);
    // One connected source keeps the block off the ramp of the pair. The routing and the network
    // are set up before the writer takes the lock, which it keeps to the end of the test.
    route (1, 2, { 0 });

    WriterElsewhere writer (fx->getNetworkLock());
    auto b = constantBuffer (1, 32, 1.0f);
    fx->renderWholeBuffer (b);
    // The network would have made this 0.5. The block passes with its input instead of waiting for
    // the lock.
    EXPECT_EQ (b.getSample (0, 31), 1.0f);
}

TEST_F (ScriptFx, ProcessBlockPassesWhileTheScriptLockIsBusy)
{
    ASSERT_TRUE (compileWith ("Globals.blocks = 0;", markingBody).r.wasOk());
    route (1, 2, { 0 });

    {
        // The lock is held for this scope only. The block inside has to return with its samples
        // untouched, although processBlock is fine and would write 10.
        LockHeldElsewhere busy (mc.getScriptLock());
        auto b = constantBuffer (1, 16, 0.5f);
        fx->renderWholeBuffer (b);
        EXPECT_EQ (b.getSample (0, 0), 0.5f);
    }

    // The block that was passed over is not made up for later: the count is still 0 after the lock
    // is free.
    EXPECT_EQ ((int) global ("blocks"), 0);

    auto b = constantBuffer (1, 16, 0.5f);
    fx->renderWholeBuffer (b);
    EXPECT_EQ (b.getSample (0, 0), 10.0f);
}

TEST_F (ScriptFx, ControlCallbacksSetTheLastResultWhileTheAudioThreadRendersBlocks)
{
    // A failing onControl stops processBlock and a good one lets it run again.
    // The callback writes the last result under the script lock; the block
    // reads it only once the lock is its own.
    setCallback (JME::onControl, "function onControl(number, value)\n{\nif (value > 0.5) undefinedFunction();\n}\n");
    // The knob gives setControlValue a component at index 0. Its value decides whether onControl
    // fails: above 0.5 it calls a function that does not exist.
    ASSERT_TRUE (compileWith ("const knob = Content.addKnob(\"Knob\", 0, 0);", "channels[0][0] = 10;").r.wasOk());
    route (1, 2, { 0 });

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        while (! stop.load())
        {
            auto b = constantBuffer (1, 16, 0.5f);
            fx->renderWholeBuffer (b);
            blocks.fetch_add (1);
        }
    });

    // Even rounds send 1 and make onControl fail, odd rounds send 0 and let it pass. The loop goes
    // on beyond 200 rounds until 50 blocks are done, so the two threads really overlap.
    for (int i = 0; i < 200 || blocks.load() < 50; ++i)
        fx->setControlValue (0, i % 2 == 0 ? 1.0f : 0.0f);

    // The audio thread has to end before the checks below, which depend on a single known block
    // after a single known callback.
    stop.store (true);
    audio.join();

    // A callback that met a long hold went to the road, and the later ones
    // queued behind it to keep their order: they run there, not here.
    ASSERT_TRUE (waitUntilTheRoadIsIdle());

    fx->setControlValue (0, 1.0f);
    // This callback too may have been queued, so the last result is certain only after the wait.
    ASSERT_TRUE (waitUntilTheRoadIsIdle());
    EXPECT_TRUE (fx->getLastResult().failed());
    auto unchanged = constantBuffer (1, 16, 0.5f);
    fx->renderWholeBuffer (unchanged);
    // With a failed last result the block skips processBlock, so the 10 is not written.
    EXPECT_EQ (unchanged.getSample (0, 0), 0.5f);

    fx->setControlValue (0, 0.0f);
    ASSERT_TRUE (waitUntilTheRoadIsIdle());
    EXPECT_TRUE (fx->getLastResult().wasOk());
    auto b = constantBuffer (1, 16, 0.5f);
    fx->renderWholeBuffer (b);
    EXPECT_EQ (b.getSample (0, 0), 10.0f);
}

TEST_F (ScriptFx, AProcessBlockErrorStopsProcessBlockAndPrepareUntilACompile)
{
    // The count goes up before the error, so it tells how often the body was entered, not how
    // often it finished.
    const juce::String failing = "Globals.blocks = Globals.blocks + 1;\nundefinedFunction();";
    ASSERT_TRUE (compileWith ("Globals.blocks = 0; Globals.prepares = 0;", failing,
                              "Globals.prepares = Globals.prepares + 1;").r.wasOk());
    route (1, 2, { 0 });

    // The compile has already run prepareToPlay itself, so the number is read here and not assumed
    // to be 0.
    const auto preparesAfterCompile = (int) global ("prepares");

    for (int i = 0; i < 3; ++i)
    {
        auto b = constantBuffer (1, 16, 0.5f);
        fx->renderWholeBuffer (b);
        EXPECT_EQ (b.getSample (0, 3), 0.5f);
    }

    // Three blocks were rendered, but the first one failed and the other two did not enter the
    // script.
    EXPECT_EQ ((int) global ("blocks"), 1);
    EXPECT_TRUE (fx->getLastResult().failed());

    fx->prepareToPlay (44100.0, 512);
    // The failed result holds back prepareToPlay as well, so the count is the one from the
    // compile.
    EXPECT_EQ ((int) global ("prepares"), preparesAfterCompile);

    // The compile clears the failure and runs onInit, which sets blocks back to 0. The 1 below is
    // therefore a new count: the first block after the compile entered the script again.
    ASSERT_TRUE (compile().r.wasOk());
    auto b = constantBuffer (1, 16, 0.5f);
    fx->renderWholeBuffer (b);
    EXPECT_EQ ((int) global ("blocks"), 1);
}

TEST_F (ScriptFx, ACompileBeforeTheFirstPrepareRunsPrepareWithMinusOne)
{
    // A script has to expect this call: both arguments are -1 while the effect has not been
    // prepared, so they cannot be used as a size or a rate.
    ASSERT_TRUE (compileWith ("", {}, "Globals.rate = sampleRate; Globals.size = blockSize;").r.wasOk());
    EXPECT_EQ ((double) global ("rate"), -1.0);
    EXPECT_EQ ((int) global ("size"), -1);

    // The real values come with a further call, so what a script sets up in prepareToPlay must
    // bear being set up twice.
    fx->prepareToPlay (48000.0, 256);
    EXPECT_EQ ((double) global ("rate"), 48000.0);
    EXPECT_EQ ((int) global ("size"), 256);
}

TEST_F (ScriptFx, TailResetAndChannelCountFollowTheNetwork)
{
    // Without a network the effect has nothing that could ring on.
    EXPECT_FALSE (fx->hasTail());

    fx->prepareToPlay (44100.0, 512);
    auto* n = networkWithGain (1.0f);
    ASSERT_NE (n, nullptr);
    EXPECT_TRUE (fx->hasTail());
    // The answer is read from the network's tree, so a change of the property counts without a
    // compile.
    n->getValueTree().setProperty (ids::HasTail, false, nullptr);
    EXPECT_FALSE (fx->hasTail());

    auto* gain = getObject<GainObject> (n->findNodeById ("gain"));
    const auto resetsBefore = gain->numResets;
    fx->setBypassed (true, juce::dontSendNotification);
    // Going into bypass resets nothing. The nodes are reset once when the effect comes back, so
    // they start without what they held before.
    EXPECT_EQ (gain->numResets, resetsBefore);
    fx->setBypassed (false, juce::dontSendNotification);
    EXPECT_EQ (gain->numResets, resetsBefore + 1);

    // A second network hears of a channel change with its old rate and size.
    auto* other = fx->findOrCreateNetwork ("other");
    // Rate and size differ from those of the first network, so mixing up the specs of the two
    // would show below.
    other->prepareToPlay (22050.0, 128);
    fx->findOrCreateNetwork ("fx");
    route (3, 3, { 0, 1, 2 });
    EXPECT_EQ (other->getCurrentSpecs().numChannels, 3);
    EXPECT_EQ (other->getCurrentSpecs().sampleRate, 22050.0);
    EXPECT_EQ (other->getCurrentSpecs().blockSize, 128);
    EXPECT_EQ (n->getCurrentSpecs().numChannels, 3);
    EXPECT_EQ (n->getCurrentSpecs().sampleRate, 44100.0);
}

TEST_F (ScriptFx, AttributesGoToTheForwardingNetwork)
{
    // The script has both a knob and a network, so index 0 could mean either. The checks below
    // show which one answers.
    ASSERT_TRUE (compileWith ("const var knob = Content.addKnob(\"Knob\", 0, 0);\n"
                              "Engine.createDspNetwork(\"fx\");").r.wasOk()) << fx->getLastResult().getErrorMessage();
    auto* n = fx->getActiveNetwork();
    ASSERT_NE (n, nullptr);

    auto* volume = addRootVolume (*n);
    ASSERT_NE (volume, nullptr);

    // Volume is the only attribute: while the network takes the controls, the knob is not counted.
    EXPECT_EQ (fx->getNumAttributes(), 1);
    EXPECT_EQ (fx->getAttributeId (0).toString(), "Volume");
    fx->setAttribute (0, 0.25f, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (volume->getValue(), 0.25);
    EXPECT_FLOAT_EQ (fx->getAttribute (0), 0.25f);

    // A host's NaN or infinity reaches no node.
    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        fx->setAttribute (0, bad, juce::dontSendNotification);
        EXPECT_DOUBLE_EQ (volume->getValue(), 0.25);
    }

    // Without forwarding the attributes are the components again.
    n->setForwardControlsToParameters (false);
    EXPECT_EQ (fx->getAttributeId (0).toString(), "Knob");
    fx->setAttribute (0, 0.75f, juce::dontSendNotification);
    // The same index now means the knob, which takes the 0.75, and Volume keeps the 0.25 from
    // before.
    EXPECT_DOUBLE_EQ (volume->getValue(), 0.25);
    EXPECT_FLOAT_EQ (fx->getAttribute (0), 0.75f);
}

TEST_F (ScriptFx, AttributesGoToTheFrozenTwinWhileItProcesses)
{
    juce::ReferenceCountedObjectPtr<scriptnode::test::TestProjectLibrary> library (new scriptnode::test::TestProjectLibrary());
    // Listing the id gives the network "fx" a frozen twin. The library must be set before the
    // compile, because the network is created there.
    library->ids = { "fx" };
    DspNetwork::setProjectLibrary (library);

    ASSERT_TRUE (compileWith ("Engine.createDspNetwork(\"fx\");").r.wasOk()) << fx->getLastResult().getErrorMessage();
    auto* n = fx->getActiveNetwork();
    ASSERT_NE (n, nullptr);
    // The twin is in use from the start, which the checks on the attributes depend on.
    ASSERT_TRUE (n->getProjectNodeHolder().isEnabled());
    auto* volume = addRootVolume (*n);

    EXPECT_EQ (fx->getNumAttributes(), 1);
    EXPECT_EQ (fx->getAttributeId (0).toString(), "Volume");
    fx->setAttribute (0, 0.25f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (fx->getAttribute (0), 0.25f);
    // Only the twin got the 0.25. The parameter of the graph still has the 0.5 it was created
    // with.
    EXPECT_DOUBLE_EQ (volume->getValue(), 0.5) << "the graph is not playing";

    // Switching back hands the twin's values to the graph.
    n->setUseFrozenNode (false);
    // The value set on the twin is carried over, so the switch does not make the sound jump back
    // to 0.5.
    EXPECT_DOUBLE_EQ (volume->getValue(), 0.25);
    EXPECT_FLOAT_EQ (fx->getAttribute (0), 0.25f);

    // The library is set for the whole class, not for one network, so it is taken back here and
    // does not reach other tests.
    DspNetwork::setProjectLibrary (nullptr);
}

TEST_F (ScriptFx, StateSavesAndRestoresTheNetworks)
{
    auto* n = networkWithGain (1.0f);
    ASSERT_NE (n, nullptr);

    auto state = fx->exportAsValueTree();
    auto networks = state.getChildWithName ("Networks");
    ASSERT_TRUE (networks.isValid());
    EXPECT_EQ (networks.getChild (0)[ids::ID].toString(), "fx");

    // The copy belongs to no effect chain, so whatever it has afterwards comes from the saved
    // state.
    JME copy (&mc, "copy");
    copy.restoreFromValueTree (state);
    // Lets the work that the restore put on the message queue finish before the copy is inspected.
    pumpMessages();
    ASSERT_NE (copy.getActiveNetwork(), nullptr);
    EXPECT_NE (copy.getActiveNetwork()->findNodeById ("gain"), nullptr);
    // A single id shows that createDspNetwork in the restored script found the restored network
    // and did not add another.
    EXPECT_EQ (copy.getNetworkIds(), juce::StringArray ({ "fx" }));
}

TEST_F (ScriptFx, TheNetworkRoadNeverTouchesTheHeap)
{
    auto* n = networkWithGain (0.5f);
    ASSERT_NE (n, nullptr);

    // Two is the pair on the ramp, one and three are the counts beside it, so both ways through
    // the effect are measured.
    for (int numConnected : { 1, 2, 3 })
    {
        juce::Array<int> destinations;

        for (int i = 0; i < 3; ++i)
            destinations.add (i < numConnected ? i : -1);

        route (3, 3, destinations);
        auto b = constantBuffer (3, 256, 1.0f);
        // One block goes first without being counted, so that what is set up once after a matrix
        // change stays out of the number.
        fx->renderWholeBuffer (b);

        // Counts from here to the end of the round. The buffer and the routing, which do allocate,
        // must therefore be made before it.
        ScopedAllocationCounter counter;

        for (int i = 0; i < 8; ++i)
            fx->renderWholeBuffer (b);

        // Clearing the tail is also held to the rule, so it stands before the count is read.
        fx->clearTail();
        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << numConnected;
    }
}

// A block's buffers answer their methods in processBlock on the audio thread
// without the heap, as their own properties and samples do: the methods
// live beyond the buffer's own properties, and looking there kept a list of
// the objects passed on the way.
TEST_F (ScriptFx, ABuffersMethodsInProcessBlockTakeNothingFromTheHeap)
{
    // Both start at values the buffer below cannot give: its peak is not 0, and no index is -1.
    ASSERT_TRUE (compileWith ("Globals.magnitude = 0; Globals.peak = -1;",
                              "Globals.magnitude = channels[0].getMagnitude();\n"
                              "Globals.peak = channels[0].indexOfPeak();")
                     .r.wasOk());
    route (1, 2, { 0 });

    size_t heapCalls = 0;
    std::string firstHeapCall;

    std::thread audio ([&]
    {
        // Registered so that the controller takes this thread for the audio thread and the script
        // runs under its conditions.
        mc.getKillStateHandler().registerAudioThread();
        auto b = constantBuffer (1, 16, 0.25f);
        // The negative sample is the largest in size, so a magnitude of 0.75 and a peak at 5 show
        // that the sign is ignored.
        b.setSample (0, 5, -0.75f);
        fx->renderWholeBuffer (b);

        {
            // The counter lives in a scope of its own that starts after the first block, so
            // neither the buffer nor a first run is measured.
            const ScopedAllocationCounter counter;

            for (int i = 0; i < 4; ++i)
                fx->renderWholeBuffer (b);

            // The number is read before the description, since building a string may itself use
            // the heap. Both are carried out of the thread and checked after the join.
            heapCalls = counter.getNumHeapCalls();
            firstHeapCall = counter.describeFirstHeapCall();
        }

        mc.getKillStateHandler().unregisterAudioThread();
    });

    audio.join();

    EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread; the first: " << firstHeapCall;
    EXPECT_TRUE (fx->getLastResult().wasOk()) << fx->getLastResult().getErrorMessage();
    EXPECT_FLOAT_EQ ((float) global ("magnitude"), 0.75f);
    EXPECT_EQ ((int) global ("peak"), 5);
}

} // namespace taiv::test

namespace taiv::test
{

TEST_F (ScriptFx, OnTheAudioThreadNothingWaitsForTheWriteSide)
{
    auto* n = networkWithGain (1.0f);
    ASSERT_NE (n, nullptr);

    auto* volume = addRootVolume (*n);
    ASSERT_NE (volume, nullptr);

    auto* gain = scriptnode::test::getObject<scriptnode::test::GainObject> (n->findNodeById ("gain"));
    const auto resetsBefore = gain->numResets;
    // Starting values that neither reading can give, so a check cannot pass because the thread did
    // not get that far.
    int resetsWhileBusy = -1;
    double receivedWhileBusy = -2.0;

    std::thread audio ([&]
    {
        mc.getKillStateHandler().registerAudioThread();

        {
            // The writer gives up the lock only at the end of this scope, on this same thread. If
            // one of the two calls below waited for the lock, the test would hang.
            WriterElsewhere writer (fx->getNetworkLock());
            fx->clearTail();
            fx->setAttribute (0, 0.75f, juce::dontSendNotification);
            // Both readings are taken while the lock is still held, before anything could be
            // delivered late.
            resetsWhileBusy = gain->numResets;
            receivedWhileBusy = volume->getValue();
        }

        auto b = constantBuffer (1, 16, 1.0f);
        // With the lock free again, the start of this block hands over the value that was kept
        // back.
        fx->renderWholeBuffer (b);
        // The same call as above, now with a free lock, does reset the nodes.
        fx->clearTail();
        mc.getKillStateHandler().unregisterAudioThread();
    });

    audio.join();

    EXPECT_EQ (resetsWhileBusy, resetsBefore) << "a busy writer is not waited for";
    EXPECT_NE (receivedWhileBusy, 0.75);
    EXPECT_DOUBLE_EQ (volume->getValue(), 0.75) << "the value arrives before the next block";
    // Exactly one reset: the one refused under the busy lock is dropped and not caught up by the
    // block, unlike the attribute.
    EXPECT_EQ (gain->numResets, resetsBefore + 1);
}

} // namespace taiv::test
