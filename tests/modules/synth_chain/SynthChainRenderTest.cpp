/*
 * Tests what a synth chain does to audio and events while it renders. The fixture puts one
 * smoothing master effect into a prepared chain; tests pass a repeatable signal through
 * renderNextBlockWithModulators and compare the bits of the result or read the effect's log. In a
 * root chain, events go through the channel filter, then the MIDI processors, then, after the
 * block's audio, the effects. Further tests cover the container's defaults, its factories, heap
 * use while rendering, and how kill, reset and soft bypass change what the chain reports.
 */
#include "SynthChainTestHelpers.h"

#include "core/threads/KillStateHandler.h"
#include "modules/ModulatorChain.h"
#include "tests/support/CountingAllocator.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
/** A root chain of the controller with one smoothing master effect. */
struct RootFixture
{
    // With isRoot false, mc.root is not set to this chain. The filter test uses that to render a
    // chain whose channel flags must have no effect.
    explicit RootFixture (int blockSize, bool isRoot = true)
    {
        chain = std::make_unique<ModulatorSynthChain> (&mc, "Master Chain", 256);

        if (isRoot)
            mc.root = chain.get();

        effect = new SmoothingMasterEffect (&mc, "Comp");
        // The chain owns the effect from here on, and the fixture's pointer serves to inspect it.
        // It is added before prepareToPlay so that it is part of what gets prepared.
        chain->getEffectChain().getHandler()->add (effect, nullptr);
        chain->prepareToPlay (44100.0, blockSize);
    }

    ~RootFixture()
    {
        mc.root = nullptr;
        chain.reset();
    }

    RootController mc;
    std::unique_ptr<ModulatorSynthChain> chain;
    SmoothingMasterEffect* effect = nullptr;
};

// The fixed seed gives the same stereo signal for the same length on each call, with values from
// -1 up to but not including 1. Channel 0 is filled before channel 1, so signals of two lengths
// share the start of their left channel but not of their right one.
juce::AudioBuffer<float> makeSignal (int numSamples)
{
    juce::AudioBuffer<float> b (2, numSamples);
    juce::Random r (1234);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, r.nextFloat() * 2.0f - 1.0f);

    return b;
}

// Compares bytes, not values: 0 and -0 count as different and two identical NaNs as a match, where
// == would judge the other way round. The sizes are checked first so that memcmp stays inside both
// buffers.
bool bitExact (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

/** Renders one block of a test signal with a note-on through the fixture's
    chain and expects the audio untouched and the effect unaware of it. */
void expectBlockPassesUntouched (RootFixture& f, int numSamples = 64)
{
    const auto input = makeSignal (numSamples);
    auto output = input;
    TaivEventBuffer events;
    events.addEvent (makeNoteOn (1, 60, 0));
    f.chain->renderNextBlockWithModulators (output, events);

    EXPECT_TRUE (bitExact (output, input));
    // Callers turn recordCalls on beforehand, so an empty log means that the effect got neither
    // audio nor events.
    EXPECT_TRUE (f.effect->log.isEmpty());
}
} // namespace

TEST (SynthChain, IsAContainerWithUnityGainAndNoPitchModulation)
{
    RootController mc;
    ModulatorSynthChain chain (&mc, "Master Chain", 256);

    EXPECT_EQ (chain.getType(), juce::Identifier ("SynthChain"));
    EXPECT_EQ (chain.getName(), "Container");
    EXPECT_EQ (chain.getDescription(), "A container for other Sound generators.");
    EXPECT_EQ (chain.getVoiceAmount(), 256);

    EXPECT_FLOAT_EQ (chain.getAttribute (ModulatorSynth::Gain), 1.0f);
    EXPECT_TRUE (chain.getPitchChain()->isBypassed());
    EXPECT_TRUE (chain.isInternalChainDisabled (ModulatorSynth::PitchModulation));
    EXPECT_FALSE (chain.isInternalChainDisabled (ModulatorSynth::EffectChain));
    EXPECT_TRUE (chain.getEffectChain().shouldRenderPolyFxAsMono());
    EXPECT_TRUE (chain.getMatrix().resizingIsAllowed());

    EXPECT_EQ (chain.getEditorStateIds().getLast(), juce::Identifier ("InterfaceShown"));
    EXPECT_FALSE (chain.getEditorState (Processor::BodyShown));

    EXPECT_EQ (chain.getNumChildProcessors(), 4);
    // The internal chains hold the fixed indices 0 to 3, so the first generator added becomes
    // child 4. The tests of the children count on this offset.
    EXPECT_EQ (chain.getChildProcessor (0), (Processor*) chain.getMidiProcessorChain());
    EXPECT_EQ (chain.getChildProcessor (1), (Processor*) chain.getGainChain());
    EXPECT_EQ (chain.getChildProcessor (2), (Processor*) chain.getPitchChain());
    EXPECT_EQ (chain.getChildProcessor (3), (Processor*) &chain.getEffectChain());
    EXPECT_EQ (chain.getChildProcessor (4), nullptr);
    EXPECT_EQ (chain.getParentProcessor(), nullptr);

    EXPECT_TRUE (chain.getMidiChannelFilter().allChannels);

    // Events pass at first because of allChannels, not because of these flags. They start off, so
    // clearing allChannels alone blocks channels 1 to 16 until some are enabled. Channel 1 is
    // stored at index 0.
    for (int ch = 1; ch <= 16; ++ch)
        EXPECT_FALSE (chain.getMidiChannelFilter().channels[ch - 1]);

    // A container is never given a default envelope.
    chain.addDefaultGainEnvelope();
    EXPECT_EQ (chain.getGainChain()->getHandler()->getNumProcessors(), 0);
}

TEST (SynthChain, KeepsVoiceModulatorsAndPolyphonicShapersOutOfItsChains)
{
    RootController mc;
    ModulatorSynthChain chain (&mc, "Master Chain", 256);

    auto* gainFactory = chain.getGainChain()->getFactoryType();
    auto* fxFactory = chain.getEffectChain().getFactoryType();
    ASSERT_NE (gainFactory, nullptr);
    ASSERT_NE (fxFactory, nullptr);

    // The same pointer, not just equal rules: the gain and effect factories use the chain's own
    // constrainer, so one object decides for both.
    EXPECT_EQ (gainFactory->getConstrainer(), chain.getConstrainer());
    EXPECT_EQ (fxFactory->getConstrainer(), chain.getConstrainer());

    EXPECT_FALSE (gainFactory->allowType ("AHDSR"));
    EXPECT_FALSE (gainFactory->allowType ("Velocity"));
    EXPECT_TRUE (gainFactory->allowType ("LFO"));
    EXPECT_FALSE (fxFactory->allowType ("PolyshapeFX"));
    EXPECT_FALSE (fxFactory->allowType ("StereoFX"));
    EXPECT_TRUE (fxFactory->allowType ("PolyphonicFilter"));
    EXPECT_EQ (chain.getConstrainer()->getDescription(), "No voice modulators");
}

TEST (SynthChain, FactoryListsEveryGeneratorTypeAndRefusesTheUnbuiltOnes)
{
    RootController mc;
    ModulatorSynthChain chain (&mc, "Master Chain", 256);
    auto* factory = chain.getFactoryType();
    ASSERT_NE (factory, nullptr);

    // The order counts, because createProcessor takes an index into this list: index 8 has to be
    // SynthGroup, and 13 is the first index past the end, which yields nullptr.
    const char* types[] = { "StreamingSampler", "SineSynth", "SynthChain", "GlobalModulatorContainer", "WaveSynth",
                            "Noise", "WavetableSynth", "AudioLooper", "SynthGroup", "ScriptSynth",
                            "MacroModulationSource", "SendContainer", "SilentSynth" };

    const auto& names = factory->getTypeNames();
    ASSERT_EQ (names.size(), 13);

    for (int i = 0; i < 13; ++i)
    {
        EXPECT_EQ (names[i].type, juce::Identifier (types[i]));

        // The built generators are covered by their own tests.
        if (factory->isBuilt (i))
            continue;

        EXPECT_EQ (factory->createProcessor (i, "x"), nullptr) << types[i];
        EXPECT_TRUE (factory->checkCanCreate (types[i]).failed()) << types[i];
    }

    EXPECT_EQ (names[8].name, "Syntesizer Group");
    EXPECT_EQ (names[9].name, "Scriptnode Syntesiser");
    EXPECT_EQ (factory->createProcessor (13, "x"), nullptr);
    EXPECT_EQ (factory->createProcessor (-1, "x"), nullptr);
}

//==============================================================================
TEST (SynthChainRender, PassesTheHostBufferThroughTheMasterEffectBitExactAtAnyBlockSize)
{
    const int numSamples = 2100;
    const auto input = makeSignal (numSamples);

    // The effect alone over the whole signal at once.
    auto expected = input;
    {
        RootController mc;
        SmoothingMasterEffect alone (&mc, "alone");
        // One pass has no block borders. If the effect's state were lost or restarted between
        // blocks, the output for that block size would differ from this.
        alone.applyEffect (expected, 0, numSamples);
    }

    for (const int blockSize : { 1, 7, 512, 513 })
    {
        RootFixture f (blockSize);
        auto output = input;
        TaivEventBuffer events;

        for (int start = 0; start < numSamples; start += blockSize)
        {
            // Shortens the last block. With 512 the signal ends in 52 samples after four full
            // blocks, and with 513 in 48, so blocks below the prepared size are rendered too; 1
            // and 7 divide 2100 evenly.
            const auto n = juce::jmin (blockSize, numSamples - start);
            // The block refers to the output's own memory at this offset, so the render works in
            // place and nothing has to be copied back.
            float* channels[2] = { output.getWritePointer (0, start), output.getWritePointer (1, start) };
            juce::AudioBuffer<float> block (channels, 2, n);
            f.chain->renderNextBlockWithModulators (block, events);
        }

        EXPECT_TRUE (bitExact (output, expected)) << "block size " << blockSize;
    }
}

TEST (SynthChainRender, EffectsComputeTheirChainsAndMonophonicOnesProcessBeforeTheMasters)
{
    const int n = 97;
    const auto input = makeSignal (n);

    auto expected = input;
    expected.applyGain (0.5f);
    {
        RootController mc;
        SmoothingMasterEffect alone (&mc, "alone");
        alone.applyEffect (expected, 0, n);
    }

    RootFixture f (n);
    auto* voice = new RecordingVoiceEffect (&f.mc, "Voice");
    auto* bypassedVoice = new RecordingVoiceEffect (&f.mc, "BypassedVoice");
    auto& handler = *f.chain->getEffectChain().getHandler();
    handler.add (voice, nullptr);
    handler.add (bypassedVoice, nullptr);
    // Added after the fixture's master effect, yet the expected signal above is halved first: the
    // kind of effect decides the processing order, not the order of adding.
    handler.add (new HalvingMonoEffect (&f.mc, "Mono"), nullptr);
    bypassedVoice->setBypassed (true, juce::dontSendNotification);

    EXPECT_TRUE (voice->shouldRenderPolyFxAsMono());

    auto output = input;
    TaivEventBuffer events;
    f.chain->renderNextBlockWithModulators (output, events);

    EXPECT_TRUE (bitExact (output, expected));
    // Each entry ends in start and length: one mono call and then one call for the whole effect,
    // both from sample 0 over all 97 samples.
    EXPECT_EQ (voice->calls, juce::StringArray ({ "mono:0+97", "all:0+97" }));
    EXPECT_TRUE (bypassedVoice->calls.isEmpty());
}

TEST (SynthChainRender, ChildGeneratorsAreNotRenderedAndChangeNothingAudible)
{
    const auto input = makeSignal (256);
    juce::AudioBuffer<float> outputs[2];

    // The first pass renders without a child, the second with one, on the same input. Comparing
    // the two outputs avoids having to work out what the master effect does.
    for (int withChild = 0; withChild < 2; ++withChild)
    {
        RootFixture f (256);
        TestGenerator* child = nullptr;

        if (withChild == 1)
        {
            child = new TestGenerator (&f.mc, "Child");
            f.chain->getHandler()->add (child, nullptr);
        }

        outputs[withChild] = input;
        TaivEventBuffer events;
        events.addEvent (makeNoteOn (1, 60, 10));
        f.chain->renderNextBlockWithModulators (outputs[withChild], events);

        if (child != nullptr)
        {
            EXPECT_EQ (child->numRenders, 0);
        }
    }

    EXPECT_TRUE (bitExact (outputs[0], outputs[1]));
}

// The container renders no voices of its own: preparing it sizes neither a
// render buffer nor modulation values for the block, while a sound generator
// inside it still gets both, and its own chains are still prepared.
TEST (SynthChainRender, PreparingSizesNoVoiceBuffersOfTheContainerButOfItsGenerators)
{
    RootFixture f (512);
    auto* child = new TestGenerator (&f.mc, "Child");
    f.chain->getHandler()->add (child, nullptr);
    f.chain->prepareToPlay (44100.0, 512);

    EXPECT_EQ (f.chain->getInternalBuffer().getNumSamples(), 0);
    EXPECT_EQ (child->getInternalBuffer().getNumSamples(), 512);

    for (auto& entry : f.chain->getModulationChains())
    {
        EXPECT_EQ (entry.voiceValues, nullptr);
        EXPECT_EQ (entry.monoValues, nullptr);
        ASSERT_NE (entry.getChain(), nullptr);
        EXPECT_EQ (entry.getChain()->getSampleRate(), 44100.0);
    }

    for (auto& entry : child->getModulationChains())
        if (entry.type != 1)
        {
            EXPECT_NE (entry.voiceValues, nullptr);
        }
}

TEST (SynthChainRender, ABypassedEffectChainLeavesTheBufferAndHearsNoEvents)
{
    RootFixture f (64);
    f.effect->recordCalls = true;
    f.chain->getEffectChain().setBypassed (true, juce::dontSendNotification);

    expectBlockPassesUntouched (f);
}

TEST (SynthChainRender, EventsReachEveryActiveEffectAfterTheBlocksAudio)
{
    RootFixture f (64);
    auto* second = new SmoothingMasterEffect (&f.mc, "Second");
    auto* bypassed = new SmoothingMasterEffect (&f.mc, "Bypassed");
    f.chain->getEffectChain().getHandler()->add (second, nullptr);
    f.chain->getEffectChain().getHandler()->add (bypassed, nullptr);
    bypassed->setBypassed (true, juce::dontSendNotification);

    for (auto* e : { f.effect, second, bypassed })
        e->recordCalls = true;

    auto buffer = makeSignal (64);
    TaivEventBuffer events;
    events.addEvent (makeNoteOn (1, 60, 3));
    events.addEvent (makeNoteOn (2, 62, 40));

    // Flagged as ignored but still put into the buffer. It must stay out of the effects' logs
    // while it keeps its place in the chain's own buffer, hence two logged events but three used
    // entries.
    auto ignored = makeNoteOn (1, 64, 50);
    ignored.ignoreEvent (true);
    events.addEvent (ignored);

    f.chain->renderNextBlockWithModulators (buffer, events);

    // An audio entry carries the block length, an event entry the note and the channel. Audio
    // stands first because the effects hear the block's events after they have processed it.
    const juce::StringArray expected { "audio:64", "event:60/1", "event:62/2" };
    EXPECT_EQ (f.effect->log, expected);
    EXPECT_EQ (second->log, expected);
    // A bypassed master effect may still render its fade; it hears no events.
    EXPECT_FALSE (bypassed->log.joinIntoString (",").contains ("event"));

    // The chain's own buffer holds the block's events, the ignored one flagged.
    auto& own = f.chain->getEventBuffer();
    ASSERT_EQ (own.getNumUsed(), 3);
    EXPECT_TRUE (own[2].isIgnored());
}

TEST (SynthChainRender, EventsPassTheMidiProcessorChainOnTheirWayToTheEffects)
{
    RootFixture f (64);
    f.effect->recordCalls = true;

    auto* midi = new TransposingMidiProcessor (&f.mc, "Transpose");
    f.chain->getMidiProcessorChain()->getHandler()->add (midi, nullptr);
    ASSERT_EQ (f.chain->getMidiProcessorChain()->getHandler()->getNumProcessors(), 1);

    f.chain->getMidiChannelFilter().allChannels = false;
    f.chain->getMidiChannelFilter().setChannelEnabled (1, true);
    f.chain->getMidiChannelFilter().setChannelEnabled (5, true);

    auto buffer = makeSignal (64);
    TaivEventBuffer events;
    events.addEvent (makeNoteOn (1, 60, 0));
    events.addEvent (makeNoteOn (3, 61, 5)); // filtered out before the processors
    events.addEvent (makeNoteOn (5, 62, 9)); // ignored by the processor

    f.chain->renderNextBlockWithModulators (buffer, events);

    // Note 61 on channel 3 never gets to the processor. Note 62 does, but is ignored there, and 60
    // comes out as 72, twelve semitones up, so a single event is left for the effect.
    EXPECT_EQ (midi->seen, juce::Array<int> ({ 60, 62 }));
    EXPECT_EQ (f.effect->log, juce::StringArray ({ "audio:64", "event:72/1" }));
}

TEST (SynthChainRender, EventsBeyondTheBlockWaitForTheNextOne)
{
    RootFixture f (32);
    f.effect->recordCalls = true;

    auto buffer = makeSignal (32);
    TaivEventBuffer events;
    // Timestamp 40 lies past the end of the first block, which covers samples 0 to 31, but inside
    // the second, which covers 32 to 63.
    events.addEvent (makeNoteOn (1, 70, 40));

    f.chain->renderNextBlockWithModulators (buffer, events);
    EXPECT_EQ (f.effect->log, juce::StringArray ({ "audio:32" }));

    // Empty, so the note in the second log can only come from what the chain kept after the first
    // render.
    TaivEventBuffer none;
    f.chain->renderNextBlockWithModulators (buffer, none);
    EXPECT_EQ (f.effect->log, juce::StringArray ({ "audio:32", "audio:32", "event:70/1" }));
}

//==============================================================================
TEST (SynthChainRender, TheRootFiltersDisabledMidiChannels)
{
    struct Case
    {
        const char* name;
        bool root;
        bool allChannels;
        juce::StringArray expectedEvents;
        int expectedIgnored;
    };

    const Case cases[] = {
        { "root, channels 1 and 2", true, false, { "audio:16", "event:60/1", "event:61/2" }, 2 },
        { "root, all channels", true, true, { "audio:16", "event:60/1", "event:61/2", "event:62/3", "event:63/16" }, 0 },
        { "nested chain ignores its flags", false, false, { "audio:16", "event:60/1", "event:61/2", "event:62/3", "event:63/16" }, 0 },
    };

    for (const auto& c : cases)
    {
        RootFixture f (16, c.root);
        f.effect->recordCalls = true;

        auto& filter = f.chain->getMidiChannelFilter();
        // Channels 1 and 2 are enabled in all three cases. What differs is whether those flags are
        // used, which takes a root chain with allChannels off.
        filter.allChannels = c.allChannels;
        filter.setChannelEnabled (1, true);
        filter.setChannelEnabled (2, true);

        TaivEventBuffer events;
        events.addEvent (makeNoteOn (1, 60, 0));
        events.addEvent (makeNoteOn (2, 61, 1));
        events.addEvent (makeNoteOn (3, 62, 2));
        events.addEvent (makeNoteOn (16, 63, 3));
        const auto before = events;

        auto buffer = makeSignal (16);
        f.chain->renderNextBlockWithModulators (buffer, events);

        EXPECT_EQ (f.effect->log, c.expectedEvents) << c.name;

        // In the first case channels 3 and 16 are off, so two of the four notes are flagged. They
        // stay in the chain's buffer as ignored events and are not removed from it.
        int numIgnored = 0;

        for (const auto& e : f.chain->getEventBuffer())
            numIgnored += e.isIgnored() ? 1 : 0;

        EXPECT_EQ (numIgnored, c.expectedIgnored) << c.name;

        // The caller's buffer is read, never written.
        for (int i = 0; i < events.getNumUsed(); ++i)
            EXPECT_TRUE (events[i] == before[i]) << c.name;
    }
}

TEST (SynthChainRender, ChannelFilterPassesOnlyValidEnabledChannels)
{
    ModulatorSynthChain::MidiChannelFilterData filter;
    // While allChannels is on, even numbers outside 1 to 16 pass, since the single channel flags
    // do not decide.
    EXPECT_TRUE (filter.isChannelEnabled (0));
    EXPECT_TRUE (filter.isChannelEnabled (17));

    filter.allChannels = false;
    filter.setChannelEnabled (16, true);
    // Enabling 0 or 17 must have no effect. Channel n is stored at index n - 1, so 0 would land
    // before the first flag and 17 one past index 15, which belongs to channel 16.
    filter.setChannelEnabled (0, true);
    filter.setChannelEnabled (17, true);

    EXPECT_TRUE (filter.isChannelEnabled (16));
    EXPECT_FALSE (filter.isChannelEnabled (15));
    EXPECT_FALSE (filter.isChannelEnabled (0));
    EXPECT_FALSE (filter.isChannelEnabled (17));
}

//==============================================================================
TEST (SynthChainRender, RendersWithoutTouchingTheHeap)
{
    RootFixture f (512);
    f.chain->getMidiChannelFilter().allChannels = false;
    f.chain->getMidiChannelFilter().setChannelEnabled (1, true);

    auto buffer = makeSignal (512);
    TaivEventBuffer events;

    // Channels cycle through 1, 2 and 3, so 14 of the 40 notes pass the filter. Timestamps run
    // from 0 to 780 in steps of 20; those from 520 on lie past the 512 samples of the first block,
    // so carrying events over is measured as well.
    for (int i = 0; i < 40; ++i)
        events.addEvent (makeNoteOn (1 + i % 3, 40 + i, i * 20));

    // Warm up once, so that nothing lazily built counts.
    f.chain->renderNextBlockWithModulators (buffer, events);

    ScopedAllocationCounter counter;

    for (const int n : { 512, 1, 7, 300 })
    {
        // Wraps the existing samples instead of copying them. For two channels JUCE keeps the
        // pointer list inside the buffer object, so this constructor adds no heap call of its own
        // to the count.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        f.chain->renderNextBlockWithModulators (block, events);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST (SynthChainRender, RendersWithoutTouchingTheHeapAtOddPreparedBlockSizes)
{
    for (const int blockSize : { 1, 7, 513 })
    {
        RootFixture f (blockSize);
        auto buffer = makeSignal (blockSize);
        TaivEventBuffer events;
        // Sits on the last sample of the block, the latest place that is not carried over to the
        // next one; with block size 1 that is timestamp 0.
        events.addEvent (makeNoteOn (1, 60, blockSize - 1));

        // Warm up once, so that nothing lazily built counts.
        f.chain->renderNextBlockWithModulators (buffer, events);

        ScopedAllocationCounter counter;

        for (int i = 0; i < 4; ++i)
            f.chain->renderNextBlockWithModulators (buffer, events);

        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << "block size " << blockSize;
    }
}

//==============================================================================
TEST (SynthChainVoices, KillStartsTheEffectTailAndResetEndsIt)
{
    RootFixture f (100);
    f.effect->withTail = true;
    auto* child = new TestGenerator (&f.mc, "Child");
    f.chain->getHandler()->add (child, nullptr);

    EXPECT_FALSE (f.chain->hasActiveVoicesOrTail());

    f.chain->killAllVoices();
    EXPECT_EQ (child->numKills, 1);
    // A positive countdown keeps the chain busy although the kill has already gone to the child.
    // After the reset it is -1, which stands for no running tail, and the chain reports nothing to
    // wait for.
    EXPECT_GT (f.chain->getEffectChain().getTailCountdown(), 0);
    EXPECT_TRUE (f.chain->hasActiveVoicesOrTail());
    EXPECT_TRUE (f.effect->isFadingOut());

    f.chain->resetAllVoices();
    EXPECT_EQ (child->numResets, 1);
    EXPECT_EQ (f.chain->getEffectChain().getTailCountdown(), -1);
    EXPECT_EQ (f.effect->numClearTails, 1);
    EXPECT_EQ (f.effect->getSoftBypassState(), MasterEffectProcessor::Running);
    EXPECT_FALSE (f.chain->hasActiveVoicesOrTail());
}

TEST (SynthChainVoices, ActiveVoicesAndTailsComeFromTheChildren)
{
    RootFixture f (100);
    auto* a = new TestGenerator (&f.mc, "A");
    auto* b = new TestGenerator (&f.mc, "B");
    f.chain->getHandler()->add (a, nullptr);
    f.chain->getHandler()->add (b, nullptr);

    a->numActiveVoices = 3;
    b->numActiveVoices = 4;
    EXPECT_EQ (f.chain->getNumActiveVoices(), 7);

    // Seven active voices are reported and the answer is still false: it does not follow from that
    // count. One child that is ringing is enough to turn it true.
    EXPECT_FALSE (f.chain->hasActiveVoicesOrTail());
    b->ringing = true;
    EXPECT_TRUE (f.chain->hasActiveVoicesOrTail());
}

TEST (SynthChainVoices, ASoftBypassedChainLeavesAudioAndEventsAlone)
{
    RootFixture f (64);
    f.effect->recordCalls = true;
    f.effect->withTail = true;

    // The flag changes on the loading thread; the test thread stands in for it.
    f.mc.getKillStateHandler().setSampleLoadingThread (juce::Thread::getCurrentThreadId());
    f.chain->setSoftBypass (true);
    ASSERT_TRUE (f.chain->isSoftBypassed());

    expectBlockPassesUntouched (f);
    // The note did not get as far as the chain's own event buffer, whereas a running chain keeps
    // even ignored events there.
    EXPECT_EQ (f.chain->getEventBuffer().getNumUsed(), 0);

    // Even with its tail running, a soft-bypassed chain reports nothing to wait for.
    f.chain->getEffectChain().killMasterEffects();
    EXPECT_GT (f.chain->getEffectChain().getTailCountdown(), 0);
    EXPECT_FALSE (f.chain->hasActiveVoicesOrTail());
}
