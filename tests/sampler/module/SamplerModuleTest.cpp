#include "SamplerFixture.h"

#include "core/debug/DebugLogger.h"
#include "core/threads/KillStateHandler.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynthChainFactoryType.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/TestSignals.h"
#include "tests/support/Watchdog.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace taiv;
using namespace taiv::test;

using SamplerModule = SamplerFixture;

namespace
{
    /** A stand-in audio thread restarts note 60 every few blocks and renders
        while this thread edits, until both have run often enough. */
    template <class OnBlock, class Edit>
    void renderWhileEditing (SamplerFixture& f, int blocksPerNote, int minBlocks, int minEdits,
                             OnBlock&& onBlock, Edit&& edit)
    {
        // Two threads touch these, hence the atomics: the editing thread sets stop and the audio
        // thread reads it, while the block count travels the other way.
        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };

        // Everything is captured by reference, so onBlock runs on the audio thread. What it writes
        // into the caller's variables may be read only after the join below.
        std::thread audio ([&]
        {
            for (int i = 0; ! stop.load(); ++i)
            {
                // Block 0 meets this condition too, so a note is started before the first block is
                // rendered. With blocksPerNote 8 the next ones start at blocks 8, 16 and so on.
                if (i % blocksPerNote == 0)
                {
                    // Without the reset, notes that get no note-off would pile up over the rounds,
                    // and the level bounds that callers check hold for a single note-on.
                    f.sampler->resetAllVoices();
                    f.noteOn (60);
                }

                onBlock (f.renderBlock());
                // Counted only after onBlock has returned, so a counted block has been both
                // rendered and examined.
                blocks.fetch_add (1);
            }
        });

        // Both minimums must be met. With 400 edits and 50 blocks asked for, the loop makes at
        // least 400 edits and goes on while fewer than 50 blocks are counted. The index can
        // therefore pass minEdits, and edit callbacks must cope with any i.
        for (int i = 0; i < minEdits || blocks.load() < minBlocks; ++i)
        {
            edit (i);
            std::this_thread::yield();
        }

        // The flag has to be set before the join, since the audio loop has no other way out, and a
        // std::thread destroyed while still joinable ends the program.
        stop.store (true);
        audio.join();
    }

    /** A stand-in audio thread steps the kill-state handler for some blocks. */
    void stepAudioBlocks (MainControllerBase::KillStateHandler& ksh, int numBlocks)
    {
        std::thread audio ([&ksh, numBlocks]
        {
            for (int i = 0; i < numBlocks; ++i)
                ksh.stepAudioBlock();

            // Each call of the helper starts a new thread, so each one signs off from within
            // before it ends and does not stay behind as the registered audio thread.
            ksh.unregisterAudioThread();
        });
        audio.join();
    }
}

// Pins what a newly built sampler looks like from outside. Parameters and chains are addressed by
// index, so a reordering that would make callers reach the wrong one shows up here.
TEST_F (SamplerModule, IdentityChainsAndInitialAttributes)
{
    auto& s = *sampler;
    EXPECT_EQ (s.getType(), juce::Identifier ("StreamingSampler"));
    EXPECT_EQ (s.getName(), "Sampler");
    EXPECT_EQ (s.getDescription(), "The main sampler class of TAIV.");
    // Six chains take the indexes 0 to 5, which makes index 6 below the first one out of range;
    // asking for it gives null.
    EXPECT_EQ (s.getNumChildProcessors(), 6);
    EXPECT_EQ (s.getNumInternalChains(), 6);

    // Assertions rather than expectations, because both chains are dereferenced further down.
    ASSERT_NE (s.getSampleStartChain(), nullptr);
    ASSERT_NE (s.getGroupFadeChain(), nullptr);
    EXPECT_EQ (s.getChildProcessor (4), s.getSampleStartChain());
    EXPECT_EQ (s.getChildProcessor (5), s.getGroupFadeChain());
    EXPECT_EQ (s.getChildProcessor (6), nullptr);
    EXPECT_EQ (s.getSampleStartChain()->getColour(), juce::Colour (0xff5e8127));
    EXPECT_EQ (s.getGroupFadeChain()->getColour(), juce::Colour (0xff884b29));
    EXPECT_EQ (s.getSampleStartEntry().type, 1); // voice-start modulators only
    EXPECT_FALSE (s.getGroupFadeEntry().useMonophonicBufferDirectly);
    EXPECT_TRUE (s.getEditorState ("MapPanelShown"));
    EXPECT_TRUE (s.getEditorState ("BigSampleMap"));
    EXPECT_FALSE (s.getEditorState ("TableShown"));
    EXPECT_EQ (s.getAttribute (ModulatorSynth::Gain), 1.0f);

    // One line for each parameter the sampler adds: its index, the id it is known by and the value
    // it starts with. The indexes run from 4 to 15 without a gap.
    struct Row { int index; const char* id; float initial; };
    const Row rows[] = {
        { 4, "PreloadSize", 8192 }, { 5, "BufferSize", 4096 }, { 6, "VoiceAmount", 8 }, { 7, "RRGroupAmount", 1 },
        { 8, "SamplerRepeatMode", 3 }, { 9, "PitchTracking", 1 }, { 10, "OneShot", 0 }, { 11, "CrossfadeGroups", 0 },
        { 12, "Purged", 0 }, { 13, "Reversed", 0 }, { 14, "UseStaticMatrix", 0 }, { 15, "LowPassEnvelopeOrder", 0 },
    };

    for (const auto& r : rows)
    {
        EXPECT_EQ (s.getAttributeId (r.index), juce::Identifier (r.id));
        EXPECT_EQ (s.getAttribute (r.index), r.initial) << r.id;
        EXPECT_EQ (s.getDefaultValue (r.index), 0.0f) << r.id; // the base's default, not the initial value
    }

    // One past the last row of the table: an unknown index reads as 0.
    EXPECT_EQ (s.getAttribute (16), 0.0f);
    EXPECT_EQ (s.getNumVoices(), 8);

    auto doc = s.createDocumentation();
    EXPECT_EQ (doc->getParameters()[6].label, "Soft Limit");
}

// Checks what is kept when a value is out of range, and how limits depend on one another. The
// steps build on each other: the group amount of 4 and the voice limit of 100 set here are still
// in force further down.
TEST_F (SamplerModule, AttributeEffectsOnLimitsAndStoredValues)
{
    auto& s = *sampler;

    // The order is kept in steps of 6. 13 / 6 is about 2.17, which rounds to 2 and gives 12. 15 /
    // 6 lies halfway between two steps, and it goes down to 12 and not up to 18.
    s.setAttribute (ModulatorSampler::LowPassEnvelopeOrder, 13.0f, juce::dontSendNotification);
    EXPECT_EQ (s.getAttribute (ModulatorSampler::LowPassEnvelopeOrder), 12.0f);
    s.setAttribute (ModulatorSampler::LowPassEnvelopeOrder, 15.0f, juce::dontSendNotification); // 2.5 rounds to even
    EXPECT_EQ (s.getAttribute (ModulatorSampler::LowPassEnvelopeOrder), 12.0f);

    // The lowest limit is 2. A request for 1 is raised, and the attribute reports the raised value
    // as well.
    s.setVoiceLimit (1);
    EXPECT_EQ (s.getAttribute (ModulatorSynth::VoiceLimit), 2.0f);
    EXPECT_EQ (s.getVoiceLimit(), 2);

    s.setAttribute (ModulatorSampler::RRGroupAmount, 4.0f, juce::dontSendNotification);
    s.setAttribute (ModulatorSampler::CrossfadeGroups, 1.0f, juce::dontSendNotification);
    // With four crossfading groups the effective limit grows beyond the stored 100 and stops at
    // 256. The attribute keeps the plain 100, so switching the crossfade off brings the effective
    // limit back to 100 without another call.
    s.setVoiceLimit (100);
    EXPECT_EQ (s.getVoiceLimit(), 256);
    EXPECT_EQ (s.getAttribute (ModulatorSynth::VoiceLimit), 100.0f);

    s.setAttribute (ModulatorSampler::CrossfadeGroups, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (s.getVoiceLimit(), 100);

    // A voice amount below the limit pulls the limit down with it.
    s.setVoiceLimit (64);
    s.setAttribute (ModulatorSampler::VoiceAmount, 16.0f, juce::dontSendNotification);
    EXPECT_EQ (s.getNumVoices(), 16);
    EXPECT_EQ (s.getAttribute (ModulatorSynth::VoiceLimit), 16.0f);

    // The request for 300 is cut to 256, and the attribute reports the number of voices that
    // exist, not the number asked for.
    s.setAttribute (ModulatorSampler::VoiceAmount, 300.0f, juce::dontSendNotification);
    EXPECT_EQ (s.getNumVoices(), 256);
    EXPECT_EQ (s.getAttribute (ModulatorSampler::VoiceAmount), 256.0f);

    // A preload size of 0 never takes effect.
    s.setAttribute (ModulatorSampler::PreloadSize, 0.0f, juce::dontSendNotification);
    // Still the initial 8192: the write is dropped as a whole and not raised to some smallest
    // size.
    EXPECT_EQ (s.getAttribute (ModulatorSampler::PreloadSize), 8192.0f);

    // Stored sizes far beyond any sample would have every sound or voice allocate gigabytes.
    s.setAttribute (ModulatorSampler::PreloadSize, 1.0e30f, juce::dontSendNotification);
    EXPECT_EQ (s.getAttribute (ModulatorSampler::PreloadSize), (float) ModulatorSampler::maxPreloadSize);
    s.setAttribute (ModulatorSampler::BufferSize, 1.0e30f, juce::dontSendNotification);
    EXPECT_EQ (s.getAttribute (ModulatorSampler::BufferSize), (float) ModulatorSampler::maxStreamingBufferSize);

    // Values that are no number never reach an int conversion.
    s.setAttribute (ModulatorSampler::SamplerRepeatMode, std::nanf (""), juce::dontSendNotification);
    // The mode started out as 3, so reading 0 shows that the value was replaced and not merely
    // ignored.
    EXPECT_EQ (s.getAttribute (ModulatorSampler::SamplerRepeatMode), 0.0f);
}

// Sends events straight to dispatchEventToChains without rendering, so just the group counter and
// the display values are at work.
TEST_F (SamplerModule, RoundRobinAdvancesWithNoteOnsAndHeldNotesFollowTheEvents)
{
    auto& s = *sampler;
    s.setAttribute (ModulatorSampler::RRGroupAmount, 3.0f, juce::dontSendNotification);

    struct Case { bool roundRobin; int expected[3]; };
    const Case cases[] = { { true, { 2, 3, 1 } }, { false, { 1, 1, 1 } } };

    for (const auto& c : cases)
    {
        // Each case starts again from group 1. A note-on advances the group before it is read, so
        // with three groups the sequence is 2, 3 and then a wrap to 1. With round robin off it
        // stays at 1.
        s.setCurrentRRGroup (1);
        s.setRoundRobinEnabled (c.roundRobin);

        for (int i = 0; i < 3; ++i)
        {
            s.dispatchEventToChains (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 90));
            EXPECT_EQ (s.getCurrentRRGroup(), c.expected[i]);
            EXPECT_EQ (s.getDisplayValues().currentGroup.load(), c.expected[i]);
        }
    }

    // All six note-ons above were note 60 with velocity 90. The entry holds the latest velocity
    // and not a count of notes, which is why a single note-off takes it to 0.
    EXPECT_EQ (s.getDisplayValues().heldNotes[60].load(), 90);
    s.dispatchEventToChains (TaivEvent (TaivEvent::Type::NoteOff, 1, 60, 0));
    EXPECT_EQ (s.getDisplayValues().heldNotes[60].load(), 0);

    // Note plus transpose outside the table leaves it alone.
    TaivEvent high (TaivEvent::Type::NoteOn, 1, 120, 70);
    // 120 + 10 gives 130, above the highest MIDI note of 127.
    high.setTransposeAmount (10);
    s.dispatchEventToChains (high);

    // Looks at every entry and not just one, so an index that was wrapped or clamped into the
    // table would be noticed too.
    for (const auto& n : s.getDisplayValues().heldNotes)
        EXPECT_EQ (n.load(), 0);
}

// Asks the filter directly which sounds may start, one condition at a time: current group,
// crossfading, flagged groups, purged mics. Each condition is taken back before the next, so that
// a refusal has only one possible cause.
TEST_F (SamplerModule, SoundFilterTakesGroupsFlagsAndPurgedMics)
{
    const auto a = writeWav ("a.wav");
    juce::ValueTree map ("samplemap");
    map.setProperty ("RRGroupAmount", 2, nullptr);
    map.appendChild (sample (a, 1), nullptr);
    map.appendChild (sample (a, 2), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);
    ASSERT_EQ (sampler->getNumSounds(), 2);

    auto first = soundAt (*sampler, 0), second = soundAt (*sampler, 1);
    sampler->setCurrentRRGroup (1);
    EXPECT_TRUE (sampler->soundCanBePlayed (first.get(), 1, 60, 0.8f));
    EXPECT_FALSE (sampler->soundCanBePlayed (second.get(), 1, 60, 0.8f));

    // While groups crossfade they all have to sound together, so the sound of group 2 passes
    // although the current group is still 1.
    sampler->setAttribute (ModulatorSampler::CrossfadeGroups, 1.0f, juce::dontSendNotification);
    EXPECT_TRUE (sampler->soundCanBePlayed (second.get(), 1, 60, 0.8f));
    sampler->setAttribute (ModulatorSampler::CrossfadeGroups, 0.0f, juce::dontSendNotification);

    // Multi-group mode: only the flagged groups play, whatever the current group.
    int state[128];
    // An entry of -1 stands for a group that is not flagged, so the table has to be filled before
    // a single entry is set.
    std::fill (std::begin (state), std::end (state), -1);
    state[1] = 2;
    // The second argument tells how many entries are flagged. The current group is still 1, yet
    // the sound of group 1 is refused and that of group 2 passes.
    sampler->setMultiGroupState (state, 1);
    EXPECT_FALSE (sampler->soundCanBePlayed (first.get(), 1, 60, 0.8f));
    EXPECT_TRUE (sampler->soundCanBePlayed (second.get(), 1, 60, 0.8f));
    std::fill (std::begin (state), std::end (state), -1);
    // A count of 0 leaves multi-group mode. Without this the first sound would be refused below
    // for its group, and the purge would not be tested.
    sampler->setMultiGroupState (state, 0);

    // A sound whose every mic position is purged never starts.
    first->getSampleForMicPosition (0)->setPurged (true);
    EXPECT_FALSE (sampler->soundCanBePlayed (first.get(), 1, 60, 0.8f));
    // The same rule seen from the outside: a note that goes through the normal event path starts
    // no voice.
    noteOn (60);
    renderBlock();
    EXPECT_EQ (sampler->getActiveVoices().size(), 0);
}

// Plays note 60 four times without a note-off and counts the voices that still sound. Mode 2
// leaves all four, mode 3 the last two and mode 0 just one.
TEST_F (SamplerModule, RepeatModesDecideHowManyVoicesOfANoteSound)
{
    // Long enough to outlast the four blocks, so a voice missing from the count was stopped by the
    // repeat mode and did not simply reach the end of its sample.
    const auto a = writeWav ("long.wav", 44100);
    juce::ValueTree map ("samplemap");
    map.appendChild (sample (a), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);

    struct Case { int mode; int expected; };
    const Case cases[] = { { 3, 2 }, { 2, 4 }, { 0, 1 } };

    for (const auto& c : cases)
    {
        // Voices of the previous mode would otherwise be counted in this one.
        sampler->resetAllVoices();
        sampler->setAttribute (ModulatorSampler::SamplerRepeatMode, (float) c.mode, juce::dontSendNotification);

        for (int i = 0; i < 4; ++i)
        {
            noteOn (60);
            // The voice is started while the block is rendered, so its stamp can be set only
            // afterwards.
            renderBlock();

            // The controller's clock stands still here: each note gets its own start stamp.
            for (auto* v : sampler->getActiveVoices())
                if (v->getStartEvent().getEventId() == lastEventId)
                    v->setVoiceStartStamp ((double) lastEventId);
        }

        EXPECT_EQ (countSoundingVoices (60), c.expected) << "mode " << c.mode;
    }
}

TEST_F (SamplerModule, OneShotIgnoresNoteOffs)
{
    const auto a = writeWav ("shot.wav", 44100);
    juce::ValueTree map ("samplemap");
    map.appendChild (sample (a), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);
    sampler->setAttribute (ModulatorSampler::OneShot, 1.0f, juce::dontSendNotification);

    noteOn (60);
    renderBlock();
    ASSERT_EQ (countSoundingVoices (60), 1);

    TaivEvent off (TaivEvent::Type::NoteOff, 1, 60, 0);
    // The note-off carries the id of the note-on it belongs to. Without it the voice might go on
    // merely because the event matched nothing.
    off.setEventId ((uint16_t) lastEventId);
    pending.addEvent (off);
    renderBlock();
    EXPECT_EQ (countSoundingVoices (60), 1);
    // A released voice can still sound while it fades, so the count alone would not prove that the
    // note-off was ignored.
    EXPECT_FALSE (voice (0).isReleased());
}

// The increment is the number of source samples consumed per output sample. The test reads it from
// the streaming voice and confirms it through the position reached after one block.
TEST_F (SamplerModule, IncrementsFollowRootNoteAndPitchTracking)
{
    // Long enough that a preload of 4096 holds only part of it.
    const auto a = writeWav ("pitched.wav", 60000);
    juce::ValueTree map ("samplemap");
    map.appendChild (sample (a), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);

    // The full key range loads the whole sample; a preload of 4096 holds only part of it.
    auto t = soundAt (*sampler, 0)->getSampleForMicPosition (0);
    t->setPreloadSize (4096, true);
    // The cap tested below applies only to a sample that is streamed, so a wholly loaded one would
    // make the case of note 108 fail.
    ASSERT_FALSE (t->isEntireSampleLoaded());

    struct Case { int note; bool tracking; double increment; };
    // With the root at 60 the increment is 2 to the power of (note - 60) / 12: note 72 gives 2,
    // note 96 gives 8 and note 48 gives 0.5. Note 108 asks for 16 but is held at 8 while the
    // sample streams. Without tracking, note 96 plays at 1.
    const Case cases[] = { { 60, true, 1.0 }, { 72, true, 2.0 }, { 96, true, 8.0 }, { 108, true, 8.0 }, { 48, true, 0.5 }, { 96, false, 1.0 } };

    for (const auto& c : cases)
    {
        sampler->resetAllVoices();
        sampler->setAttribute (ModulatorSampler::PitchTracking, c.tracking ? 1.0f : 0.0f, juce::dontSendNotification);
        noteOn (c.note);
        renderBlock();

        auto& v = voice (0);
        ASSERT_TRUE (v.isActive()) << c.note;
        EXPECT_NEAR (v.getStreamingVoice().getUptimeDelta(), c.increment, 1e-9) << c.note;

        // The position after one block is the increment times the block.
        EXPECT_NEAR (v.getVoiceUptime(), c.increment * blockSize, 1e-6) << c.note;
    }

    // Held whole in memory the increment is not capped.
    sampler->resetAllVoices();
    sampler->setAttribute (ModulatorSampler::PitchTracking, 1.0f, juce::dontSendNotification);
    // A preload size of -1 loads the whole sample. Note 108 is four octaves above the root, so the
    // uncapped increment is 2 to the power of 4, or 16.
    t->setPreloadSize (-1, true);
    ASSERT_TRUE (t->isEntireSampleLoaded());
    noteOn (108);
    renderBlock();
    EXPECT_NEAR (voice (0).getStreamingVoice().getUptimeDelta(), 16.0, 1e-9);
}

// One octave up through the controller doubles what the voice plays, with or
// without pitch tracking.
TEST_F (SamplerModule, TheGlobalPitchFactorScalesTheMeasuredFrequency)
{
    // 441 Hz: a period of 100 samples.
    const auto a = writeWav ("sine.wav", 44100, [] (int i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / 100.0); });
    loadSingleSample (sample (a));
    // Held in memory as a whole, so that the measurement depends on pitch alone and not on
    // streaming.
    soundAt (*sampler, 0)->getSampleForMicPosition (0)->setPreloadSize (-1, true);

    struct Case { double factor; bool tracking; int note; double hz; };
    // The expected value is 441 Hz times the factor times 2 to the power of (note - 60) / 12.
    // Factor 2 at note 48 gives 441 x 2 x 0.5 = 441. Without tracking the note drops out, so
    // factor 2 at note 72 gives 882.
    const Case cases[] = { { 1.0, true, 60, 441.0 }, { 2.0, true, 60, 882.0 }, { 2.0, true, 48, 441.0 },
                           { 0.5, true, 60, 220.5 }, { 2.0, false, 72, 882.0 } };

    for (const auto& c : cases)
    {
        sampler->resetAllVoices();
        // Set before the note starts, so that the voice runs with this factor from its first
        // block.
        mc->setGlobalPitchFactor (c.factor);
        sampler->setAttribute (ModulatorSampler::PitchTracking, c.tracking ? 1.0f : 0.0f, juce::dontSendNotification);
        noteOn (c.note);

        juce::AudioBuffer<float> played (2, 32 * blockSize);

        for (int b = 0; b < 32; ++b)
        {
            const auto out = renderBlock();
            played.copyFrom (0, b * blockSize, out, 0, 0, blockSize);
        }

        // Only the left channel was collected. Measuring begins 256 samples in, so the very start
        // of the note has no say in the result.
        EXPECT_NEAR (measureFrequency (played.getReadPointer (0), 256, 31 * blockSize, sampleRate), c.hz, 0.5)
            << c.factor << " note " << c.note;
    }

    // The factor belongs to the controller and resetting voices does not undo it, so the neutral
    // value is put back by hand.
    mc->setGlobalPitchFactor (1.0);
}

// First checks the arithmetic on its own, then the same offset in rendered audio.
TEST_F (SamplerModule, StartOffsetsComeFromTheStartValue)
{
    struct Case { float value; int modulation; int expected; };
    // From 0 up the value is a fraction of the modulation range: 0.5 of 10000 is 5000, and 2.0 is
    // cut to the full range. Below 0 it is a number of samples with the sign turned: -300 gives
    // 300 and -20000 is cut to 10000. With a range of 0 only an offset of 0 is left.
    const Case cases[] = { { 0.5f, 10000, 5000 }, { 0.0f, 10000, 0 }, { 2.0f, 10000, 10000 },
                           { -300.0f, 10000, 300 }, { -20000.0f, 10000, 10000 }, { -5.0f, 0, 0 } };

    for (const auto& c : cases)
        EXPECT_EQ (ModulatorSamplerVoice::getStartOffset (c.value, c.modulation), c.expected) << c.value;

    // Measured: the event's start offset of 300 starts the ramp 300 samples late.
    const int length = 20000;
    // Without a generator function, writeWav fills the left channel with a ramp in which sample i
    // has the value i / length. The first rendered value therefore tells where playback began: 300
    // / 20000 = 0.015.
    const auto a = writeWav ("ramp.wav", length);
    juce::ValueTree map ("samplemap");
    auto s = sample (a);
    // Gives the sample a modulation range of 10000, well above the 300 asked for, so the offset is
    // not cut.
    s.setProperty ("SampleStartMod", 10000, nullptr);
    map.appendChild (s, nullptr);
    // Chosen before the map is loaded, so the sounds are built with this size and no refresh of
    // existing ones is needed.
    sampler->setPreloadSize (-1);
    sampler->getSampleMap()->loadFromValueTree (map);

    noteOn (60, 127, 0, 300);
    auto out = renderBlock();
    EXPECT_NEAR (out.getSample (0, 0), 300.0f / (float) length, 2e-5f);
    // Ten samples later the ramp has risen by ten steps, so the voice also moves at normal speed
    // from its shifted start.
    EXPECT_NEAR (out.getSample (0, 10), 310.0f / (float) length, 2e-5f);
}

TEST_F (SamplerModule, VelocityCrossfadeGains)
{
    const auto a = writeWav ("xfade.wav");

    struct Case { int loVel, hiVel, upper, lower, velocity; float expected; };
    // An upper fade of 27 below a top velocity of 127 begins at 100, so velocity 110 is 10 steps
    // in and gives 1 - 10 / 27, about 0.63. A lower fade of 20 above a bottom of 40 reaches full
    // gain at 60, so velocity 50 gives 10 / 20 = 0.5.
    const Case cases[] = {
        { 0, 127, 27, 0, 110, 1.0f - 10.0f / 27.0f }, { 0, 127, 27, 0, 127, 1.0f }, { 0, 127, 27, 0, 99, 1.0f },
        { 40, 127, 0, 20, 50, 0.5f }, { 40, 127, 0, 20, 60, 1.0f }, { 0, 127, 0, 0, 64, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto s = sample (a);
        s.setProperty ("LoVel", c.loVel, nullptr).setProperty ("HiVel", c.hiVel, nullptr);
        s.setProperty ("UpperVelocityXFade", c.upper, nullptr).setProperty ("LowerVelocityXFade", c.lower, nullptr);
        loadSingleSample (s);

        // The gain needs just the sound and a velocity, so no note has to be played.
        EXPECT_NEAR (ModulatorSamplerVoice::getVelocityCrossfadeGain (*soundAt (*sampler, 0), c.velocity), c.expected, 1e-4f)
            << c.velocity;
    }
}

TEST_F (SamplerModule, GroupGainsScaleTheRenderedVoice)
{
    // A constant signal of 0.5 makes each rendered sample equal to 0.5 times the gain of the
    // group.
    const auto a = writeWav ("gain.wav", 20000, [] (int) { return 0.5f; });
    juce::ValueTree map ("samplemap");
    map.setProperty ("RRGroupAmount", 2, nullptr);
    map.appendChild (sample (a, 1), nullptr);
    map.appendChild (sample (a, 2), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);
    ASSERT_EQ (sampler->getRRGroupAmount(), 2);
    // With round robin on, the note-on would advance the group before the voice starts, and each
    // case would measure the gain of the other group.
    sampler->setRoundRobinEnabled (false);
    sampler->setUseGroupGains (true);
    sampler->setGroupGain (1, 1.0f);
    // Group 2 should render at 0.5 x 0.5 = 0.25, while group 1 keeps the 0.5 of the file.
    sampler->setGroupGain (2, 0.5f);

    struct Case { int group; float expected; };
    const Case cases[] = { { 1, 0.5f }, { 2, 0.25f } };

    for (const auto& c : cases)
    {
        sampler->resetAllVoices();
        sampler->setCurrentRRGroup (c.group);
        noteOn (60);
        auto out = renderBlock();
        EXPECT_NEAR (out.getSample (0, 100), c.expected, 1e-4f) << c.group;
    }

    // The gain follows the current group; with 2 groups, group 3 is silent.
    sampler->setCurrentRRGroup (3);
    auto silent = renderBlock();
    // No new note was played: this is still the voice of the last case. Checking that it is active
    // tells a muted voice from one that has ended, which would be just as silent.
    ASSERT_EQ (sampler->getActiveVoices().size(), 1);
    EXPECT_EQ (silent.getMagnitude (0, 0, blockSize), 0.0f);
}

// Loads one sound with two mic positions, purges the second and looks into the voice's own buffer,
// where each position still has its own pair of channels.
TEST_F (SamplerModule, MultiMicVoicesRenderOnlyTheirLoadedPositions)
{
    const auto close = writeWav ("close.wav", 20000, [] (int) { return 0.25f; });
    const auto room = writeWav ("room.wav", 20000, [] (int) { return 0.75f; });

    juce::ValueTree map ("samplemap");
    map.setProperty ("MicPositions", "Close;Room;", nullptr);
    auto s = sample (close);
    // The single file name gives way to one file child per mic position. Their order follows the
    // MicPositions list, so the close file is position 0 and the room file position 1.
    s.removeProperty ("FileName", nullptr);
    s.appendChild (juce::ValueTree ("file").setProperty ("FileName", close.getFullPathName(), nullptr), nullptr);
    s.appendChild (juce::ValueTree ("file").setProperty ("FileName", room.getFullPathName(), nullptr), nullptr);
    map.appendChild (s, nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);

    ASSERT_EQ (sampler->getNumMicPositions(), 2);
    // The number of mic positions decides the voice class. With more than one, the sampler has to
    // replace its voices by the multi-mic kind.
    ASSERT_NE (dynamic_cast<MultiMicModulatorSamplerVoice*> (sampler->getVoice (0)), nullptr);

    // Two mics into a stereo output: sources 0, 1, 2, 3 go to 0, 1, 0, 1.
    const auto& m = sampler->getMatrix();
    ASSERT_EQ (m.getNumSourceChannels(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (m.getConnectionForSourceChannel (i), i % 2);

    soundAt (*sampler, 0)->getSampleForMicPosition (1)->setPurged (true);
    noteOn (60);
    renderBlock();

    auto& v = voice (0);
    const auto& vb = v.getVoiceBuffer();
    ASSERT_EQ (vb.getNumChannels(), 4);
    // Channels 0 and 1 belong to the first position and carry its constant 0.25. Channels 2 and 3
    // belong to the purged one and have to be silent, not filled with 0.75 or with leftovers.
    EXPECT_NEAR (vb.getSample (0, 10), 0.25f, 1e-4f);
    EXPECT_EQ (vb.getMagnitude (2, 0, blockSize), 0.0f);
    EXPECT_EQ (vb.getMagnitude (3, 0, blockSize), 0.0f);
}

// Exports an edited sampler, restores the result into a second one, and then restores a nearly
// empty tree to see which values take over when a property is missing.
TEST_F (SamplerModule, StateRoundTripsAndFallsBackForMissingProperties)
{
    auto& s = *sampler;
    s.setAttribute (ModulatorSampler::BufferSize, 2048.0f, juce::dontSendNotification);
    s.setAttribute (ModulatorSampler::OneShot, 1.0f, juce::dontSendNotification);
    s.setAttribute (ModulatorSampler::SamplerRepeatMode, 1.0f, juce::dontSendNotification);
    // The level is a linear gain in memory but is stored in decibels: 20 x log10 (0.5) gives the
    // -6.0206 expected in the exported tree.
    s.getChannelData (0).level = 0.5f;

    if (auto* t = s.getTable (3))
        t->addTablePoint (0.5f, 0.25f);

    const auto v = s.exportAsValueTree();
    EXPECT_EQ ((double) v.getProperty ("PreloadSize"), 8192.0);
    EXPECT_EQ ((double) v.getProperty ("BufferSize"), 2048.0);
    EXPECT_EQ ((int) v.getProperty ("NumChannels"), 1);
    // Still at its initial 0 here, and the order is then left out of the state.
    EXPECT_FALSE (v.hasProperty ("LowPassEnvelopeOrder"));
    EXPECT_TRUE (v.hasProperty ("UseStaticMatrix"));
    EXPECT_TRUE (v.getProperty ("Group3Table").toString().isNotEmpty());
    EXPECT_TRUE (v.hasProperty ("Group7Table"));
    EXPECT_EQ (v.getProperty ("SampleMapID").toString(), ""); // a new sampler names no map
    EXPECT_FALSE (v.getChildWithName ("samplemap").isValid());

    const auto channel = v.getChildWithName ("channels").getChild (0);
    EXPECT_TRUE (channel.hasType ("channelData"));
    EXPECT_NEAR ((double) channel.getProperty ("level"), -6.0206, 1e-3);

    // Built with 4 voices on purpose: the 8 read back below can only come from the restored state.
    auto restored = makeSampler ("Restored", 4);
    restored->restoreFromValueTree (v);
    EXPECT_EQ (restored->getAttribute (ModulatorSampler::BufferSize), 2048.0f);
    EXPECT_EQ (restored->getAttribute (ModulatorSampler::OneShot), 1.0f);
    EXPECT_EQ (restored->getAttribute (ModulatorSampler::SamplerRepeatMode), 1.0f);
    EXPECT_EQ (restored->getAttribute (ModulatorSampler::VoiceAmount), 8.0f);
    EXPECT_NEAR (restored->getChannelData (0).level, 0.5f, 1e-4f);
    EXPECT_EQ (restored->getTable (3)->exportData(), s.getTable (3)->exportData());

    // Missing properties read as 0, not as the constructed values.
    juce::ValueTree bare ("Processor");
    // Announces three channels while data follows for only two, so the third has to end up with
    // defaults: disabled, at a level of 1.
    bare.setProperty ("NumChannels", 3, nullptr);
    juce::ValueTree channels ("channels");
    channels.appendChild (juce::ValueTree ("channelData").setProperty ("enabled", true, nullptr).setProperty ("level", 0.0, nullptr), nullptr);
    channels.appendChild (juce::ValueTree ("channelData").setProperty ("enabled", true, nullptr).setProperty ("level", -100.0, nullptr), nullptr);
    bare.appendChild (channels, nullptr);

    auto fresh = makeSampler ("Fresh", 4);
    fresh->restoreFromValueTree (bare);
    EXPECT_EQ (fresh->getAttribute (ModulatorSampler::PitchTracking), 0.0f);
    EXPECT_EQ (fresh->getAttribute (ModulatorSampler::SamplerRepeatMode), 0.0f);
    // Two values do not accept the 0 of a missing property: the group amount is raised to 1, and a
    // preload size of 0 is ignored, which leaves the initial 8192.
    EXPECT_EQ (fresh->getAttribute (ModulatorSampler::RRGroupAmount), 1.0f);
    EXPECT_EQ (fresh->getAttribute (ModulatorSampler::PreloadSize), 8192.0f);
    EXPECT_EQ (fresh->getNumMicPositions(), 3);
    EXPECT_TRUE (fresh->getChannelData (0).enabled);
    // 0 dB is a gain of 1, while -100 dB counts as silence and becomes exactly 0.
    EXPECT_NEAR (fresh->getChannelData (0).level, 1.0f, 1e-5f);
    EXPECT_EQ (fresh->getChannelData (1).level, 0.0f);
    EXPECT_FALSE (fresh->getChannelData (2).enabled);
    EXPECT_EQ (fresh->getChannelData (2).level, 1.0f);
    ASSERT_NE (dynamic_cast<MultiMicModulatorSamplerVoice*> (fresh->getVoice (0)), nullptr);
    // The count inside the voices must match the three positions of the sampler, as each position
    // is rendered by a voice of its own.
    EXPECT_EQ (dynamic_cast<MultiMicModulatorSamplerVoice*> (fresh->getVoice (0))->getNumMicVoices(), 3);
}

TEST_F (SamplerModule, AMicCountOfZeroIsClampedBeforeAnythingIsSized)
{
    juce::ValueTree v ("Processor");
    v.setProperty ("NumChannels", 0, nullptr);
    auto s = makeSampler ("Zero", 4);
    // Starts from two positions, so that the restore really has to shrink the matrix and go back
    // to the plain voice class.
    s->setNumMicPositions (2);
    s->restoreFromValueTree (v);

    EXPECT_EQ (s->getNumMicPositions(), 1);
    // One mic position is one stereo pair, hence two source channels and a voice that is not of
    // the multi-mic kind.
    EXPECT_EQ (s->getMatrix().getNumSourceChannels(), 2);
    EXPECT_EQ (dynamic_cast<MultiMicModulatorSamplerVoice*> (s->getVoice (0)), nullptr);
    // The state names no voice amount, so rebuilding the voices has to keep the number that was
    // there.
    EXPECT_EQ (s->getNumVoices(), 4);
}

// A saved state holds either the content of the map or its id. This map was built from a tree, so
// the content itself has to travel with the state.
TEST_F (SamplerModule, StateEmbedsTheMapOnlyWhenItWasBuiltOrEdited)
{
    const auto a = writeWav ("embedded.wav");
    juce::ValueTree map ("samplemap");
    // Having an id does not turn this into a map that can be named by reference: the export below
    // still writes the child and no SampleMapID.
    map.setProperty ("ID", "Piano", nullptr);
    map.appendChild (sample (a), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);

    auto v = sampler->exportAsValueTree();
    auto child = v.getChildWithName ("samplemap");
    ASSERT_TRUE (child.isValid());
    EXPECT_EQ (child.getNumChildren(), 1);
    EXPECT_FALSE (v.hasProperty ("SampleMapID"));

    auto restored = makeSampler ("FromState", 4);
    restored->restoreFromValueTree (v);
    // The new sampler was given nothing but the state, so its sound comes from the embedded child.
    EXPECT_EQ (restored->getNumSounds(), 1);

    // Cleared: the empty id, no child.
    sampler->getSampleMap()->clear();
    // Exported again because the earlier tree is a snapshot that does not follow the map.
    v = sampler->exportAsValueTree();
    EXPECT_FALSE (v.getChildWithName ("samplemap").isValid());
    EXPECT_EQ (v.getProperty ("SampleMapID").toString(), "");
}

TEST_F (SamplerModule, APurgeOfTheSameValueIsLoggedAndHandedOverOnce)
{
    const auto a = writeWav ("purge.wav");
    juce::ValueTree map ("samplemap");
    map.appendChild (sample (a), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);

    sampler->setAttribute (ModulatorSampler::Purged, 1.0f, juce::dontSendNotification);
    // Writing the same value again must not start a second purge, so the request count stays at 1
    // until the value really changes.
    sampler->setAttribute (ModulatorSampler::Purged, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (sampler->getNumPurgeRequests(), 1);
    EXPECT_TRUE (sampler->isPurged());
    // No audio is running, so the purge is carried out inside the call and can be checked straight
    // away.
    EXPECT_TRUE (soundAt (*sampler, 0)->getSampleForMicPosition (0)->isPurged());
    EXPECT_EQ (sampler->getNumActiveVoices(), 0);

    sampler->setAttribute (ModulatorSampler::Purged, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (sampler->getNumPurgeRequests(), 2);
    EXPECT_FALSE (soundAt (*sampler, 0)->getSampleForMicPosition (0)->isPurged());
    // Taking the purge back has to load the preload data again. Clearing the flag alone would
    // leave a sound with an empty buffer.
    EXPECT_GT (soundAt (*sampler, 0)->getSampleForMicPosition (0)->getPreloadBuffer().size(), 0);
}

TEST_F (SamplerModule, MicPurgeMarksThatStreamOfEverySoundButSkipsWholePurgedSounds)
{
    const auto a = writeWav ("m1.wav"), b = writeWav ("m2.wav"), c = writeWav ("m3.wav");
    juce::ValueTree map ("samplemap");
    map.setProperty ("MicPositions", "A;B;C;", nullptr);

    for (int i = 0; i < 2; ++i)
    {
        juce::ValueTree s = sample (a);
        // A single file name would describe one mic position only, so it makes room for three file
        // children.
        s.removeProperty ("FileName", nullptr);

        for (auto& f : { a, b, c })
            s.appendChild (juce::ValueTree ("file").setProperty ("FileName", f.getFullPathName(), nullptr), nullptr);

        map.appendChild (s, nullptr);
    }

    sampler->getSampleMap()->loadFromValueTree (map);
    ASSERT_EQ (sampler->getNumSounds(), 2);
    // Purged as a whole beforehand, so the mic purger should pass this sound by and not even mark
    // its channel.
    soundAt (*sampler, 1)->setPurged (true);

    // Nothing is queued for the sampler: the flag is set at once; the purger runs on the message loop.
    sampler->setMicEnabled (2, false);
    EXPECT_FALSE (sampler->getChannelData (2).enabled);
    // Lets the purger's queued update run. Before this only the flag in the channel data has
    // changed.
    pumpMessages();

    EXPECT_TRUE (soundAt (*sampler, 0)->isChannelPurged (2));
    // Marking the channel is not enough: the sample behind position 2 has to be purged as well,
    // and its neighbour at position 1 must stay loaded.
    EXPECT_TRUE (soundAt (*sampler, 0)->getSampleForMicPosition (2)->isPurged());
    EXPECT_FALSE (soundAt (*sampler, 0)->getSampleForMicPosition (1)->isPurged());
    EXPECT_FALSE (soundAt (*sampler, 1)->isChannelPurged (2));

    // While the sound pool is busy the purger waits and tries again later.
    auto* pool = sampler->getSampleMap()->getSoundPool();
    ASSERT_NE (pool, nullptr);
    pool->setBusy (true);
    sampler->setMicEnabled (2, true);
    pumpMessages();
    EXPECT_TRUE (soundAt (*sampler, 0)->isChannelPurged (2));

    pool->setBusy (false);
    // Called directly, so the test does not depend on when the purger would try again by itself.
    sampler->getAsyncPurger().handleAsyncUpdate(); // the retry
    EXPECT_FALSE (soundAt (*sampler, 0)->isChannelPurged (2));
    EXPECT_GT (soundAt (*sampler, 0)->getSampleForMicPosition (2)->getPreloadBuffer().size(), 0);
}

// Covers two situations in which a call need not be handed on: no job is queued, or the caller is
// the loading thread and the sampler is not part of the running tree.
TEST_F (SamplerModule, DispatchRunsAtOnceOnlyWhereItMay)
{
    int runs = 0;
    const auto f = [&runs] (Processor*) { ++runs; return SafeFunctionCall::Done; };

    // Nothing queued: any thread runs it at once.
    EXPECT_TRUE (sampler->deferIfJobsQueued (f));
    EXPECT_EQ (runs, 1);

    // The loading thread runs it at once for a sampler outside the running tree.
    std::atomic<bool> ranAtOnce { false };
    auto* pool = mc->getSampleThreadPool();
    ASSERT_NE (pool, nullptr);

    // A job that makes the call from inside the loading thread and reports back through two
    // atomics owned by the test.
    struct Probe : public SampleThreadPool::Job
    {
        Probe (ModulatorSampler& s, std::atomic<bool>& r, std::atomic<bool>& d) : Job ("Probe"), sampler (s), result (r), done (d) {}

        JobStatus runJob() override
        {
            // The return value tells whether the function ran within the call: true if so, false
            // if it was handed on.
            result = sampler.callOnLoadingThread ([] (Processor*) { return SafeFunctionCall::Done; });
            // Set after the result, so a thread that sees done also sees the final result.
            done = true;
            return jobHasFinished;
        }

        ModulatorSampler& sampler;
        std::atomic<bool>& result;
        std::atomic<bool>& done;
    };

    std::atomic<bool> done { false };
    Probe probe (*sampler, ranAtOnce, done);
    pool->addJob (&probe);

    {
        // The loop below would spin for good if the job were never run, so the watchdog stands
        // over it.
        const Watchdog watchdog ("the probe on the loading thread", 120);

        while (! done)
            std::this_thread::yield();
    }

    EXPECT_TRUE (ranAtOnce.load());
}

TEST_F (SamplerModule, NoteNumberQueryNeverWaitsForTheSoundLock)
{
    EXPECT_FALSE (sampler->isNoteNumberMapped (60));

    const auto a = writeWav ("mapped.wav");
    juce::ValueTree map ("samplemap");
    // The numbers after the file are the group, the lowest key and the highest key: notes 60 to 62
    // are mapped, and 63 is the first one outside.
    map.appendChild (sample (a, 1, 60, 62), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);
    EXPECT_TRUE (sampler->isNoteNumberMapped (61));
    EXPECT_FALSE (sampler->isNoteNumberMapped (63));

    std::atomic<bool> held { false }, release { false };
    std::thread writer ([&]
                        {
                            // Taken on another thread, because the question is how a reader
                            // behaves while somebody else is writing.
                            const ReadWriteSpinLock::ScopedWriteLock sl (sampler->getSamplerLock());
                            held = true;

                            while (! release)
                                std::this_thread::yield();
                        });

    // The query must not start before the write lock is really held, or it would find the lock
    // free and prove nothing.
    while (! held)
        std::this_thread::yield();

    // Note 61 is mapped, but with the lock taken the query gives up and answers false. A query
    // that waited would hang here, because release is set only after it has returned.
    EXPECT_FALSE (sampler->isNoteNumberMapped (61));
    release = true;
    writer.join();
}

TEST_F (SamplerModule, TheMapParseTakesTheSampleLockBeforeTheSoundLock)
{
    // Another thread holding the sample lock must keep a parse from taking
    // the sound lock: the other order deadlocks against addSound.
    const auto a = writeWav ("order.wav");
    juce::ValueTree map ("samplemap");
    map.appendChild (sample (a), nullptr);

    std::atomic<bool> finished { false };
    // Declared outside the block so that the join can come after the sample lock is released. A
    // join inside would wait for a thread that is itself waiting for that lock.
    std::unique_ptr<std::thread> loader;

    {
        const juce::ScopedLock sampleLock (*mc->getLockOfType (2));
        std::atomic<bool> loaderStarted { false };
        loader = std::make_unique<std::thread> ([&]
                                                {
                                                    loaderStarted = true;
                                                    sampler->getSampleMap()->loadFromValueTree (map);
                                                    finished = true;
                                                });

        while (! loaderStarted)
            std::this_thread::yield();

        // Rounds enough for the parse to reach its first lock meanwhile.
        for (int round = 0; round < 20000; ++round)
        {
            // Rules out that this thread is the writer, so the try lock that follows says
            // something about the loader and not about the test.
            ASSERT_FALSE (sampler->getSamplerLock().isWriteLockedByCurrentThread());
            // Only a try lock: it succeeds as long as no writer is in, and it leaves again at the
            // end of each round, so it does not hold the loader up for long.
            const ReadWriteSpinLock::ScopedTryReadLock sl (sampler->getSamplerLock());
            ASSERT_TRUE (sl.ok()) << "the parse took the sound lock while the sample lock was held elsewhere";
            // The parse needs the sample lock, which this thread holds, so it cannot have finished
            // yet.
            ASSERT_FALSE (finished.load());
            std::this_thread::yield();
        }
    }

    loader->join();
    EXPECT_TRUE (finished.load());
    // Once the sample lock is free the parse runs to its end, so the rounds above held it up
    // without making it give up.
    EXPECT_EQ (sampler->getNumSounds(), 1);
}

TEST_F (SamplerModule, TheFactoryBuildsTheSamplerOnceRegistered)
{
    // The factory can build the sampler only after its creator is registered, so this has to come
    // before the lookup.
    ModulatorSampler::registerModuleCreator();
    ModulatorSynthChainFactoryType factory (4, sampler.get());
    // The factory hands out a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<Processor> p (factory.createProcessor (0, "Built"));
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getType(), juce::Identifier ("StreamingSampler"));
}

//==============================================================================
TEST_F (SamplerModule, NoteOnAndRenderAllocateNothingWithOrWithoutTheCollector)
{
    const auto a = writeWav ("alloc.wav", 30000);
    juce::ValueTree map ("samplemap");
    map.setProperty ("RRGroupAmount", 3, nullptr);

    for (int g = 1; g <= 3; ++g)
        map.appendChild (sample (a, g), nullptr);

    sampler->getSampleMap()->loadFromValueTree (map);
    pumpMessages();

    for (bool collector : { false, true })
    {
        sampler->setSortByRRGroup (collector);
        // The collector is built by an update on the message loop. Pumping here gets that work,
        // and its allocations, out of the way before counting starts.
        pumpMessages();
        sampler->resetAllVoices();

        // One warm-up block per path, then none may touch the heap.
        noteOn (60);
        renderBlock();

        // The output buffer is allocated once before any counting, and the loop renders into it
        // directly. The fixture's renderBlock returns a buffer of its own, which would spoil the
        // count.
        juce::AudioBuffer<float> out (2, blockSize);
        size_t heap = 0;

        for (int i = 0; i < 8; ++i)
        {
            noteOn (60 + i);
            // Begins after noteOn, so queueing the event is left out and only the start of the
            // voice and the rendering are measured.
            ScopedAllocationCounter counter;
            sampler->renderNextBlockWithModulators (out, pending);
            heap += counter.getNumHeapCalls();
            pending.clear();
        }

        EXPECT_EQ (heap, 0u) << (collector ? "with" : "without") << " the collector";
        // Zero allocations mean nothing if nothing played, so voices must have been started.
        EXPECT_GT (sampler->getActiveVoices().size(), 0);
    }
}

// Compares the collector with the plain filter, and counts rebuilds to see which property edits
// reach it.
TEST_F (SamplerModule, TheCollectorOffersOnlyTheCurrentGroupAndRebuildsOnGroupEdits)
{
    const auto a = writeWav ("rr.wav", 30000);
    juce::ValueTree map ("samplemap");
    map.setProperty ("RRGroupAmount", 4, nullptr);
    map.appendChild (sample (a, 1), nullptr);
    map.appendChild (sample (a, 2), nullptr);
    map.appendChild (sample (a, 3), nullptr);
    map.appendChild (sample (a, 0), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);
    // Lowered after loading, which leaves the sound of group 3 above the amount. Together with the
    // sound of group 0 it is one the collector must never offer.
    sampler->setAttribute (ModulatorSampler::RRGroupAmount, 2.0f, juce::dontSendNotification);
    pumpMessages();

    sampler->setSortByRRGroup (true);
    // Switching on what is already on must still leave a working collector, so the call is made
    // twice.
    sampler->setSortByRRGroup (true);
    auto* c = sampler->getRoundRobinCollector();
    ASSERT_NE (c, nullptr);
    pumpMessages();
    ASSERT_TRUE (c->isReady());
    EXPECT_EQ (c->getNumGroups(), 2);

    // Keeps the group where the test puts it, so each query asks for a known one.
    sampler->setRoundRobinEnabled (false);
    // While groups crossfade the plain filter accepts all of them. A list with exactly one sound
    // therefore shows that the collector chose it and not the filter.
    sampler->setAttribute (ModulatorSampler::CrossfadeGroups, 1.0f, juce::dontSendNotification);

    for (int group : { 1, 2 })
    {
        sampler->setCurrentRRGroup (group);
        ModulatorSynth::SoundList list;
        c->collectSounds (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100), list);
        ASSERT_EQ (list.size(), 1) << group;
        EXPECT_EQ (static_cast<ModulatorSamplerSound*> (list[0])->getRRGroup(), group);
    }

    // RRGroup 0 and groups above the amount are never offered.
    sampler->setCurrentRRGroup (3);
    // The current group is now 3. A sound with that number exists, but the amount is 2, so the
    // list has to stay empty.
    ModulatorSynth::SoundList none;
    c->collectSounds (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100), none);
    EXPECT_EQ (none.size(), 0);

    // A volume edit has no bearing on how sounds are grouped and must cost no rebuild, while
    // moving a sound to another group must cost exactly one.
    const int before = c->getNumRebuilds();
    map.getChild (0).setProperty ("Volume", -6.0, nullptr);
    pumpMessages();
    EXPECT_EQ (c->getNumRebuilds(), before);

    map.getChild (0).setProperty ("RRGroup", 2, nullptr);
    pumpMessages();
    EXPECT_EQ (c->getNumRebuilds(), before + 1);

    sampler->setSortByRRGroup (false);
    // From here on the pointer taken above no longer belongs to the sampler and must not be used.
    EXPECT_EQ (sampler->getRoundRobinCollector(), nullptr);
}


// Follows loop edits from the tree through the notifier to the samples and the listener. The edits
// are collected first, applied in one pass on the flush, and reported to each listener afterwards.
TEST_F (SamplerModule, HeavyweightChangesApplyInOneBatchAndReachListenersOnce)
{
    // Counts LoopStart notifications only, so that changes of other properties do not disturb the
    // total.
    struct Counter : public SampleMap::Listener
    {
        void sampleMapChanged (const PoolHelpers::Reference&) override {}
        void samplePropertyChanged (ModulatorSamplerSound*, const juce::Identifier& id, const juce::var& v) override
        {
            if (id == juce::Identifier ("LoopStart"))
            {
                ++count;
                last = (int) v;
            }
        }

        int count = 0, last = -1;
    };

    const auto a = writeWav ("loop.wav", 20000);
    const auto lonely = writeWav ("lonely.wav", 20000);
    juce::ValueTree map ("samplemap");

    for (int i = 0; i < 100; ++i)
    {
        // Sound 0 gets a file of its own, while the other 99 share one. The batch applied to the
        // shared sample then cannot touch the sample of sound 0, which is checked separately.
        auto s = sample (i == 0 ? lonely : a);
        s.setProperty ("LoopEnabled", 1, nullptr).setProperty ("LoopStart", 100, nullptr).setProperty ("LoopEnd", 10000, nullptr);
        map.appendChild (s, nullptr);
    }

    auto* sm = sampler->getSampleMap();
    sm->loadFromValueTree (map);
    ASSERT_EQ (sampler->getNumSounds(), 100);

    Counter counter;
    sm->addListener (&counter);
    sm->addListener (&counter); // registered twice, told once
    pumpMessages();

    auto& notifier = sm->getNotifier();
    // Loading may have caused passes already, so later checks compare with this number and not
    // with 0.
    const int passesBefore = notifier.getNumHeavyweightPasses();
    auto shared = soundAt (*sampler, 1)->getSampleForMicPosition (0);
    // Holding the sound keeps it alive after it has left the map, so its sample can still be read
    // at the end.
    auto first = soundAt (*sampler, 0);

    for (int i = 0; i < 100; ++i)
        map.getChild (i).setProperty ("LoopStart", 400, nullptr);

    for (int i = 1; i < 100; ++i)
        map.getChild (i).setProperty ("LoopStart", 500, nullptr); // a later value replaces the earlier one

    // 100 writes in the first loop and 99 in the second, all to the same property, add up to one
    // pending change.
    EXPECT_EQ (notifier.getNumPendingHeavyweightChanges(), 1);
    EXPECT_EQ (shared->getLoopStart(), 100); // nothing applied before the collector runs

    // The first sound leaves the map before the batch is applied: it is skipped.
    sm->setSynchronousEdit (true);
    // Synchronous editing makes the removal take effect within this call. Otherwise the sound
    // might still be in the map when the batch is flushed.
    map.removeChild (0, nullptr);
    sm->setSynchronousEdit (false);
    ASSERT_EQ (sampler->getNumSounds(), 99);

    notifier.flushHeavyweightChanges(); // the collector's tick
    pumpMessages();

    EXPECT_EQ (notifier.getNumHeavyweightPasses(), passesBefore + 1);
    EXPECT_EQ (notifier.getNumPendingHeavyweightChanges(), 0);
    EXPECT_EQ (shared->getLoopStart(), 500);
    // The 400 written to this sound was never applied, because it had left the map by then: its
    // loop start is still the 100 it was loaded with.
    EXPECT_EQ (first->getSampleForMicPosition (0)->getLoopStart(), 100);
    // 199 writes reach the listener as 100 calls, although it was added twice, and the last of
    // them carries the final value.
    EXPECT_EQ (counter.count, 100);
    EXPECT_EQ (counter.last, 500);

    // A burst of triggers without changes makes no further pass.
    notifier.flushHeavyweightChanges();
    EXPECT_EQ (notifier.getNumHeavyweightPasses(), passesBefore + 1);
    // The counter lives on the stack, so it has to leave the listener list before it goes out of
    // scope.
    sm->removeListener (&counter);
}

TEST_F (SamplerModule, TheCollectorSwapsItsListsWhileNoteOnsReadThem)
{
    const auto a = writeWav ("swap.wav", 2000);
    juce::ValueTree map ("samplemap");
    map.setProperty ("RRGroupAmount", 4, nullptr);

    // 1 + i % 4 spreads 64 sounds evenly over groups 1 to 4, which gives 16 to each. That is the
    // size the audio thread expects of every answer.
    for (int i = 0; i < 64; ++i)
        map.appendChild (sample (a, 1 + i % 4), nullptr);

    sampler->getSampleMap()->loadFromValueTree (map);
    sampler->setSortByRRGroup (true);
    auto* c = sampler->getRoundRobinCollector();
    ASSERT_NE (c, nullptr);
    // Builds the first set of lists now instead of waiting for the message loop, so the readers
    // start with a finished collector.
    c->handleUpdateNowIfNeeded();
    // A fixed group makes the right answer the same in every round, whether it comes from a list
    // or from the filter.
    sampler->setRoundRobinEnabled (false);

    // A stand-in audio thread collects sounds while the message thread rebuilds:
    // every answer is either the group's list or the filter over all sounds.
    std::atomic<bool> stop { false };
    std::atomic<int> wrongAnswers { 0 }, rounds { 0 };

    std::thread audio ([&]
                       {
                           const TaivEvent e (TaivEvent::Type::NoteOn, 1, 60, 100);

                           while (! stop)
                           {
                               ModulatorSynth::SoundList list;
                               c->collectSounds (e, list);

                               // The thread only counts. The verdict is given on the test thread,
                               // once the audio thread has been joined.
                               if (list.size() != 16)
                                   ++wrongAnswers;

                               ++rounds;
                           }
                       });

    // Calling the update handler directly runs it 200 times in a row, which a message loop might
    // merge into fewer.
    for (int i = 0; i < 200; ++i)
        c->handleAsyncUpdate();

    // The updates may be over before the reader has had much time, so the test goes on until at
    // least 1000 answers have been checked.
    while (rounds < 1000)
        std::this_thread::yield();

    stop = true;
    audio.join();
    EXPECT_EQ (wrongAnswers.load(), 0);
}

TEST_F (SamplerModule, PanAndNormalisationChangeWhileVoicesRender)
{
    const auto a = writeWav ("pan.wav", 20000, [] (int) { return 0.5f; });
    juce::ValueTree map ("samplemap");
    map.appendChild (sample (a), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);
    auto sound = soundAt (*sampler, 0);
    ASSERT_NE (sound, nullptr);
    // The file peaks at 0.5, so normalising needs a gain of 1 / 0.5 = 2, and the assertion below
    // makes sure that this gain is in place before the threads start.
    sound->updateInternalData ("Normalized", 1);
    ASSERT_NEAR (sound->getNormalizedPeak(), 2.0f, 1e-3f);

    // The editing thread pans and toggles the normalisation while a stand-in
    // audio thread renders: every block reads whole values (at most 0.5 x 2 x
    // the square root of 2).
    float loudest = 0.0f;

    renderWhileEditing (*this, 64, 50, 400, [&] (const juce::AudioBuffer<float>& out)
    {
        for (int c = 0; c < 2; ++c)
            loudest = juce::jmax (loudest, out.getMagnitude (c, 0, blockSize));
    },
    [&] (int i)
    {
        // i % 21 runs from 0 to 20, so the pan moves from -100 to 100 in steps of 10 and then
        // jumps back.
        sound->updateInternalData ("Pan", (i % 21) * 10 - 100);

        // Switches the normalisation every 50 edits: off at 0, on at 50, off again at 100.
        if (i % 50 == 0)
            sound->updateInternalData ("Normalized", (i / 50) % 2);
    });

    // Silence would satisfy the upper bound just as well, so some output is required.
    EXPECT_GT (loudest, 0.0f);
    EXPECT_LE (loudest, 1.0f * juce::MathConstants<float>::sqrt2 + 1e-4f);
}

TEST_F (SamplerModule, GroupSettingsChangeWhileNotesStart)
{
    // Two groups whose right channels sum to at most 1 with every group on.
    const auto a = writeWav ("groups.wav", 20000);
    juce::ValueTree map ("samplemap");
    map.setProperty ("RRGroupAmount", 2, nullptr);
    map.appendChild (sample (a, 1), nullptr);
    map.appendChild (sample (a, 2), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);
    ASSERT_EQ (sampler->getNumSounds(), 2);

    // A script's thread switches round robin, groups, multi-group flags and
    // group gains while a stand-in audio thread starts and renders notes.
    float loudest = 0.0f;
    bool finite = true;

    // A new note every 8 blocks, because these settings matter mainly when a note starts.
    renderWhileEditing (*this, 8, 100, 2000, [&] (const juce::AudioBuffer<float>& out)
    {
        loudest = juce::jmax (loudest, out.getMagnitude (1, 0, blockSize));

        // A value that is not a number can get lost in a maximum, so each sample is tested on its
        // own.
        for (int s = 0; s < blockSize; ++s)
            finite = finite && std::isfinite (out.getSample (1, s));
    },
    [&] (int i)
    {
        // The settings change with different periods, so they meet in many combinations while
        // notes start.
        sampler->setRoundRobinEnabled (i % 3 != 0);
        // Gives -1, 0, 1 and 2 in turn, so groups that no sound belongs to are included.
        sampler->setCurrentRRGroup (i % 4 - 1);
        // Switches group 1 on, group 2 on, group 1 off, group 2 off, and then begins again.
        sampler->setMultiGroupIndex (1 + i % 2, (i / 2) % 2 == 0);
        sampler->setUseGroupGains (i % 5 == 0);
        // The gains are 0, 0.5 or 1. None is above 1, so the bound on the summed level still
        // holds.
        sampler->setGroupGain (1 + i % 2, (float) (i % 3) * 0.5f);
        sampler->setMicEnabled (0, i % 7 != 0);
    });

    EXPECT_TRUE (finite);
    EXPECT_LE (loudest, 1.0f + 1e-4f);
}

// Mend: a preload refresh handed to the loading thread wrote its result into
// the caller's stack frame, long gone by the time it ran.
TEST_F (SamplerModule, APreloadRefreshHandedToTheLoadingThreadRunsThereLater)
{
    const auto a = writeWav ("later.wav", 20000);
    juce::ValueTree map ("samplemap");
    map.appendChild (sample (a), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);
    auto* stream = soundAt (*sampler, 0)->getSampleForMicPosition (0);
    ASSERT_NE (stream, nullptr);

    auto& ksh = mc->getKillStateHandler();
    const auto stepAudio = [&ksh] (int numBlocks) { stepAudioBlocks (ksh, numBlocks); };

    auto* pool = mc->getSampleThreadPool();
    ASSERT_NE (pool, nullptr);

    {
        // The loading thread runs a job only under this lock: held here, the
        // refresh cannot start before the test lets it, however late the audio steps.
        const juce::ScopedLock hold (pool->getLock());

        // The audio runs, so the refresh from this thread waits for the loading thread.
        stepAudio (1);
        // Stores the new size without touching sounds that are already loaded. The refresh in the
        // next line does that work.
        sampler->setPreloadSize (3000);
        EXPECT_TRUE (sampler->refreshPreloadSizes()) << "handed on";
        // The loading thread cannot have begun, because its lock is still held in this block, so
        // the old size has to be in place.
        EXPECT_NE (stream->getPreloadSize(), 3000);

        stepAudio (2); // its ticket silences the audio
    }

    // Not an event signalled from a deferred call: the call's ticket is
    // returned only after it, and the audio would still be held silent below.
    waitForLoadingThread (*pool);
    EXPECT_EQ (stream->getPreloadSize(), 3000);
    // A ticket that was not returned would keep the audio silent for good.
    EXPECT_EQ (ksh.getNumTickets(), 0);

    // The state moves on only as audio blocks are stepped, so a few more are needed before it can
    // be back at Running.
    stepAudio (2);
    EXPECT_EQ (ksh.getState(), MainControllerBase::KillStateHandler::Running);
}

// Makes two kinds of edit that replace a sample's buffer while a voice reads it, then one that
// does not need a new buffer.
TEST_F (SamplerModule, BufferChangesUnderPlayingVoicesResetThoseVoicesFirst)
{
    // A file longer than the preload, so a whole load replaces the buffer.
    const auto a = writeWav ("long.wav", 120000);

    // One edit to try: a name for the failure messages, the change itself, and a check that the
    // change has reached the sample.
    struct Edit
    {
        const char* name;
        std::function<void (SamplerFixture&, juce::ValueTree&)> apply;
        std::function<bool (ModulatorSamplerSound&)> applied;
    };

    // The first edit raises the top key to 127, 67 semitones above the root of 60. That is more
    // than three octaves, so the whole sample is loaded. The second loads the sample anew in
    // reverse.
    const Edit edits[] = {
        { "a script widens the pitch range",
          [] (SamplerFixture&, juce::ValueTree& entry) { entry.setProperty ("HiKey", 127, nullptr); },
          [] (ModulatorSamplerSound& s) { return s.getSampleForMicPosition (0)->isEntireSampleLoaded(); } },
        { "the sampler plays backwards",
          [] (SamplerFixture& f, juce::ValueTree&) { f.sampler->setAttribute (ModulatorSampler::Reversed, 1.0f, juce::dontSendNotification); },
          [] (ModulatorSamplerSound& s) { return s.isReversed() && s.getSampleForMicPosition (0)->isReversed(); } },
    };

    for (const auto& edit : edits)
    {
        // Undoes the reverse playback of an earlier round before the map is loaded afresh.
        sampler->setAttribute (ModulatorSampler::Reversed, 0.0f, juce::dontSendNotification);
        juce::ValueTree map ("samplemap");
        map.appendChild (sample (a, 1, 0, 72, 60), nullptr);
        sampler->getSampleMap()->loadFromValueTree (map);
        auto sound = soundAt (*sampler, 0);
        ASSERT_NE (sound, nullptr);
        // The edit must find a sample that is only partly loaded, or there would be no buffer to
        // replace. Keys up to 72 are one octave above the root and leave it streaming.
        ASSERT_FALSE (sound->getSampleForMicPosition (0)->isEntireSampleLoaded());

        noteOn (60);
        renderBlock();
        ASSERT_EQ (countSoundingVoices (60), 1) << edit.name;

        // With no audio running the job runs at once: the voice that read the
        // old buffer is reset before the buffer goes.
        auto entry = sound->getData();
        edit.apply (*this, entry);
        EXPECT_TRUE (edit.applied (*sound)) << edit.name;
        EXPECT_EQ (countSoundingVoices (60), 0) << edit.name;

        for (int i = 0; i < 4; ++i)
            renderBlock();

        noteOn (60);
        renderBlock();
        // The reset may stop only the old voice. The sound itself has to remain playable with its
        // new buffer.
        EXPECT_EQ (countSoundingVoices (60), 1) << edit.name << ": plays again";
        sampler->killAllVoices();
        renderBlock();
    }

    // A range within three octaves of the root needs no job and cuts no note.
    noteOn (60);
    renderBlock();
    auto sound = soundAt (*sampler, 0);
    auto entry = sound->getData();
    // 95 is 35 semitones above the root, one short of three octaves, so the preload is kept and
    // the voice plays on.
    entry.setProperty ("HiKey", 95, nullptr);
    EXPECT_EQ (countSoundingVoices (60), 1);
    EXPECT_FALSE (sound->getSampleForMicPosition (0)->isEntireSampleLoaded());
}

// Holds the loading thread up with one job while a second one waits behind it, and in the second
// round removes the sound before that second job gets its turn.
TEST_F (SamplerModule, TheWholeSampleJobRunsOnTheLoadingThreadAndHoldsTheSoundWeakly)
{
    const auto a = writeWav ("deferred.wav", 120000);
    auto& ksh = mc->getKillStateHandler();
    auto* pool = mc->getSampleThreadPool();
    ASSERT_NE (pool, nullptr);

    const auto stepAudio = [&ksh] (int numBlocks) { stepAudioBlocks (ksh, numBlocks); };

    for (const bool removedMeanwhile : { false, true })
    {
        // Loaded where every map loads: once the audio ran (the first round),
        // jobs of the loading thread may still change the voices.
        juce::ValueTree map ("samplemap");
        map.appendChild (sample (a, 1, 0, 72, 60), nullptr);
        sampler->loadEmbeddedValueTree (map);
        waitForLoadingThread (*pool);
        // A weak reference only: a strong one held here would keep the sound alive and hide
        // whether the waiting job does so.
        juce::WeakReference<ModulatorSamplerSound> weak (soundAt (*sampler, 0).get());
        // The stream is held strongly, because it is still examined after its sound has gone.
        StreamingSamplerSound::Ptr stream (weak->getSampleForMicPosition (0));

        // The loading thread is busy with a job that waits for the block
        // below to end, so what is handed to it meanwhile waits behind it.
        struct Busy : public SampleThreadPool::Job
        {
            Busy() : Job ("Busy") {}

            JobStatus runJob() override
            {
                // Tells the test that the job occupies the loading thread. It then stays there
                // until release is signalled.
                started.signal();
                release.wait();
                return jobHasFinished;
            }

            juce::WaitableEvent started, release;
        } busy;

        // Let go however the block ends, and waited for before it goes.
        const std::unique_ptr<Busy, std::function<void (Busy*)>> releaseAtTheEnd (&busy, [pool] (Busy* b)
        {
            // The pointer owns nothing and serves as a guard. It is declared after the job and so
            // goes first, which also lets the thread go and waits for it when an assertion leaves
            // the loop body early.
            b->release.signal();
            waitForLoadingThread (*pool);
        });

        pool->addJob (&busy);
        {
            const Watchdog watchdog ("the busy job on the loading thread", 120);
            busy.started.wait();
        }

        {
            // The map changes under the sample lock, as every map change does.
            const juce::ScopedLock sampleLock (*mc->getLockOfType (2));
            // One step makes the handler see running audio. With idle audio the edit below would
            // do its work at once instead of queueing it.
            stepAudio (1);
            map.getChild (0).setProperty ("HiKey", 127, nullptr);
            EXPECT_FALSE (stream->isEntireSampleLoaded()) << "handed to the loading thread";

            if (removedMeanwhile)
                sampler->getSampleMap()->clear();

            // Lets the audio fall silent, which the queued work needs before it may run.
            stepAudio (2);
        }

        busy.release.signal();
        waitForLoadingThread (*pool);
        // The reference is empty exactly in the round that removed the sound, so the queued job
        // did not prolong its life. The next line shows that the load happened only in the other
        // round.
        EXPECT_EQ (weak.get() == nullptr, removedMeanwhile);
        EXPECT_EQ (stream->isEntireSampleLoaded(), ! removedMeanwhile);
        // Brings the audio back, which also gives the next round a handler that is running when it
        // starts.
        stepAudio (2);
        EXPECT_EQ (ksh.getState(), MainControllerBase::KillStateHandler::Running);
    }
}

TEST_F (SamplerModule, DispatchForARunningSamplerReachesTheLoadingThreadFromAnyThread)
{
    auto& ksh = mc->getKillStateHandler();
    auto* pool = mc->getSampleThreadPool();
    ASSERT_NE (pool, nullptr);
    // Makes the sampler count as part of the running tree, unlike the one in
    // DispatchRunsAtOnceOnlyWhereItMay, so a call may not simply run where it was made.
    sampler->setActiveInTree (true);

    // The audio keeps running, so the hand-over can silence it and resume.
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        while (! stop.load())
        {
            ksh.stepAudioBlock();
            std::this_thread::yield();
        }

        ksh.unregisterAudioThread();
    });

    // -1 means that the call has not run yet. Afterwards it holds the id of the thread that ran
    // it.
    std::atomic<int> ranOn { -1 };
    const auto record = [&ranOn, &ksh] (Processor*)
    {
        ranOn = (int) ksh.getCurrentThread();
        return SafeFunctionCall::Done;
    };

    const auto waitForRun = [&ranOn]
    {
        const Watchdog watchdog ("the call handed to the loading thread", 120);

        while (ranOn.load() < 0)
            std::this_thread::yield();

        return ranOn.load();
    };

    {
        const Watchdog watchdog ("the audio to run", 120);

        // Until the handler has seen the audio, a call from this thread could run right here and
        // would not be handed on.
        while (! ksh.isAudioRunning())
            std::this_thread::yield();
    }

    // From this thread the call is handed on.
    EXPECT_FALSE (sampler->callOnLoadingThread (record));
    EXPECT_EQ (waitForRun(), (int) MainControllerBase::KillStateHandler::SampleLoadingThread);

    // From the loading thread, without the sample lock, for a sampler of the
    // running tree: it runs there once the voices are killed.
    struct Probe : public SampleThreadPool::Job
    {
        // The function is copied into the job, so what it captures by reference has to outlive the
        // job.
        Probe (ModulatorSampler& s, const ModulatorSampler::ProcessorFunction& f) : Job ("Probe"), sampler (s), call (f) {}

        JobStatus runJob() override
        {
            sampler.callOnLoadingThread (call);
            return jobHasFinished;
        }

        ModulatorSampler& sampler;
        ModulatorSampler::ProcessorFunction call;
    };

    // Back to the waiting value, or the next wait would be satisfied by the first run.
    ranOn = -1;
    Probe probe (*sampler, record);
    pool->addJob (&probe);
    EXPECT_EQ (waitForRun(), (int) MainControllerBase::KillStateHandler::SampleLoadingThread);
    // The thread id is recorded inside the call, before the job itself has ended. The probe lives
    // on the stack, so the loading thread has to be finished with it first.
    waitForLoadingThread (*pool);

    // Stopped only now, because both hand-overs above need an audio thread that keeps stepping.
    stop.store (true);
    audio.join();
    sampler->setActiveInTree (false);
}

TEST_F (SamplerModule, RemovingASampleResetsOnlyTheVoicesThatPlayIt)
{
    const auto a = writeWav ("keys.wav", 40000);
    juce::ValueTree map ("samplemap");
    // Both entries use the same file but have one key each, 60 and 64, which is also their root. A
    // reset that went by file instead of by sound would silence both notes.
    map.appendChild (sample (a, 1, 60, 60, 60), nullptr);
    map.appendChild (sample (a, 1, 64, 64, 64), nullptr);
    auto* sm = sampler->getSampleMap();
    sm->loadFromValueTree (map);
    // The removal then takes effect inside removeChild, and the voices can be checked directly
    // after it.
    sm->setSynchronousEdit (true);

    noteOn (60);
    noteOn (64);
    renderBlock();
    ASSERT_EQ (countSoundingVoices (60), 1);
    ASSERT_EQ (countSoundingVoices (64), 1);

    map.removeChild (0, nullptr);
    EXPECT_EQ (sampler->getNumSounds(), 1);
    EXPECT_EQ (countSoundingVoices (60), 0);
    EXPECT_EQ (countSoundingVoices (64), 1) << "the other sample plays on";
    // One more block shows that the remaining voice is not stopped later on either.
    renderBlock();
    EXPECT_EQ (countSoundingVoices (64), 1);
    sm->setSynchronousEdit (false);
}
