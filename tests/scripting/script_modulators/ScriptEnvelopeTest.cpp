/*
 * Checks a polyphonic script envelope inside a test generator's gain chain: its voice states, its
 * attributes and the way it drives a scriptnode network. The fixture leaves the envelope without a
 * network; makeNetwork() restores one, compiles the script that creates it, prepares the module
 * and keeps a recorder node whose log the tests read. A voice is rendered in the order
 * handleEvent(), startVoice(), setCurrentVoice(), calculateBlock(). startVoice() takes just an
 * index, so the note-on handled before it is the one its voice gets.
 */
#include "modules/ModulatorChain.h"
#include "scripting/processors/JavascriptModulators.h"
#include "tests/scripting/poly_hosts/PolyHostFixture.h"
#include "tests/support/CountingAllocator.h"

namespace taiv::test
{
namespace
{

using Type = TaivEvent::Type;
using JEM = JavascriptEnvelopeModulator;

struct EnvelopeFixture : public ::testing::Test
{
    EnvelopeFixture()
    {
        mc.root = synth.get();
        env = new JEM (&mc, "ScriptEnvelope", 8, Modulation::GainMode);
        synth->getGainChain()->getHandler()->add (env, nullptr);
    }

    ~EnvelopeFixture() override
    {
        // The generator goes first, while mc still exists, because it was built with a pointer to
        // mc.
        synth = nullptr;
        mc.root = nullptr;
    }

    juce::Result compile (const juce::String& onInitText)
    {
        env->getSnippet (JEM::onInit)->replaceContentWithoutUndo (onInitText);
        // Starts as a failure, so a compile whose callback has not run by the end of
        // pumpMessages() reads as failed.
        JavascriptProcessor::SnippetResult r { juce::Result::fail ("not completed"), -1 };
        env->compileScript ([&r] (const JavascriptProcessor::SnippetResult& result) { r = result; });
        pumpMessages();
        return r.r;
    }

    /** A network of the given number of recorder nodes, made by the script and prepared. */
    bool makeNetwork (int numNodes)
    {
        juce::Array<juce::ValueTree> nodes;

        for (int i = 0; i < numNodes; ++i)
            nodes.add (scriptnode::test::makeNode ("rec" + juce::String (i), "core.voicerec"));

        juce::ValueTree state ("Processor");
        state.getOrCreateChildWithName ("Networks", nullptr).addChild (scriptnode::test::makeNetwork ("env", nodes), -1, nullptr);
        env->restoreNetworks (state);

        if (! compile ("Engine.createDspNetwork(\"env\");").wasOk() || env->getActiveNetwork() == nullptr)
            return false;

        env->prepareToPlay (44100.0, 64);
        // The nodes exist once the script has compiled, so lastCreated is read here and not
        // earlier. With two nodes it is one of them, so its log shows each call once. Clearing
        // drops what preparation recorded.
        recorder = VoiceRecorderNode::lastCreated;
        recorder->clear();
        return true;
    }

    static TaivEvent make (Type t, int number, int value, int id, int channel = 1)
    {
        TaivEvent e (t, channel, number, value);
        e.setEventId ((uint16_t) id);
        return e;
    }

    ScopedVoiceRecorderFactory factories;
    RootController mc;
    std::unique_ptr<TestGenerator> synth = std::make_unique<TestGenerator> (&mc);
    JEM* env = nullptr;
    VoiceRecorderNode* recorder = nullptr;
};

TEST_F (EnvelopeFixture, AVoicePlaysUntilItIsResetNotUntilItsNoteOff)
{
    EXPECT_EQ (env->getType().toString(), "ScriptEnvelopeModulator");
    EXPECT_EQ (env->getNumSnippets(), 2);
    EXPECT_EQ (env->getControlCallbackIndex(), 1);

    EXPECT_FLOAT_EQ (env->startVoice (2), 0.0f);
    env->startVoice (5);
    env->stopVoice (2);
    EXPECT_TRUE (env->isPlaying (2));
    EXPECT_TRUE (env->isReleased (2));
    EXPECT_EQ (env->getNumActiveVoices(), 2);

    // stopVoice() just marked the voice as released; this call ends it and clears that mark too.
    // The form with true and -1 below ends what is left, here voice 5.
    env->onVoiceReset (false, 2);
    EXPECT_FALSE (env->isPlaying (2));
    EXPECT_FALSE (env->isReleased (2));

    env->onVoiceReset (true, -1);
    EXPECT_EQ (env->getNumActiveVoices(), 0);

    // Without a network no voice is recorded.
    env->handleEvent (make (Type::NoteOn, 60, 100, 1));
    env->startVoice (1);
    EXPECT_EQ (env->getVoiceBlock().getNumActiveVoices(), 0);
}

TEST_F (EnvelopeFixture, TheNetworkStartsRendersAndEndsEachVoice)
{
    ASSERT_TRUE (makeNetwork (2));
    auto* n = env->getActiveNetwork();
    EXPECT_TRUE (n->isPolyphonic());
    EXPECT_EQ (n->getCurrentSpecs().numChannels, 1);

    // Two note-ons at one time: each voice is recorded with its own.
    env->handleEvent (make (Type::NoteOn, 60, 100, 11));
    env->startVoice (0);
    env->handleEvent (make (Type::NoteOn, 64, 100, 12));
    env->startVoice (1);
    EXPECT_EQ (recorder->calls ('r'), "0 1");
    EXPECT_EQ (recorder->calls ('e'), "0:NoteOn 1:NoteOn");

    recorder->clear();
    // Id 12 belongs to the note-on that started voice 1, so voice 0, started with id 11, records
    // nothing.
    env->handleEvent (make (Type::NoteOff, 64, 0, 12));
    EXPECT_EQ (recorder->calls ('e'), "1:NoteOff");

    // A voice's range: the network's output, not clipped (two nodes add 2.0).
    float values[32];
    std::fill (std::begin (values), std::end (values), 0.5f);
    env->setOutputBuffer (values, 32);
    env->setCurrentVoice (1);
    // Start 4 and length 8 cover samples 4 to 11, so 3 and 12 keep their 0.5. Sample 4 becomes 2.0
    // and not 2.5: the output replaces what the buffer held.
    env->calculateBlock (4, 8);
    EXPECT_EQ (recorder->calls ('p'), "1");
    EXPECT_FLOAT_EQ (values[4], 2.0f);
    EXPECT_FLOAT_EQ (values[3], 0.5f);
    EXPECT_FLOAT_EQ (values[12], 0.5f);

    // The network ends the voices through the module.
    env->handleEvent (make (Type::Controller, 100, 127, 0));
    EXPECT_EQ (env->getNumActiveVoices(), 0);
    EXPECT_EQ (env->getVoiceBlock().getNumActiveVoices(), 0);
}

TEST_F (EnvelopeFixture, AttributesAreTheFlagsThenTheComponents)
{
    ASSERT_TRUE (compile ("Content.addKnob(\"a\", 0, 0); Content.addKnob(\"b\", 0, 0); Content.addKnob(\"c\", 0, 0);").wasOk());
    // Two flags and three knobs make 5, so the first knob has index 2.
    EXPECT_EQ (env->getNumAttributes(), 5);
    EXPECT_EQ (env->getAttributeId (0).toString(), "Monophonic");
    EXPECT_EQ (env->getAttributeId (2).toString(), "a");

    // A flag is stored as 0 or 1 and turns on above 0.5, so 0.5 itself is still off. An index
    // below zero reads as 0.
    env->setAttribute (0, 0.51f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (env->getAttribute (0), 1.0f);
    env->setAttribute (0, 0.5f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (env->getAttribute (0), 0.0f);
    EXPECT_FLOAT_EQ (env->getAttribute (-1), 0.0f);
}

TEST_F (EnvelopeFixture, VoiceWorkNeverAllocates)
{
    ASSERT_TRUE (makeNetwork (1));
    float values[64] = {};
    env->setOutputBuffer (values, 64);

    // Counting starts after the setup, so only the voices' own work is counted. The loop goes
    // through all 8 voices the envelope was made with.
    ScopedAllocationCounter counter;

    for (int v = 0; v < 8; ++v)
    {
        env->handleEvent (make (Type::NoteOn, 60 + v, 100, 20 + v));
        env->startVoice (v);
        env->setCurrentVoice (v);
        env->calculateBlock (0, 64);
        env->handleEvent (make (Type::NoteOff, 60 + v, 0, 20 + v));
        env->stopVoice (v);
        env->reset (v);
    }

    EXPECT_EQ (counter.getNumAllocations(), 0u);
}

// A voice's start, its events and its block are the envelope's entries into
// the network: a change from another thread waits for the next and never meets one.
TEST_F (EnvelopeFixture, ChangesFromAnotherThreadNeverMeetTheVoicesWork)
{
    ASSERT_TRUE (makeNetwork (1));
    float values[32];
    env->setOutputBuffer (values, 32);
    int round = 0;

    const auto met = turnOffsetWhileAudioRuns (*recorder, [&]
    {
        // Ids run from 1 to 1000 and start over, which keeps them within the 16 bits make() casts
        // to. The note-off below uses the same id as its note-on.
        const int id = ++round % 1000 + 1;
        env->handleEvent (make (Type::NoteOn, 60, 100, id));
        env->startVoice (0);
        env->setCurrentVoice (0);
        std::fill (std::begin (values), std::end (values), 0.0f);
        env->calculateBlock (0, 32);
        env->handleEvent (make (Type::NoteOff, 60, 0, id));
        env->reset (0);
        recorder->clear();
    });

    EXPECT_EQ (met, 0);
    EXPECT_FLOAT_EQ (values[10], 5.0f);
}

} // namespace
} // namespace taiv::test
