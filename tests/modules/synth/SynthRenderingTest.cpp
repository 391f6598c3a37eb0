/*
 * Feeds small event lists into one prepared generator and checks the samples, voices and counters
 * that come out, so the expected values follow from simple arithmetic. Each test starts from a
 * fresh fixture whose sounding voice adds 1.0 per sample, which lets a sample value be read as a
 * count of voices times the gains in use. State carries over from one rendered block to the next
 * within a test: notes held, fades half done and tails counting down are picked up by the
 * following call. Processors are added first and the generator is then prepared again where they
 * need it, before the first note is rendered.
 */
#include "TestGenerator.h"

#include "core/threads/KillStateHandler.h"
#include "tests/modules/effects_chain/TestEffects.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** A prepared generator at unity gain whose voices write 1.0 through an envelope of 1.0. */
struct RenderFixture : public GeneratorFixture
{
    // The gain must be raised to 1.0 because a fresh generator starts at 0.25, which would scale
    // the expected sample values by a quarter. The envelope goes in before the preparation at 44.1
    // kHz and 512 samples, the figures on which the fade lengths in the tests rest.
    RenderFixture()
    {
        envelope = gen.addEnvelope();
        gen.setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        gen.prepareToPlay (44100.0, 512);
        output.clear();
    }

    // Renders one block into a cleared stereo buffer. Clearing is needed because the generator
    // adds to what it is given, so an earlier block would otherwise show up in the sums. The last
    // argument of setSize lets a smaller size reuse the memory already held.
    void render (const TaivEventBuffer& events, int numSamples = 512)
    {
        output.setSize (2, numSamples, false, false, true);
        output.clear();
        gen.renderNextBlockWithModulators (output, events);
    }

    // A block without new events: notes held from earlier calls go on sounding.
    void render (int numSamples = 512) { render (TaivEventBuffer(), numSamples); }

    // Returns null when no voice plays the note, which the tests use as proof that a note never
    // started or has ended.
    TestVoice* voicePlaying (int note) const { return gen.voicePlaying (note); }

    HoldEnvelope* envelope = nullptr;
    juce::AudioBuffer<float> output { 2, 512 };
};
} // namespace

TEST_F (RenderFixture, BlockIsCutIntoSegmentsAtEventTimestamps)
{
    // The last two arguments of makeEvent are the timestamp in samples and the event id. The id
    // ties note-offs and fades to the note they belong to.
    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1),
                          makeEvent (TaivEvent::Type::NoteOn, 62, 100, 100, 2),
                          makeEvent (TaivEvent::Type::NoteOn, 64, 100, 100, 3) }));

    auto* first = voicePlaying (60);
    ASSERT_NE (first, nullptr);
    // Two notes share timestamp 100 but cause one cut, with no empty segment between them.
    ASSERT_EQ (first->numSegments, 2);
    // Pairs hold start and length, not start and end: 0 + 100 reaches the cut and 100 + 412 = 512
    // reaches the end of the block.
    EXPECT_EQ (first->segments[0], std::make_pair (0, 100));
    EXPECT_EQ (first->segments[1], std::make_pair (100, 412));

    for (auto note : { 62, 64 })
    {
        // A voice started in mid-block renders from its own timestamp on and has no segment for
        // the part before it.
        auto* v = voicePlaying (note);
        ASSERT_NE (v, nullptr);
        ASSERT_EQ (v->numSegments, 1);
        EXPECT_EQ (v->segments[0], std::make_pair (100, 412));
    }

    // Measured on the output: one voice before sample 100, three from it on.
    EXPECT_FLOAT_EQ (output.getSample (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (output.getSample (0, 99), 1.0f);
    EXPECT_FLOAT_EQ (output.getSample (0, 100), 3.0f);
    EXPECT_FLOAT_EQ (output.getSample (1, 511), 3.0f);

    // An event-free block is one segment.
    first->clearSegments();
    render();
    ASSERT_EQ (first->numSegments, 1);
    EXPECT_EQ (first->segments[0], std::make_pair (0, 512));
}

TEST_F (RenderFixture, IgnoredEventsNeitherSplitNorAct)
{
    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1) }));
    auto* v = voicePlaying (60);
    // Without this the segments of the note-on block would be counted together with those of the
    // next one.
    v->clearSegments();

    // Had this event taken part, the block would have been cut into (0, 200) and (200, 312).
    auto ignored = makeEvent (TaivEvent::Type::NoteOn, 62, 100, 200, 2);
    ignored.ignoreEvent (true);
    render (makeEvents ({ ignored }));

    EXPECT_EQ (voicePlaying (62), nullptr);
    ASSERT_EQ (v->numSegments, 1);
    EXPECT_EQ (v->segments[0], std::make_pair (0, 512));
}

TEST_F (RenderFixture, NoteOffEndsTheVoiceAtItsSample)
{
    // The note-off carries the id of the note-on. The cut at 300 makes sample 299 the last one
    // that sounds, and the voice is already free when the call returns.
    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1),
                          makeEvent (TaivEvent::Type::NoteOff, 60, 0, 300, 1) }));

    EXPECT_FLOAT_EQ (output.getSample (0, 299), 1.0f);
    EXPECT_FLOAT_EQ (output.getSample (0, 300), 0.0f);
    EXPECT_EQ (gen.getNumActiveVoices(), 0);
    // Nothing is left to ring out either, as this generator has no effect with a tail.
    EXPECT_FALSE (gen.hasActiveVoicesOrTail());
}

TEST_F (RenderFixture, GainAndBalanceReachTheOutputThroughTheRoutingMatrix)
{
    gen.setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    // The angle is (balance + 1) * pi / 4, here pi / 8, so the sides get sqrt(2) * cos = 1.307 and
    // sqrt(2) * sin = 0.541. With the gain of 0.5 the samples become about 0.653 and 0.271.
    gen.setAttribute (ModulatorSynth::Balance, -0.5f, juce::dontSendNotification);

    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1) }));
    EXPECT_NEAR (output.getSample (0, 10), 0.5f * gen.getBalance (false), 1.0e-6f);
    EXPECT_NEAR (output.getSample (1, 10), 0.5f * gen.getBalance (true), 1.0e-6f);

    // Source 1 into destination 3 is beyond a two-channel output: dropped.
    gen.getMatrix().setNumDestinationChannels (4, juce::dontSendNotification);
    // A source has one destination, so this moves source 1 away from channel 1 and leaves that
    // channel silent.
    gen.getMatrix().addConnection (1, 3);
    render();
    EXPECT_NEAR (output.getSample (0, 10), 0.5f * gen.getBalance (false), 1.0e-6f);
    EXPECT_EQ (output.getSample (1, 10), 0.0f);

    // The same routing now finds its channel: source 1 arrives in channel 3, still with the
    // balance of the right side, as the gains belong to the source and not to the destination.
    juce::AudioBuffer<float> wide (4, 512);
    // A new buffer holds undefined samples and rendering only adds, so it has to be cleared first.
    wide.clear();
    gen.renderNextBlockWithModulators (wide, TaivEventBuffer());
    EXPECT_NEAR (wide.getSample (3, 10), 0.5f * gen.getBalance (true), 1.0e-6f);
    EXPECT_EQ (wide.getSample (1, 10), 0.0f);

    // The output is added to, not replaced.
    juce::AudioBuffer<float> busy (2, 512);
    busy.clear();
    // A known value at the sample under test tells adding from replacing: the result is 0.25 plus
    // the voice, not the voice alone.
    busy.setSample (0, 10, 0.25f);
    gen.getMatrix().addConnection (1, 1);
    gen.renderNextBlockWithModulators (busy, TaivEventBuffer());
    EXPECT_NEAR (busy.getSample (0, 10), 0.25f + 0.5f * gen.getBalance (false), 1.0e-6f);
}

TEST_F (RenderFixture, VolumeFadesJumpOrRampPerVoice)
{
    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1),
                          makeEvent (TaivEvent::Type::NoteOn, 62, 100, 0, 2) }));

    // A fade for an id no voice carries changes nothing.
    auto nobody = makeEvent (TaivEvent::Type::VolumeFade, 0, 0, 0, 9);
    // Fades find their voice by event id and not by note number, which is 0 in these events.
    nobody.setGain (-20);
    render (makeEvents ({ nobody }));
    EXPECT_FLOAT_EQ (output.getSample (0, 10), 2.0f);

    // -6 dB over 10 ms (441 samples) for the first voice only.
    auto fade = makeEvent (TaivEvent::Type::VolumeFade, 0, 0, 0, 1);
    fade.setGain (-6);
    fade.setFadeTime (10);
    render (makeEvents ({ fade }));

    // -6 dB is 10^(-6 / 20) = 10^(-0.3), about 0.501.
    const auto target = std::pow (10.0f, -0.3f);
    auto* v = voicePlaying (60);
    // The ramp has moved one step by the first sample: 1.0 from the other voice plus 1.0 - 0.499 /
    // 441, about 1.9989 in total. Sample 440 is therefore the 441st step and sits on the target.
    EXPECT_NEAR (output.getSample (0, 0), 1.0f + 1.0f + (target - 1.0f) / 441.0f, 1.0e-5f);
    EXPECT_NEAR (output.getSample (0, 440), 1.0f + target, 1.0e-5f);
    EXPECT_NEAR (output.getSample (0, 511), 1.0f + target, 1.0e-5f);
    EXPECT_NEAR (v->getGainFactor(), target, 1.0e-6f);
    EXPECT_FALSE (v->getGainFader().isSmoothing());

    // -100 dB at once: silent, killed at its next block and reset when faded.
    auto mute = makeEvent (TaivEvent::Type::VolumeFade, 0, 0, 100, 2);
    mute.setGain (-100);
    render (makeEvents ({ mute }));
    auto* muted = voicePlaying (62);
    ASSERT_NE (muted, nullptr);
    EXPECT_EQ (muted->getGainFactor(), 0.0f);
    EXPECT_NEAR (output.getSample (0, 99), 1.0f + target, 1.0e-5f);
    EXPECT_NEAR (output.getSample (0, 100), target, 1.0e-5f);
    EXPECT_TRUE (muted->isBeingKilled());

    // The kill fade of 20 ms is 882 samples at 44.1 kHz. Four blocks give 2048 samples, enough for
    // the voice to fade and be freed, while the other voice stays.
    for (int i = 0; i < 4; ++i)
        render();

    EXPECT_EQ (voicePlaying (62), nullptr);
    EXPECT_EQ (gen.getNumActiveVoices(), 1);
}

TEST_F (RenderFixture, PitchFadesSetTheFactorOrRampItPerSample)
{
    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1) }));
    auto* v = voicePlaying (60);

    auto octave = makeEvent (TaivEvent::Type::PitchFade, 0, 0, 0, 1);
    // Twelve semitones are 2^(12 / 12) = 2. Without a fade time the factor goes straight into the
    // uptime delta.
    octave.setCoarseDetune (12);
    render (makeEvents ({ octave }));
    EXPECT_DOUBLE_EQ (v->getPitchFactor(), 2.0);
    EXPECT_DOUBLE_EQ (v->getUptimeDelta(), 2.0);

    // Back to 1 over 10 ms: 441 steps, 412 of them in this block.
    auto back = makeEvent (TaivEvent::Type::PitchFade, 0, 0, 100, 1);
    // With no detune set the target is factor 1. The ramp starts at sample 100, so 512 - 100 = 412
    // steps fit and the factor stops at 2 - 412 / 441, about 1.066.
    back.setFadeTime (10);
    render (makeEvents ({ back }));
    EXPECT_NEAR (v->getPitchFactor(), 2.0 - 412.0 / 441.0, 1.0e-9);
    EXPECT_TRUE (v->getPitchFader().isSmoothing());
    EXPECT_DOUBLE_EQ (v->getUptimeDelta(), 1.0); // while it ramps the factor lives in the pitch values
    EXPECT_TRUE (gen.isUsingPitchFadeBuffer());

    // The 29 steps left over from the last block finish the ramp here.
    render();
    EXPECT_DOUBLE_EQ (v->getPitchFactor(), 1.0);
    EXPECT_FALSE (v->getPitchFader().isSmoothing());

    // The buffer is checked after a block that contains no part of a ramp, since the one before
    // still rendered the last steps.
    render();
    EXPECT_FALSE (gen.isUsingPitchFadeBuffer());
    EXPECT_DOUBLE_EQ (v->getUptimeDelta(), 1.0);
}

TEST_F (RenderFixture, EventsAreDroppedWhileTheVoicesFadeOut)
{
    // While suspended the note-on is thrown away: no voice starts. The same event is accepted once
    // the state is back to Running.
    mc.getKillStateHandler().setState (MainController::KillStateHandler::Suspended);

    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1) }));
    EXPECT_EQ (gen.getNumActiveVoices(), 0);

    mc.getKillStateHandler().setState (MainController::KillStateHandler::Running);
    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1) }));
    EXPECT_EQ (gen.getNumActiveVoices(), 1);

    // AllNotesOff still goes through.
    envelope->holdAfterStop = false;
    mc.getKillStateHandler().setState (MainController::KillStateHandler::FadingOut);
    render (makeEvents ({ makeEvent (TaivEvent::Type::AllNotesOff, 0, 0, 0, 0) }));
    EXPECT_EQ (gen.getNumActiveVoices(), 0);

    mc.getKillStateHandler().setState (MainController::KillStateHandler::Running);
}

TEST_F (RenderFixture, SustainPedalFromControllerEvents)
{
    // Controller 64 is the MIDI sustain pedal. It goes down at sample 10, before the note-off at
    // 20, so the note-off is held back and the voice lives on.
    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1),
                          makeEvent (TaivEvent::Type::Controller, 64, 127, 10),
                          makeEvent (TaivEvent::Type::NoteOff, 60, 0, 20, 1) }));
    EXPECT_EQ (gen.getNumActiveVoices(), 1);

    // Value 0 lifts the pedal, and the held note-off takes effect at the sample of the controller
    // event, not at the start of the block.
    render (makeEvents ({ makeEvent (TaivEvent::Type::Controller, 64, 0, 50) }));
    EXPECT_EQ (gen.getNumActiveVoices(), 0);
    EXPECT_FLOAT_EQ (output.getSample (0, 49), 1.0f);
    EXPECT_FLOAT_EQ (output.getSample (0, 50), 0.0f);
}

TEST_F (RenderFixture, MasterEffectsRenderAndRingOutTheirTail)
{
    auto* fx = new GainMasterEffect (&mc, "Half", 0.5f);
    fx->withTail = true;
    gen.getEffectChain().getHandler()->add (fx, nullptr);
    // Prepared again because the effect was added after the fixture's own preparation.
    gen.prepareToPlay (44100.0, 512);

    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1) }));
    EXPECT_FLOAT_EQ (output.getSample (0, 100), 0.5f);

    // Killing the voices puts the effect into its fade and starts the countdown at the full tail
    // length. From here on the tail alone keeps the generator reported as active.
    gen.killAllVoices();
    const auto tail = gen.getEffectChain().getTailCountdown();
    EXPECT_EQ (tail, gen.getEffectChain().getTailLength());
    EXPECT_EQ (fx->getSoftBypassState(), MasterEffectProcessor::Fading);
    EXPECT_TRUE (gen.hasActiveVoicesOrTail());

    // Rounds up to whole blocks: a tail of 1000 samples gives 1511 / 512 = 2, and 1024 gives 2 as
    // well. The loop stops one block short so that the end of the countdown falls into a render of
    // its own.
    const auto numBlocks = (int) ((tail + 511) / 512);

    for (int i = 0; i < numBlocks - 1; ++i)
        render();

    // The effect clears its own tail once it has faded out; the end of the
    // countdown clears it once more.
    const auto clearsBefore = fx->numClearTails;
    EXPECT_GT (gen.getEffectChain().getTailCountdown(), 0);

    render();
    EXPECT_EQ (fx->numClearTails, clearsBefore + 1);
    // -1 means that no countdown is running.
    EXPECT_EQ (gen.getEffectChain().getTailCountdown(), -1);
    EXPECT_NE (fx->getSoftBypassState(), MasterEffectProcessor::FullyBypassed); // back to its own state: fading in
    EXPECT_FALSE (gen.hasActiveVoicesOrTail());

    // A bypassed effect chain renders no master effect.
    gen.getEffectChain().setBypassed (true, juce::dontSendNotification);
    // The new note would be halved if the effect still ran. It comes out at 1.0 and the number of
    // calls stands still.
    const auto applied = fx->numApplied.get();
    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 2) }));
    EXPECT_EQ (fx->numApplied.get(), applied);
    EXPECT_FLOAT_EQ (output.getSample (0, 100), 1.0f);
}

TEST_F (RenderFixture, TimerEventsFromTheScriptReachTheMidiChainInsideTheRender)
{
    auto* spy = new TestMidiProcessor (&mc, "Spy");
    gen.getMidiProcessorChain()->getHandler()->add (spy, nullptr);
    // 5 ms is 220.5 samples, so the events fall on 220 and 441, and the next, at 661.5, lies
    // outside the block. The second is 441 and not 440: the half sample is dropped from the
    // timestamp but not from the running time.
    gen.startSynthTimer (1, 0.005, 0.005);

    render();
    ASSERT_EQ (spy->numSeen, 2);
    EXPECT_TRUE (spy->seen[0].isTimerEvent());
    EXPECT_EQ (spy->seen[0].getChannel(), 1);
    EXPECT_EQ (spy->seen[0].getTimestamp(), 220);
    EXPECT_EQ (spy->seen[1].getTimestamp(), 441);
}

TEST_F (RenderFixture, RootMetersReadChannelZeroOfAOneChannelBuffer)
{
    // The display values are updated only while the generator is the root of the controller.
    mc.root = &gen;
    gen.getMatrix().setNumSourceChannels (1, juce::sendNotification);
    gen.prepareToPlay (44100.0, 512);
    ASSERT_EQ (gen.getInternalBuffer().getNumChannels(), 1);

    gen.setAttribute (ModulatorSynth::Balance, 0.5f, juce::dontSendNotification);
    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1) }));

    // Balance 0.5 gives about 0.541 and 1.307. Both meters take their level from the single
    // channel, and each applies the gain of its own side.
    EXPECT_NEAR (gen.getDisplayValue (0), gen.getBalance (false), 1.0e-6f);
    EXPECT_NEAR (gen.getDisplayValue (1), gen.getBalance (true), 1.0e-6f);

    // Two channels: each side reads its own.
    gen.getMatrix().setNumSourceChannels (2, juce::sendNotification);
    gen.prepareToPlay (44100.0, 512);
    gen.voice (0)->level = 1.0f;
    render();
    EXPECT_NEAR (gen.getDisplayValue (1), gen.getBalance (true), 1.0e-6f);

    // Not the root: the meters stay as they are.
    mc.root = nullptr;
    // An updated meter would drop to a tenth, about 0.131, so the old 1.307 shows that nothing was
    // written.
    gen.setAttribute (ModulatorSynth::Gain, 0.1f, juce::dontSendNotification);
    render();
    EXPECT_NEAR (gen.getDisplayValue (1), gen.getBalance (true), 1.0e-6f);
}

TEST_F (RenderFixture, ShorterAndLongerBlocksThanPrepared)
{
    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1) }), 64);
    EXPECT_FLOAT_EQ (output.getSample (0, 63), 1.0f);

    // Longer than prepared: only the prepared part is rendered.
    render (1024);
    // The note from the 64-sample block is still held and fills the first 512 samples. Beyond them
    // the zeros from the clear in render() remain.
    EXPECT_FLOAT_EQ (output.getSample (0, 511), 1.0f);
    EXPECT_FLOAT_EQ (output.getSample (0, 512), 0.0f);
}

TEST_F (RenderFixture, RenderingAllocatesNothing)
{
    auto* fx = new GainMasterEffect (&mc, "Half", 0.5f);
    fx->withTail = true;
    gen.getEffectChain().getHandler()->add (fx, nullptr);
    gen.getMidiProcessorChain()->getHandler()->add (new TestMidiProcessor (&mc, "Spy"), nullptr);
    gen.prepareToPlay (44100.0, 512);
    // Adds timer events to the blocks, so that path is counted too.
    gen.startSynthTimer (0, 0.005, 0.005);

    // Both fades are aimed at notes already started by then, ids 1 and 2, and 5 ms is about 220
    // samples, so they begin and end within the first block.
    auto volume = makeEvent (TaivEvent::Type::VolumeFade, 0, 0, 30, 1);
    volume.setGain (-6);
    volume.setFadeTime (5);
    auto pitch = makeEvent (TaivEvent::Type::PitchFade, 0, 0, 40, 2);
    pitch.setCoarseDetune (7);
    pitch.setFadeTime (5);

    // The note-off at 600 lies beyond the 512 samples of the block, so the list also covers an
    // event that cannot be played in it.
    const auto first = makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1),
                                     makeEvent (TaivEvent::Type::NoteOn, 62, 100, 10, 2),
                                     makeEvent (TaivEvent::Type::Controller, 64, 127, 15),
                                     volume, pitch,
                                     makeEvent (TaivEvent::Type::NoteOff, 60, 0, 600, 1) });
    // Lifts the pedal, then starts the same key twice ten samples apart under different ids.
    const auto second = makeEvents ({ makeEvent (TaivEvent::Type::Controller, 64, 0, 3),
                                      makeEvent (TaivEvent::Type::NoteOff, 62, 0, 20, 2),
                                      makeEvent (TaivEvent::Type::NoteOn, 60, 100, 30, 3),
                                      makeEvent (TaivEvent::Type::NoteOn, 60, 100, 40, 4) });
    const TaivEventBuffer none;
    output.setSize (2, 512);

    // Counting starts here, so the event lists, the processors and the output buffer have to exist
    // already. The generator is called directly because render() would build buffers of its own
    // inside the counted part.
    ScopedAllocationCounter counter;

    gen.renderNextBlockWithModulators (output, first);
    gen.renderNextBlockWithModulators (output, second);
    gen.killAllVoices();

    // 20 blocks are 10240 samples, far more than the 882 of the kill fade, so fading out and
    // freeing the voices is counted as well.
    for (int i = 0; i < 20; ++i)
        gen.renderNextBlockWithModulators (output, none);

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    EXPECT_EQ (gen.getNumActiveVoices(), 0);
}

TEST_F (RenderFixture, MatrixLevelsFollowTheBlockWhileShown)
{
    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1) }));
    EXPECT_EQ (gen.getMatrix().getSourceLevel (0), 0.0f);

    // Levels are measured only while an editor is shown, which is why the block before left them
    // at 0.
    gen.getMatrix().setEditorShown (true);
    gen.setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    render();
    // The source level is taken before the gain and the destination level after it: 1.0 against
    // 0.5.
    EXPECT_FLOAT_EQ (gen.getMatrix().getSourceLevel (0), 1.0f);
    EXPECT_FLOAT_EQ (gen.getMatrix().getDestinationLevel (1), 0.5f);

    // With the voices gone the block is silent, and the levels fall by a factor of 0.97 per block
    // instead of dropping to 0: 1.0 becomes 0.97 and 0.5 becomes 0.485.
    gen.resetAllVoices();
    render();
    EXPECT_FLOAT_EQ (gen.getMatrix().getSourceLevel (0), 0.97f);
    EXPECT_FLOAT_EQ (gen.getMatrix().getDestinationLevel (1), 0.485f);
}

TEST_F (RenderFixture, NotesDelayedByTheMidiChainSoundInTheNextBlockAtTheirSample)
{
    auto* delay = new TestMidiProcessor (&mc, "Delay");
    delay->onEvent = [] (TaivEvent& e)
    {
        // The artificial flag marks a note as already moved, so it is not pushed back again if it
        // passes through here a second time.
        if (e.isNoteOn() && ! e.isArtificial())
        {
            // 0 + 522 lies past the end of this block. The event is kept, and in the next block
            // its timestamp is 522 - 512 = 10.
            e.setTimestamp (e.getTimestamp() + 512 + 10);
            e.setArtificial();
        }
    };

    gen.getMidiProcessorChain()->getHandler()->add (delay, nullptr);

    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1) }));
    EXPECT_EQ (gen.getNumActiveVoices(), 0);
    EXPECT_EQ (output.getMagnitude (0, 0, 512), 0.0f);

    render();
    EXPECT_EQ (gen.getNumActiveVoices(), 1);
    EXPECT_EQ (output.getMagnitude (0, 0, 10), 0.0f);
    EXPECT_FLOAT_EQ (output.getSample (0, 10), 1.0f);
    EXPECT_FLOAT_EQ (output.getSample (1, 511), 1.0f);

    // A MIDI processor that ignores an event keeps it from the voices.
    delay->onEvent = [] (TaivEvent& e) { e.ignoreEvent (true); };
    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOff, 60, 0, 100, 1) }));
    EXPECT_EQ (gen.getNumActiveVoices(), 1);
    EXPECT_FLOAT_EQ (output.getSample (0, 200), 1.0f);
}

TEST_F (RenderFixture, MonophonicGainAppliesEvenWhenTheEffectChainIsSwitchedOff)
{
    gen.getGainChain()->getHandler()->add (new LevelTimeVariant (&mc, "Half", 0.5f), nullptr);
    auto* mono = new TestMonoEffect (&mc, "Mono");
    gen.getEffectChain().getHandler()->add (mono, nullptr);
    gen.prepareToPlay (44100.0, 512);

    render (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1),
                          makeEvent (TaivEvent::Type::NoteOn, 62, 100, 100, 2) }));
    // One voice times the modulator's 0.5, and from sample 100 on two voices times 0.5.
    EXPECT_FLOAT_EQ (output.getSample (0, 50), 0.5f);
    EXPECT_FLOAT_EQ (output.getSample (0, 300), 1.0f);
    // Segment (0, 100) splits into 64 + 36, two pieces. Segment (100, 412) splits into six times
    // 64 plus 28, seven pieces.
    EXPECT_EQ (mono->pieces.size(), 2 + 7); // per segment, in pieces of at most 64
    EXPECT_EQ (mono->pieces.getFirst(), 64);

    // As inside a group: the gain still applies, the effects do no work per segment.
    mono->pieces.clear();
    // Switches off the effect work but not the gain modulation: two voices at 0.5 still give 1.0,
    // while the effect receives no piece.
    gen.setInternalChainDisabled (ModulatorSynth::EffectChain, true);
    render();
    EXPECT_FLOAT_EQ (output.getSample (0, 300), 1.0f);
    EXPECT_TRUE (mono->pieces.isEmpty());
}
