/*
 * Plays notes through a script synthesiser whose network holds one recorder node, and checks both
 * the calls the node received and the sound that comes out. Unlike tests that call a voice's
 * methods directly, most of these render whole blocks with events, so voice allocation, block
 * splitting and the gain chain all take part. The voice killer in the gain chain keeps voices
 * alive after their note-off until the network asks for their end. makeNetwork() has to follow
 * each buildSynth(), since network and recorder belong to the synthesiser they were made in.
 */
#include "tests/scripting/poly_hosts/PolyHostFixture.h"

#include "core/ids/NetworkTreeIds.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynthChainFactoryType.h"
#include "scripting/processors/JavascriptSynthesiser.h"
#include "tests/modules/modulation/TestModulators.h"
#include "tests/support/CountingAllocator.h"

#include <cmath>
#include <limits>

namespace taiv::test
{
namespace
{

using Type = TaivEvent::Type;
using JS = JavascriptSynthesiser;

/** A script synthesiser as the root, with a voice killer as its gain envelope
    and a polyphonic network of one recorder node. */
struct ScriptSynthFixture : public ::testing::Test
{
    ScriptSynthFixture()
    {
        JS::registerModuleCreator();
        buildSynth();
    }

    // May be called again within a test to start from a fresh synthesiser. The root is cleared
    // first because the assignment destroys the old synthesiser, and `mc` must not point to it
    // meanwhile. `network` and `recorder` stay stale until makeNetwork() runs again.
    void buildSynth()
    {
        mc.root = nullptr;
        synth = std::make_unique<JS> (&mc, "Script Synth", 8);
        mc.root = synth.get();
        killer = new ScriptnodeVoiceKiller (&mc, "Killer", 8);
        synth->getGainChain()->getHandler()->add (killer, nullptr);
        synth->prepareToPlay (44100.0, 64);
    }

    ~ScriptSynthFixture() override
    {
        synth = nullptr;
        mc.root = nullptr;
        // Messages still waiting are delivered here, while `mc` exists; the members are destroyed
        // only after this body.
        pumpMessages();
    }

    bool makeNetwork (const juce::String& extraInit = {})
    {
        juce::ValueTree state ("Processor");
        state.getOrCreateChildWithName ("Networks", nullptr)
            .addChild (scriptnode::test::makeNetwork ("poly", { scriptnode::test::makeNode ("rec", "core.voicerec") }), -1, nullptr);
        synth->restoreNetworks (state);

        synth->getSnippet (JS::onInit)->replaceContentWithoutUndo ("Engine.createDspNetwork(\"poly\");" + extraInit);
        JavascriptProcessor::SnippetResult r { juce::Result::fail ("not completed"), -1 };
        synth->compileScript ([&r] (const JavascriptProcessor::SnippetResult& result) { r = result; });
        pumpMessages();

        network = synth->getActiveNetwork();
        // The factory hands nodes to the network, not to the test, so the recorder just made is
        // picked up through its static pointer.
        recorder = VoiceRecorderNode::lastCreated;

        if (! r.r.wasOk() || network == nullptr || recorder == nullptr)
            return false;

        // The network did not exist at the first preparation, so it gets its specs here. Clearing
        // the log afterwards drops whatever calls compiling and preparing caused.
        synth->prepareToPlay (44100.0, 64);
        recorder->clear();
        return true;
    }

    /** Renders into the host's block, made before any counting. */
    const juce::AudioBuffer<float>& render (std::initializer_list<TaivEvent> events)
    {
        hostBlock.clear();
        synth->renderNextBlockWithModulators (hostBlock, makeEvents (events));
        return hostBlock;
    }

    juce::AudioBuffer<float> hostBlock { 2, 64 };

    ScopedVoiceRecorderFactory factories;
    RootController mc;
    std::unique_ptr<JS> synth;
    ScriptnodeVoiceKiller* killer = nullptr;
    scriptnode::DspNetwork* network = nullptr;
    VoiceRecorderNode* recorder = nullptr;
};

TEST_F (ScriptSynthFixture, IdentityChainsAndCatalogueRow)
{
    EXPECT_EQ (synth->getType().toString(), "ScriptSynth");
    EXPECT_EQ (synth->getName(), "Scriptnode Syntesiser");
    EXPECT_EQ (synth->getNumChildProcessors(), 6);
    EXPECT_EQ (synth->getNumInternalChains(), 6);

    // Children 4 and 5 are the extra chains and also the last ones: index 6 gives null, in line
    // with the count of 6.
    auto* extra1 = dynamic_cast<ModulatorChain*> (synth->getChildProcessor (4));
    auto* extra2 = dynamic_cast<ModulatorChain*> (synth->getChildProcessor (5));
    ASSERT_NE (extra1, nullptr);
    ASSERT_NE (extra2, nullptr);
    EXPECT_EQ (extra1->getId(), "Extra1");
    EXPECT_EQ (extra2->getId(), "Extra2");
    EXPECT_EQ (extra1->getColour(), juce::Colour (0xff888888));
    EXPECT_EQ (synth->getChildProcessor (6), nullptr);
    EXPECT_EQ (synth->getChildProcessor (1), synth->getGainChain());

    ModulatorSynthChainFactoryType factory (4, synth.get());
    const auto index = factory.getProcessorTypeIndex ("ScriptSynth");
    ASSERT_GE (index, 0);
    EXPECT_TRUE (factory.isBuilt (index));
    std::unique_ptr<Processor> made (factory.createProcessor (index, "made"));
    EXPECT_NE (dynamic_cast<JS*> (made.get()), nullptr);
}

TEST_F (ScriptSynthFixture, TheFirstRangeOfAVoiceStartsItInTheNetworkThenRendersFromSilence)
{
    ASSERT_TRUE (makeNetwork());
    EXPECT_TRUE (network->isPolyphonic());

    // `auto` drops the reference and copies the block, so the samples survive a later render()
    // into the same host buffer.
    const auto b = render ({ makeEvent (Type::NoteOn, 60, 100, 0, 7) });
    ASSERT_EQ (synth->getNumActiveVoices(), 1);

    EXPECT_EQ (recorder->calls ('r'), "0");
    EXPECT_EQ (recorder->calls ('e'), "0:NoteOn");
    // The note starts at sample 0 and no other event splits the block, so the voice is rendered in
    // exactly one range.
    EXPECT_EQ (recorder->calls ('p'), "0");
    EXPECT_GT (b.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (synth->getVoiceBlock().getNumActiveVoices(), 1);

    // The next block renders only.
    recorder->clear();
    render ({});
    EXPECT_EQ (recorder->calls ('r'), "");
    EXPECT_EQ (recorder->calls ('p'), "0");
}

TEST_F (ScriptSynthFixture, ANoteOffReachesItsVoiceAndTheNetworkEndsIt)
{
    ASSERT_TRUE (makeNetwork());

    // The two notes take voices 0 and 1 with event ids 7 and 8, so the note-off with id 8 below
    // must reach voice 1 alone.
    render ({ makeEvent (Type::NoteOn, 60, 100, 0, 7), makeEvent (Type::NoteOn, 64, 100, 0, 8) });
    ASSERT_EQ (synth->getNumActiveVoices(), 2);
    recorder->clear();

    render ({ makeEvent (Type::NoteOff, 64, 0, 0, 8) });
    EXPECT_EQ (recorder->calls ('e'), "1:NoteOff");
    render ({});
    EXPECT_EQ (synth->getNumActiveVoices(), 2) << "the killer keeps both voices";

    // The network frees the voices through the killer found at preparation.
    render ({ makeEvent (Type::Controller, 100, 127, 0) });
    // The value 127 makes the recorder ask for the end of every voice, so one controller is enough
    // for both. The count is read after two further blocks.
    render ({});
    render ({});
    EXPECT_EQ (synth->getNumActiveVoices(), 0);
    EXPECT_EQ (synth->getVoiceBlock().getNumActiveVoices(), 0);
}

TEST_F (ScriptSynthFixture, EachVoiceStartsFromSilenceAndIsScaledOnlyByTheGainChain)
{
    // The recorder adds 1 to every sample, so each voice gives 1 from silence
    // before the generator's own gain;
    // three voices start at sample 10, so the first range is 54 samples long;
    // the last block is split by a controller at sample 20, after a whole block
    // whose mix left the voice buffers silent.
    // Chains with nothing to do, or whose values are all 1, must give the same
    // sound as values that scale; the pitch and extra chains never scale.
    struct Case
    {
        const char* name;
        std::function<void (JS&)> addModulators;
        // What one voice's 1.0 becomes after the gain chain: a value of 0.25 there leaves 0.25 per
        // voice and 0.75 for the three together.
        float perVoice;
    };

    // Gives back a function that adds `m` to the chain at child index `chain`. The modulators are
    // created inside the case's own function, so none exists before its case runs and none is
    // added to two synthesisers.
    auto addTo = [] (int chain, Modulator* m)
    {
        return [chain, m] (JS& s) { dynamic_cast<ModulatorChain*> (s.getChildProcessor (chain))->getHandler()->add (m, nullptr); };
    };

    const Case cases[] = {
        { "the killer alone", [] (JS&) {}, 1.0f },
        { "a voice-start value", [&] (JS& s) { addTo (1, new FixedVoiceStart (&mc, "Velocity", Modulation::GainMode, 0.5f)) (s); }, 0.5f },
        { "a bypassed voice-start value", [&] (JS& s)
          {
              // The modulator is bypassed only after it was added, so the chain has to notice the
              // change; its 0.5 must then count as 1.
              auto* m = new FixedVoiceStart (&mc, "Velocity", Modulation::GainMode, 0.5f);
              addTo (1, m) (s);
              m->setBypassed (true);
          }, 1.0f },
        { "an envelope's block of values", [&] (JS& s) { addTo (1, new HoldEnvelope (&mc, "Hold", 8, 0.25f)) (s); }, 0.25f },
        { "a time-variant value", [&] (JS& s) { addTo (1, new LevelTimeVariant (&mc, "Level", 0.5f)) (s); }, 0.5f },
        { "pitch and extra chains in use", [&] (JS& s)
          {
              // The recorder adds a constant whatever the pitch, so a factor of 2 here must not
              // show. The values 0.5 and 0.25 in the extra chains would show at once if they were
              // applied as gain.
              addTo (2, new FixedVoiceStart (&mc, "Pitch", Modulation::PitchMode, 2.0f)) (s);
              addTo (JS::Extra1, new FixedVoiceStart (&mc, "Extra", Modulation::GainMode, 0.5f)) (s);
              addTo (JS::Extra2, new HoldEnvelope (&mc, "ExtraHold", 8, 0.25f)) (s);
          }, 1.0f },
    };

    for (const auto& c : cases)
    {
        // The order matters: the modulators go into the new synthesiser before makeNetwork()
        // prepares it, so they are prepared together with the network.
        buildSynth();
        c.addModulators (*synth);
        ASSERT_TRUE (makeNetwork()) << c.name;

        // Block 0 starts the voices at sample 10, blocks 1 and 2 have no events, and block 3 is
        // cut into 20 and 44 samples. A voice buffer not silenced before a range would add its old
        // content and give more than 1 per voice.
        for (int block = 0; block < 4; ++block)
        {
            const auto b = block == 0   ? render ({ makeEvent (Type::NoteOn, 60, 100, 10, 1), makeEvent (Type::NoteOn, 62, 100, 10, 2),
                                                    makeEvent (Type::NoteOn, 64, 100, 10, 3) })
                           : block == 3 ? render ({ makeEvent (Type::Controller, 1, 64, 20) })
                                        : render ({});
            ASSERT_EQ (synth->getNumActiveVoices(), 3) << c.name;

            for (int ch = 0; ch < 2; ++ch)
            {
                // Read from the synthesiser instead of written as numbers, so the expected level
                // follows its gain and balance for each channel.
                const auto generatorGain = synth->getAttribute (ModulatorSynth::Gain) * synth->getBalance (ch == 1);

                // Every sample is compared exactly. The gain values used are powers of two, so the
                // sums 3, 1.5 and 0.75 carry no rounding of their own.
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ (b.getSample (ch, i), block == 0 && i < 10 ? 0.0f : 3.0f * c.perVoice * generatorGain)
                        << c.name << ", block " << block << ", channel " << ch << ", sample " << i;
            }
        }
    }
}

TEST_F (ScriptSynthFixture, TheStartOffsetIsTheNoteOnsPositionAtMostTheBlockSize)
{
    ASSERT_TRUE (makeNetwork());

    struct Case { int timestamp, offset; };
    // 100000 lies far beyond the prepared block of 64 samples and is cut to 64, not 63: the block
    // size itself is an allowed offset.
    const Case cases[] = { { 10, 10 }, { 100000, 64 }, { 0, 0 } };

    for (const auto& c : cases)
    {
        synth->preStartVoice (0, makeEvent (Type::NoteOn, 60, 100, c.timestamp, 3));
        EXPECT_EQ (synth->getVoiceStartOffset(), c.offset) << c.timestamp;
    }
}

TEST_F (ScriptSynthFixture, AttributesAreTheGeneratorsThenTheHandlersParameters)
{
    ASSERT_TRUE (makeNetwork());

    for (auto* id : { "A", "B", "C" })
    {
        juce::ValueTree p (scriptnode::test::ids::Parameter);
        p.setProperty (scriptnode::test::ids::ID, id, nullptr);
        p.setProperty (scriptnode::test::ids::MinValue, 0.0, nullptr);
        p.setProperty (scriptnode::test::ids::MaxValue, 1.0, nullptr);
        p.setProperty (scriptnode::test::ids::Value, 0.5, nullptr);
        network->getRootNode()->getValueTree().getOrCreateChildWithName (scriptnode::test::ids::Parameters, nullptr).addChild (p, -1, nullptr);
    }

    // Four attributes are the generator's own and three are the parameters just added, so index 4
    // is the first of the network's, "A". The parameters were added after compiling, so the count
    // follows the tree as it is now.
    EXPECT_EQ (synth->getNumAttributes(), 7);
    EXPECT_EQ (synth->getAttributeId (0).toString(), "Gain");
    EXPECT_EQ (synth->getAttributeId (4).toString(), "A");
    synth->setAttribute (4, 0.25f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (synth->getAttribute (4), 0.25f);
    EXPECT_FLOAT_EQ (network->getRootNode()->getParameterFromName ("A")->getValue(), 0.25f);

    // A host's NaN reaches neither the network nor the generator's own attributes.
    synth->setAttribute (4, std::numeric_limits<float>::quiet_NaN(), juce::dontSendNotification);
    // The gain's index lies below 4, so this write takes the generator's own path and needs its
    // own check for NaN.
    synth->setAttribute (ModulatorSynth::Gain, std::numeric_limits<float>::quiet_NaN(), juce::dontSendNotification);
    EXPECT_FLOAT_EQ (network->getRootNode()->getParameterFromName ("A")->getValue(), 0.25f);
    EXPECT_TRUE (std::isfinite (synth->getAttribute (ModulatorSynth::Gain)));
}

TEST_F (ScriptSynthFixture, ChangedSourceChannelsReachTheNetworkAtTheNextPreparation)
{
    ASSERT_TRUE (makeNetwork());
    synth->getMatrix().setNumSourceChannels (4);
    synth->prepareToPlay (44100.0, 64);
    EXPECT_EQ (network->getCurrentSpecs().numChannels, 4);
}

TEST_F (ScriptSynthFixture, WithoutANetworkVoicesLeaveTheirBuffersAlone)
{
    // A voice does start here, but with no network nothing writes into its buffer, and it is not
    // stored for later events either.
    const auto b = render ({ makeEvent (Type::NoteOn, 60, 100, 0, 7) });
    EXPECT_EQ (b.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (synth->getVoiceBlock().getNumActiveVoices(), 0);
}

TEST_F (ScriptSynthFixture, RenderingNeverAllocates)
{
    ASSERT_TRUE (makeNetwork());
    // One note and one empty block run before the counter exists, so work done only on first use
    // is not counted.
    render ({ makeEvent (Type::NoteOn, 50, 100, 0, 1) });
    render ({});

    ScopedAllocationCounter counter;

    // Note-offs do not free voices while the killer holds them. Together with note 50, the note at
    // i = 7 is the ninth for 8 voices, so the loop also covers a note-on that finds no free voice.
    for (int i = 0; i < 16; ++i)
    {
        render ({ makeEvent (Type::NoteOn, 60 + i % 8, 100, i, 10 + i) });
        render ({ makeEvent (Type::PitchBend, 0, 64, 3, 0) });
        render ({ makeEvent (Type::NoteOff, 60 + i % 8, 0, 5, 10 + i) });
    }

    EXPECT_EQ (counter.getNumAllocations(), 0u);
}

TEST_F (ScriptSynthFixture, AKillerDirectlyInTheGainChainRegistersWithTheHolder)
{
    ASSERT_TRUE (makeNetwork());

    // Found at preparation: the network's handler already ends voices through it.
    EXPECT_EQ (network->getTopNetwork()->getPolyHandler()->getVoiceResetter(), killer);

    // Preparation has already set the killer. Without taking it out first, the check below would
    // pass even if registering did nothing.
    synth->setVoiceResetter (nullptr);
    killer->registerAtGenerator();
    EXPECT_TRUE (killer->isRegistered());
    EXPECT_EQ (network->getTopNetwork()->getPolyHandler()->getVoiceResetter(), killer);

    // Gone: the weak references are empty and nothing can end voices through it.
    synth->getGainChain()->getHandler()->remove (killer);
    // Removing the killer from the chain ended its life, so the fixture's plain pointer is cleared
    // too and cannot be used by mistake.
    killer = nullptr;
    EXPECT_EQ (network->getTopNetwork()->getPolyHandler()->getVoiceResetter(), nullptr);
}

} // namespace
} // namespace taiv::test
