#include "tests/core/audio/AudioRoadHelpers.h"

#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <limits>

using namespace taiv;
using namespace taiv::test;

namespace
{
    // Renders one host block. The length is in host samples, before any oversampling, and the
    // block may be shorter than the one prepared.
    void renderSilence (MainController& mc, int numSamples)
    {
        juce::AudioBuffer<float> b (2, numSamples);
        b.clear();
        juce::MidiBuffer midi;
        mc.processBlockCommon (b, midi);
    }
}

TEST (Oversampling, FactorIsTheSmallestPowerOfTwoThatReachesTheMinimumRate)
{
    struct Case { double minimum, host; int factor; };

    // The expected factors fit a ratio cut to a whole number, then raised to a power of two and
    // held to 8: 200000 / 44100 is 4.5 and gives 4, 132300 / 44100 is 3 and gives 4. 96000 at
    // 44100 therefore stays at 2, which is 88200. A zero minimum or a negative host rate gives 1.
    const Case cases[] = {
        { 88200.0, 44100.0, 2 }, { 48000.0, 44100.0, 1 }, { 96000.0, 44100.0, 2 },
        { 200000.0, 44100.0, 4 }, { 400000.0, 44100.0, 8 }, { 1.0e6, 44100.0, 8 },
        { 0.0, 44100.0, 1 }, { 88200.0, -1.0, 1 }, { 132300.0, 44100.0, 4 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MainController::getOversamplingFactorFor (c.minimum, c.host), c.factor) << c.minimum << " at " << c.host;
}

TEST (Oversampling, ProcessingValuesFollowTheFactorAndTheRootRendersTheUpsampledBlock)
{
    RootStandIn mc;
    mc.prepareToPlay (48000.0, 512);
    ASSERT_EQ (mc.consoleLines.size(), 1);
    EXPECT_EQ (mc.consoleLines[0], "New Buffer Specifications: Samplerate: 48000, Buffersize: 512");

    // Preparing again with the same values adds no console line.
    mc.prepareToPlay (48000.0, 512);
    EXPECT_EQ (mc.consoleLines.size(), 1);

    // Before the first chunk the rebuild runs at once on this thread.
    EXPECT_TRUE (mc.setMinimumSampleRate (96000.0));
    EXPECT_EQ (mc.getOversamplingFactor(), 2);
    EXPECT_EQ (mc.getProcessingSampleRate(), 96000.0);
    EXPECT_EQ (mc.getProcessingBlockSize(), 1024);
    EXPECT_EQ (mc.consoleLines[mc.consoleLines.size() - 1], "New Buffer Specifications: Samplerate: 96000, Buffersize: 1024");

    // Setting the value already in force returns false.
    EXPECT_FALSE (mc.setMinimumSampleRate (96000.0));

    // The host sends half the prepared length: 256 samples times the factor 2 reach the root as
    // 512, not as the full 1024.
    renderSilence (mc, 256);
    ASSERT_EQ (mc.numCalls, 1);
    EXPECT_EQ (mc.calls[0].numSamples, 512);
    EXPECT_EQ (mc.calls[0].numChannels, 2);
}

TEST (Oversampling, AWideRootRendersInTheRenderBufferAndOnlyTheFirstPairReachesTheHost)
{
    RootStandIn mc;
    mc.numRootChannels = 4;
    mc.prepareToPlay (44100.0, 128);

    juce::AudioBuffer<float> b (2, 128);
    fill (b, 0.5f);
    juce::MidiBuffer midi;
    mc.processBlockCommon (b, midi);

    ASSERT_EQ (mc.numCalls, 1);
    EXPECT_EQ (mc.calls[0].numChannels, 4);
    EXPECT_EQ (mc.firstChannelInput[0], 0.5f);
    // The last sample of the second channel shows that the copy back covers the whole block and
    // both host channels.
    EXPECT_EQ (b.getSample (1, 127), 0.5f);
}

TEST (TempoListeners, RegistrationTellsThePresentStateAndListsEachListenerOnce)
{
    RootWithPlayHead host;
    auto& mc = host.mc;
    auto& playHead = host.playHead;
    mc.prepareToPlay (44100.0, 256);

    playHead.set (140.0, 3, 4, true);
    renderSilence (mc, 256);
    EXPECT_EQ (mc.getBpm(), 140.0);

    RecordingTempoListener l;
    mc.registerTempoListener (&l);
    // The second registration must not add a second entry, or each tempo change would be told
    // twice.
    mc.registerTempoListener (&l);
    EXPECT_EQ (l.tempos.getFirst(), 140.0);
    EXPECT_EQ (l.signatures.getFirst(), std::make_pair (3, 4));
    EXPECT_EQ (l.transport.getFirst(), true);
    EXPECT_EQ (mc.getAudioRoad().tempoListeners.size(), 1);

    // Drops what registration reported, so that only the change from 140 to 150 is left to
    // compare.
    l.tempos.clear();
    playHead.set (150.0, 3, 4, true);
    renderSilence (mc, 256);
    EXPECT_EQ (l.tempos, juce::Array<double> ({ 150.0 }));

    mc.unregisterTempoListener (&l);
    EXPECT_TRUE (mc.getAudioRoad().tempoListeners.isEmpty());
}

TEST (TempoListeners, ScriptTempoOverridesTheHostClampedForTheChunksToCome)
{
    RootStandIn mc;
    mc.prepareToPlay (44100.0, 256);
    renderSilence (mc, 256);

    RecordingTempoListener l;
    mc.registerTempoListener (&l);
    l.tempos.clear();

    // The listener is told the value as given, at once, while the stored override is clamped to
    // 280. The chunks that follow, and getBpm() after them, use the clamped one.
    mc.setHostBpm (300.0);
    EXPECT_EQ (l.tempos, juce::Array<double> ({ 300.0 }));
    EXPECT_EQ (mc.getAudioRoad().tempoOverride->load(), 280.0);

    renderSilence (mc, 256);
    EXPECT_EQ (mc.getBpm(), 280.0);

    // Zero takes the override away. With no play head the tempo falls back to 120, and no chunk
    // has to be rendered for getBpm() to show it.
    mc.setHostBpm (0.0);
    EXPECT_EQ (mc.getBpm(), 120.0);
    mc.unregisterTempoListener (&l);
}

TEST (TempoListeners, WithoutAPlayHeadNothingIsToldAndTheTempoStays120)
{
    RootStandIn mc;
    mc.prepareToPlay (44100.0, 256);
    RecordingTempoListener l;
    mc.registerTempoListener (&l);
    mc.registerBeatListener (&l);
    // Registration has already reported the defaults, so the lists are emptied to leave only what
    // the ten chunks might tell.
    l.tempos.clear();
    l.signatures.clear();
    l.transport.clear();

    for (int i = 0; i < 10; ++i)
        renderSilence (mc, 256);

    EXPECT_TRUE (l.tempos.isEmpty());
    EXPECT_TRUE (l.transport.isEmpty());
    EXPECT_TRUE (l.beats.isEmpty());
    EXPECT_EQ (mc.getAudioRoad().hostTempo.load(), 120.0);
    mc.unregisterTempoListener (&l);
    mc.unregisterBeatListener (&l);
}

TEST (TempoListeners, FieldsTheHostStopsReportingReturnToTheirDefaults)
{
    RootWithPlayHead host;
    auto& mc = host.mc;
    auto& playHead = host.playHead;
    mc.prepareToPlay (44100.0, 256);

    // After the playing flag come the quarter-note position, the position in samples and the
    // quarter-note position of the last bar start.
    playHead.set (90.0, 3, 8, true, 5.5, 1000, 4.0);
    playHead.info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 2.0, 6.0 });
    playHead.info.setIsLooping (true);
    renderSilence (mc, 256);

    // A reference, not a copy: the loop below compares the same object after each later chunk.
    const auto& pos = mc.getAudioRoad().lastPosInfo;
    EXPECT_EQ (pos.bpm, 90.0);
    EXPECT_EQ (pos.timeSigDenominator, 8);
    EXPECT_EQ (pos.ppqPosition, 5.5);
    EXPECT_EQ (pos.ppqLoopEnd, 6.0);
    EXPECT_TRUE (pos.isLooping);

    RecordingTempoListener l;
    mc.registerTempoListener (&l);
    l.tempos.clear();
    l.signatures.clear();
    l.transport.clear();

    // A host that answers with the transport alone: every field it leaves out
    // reads as the default again, as does everything once it stops answering.
    playHead.info = {};
    playHead.info.setIsPlaying (false);

    // The first pass reports only the transport, the second reports nothing, and both must leave
    // the same defaults.
    for (const auto answers : { true, false })
    {
        playHead.answers = answers;
        renderSilence (mc, 256);

        juce::AudioPlayHead::CurrentPositionInfo expected;
        AudioRoadState::resetPosition (expected);
        EXPECT_TRUE (pos == expected) << "answers " << answers;
    }

    // One entry although two chunks were rendered: the first brings the change from 90 to 120, and
    // the second finds the defaults already in place and tells nothing.
    EXPECT_EQ (l.tempos, juce::Array<double> ({ 120.0 }));
    ASSERT_EQ (l.signatures.size(), 1);
    EXPECT_EQ (l.signatures.getFirst(), std::make_pair (4, 4));
    EXPECT_EQ (l.transport, juce::Array<bool> ({ false }));
    mc.unregisterTempoListener (&l);
}

// What scripts read as the play head is refilled from the host every chunk,
// without allocating, and scripts cannot change or remove its values.
TEST (TempoListeners, ThePlayHeadObjectIsFilledFromTheHostEachChunk)
{
    RootWithPlayHead host;
    auto& mc = host.mc;
    auto& playHead = host.playHead;
    mc.prepareToPlay (44100.0, 256);
    auto* object = mc.getPlayHeadObject();
    ASSERT_NE (object, nullptr);

    const auto property = [object] (const char* name) { return object->getProperty (name); };
    EXPECT_EQ ((double) property ("bpm"), 120.0) << "the defaults before the first chunk";
    EXPECT_FALSE ((bool) property ("isPlaying"));

    playHead.set (90.0, 3, 8, true, 5.5, 1000, 4.0);
    playHead.info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 2.0, 6.0 });
    playHead.info.setIsLooping (true);
    renderSilence (mc, 256);

    struct Row { const char* name; juce::var value; };
    // Signature parts and the sample position are expected as doubles like the tempo, and the
    // flags as booleans.
    const Row rows[] = {
        { "bpm", 90.0 }, { "timeSigNumerator", 3.0 }, { "timeSigDenominator", 8.0 }, { "timeInSamples", 1000.0 },
        { "ppqPosition", 5.5 }, { "ppqPositionOfLastBarStart", 4.0 }, { "isPlaying", true }, { "isRecording", false },
        { "ppqLoopStart", 2.0 }, { "ppqLoopEnd", 6.0 }, { "isLooping", true },
    };

    for (const auto& r : rows)
        EXPECT_TRUE (property (r.name) == r.value) << r.name << " is " << property (r.name).toString();

    // Neither a value of another type nor a removal may take effect; both reads below still give
    // what the last chunk stored.
    object->setProperty ("bpm", "fast");
    object->removeProperty ("ppqPosition");
    EXPECT_EQ ((double) property ("bpm"), 90.0);
    EXPECT_EQ ((double) property ("ppqPosition"), 5.5);

    // A host that stops answering gives the defaults again.
    playHead.answers = false;
    renderSilence (mc, 256);
    EXPECT_EQ ((double) property ("bpm"), 120.0);
    EXPECT_FALSE ((bool) property ("isPlaying"));

    juce::AudioPlayHead::CurrentPositionInfo position;
    position.resetToDefault();
    position.bpm = 100.0;
    // Created right before the fill, and read before the next property lookup, so nothing but the
    // fill is counted.
    ScopedAllocationCounter counter;
    object->fill (position);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    EXPECT_EQ ((double) property ("bpm"), 100.0);
}

// A chunk stores the position in slots; the named values take it only while
// something besides the controller holds the object, so a chunk nobody looks
// at looks no name up. A read by name while nobody holds it, and handing it
// to a script, give the last chunk. No chunk touches the heap either way.
TEST (TempoListeners, ThePlayHeadsNamedValuesFollowOnlyWhileSomeoneHoldsIt)
{
    HostPositionObject::Ptr object (new HostPositionObject());
    // Built ahead of the counter, since making an Identifier from text can allocate.
    const juce::Identifier bpm ("bpm"), playing ("isPlaying");
    // Reads the named value set directly. Going through getProperty() would give the slot's value
    // and hide whether the named values had been updated.
    const auto stored = [&] (const juce::Identifier& id) { return object->getProperties()[id]; };

    juce::AudioPlayHead::CurrentPositionInfo p;
    p.resetToDefault();
    p.bpm = 90.0;
    p.isPlaying = true;

    ScopedAllocationCounter counter;
    object->fill (p);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    EXPECT_EQ ((double) stored (bpm), 120.0) << "nobody holds it: the named value is left alone";
    EXPECT_EQ ((double) object->getProperty (bpm), 90.0) << "a read by name takes the slot";

    p.bpm = 100.0;
    object->fill (p);

    {
        // Holding this result is what makes the object count as held; the inner scope ends that
        // again before the last fill.
        const auto held = object->shareWithScript();
        EXPECT_EQ ((double) stored (bpm), 100.0) << "handed out with the last chunk";
        EXPECT_TRUE ((bool) stored (playing));

        p.bpm = 110.0;
        p.isPlaying = false;
        // Starts counting afresh, so handing the object out and the reads above do not count
        // against the fill.
        counter.reset();
        object->fill (p);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
        EXPECT_EQ ((double) stored (bpm), 110.0) << "held: every chunk reaches the named values";
        EXPECT_FALSE ((bool) stored (playing));
    }

    p.bpm = 130.0;
    object->fill (p);
    // The named value keeps 110 from the last chunk rendered while the object was held, although
    // the slot already has 130.
    EXPECT_EQ ((double) stored (bpm), 110.0);
    EXPECT_EQ ((double) object->getProperty (bpm), 130.0);
}

TEST (MasterClock, InternalClockProducesGridStepsOneGridLengthApart)
{
    RootStandIn mc;
    mc.prepareToPlay (48000.0, 512);
    renderSilence (mc, 512);

    auto& clock = mc.getAudioRoad().masterClock;
    clock.syncMode = MasterClock::SyncModes::InternalOnly;
    ASSERT_TRUE (clock.setGrid (true, 5));
    // The refused index leaves the grid as it was: the step is still 24000 samples, one quarter at
    // 120 bpm and 48 kHz.
    EXPECT_FALSE (clock.setGrid (true, 19));
    EXPECT_EQ (clock.samplesPerGridStep, 24000);

    RecordingTempoListener l;
    mc.registerBeatListener (&l);
    // The offset of 100 samples places the first grid step inside the next chunk, which is why the
    // first timestamp is 100.
    clock.requestState (MasterClock::RunningInternal, 100);

    juce::int64 chunkStart = 0;
    juce::Array<juce::int64> absolute;

    // 200 chunks are 102400 samples, enough for steps at 100, 24100, 48100, 72100 and 96100.
    for (int i = 0; i < 200; ++i)
    {
        const auto before = l.grids.size();
        renderSilence (mc, 512);

        // Timestamps count from the start of their chunk, so the chunk's start is added: the step
        // at 24100 falls in the chunk starting at 24064, with timestamp 36. A chunk is far shorter
        // than a step, so it holds at most one and the last entry is the new one.
        if (l.grids.size() > before)
            absolute.add (chunkStart + l.grids.getLast().timestamp);

        chunkStart += 512;
    }

    ASSERT_GE (l.grids.size(), 4);
    EXPECT_EQ (l.grids[0].index, 0);
    EXPECT_EQ (l.grids[0].timestamp, 100);
    EXPECT_TRUE (l.grids[0].first);

    for (int i = 1; i < l.grids.size(); ++i)
    {
        EXPECT_EQ (l.grids[i].index, i);
        EXPECT_FALSE (l.grids[i].first);
        EXPECT_EQ (absolute[i] - absolute[i - 1], 24000) << i;
    }

    mc.unregisterBeatListener (&l);
}

/** Prepares at 48 kHz with a clock that follows the host on a grid of tempo index 5. */
static void followTheHostsGrid (MainControllerBase& mc)
{
    mc.prepareToPlay (48000.0, 512);
    auto& clock = mc.getAudioRoad().masterClock;
    clock.syncMode = MasterClock::SyncModes::ExternalOnly;
    clock.setGrid (true, 5);
}

TEST (MasterClock, FollowingTheHostMarksTheFirstGridStepAfterAStartBetweenSteps)
{
    // Starting at 0.0 lies on a grid step, so the first chunk already reports one. Starting at 0.3
    // lies between steps, and the first report comes only at quarter 1.
    struct Case { double startPpq; int firstChunkEvents; };

    for (const auto& c : { Case { 0.0, 1 }, Case { 0.3, 0 } })
    {
        RootWithPlayHead host;
        auto& mc = host.mc;
        auto& playHead = host.playHead;
        followTheHostsGrid (mc);

        RecordingTempoListener l;
        mc.registerBeatListener (&l);

        // 120 bpm at 48 kHz: 24000 samples per quarter.
        auto ppq = c.startPpq;
        // The two positions must agree: quarter 0.3 is sample 7200.
        playHead.set (120.0, 4, 4, true, ppq, (juce::int64) (ppq * 24000.0));
        renderSilence (mc, 512);
        EXPECT_EQ (l.grids.size(), c.firstChunkEvents) << c.startPpq;

        // Each chunk moves on by 512 / 24000, about 0.021 quarters. Going on to 1.1 passes the
        // step at quarter 1 and stops well before the one at 2.
        while (ppq < 1.1)
        {
            ppq += 512.0 / 24000.0;
            playHead.set (120.0, 4, 4, true, ppq, (juce::int64) (ppq * 24000.0));
            renderSilence (mc, 512);
        }

        ASSERT_FALSE (l.grids.isEmpty()) << c.startPpq;
        EXPECT_TRUE (l.grids[0].first) << c.startPpq;
        // The index follows the host's position, not the number of events: the run from 0.3 hears
        // a single step, and that one has index 1.
        EXPECT_EQ (l.grids.getLast().index, 1) << c.startPpq;
        mc.unregisterBeatListener (&l);
    }
}

TEST (MasterClock, BeatListenersHearBeatsOfTheSignaturesUnit)
{
    // The length is given in quarters, the beats in the signature's unit: 3 quarters of 6/8 hold 6
    // eighths.
    struct Case { int num, den; double quarters; int beats; };

    for (const auto& c : { Case { 4, 4, 4.0, 4 }, Case { 6, 8, 3.0, 6 }, Case { 3, 4, 6.0, 6 } })
    {
        RootWithPlayHead host;
        auto& mc = host.mc;
        auto& playHead = host.playHead;
        mc.prepareToPlay (48000.0, 480);

        RecordingTempoListener l;
        mc.registerBeatListener (&l);

        // 480 samples at 48 kHz are 10 ms, which is 0.02 quarters at 120 bpm, so the positions
        // advance as a playing host's would. The run begins just after beat 0, which is therefore
        // not heard: in 4/4 the chunks start from 0.01 to 3.99 and give beats 1, 2 and 3, one
        // fewer than the table's count.
        for (double ppq = 0.01; ppq < c.quarters; ppq += 0.02)
        {
            playHead.set (120.0, c.num, c.den, true, ppq);
            renderSilence (mc, 480);
        }

        EXPECT_EQ (l.beats.size(), c.beats - 1 + 0) << c.num << "/" << c.den;

        if (c.num == 3)
        {
            // Six quarters of 3/4 give beats 1 to 5, and only beat 3 opens a bar.
            for (int i = 0; i < l.beats.size(); ++i)
                EXPECT_EQ ((bool) l.bars[i], l.beats[i] % 3 == 0) << l.beats[i];
        }

        mc.unregisterBeatListener (&l);
    }
}

TEST (MasterClock, StartAndStopRequestsFollowTheSyncMode)
{
    using Mode = MasterClock::SyncModes;
    struct Case { Mode mode; int state; bool stored; };

    // A request to run internally is refused when the clock is inactive, when it already runs, or
    // when it follows the host in a mode that puts the host first. SyncInternal takes over from
    // the host, and a stopped clock starts even in ExternalOnly.
    const Case cases[] = {
        { Mode::Inactive,       MasterClock::Stopped,       false },
        { Mode::InternalOnly,   MasterClock::Stopped,       true },
        { Mode::PreferInternal, MasterClock::Stopped,       true },
        { Mode::SyncInternal,   MasterClock::FollowingHost, true },
        { Mode::ExternalOnly,   MasterClock::Stopped,       true },
        { Mode::ExternalOnly,   MasterClock::FollowingHost, false },
        { Mode::PreferExternal, MasterClock::FollowingHost, false },
        { Mode::InternalOnly,   MasterClock::RunningInternal, false }, // already in that state
    };

    for (const auto& c : cases)
    {
        MasterClock clock;
        clock.syncMode = c.mode;
        clock.state = c.state;
        // Equal to the state, so no request is pending before the call.
        clock.requestedState = c.state;
        clock.requestState (MasterClock::RunningInternal, 17);

        // The second condition is for the last row, where the requested state equals
        // RunningInternal from the outset without anything having been stored.
        EXPECT_EQ (clock.requestedState == MasterClock::RunningInternal && c.state != MasterClock::RunningInternal, c.stored)
            << (int) c.mode << " state " << c.state;
        // A refused request must leave the start offset alone as well, here at 0.
        EXPECT_EQ (clock.startOffset, c.stored ? 17 : 0) << (int) c.mode << " state " << c.state;
    }
}

TEST (MasterClock, AStoppedInternalClockReportsPositionZeroAndNotPlaying)
{
    MasterClock clock;
    clock.syncMode = MasterClock::SyncModes::InternalOnly;
    // Set by hand because no controller prepares this clock.
    clock.sampleRate = 48000.0;

    juce::AudioPlayHead::CurrentPositionInfo pos;
    AudioRoadState::resetPosition (pos);
    MasterClock::GridEvent grid;
    EXPECT_TRUE (clock.processTransport (pos, false, 512, grid));
    EXPECT_FALSE (pos.isPlaying);
    EXPECT_EQ (pos.timeInSamples, 0);

    clock.requestState (MasterClock::RunningInternal, 0);
    // The clock writes its answer into the position it is given. Resetting before each call makes
    // sure the values checked come from that call and not from the one before.
    AudioRoadState::resetPosition (pos);
    clock.processTransport (pos, false, 512, grid);
    AudioRoadState::resetPosition (pos);
    // The position reported includes the chunk just processed: 512 + 23488 = 24000.
    clock.processTransport (pos, false, 24000 - 512, grid);
    EXPECT_TRUE (pos.isPlaying);
    EXPECT_EQ (pos.timeInSamples, 24000);
    EXPECT_DOUBLE_EQ (pos.ppqPosition, 1.0); // 120 bpm: 24000 samples are one quarter
}

TEST (MasterClock, HostPositionsAndTemposThatAreNoNumbersRenderWithoutAFault)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // Covers not-a-number, both infinities, the ends of the 64-bit range, tempos near zero, huge
    // and negative, and a quarter position just past the 32-bit range.
    const struct { double bpm, ppq; juce::int64 samples; } cases[] = {
        { nan, nan, 0 },
        { inf, -inf, std::numeric_limits<juce::int64>::max() },
        { 1.0e-30, 1.0e300, std::numeric_limits<juce::int64>::min() },
        { 1.0e300, -1.0e300, 48000 },
        { -120.0, 2147483648.0, -1 },
    };

    RootWithPlayHead host;
    auto& mc = host.mc;
    followTheHostsGrid (mc);

    RecordingTempoListener l;
    mc.registerBeatListener (&l);

    for (const auto& c : cases)
    {
        // Start, stop and start again, so each set of values also passes through the transport
        // changes. There is nothing to compare here; the chunks only have to render.
        for (const auto playing : { true, false, true })
        {
            host.playHead.set (c.bpm, 4, 4, playing, c.ppq, c.samples);
            renderSilence (mc, 512);
        }
    }

    // A tempo that is no finite number counts as none reported; a huge one as the fastest.
    host.playHead.set (nan, 4, 4, true, 0.0, 0);
    renderSilence (mc, 512);
    EXPECT_DOUBLE_EQ (mc.getBpm(), 120.0);
    host.playHead.set (1.0e300, 4, 4, true, 0.0, 0);
    renderSilence (mc, 512);
    EXPECT_DOUBLE_EQ (mc.getBpm(), 1000.0);

    // The engine still follows a sane host afterwards.
    host.playHead.set (120.0, 4, 4, true, 0.0, 0);
    renderSilence (mc, 512);
    EXPECT_DOUBLE_EQ (mc.getBpm(), 120.0);
    mc.unregisterBeatListener (&l);
}
