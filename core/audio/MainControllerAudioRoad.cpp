// The controller's audio road: one chunk's body, preparation, oversampling,
// the transport step and the tempo listeners.

#include "core/MainControllerBase.h"

#include "core/audio/ChunkedRenderer.h"
#include "core/events/EventIdHandler.h"
#include "core/platform/AudioThreadPlatform.h"
#include "core/platform/CodeLayout.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "core/util/CheckedNumber.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <limits>
#include <optional>

namespace taiv
{

namespace
{
    // Unless the buffer is already marked clear.
    void clearChunk (juce::AudioBuffer<float>& b)
    {
        if (! b.hasBeenCleared())
            b.clear();
    }

    // From startGain by direction / n per sample: a fade over the chunk.
    void applyRamp (juce::AudioBuffer<float>& b, float startGain, float direction)
    {
        const auto n = b.getNumSamples();

        // A buffer marked clear is silent at any gain, and asking for its write pointer would drop
        // that mark. An empty buffer leaves here too, before the division by n.
        if (b.getNumChannels() <= 0 || n <= 0 || b.hasBeenCleared())
            return;

        // With 4 samples a fade out multiplies by 1, 0.75, 0.5 and 0.25, a fade in by 0, 0.25, 0.5
        // and 0.75. The end value itself belongs to the first sample of the next chunk.
        const auto delta = direction * (1.0f / (float) n);

        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            auto* d = b.getWritePointer (c);
            // Each channel starts again from startGain, so all channels get the same ramp.
            auto g = startGain;

            for (int i = 0; i < n; ++i)
            {
                d[i] *= g;
                g += delta;
            }
        }
    }

    /** The one place that reads the host's play head. JUCE 7 hands out
        optionals: a field the host leaves out takes the chunk's default. Every
        field but the frame rate is written, which stays at its default. */
    bool readHostPosition (juce::AudioProcessor* processor, juce::AudioPlayHead::CurrentPositionInfo& info)
    {
        // Every false return comes before the first write to info. The caller can therefore still
        // decide what an unanswered position looks like.
        if (processor == nullptr)
            return false;

        auto* playHead = processor->getPlayHead();

        if (playHead == nullptr)
            return false;

        const auto position = playHead->getPosition();

        if (! position.hasValue())
            return false;

        const auto signature = position->getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});
        const auto loop = position->getLoopPoints().orFallback (juce::AudioPlayHead::LoopPoints {});

        // The host's numbers reach every tempo listener and module: one that
        // is no finite number counts as not reported, and a tempo stays
        // within what any music takes.
        auto finite = [] (double v)
        {
            constexpr auto top = std::numeric_limits<double>::max();
            return checkedFloat<double> (v, 0.0, -top, top);
        };

        // The range begins at 0, which later stands for no tempo: renderAudioBlock and the master
        // clock then count with 120.
        info.bpm = checkedFloat<double> (position->getBpm().orFallback (120.0), 120.0, 0.0, 1000.0);
        info.timeSigNumerator = signature.numerator;
        info.timeSigDenominator = signature.denominator;
        info.timeInSamples = position->getTimeInSamples().orFallback (0);
        info.timeInSeconds = finite (position->getTimeInSeconds().orFallback (0.0));
        info.editOriginTime = finite (position->getEditOriginTime().orFallback (0.0));
        info.ppqPosition = finite (position->getPpqPosition().orFallback (0.0));
        info.ppqPositionOfLastBarStart = finite (position->getPpqPositionOfLastBarStart().orFallback (0.0));
        info.ppqLoopStart = finite (loop.ppqStart);
        info.ppqLoopEnd = finite (loop.ppqEnd);
        info.isPlaying = position->getIsPlaying();
        info.isRecording = position->getIsRecording();
        info.isLooping = position->getIsLooping();
        return true;
    }

    // Calls exitBlock on whichever return renderAudioBlock takes, so that each entered block is
    // also left.
    struct ScopedBlockExit
    {
        ~ScopedBlockExit() { handler.exitBlock(); }
        MainControllerBase::KillStateHandler& handler;
    };
}

//==============================================================================
AudioRoadState::AudioRoadState() { resetPosition (lastPosInfo); }
AudioRoadState::~AudioRoadState() = default;

namespace
{
    // Built once: every chunk starts from it.
    const juce::AudioPlayHead::CurrentPositionInfo& defaultPosition() noexcept
    {
        // The AudioRoadState constructor already comes here through resetPosition, so the one-time
        // initialisation is over before a road can render a chunk.
        static const auto defaults = []
        {
            juce::AudioPlayHead::CurrentPositionInfo d {};
            d.bpm = 120.0;
            d.timeSigNumerator = 4;
            d.timeSigDenominator = 4;
            // 24 frames with pull-down are 24 * 1000 / 1001, about 23.976 frames per second.
            d.frameRate = juce::AudioPlayHead::FrameRate().withBaseRate (24).withPullDown();
            return d;
        }();

        return defaults;
    }
}

void AudioRoadState::resetPosition (juce::AudioPlayHead::CurrentPositionInfo& p) noexcept
{
    // The whole record is replaced, including the frame rate, which readHostPosition leaves alone.
    p = defaultPosition();
}

//==============================================================================
void MainControllerBase::renderAudioBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The order of the steps carries the rules here: enter the block, act on the kill state, try
    // the audio lock, and only then touch the transport, the events and the tree. Each early
    // return above the lock leaves the transport and the master events as the last rendered chunk
    // left them.
    auto& road = audioRoad;
    auto& handler = *killStateHandler;
    const auto numSamples = buffer.getNumSamples();

    // This thread is the audio thread for as long as the chunk takes.
    const KillStateHandler::ScopedAudioCallback inBlock (handler);

    // While the offline renderer runs the engine is its alone: the host's
    // blocks stay silent and touch nothing. The renderer starts once no block
    // that began before it still runs.
    const auto exporter = handler.getExportThread();

    if (! handler.enterBlock())
    {
        clearChunk (buffer);
        midi.clear();
        return;
    }

    // Made only after enterBlock agreed, so a refused block never calls exitBlock. It is declared
    // before the audio lock and so destroyed after it: the block counts as left only when the lock
    // is free again.
    const ScopedBlockExit blockExit { handler };

    applyNonRealtimeMode();

    // Made only while it has something to do: the steady chunk only looks.
    std::optional<ScopedPerformanceWatch> performanceWatch;

    if (ScopedPerformanceWatch::isNeeded (debugLogger, DebugLogger::MainRenderCallback))
    {
        // The lambda runs at once and exists only to carry the attribute. The watch itself lives
        // in the outer scope, so it spans the rest of the chunk and not just these lines.
        [&] () TAIV_COLD
        {
            performanceWatch.emplace (debugLogger, DebugLogger::MainRenderCallback);

            if (performanceWatch->isMeasuring())
                performanceWatch->setProcessor (getRootReference());
        }();
    }

    if (debugLogger.isLogActive())
    {
        [&] () TAIV_COLD
        {
            const auto hostRate = road.audioProcessor != nullptr ? road.audioProcessor->getSampleRate() : sampleRate;
            debugLogger.audioChunkStarted (hostRate, road.currentBlockSize);

            // Who holds the audio lock while the log runs is worth a record:
            // the chunk below will find it taken and go silent.
            if (audioLock.tryEnter())
                audioLock.exit();
            else
                debugLogger.logAudioLockInversion();
        }();
    }

    const platform::ScopedDenormalFlush denormalFlush;

    road.currentBlockSize = numSamples;
    // Stepped before the state is read below, so a change made by this step already counts for
    // this chunk.
    handler.stepAudioBlock();

    if (handler.isRestoringState())
        return;

    // A fade or a suspension: the few chunks around a change of the tree.
    if (const auto state = handler.getState(); state != KillStateHandler::Running)
    {
        // The result says whether the chunk goes on to the render below: true for both fades and
        // for the export thread, false for a suspended chunk, which leaves silent.
        const auto renders = [&] () TAIV_COLD
        {
            switch (state)
            {
                case KillStateHandler::FadingOut: applyRamp (buffer, 1.0f, -1.0f); return true;
                case KillStateHandler::FadingIn:  applyRamp (buffer, 0.0f, 1.0f); return true;

                case KillStateHandler::Suspended:
                    // The offline renderer holds the audio suspended for the
                    // host while it renders on its own thread.
                    if (handler.getExportThread() != nullptr && handler.getExportThread() == juce::Thread::getCurrentThreadId())
                        return true;

                    clearChunk (buffer);
                    return false;

                default: return true;
            }
        }();

        if (! renders)
            return;
    }

    // Uptime counts seconds of host time. The processing rate includes the oversampling factor
    // while numSamples does not, so the factor is divided out: 480 samples at a processing rate of
    // 96000 and factor 2 add 480 / 48000 = 0.01 s.
    const auto advanceUptime = [&road, numSamples]
    {
        if (road.processingSampleRate > 0.0)
            road.uptime += (double) numSamples / (road.processingSampleRate / (double) road.oversamplingFactor);
    };

    // Only tried, never waited for: the audio thread must not stand still behind a thread that
    // changes the tree or the listener lists. Held to the end of the chunk, it keeps both
    // unchanged while they are walked.
    const juce::GenericScopedTryLock<juce::CriticalSection> sl (audioLock);

    if (! sl.isLocked())
    {
        // The chunk is given up: silence, no events and a meter at zero. Uptime still advances,
        // since the host's time has passed all the same.
        [&] () TAIV_COLD
        {
            road.cpuUsage.store (0.0f);
            clearChunk (buffer);
            midi.clear();
            advanceUptime();
        }();

        return;
    }

    // Emptied before the transport event and the rendered events are added, so the buffer holds
    // this chunk's events only.
    road.masterEventBuffer.clear();

    // Comes first because it refills lastPosInfo, from which the play head object, the host tempo
    // and the transport event below are all taken.
    runTransportStep (numSamples);
    playHeadObject->fill (road.lastPosInfo);

    // A host without a tempo counts as 120 BPM. A release store: other
    // threads only read it, and a full barrier per block buys nothing.
    const auto hostTempo = road.lastPosInfo.bpm != 0.0 ? road.lastPosInfo.bpm : 120.0;
    road.hostTempo.store (hostTempo, std::memory_order_release);

    // Compared with the value stored by the last rendered chunk, so a start or stop gives one
    // event and not one per chunk.
    if (road.lastPosInfo.isPlaying != road.hostIsPlaying.load())
    {
        road.hostIsPlaying.store (road.lastPosInfo.isPlaying);
        insertTransportEvent (road.lastPosInfo.isPlaying);
    }

    // Set only while the offline renderer runs, and then it is this thread.
    if (exporter != nullptr && ! midi.isEmpty())
        addRenderedEvents (midi);

    // A tempo change is rare: the common block only compares.
    const auto overrideTempo = road.tempoOverride->load();
    // An override above zero wins over the host: with the host at 120 and an override of 90 the
    // engine runs at 90. limitTempoOverride stores -1 for no override, which falls through to the
    // host here.
    const auto tempo = overrideTempo > 0.0 ? overrideTempo : hostTempo;

    if (tempo != road.currentTempo.load (std::memory_order_relaxed))
        applyEffectiveTempo (tempo);

    const auto measureCpu = road.samplesUntilCpuMeasurement <= 0;
    // The clock is read only in a chunk that is measured; the 0.0 of the other chunks is never
    // used.
    const auto cpuStart = measureCpu ? platform::getHighResolutionSeconds() : 0.0;

    renderRootWithOversampling (buffer, midi, numSamples);

    // One chunk in every cpuMeasurementInterval samples: off the others' code.
    if (measureCpu)
    {
        [&] () TAIV_OUT_OF_LINE
        {
            const auto elapsed = platform::getHighResolutionSeconds() - cpuStart;

            if (numSamples > 0 && road.processingSampleRate > 0.0)
            {
                // The time spent as a percentage of the time the chunk lasts at the host's rate. 1
                // ms spent on 480 samples at 48000, which last 10 ms, gives 10.
                const auto usage = (float) (elapsed * (road.processingSampleRate / (double) road.oversamplingFactor) / (double) numSamples) * 100.0f;
                road.cpuUsage.store (AudioRoadState::smoothCpuUsage (road.cpuUsage.load(), usage));
            }

            road.samplesUntilCpuMeasurement = AudioRoadState::cpuMeasurementInterval;

            // As often as the meter: the kill state knows the host still calls.
            handler.noteBlockRendered();
        }();
    }

    // Subtracted after a measurement has set the counter anew, so the interval counts from the
    // start of the measured chunk.
    road.samplesUntilCpuMeasurement -= numSamples;

    advanceUptime();
    // The events are used up; without this they would go back to the caller as output.
    midi.clear();
}

TAIV_COLD void MainControllerBase::insertTransportEvent (bool playing) noexcept
{
    // Start and stop travel to the tree as an ordinary note-on or note-off with fixed numbers, at
    // the first sample of the chunk.
    TaivEvent e (playing ? TaivEvent::Type::NoteOn : TaivEvent::Type::NoteOff, 1, 60, 127);
    e.setTimestamp (0);

    // Sorted insertion: after every event at time 0; dropped when full.
    audioRoad.masterEventBuffer.addEvent (e);
}

TAIV_COLD void MainControllerBase::addRenderedEvents (const juce::MidiBuffer& midi)
{
    // May be null; the events are then added without ids being assigned here.
    auto* ids = getEventIdsForRenderedNotes();

    for (const auto meta : midi)
    {
        TaivEvent e (meta.getMessage());

        if (e.isEmpty())
            continue;

        // A negative position is moved to the start of the chunk. The times are still host samples
        // here; renderRootWithOversampling scales them later if it has to.
        e.setTimestamp (juce::jmax (0, meta.samplePosition));

        if (ids != nullptr)
        {
            // The note-on is registered first, so that a note-off further on in this buffer or in
            // a later chunk can ask for the id that belongs to it.
            if (e.isNoteOn())
                ids->addArtificialNoteOn (e);
            else if (e.isNoteOff())
                e.setEventId (ids->getEventIdForNoteOff (e));
        }

        audioRoad.masterEventBuffer.addEvent (e);
    }
}

void MainControllerBase::renderRootWithOversampling (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples)
{
    auto& road = audioRoad;

    // The flag is a stored answer to whether the chunk needs no oversampler and no extra channels.
    // Whoever changes the oversampler or the channel count must call updateRenderPath under the
    // audio lock, or this shortcut would follow the old set-up.
    if (road.rendersInPlace)
    {
        renderChunk (buffer, midi);
        return;
    }

    auto* oversampler = road.oversampler.get();

    // Oversampling or more than two channels: steady in those set-ups, but off
    // the common block's code.
    [&] () TAIV_OUT_OF_LINE
    {
        // Event times must count in the samples the tree will see: an event at sample 100 moves to
        // 400 with a factor of 4. This must happen once per chunk and before renderChunk.
        if (oversampler != nullptr && ! road.masterEventBuffer.isEmpty())
            for (auto& e : road.masterEventBuffer)
                e.setTimestamp ((int64_t) e.getTimestamp() * road.oversamplingFactor);

        const auto renderUpsampled = [this, &midi] (juce::dsp::AudioBlock<float> upBlock)
        {
            float* channels[64] = {};
            const auto numChannels = juce::jmin ((int) upBlock.getNumChannels(), 64);

            for (int c = 0; c < numChannels; ++c)
                channels[c] = upBlock.getChannelPointer ((size_t) c);

            // Refers to the oversampler's own memory and copies nothing, so what renderChunk
            // writes here is what processSamplesDown reads afterwards.
            juce::AudioBuffer<float> up (channels, numChannels, (int) upBlock.getNumSamples());
            renderChunk (up, midi);
        };

        if (road.multiChannelBuffer.getNumChannels() >= 3)
        {
            // A view of the prepared memory, cut to this chunk's length. numSamples must not
            // exceed the length updateMultiChannelBuffer made, since nothing is resized here.
            juce::AudioBuffer<float> multi (road.multiChannelBuffer.getArrayOfWritePointers(),
                                            road.multiChannelBuffer.getNumChannels(), numSamples);
            // The memory still holds the previous chunk. Only the first two channels get host
            // input below; the others must start silent.
            multi.clear();

            for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
                multi.copyFrom (c, 0, buffer, c, 0, numSamples);

            if (oversampler != nullptr)
            {
                juce::dsp::AudioBlock<float> block (multi);
                renderUpsampled (oversampler->processSamplesUp (block));
                oversampler->processSamplesDown (block);
            }
            else
            {
                renderChunk (multi, midi);
            }

            // Host channels beyond the second get nothing from the copy below and must not pass
            // their input through.
            buffer.clear();

            for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
                buffer.copyFrom (c, 0, multi, c, 0, numSamples);
        }
        else if (oversampler != nullptr)
        {
            juce::dsp::AudioBlock<float> block (buffer);
            // The input has to be read into the oversampler before the buffer is cleared. The
            // other way round the tree would get silence as its input.
            auto up = oversampler->processSamplesUp (block);
            buffer.clear();
            renderUpsampled (up.getSubsetChannelBlock (0, juce::jmin ((size_t) 2, up.getNumChannels())));
            oversampler->processSamplesDown (block);
        }
    }();
}

//==============================================================================
void MainControllerBase::runTransportStep (int numSamples)
{
    auto& road = audioRoad;
    auto& clock = road.masterClock;

    // The record is refilled in place (no listener reads it): what the
    // listeners compare against is kept aside first.
    auto& pos = road.lastPosInfo;
    const auto wasPlaying = pos.isPlaying;
    const auto oldNumerator = pos.timeSigNumerator;
    const auto oldDenominator = pos.timeSigDenominator;
    const auto oldPpqPosition = pos.ppqPosition;

    // In InternalOnly the host is not even asked. The position is then the default one, exactly as
    // when the host gives no answer.
    const auto hostAnswered = clock.syncMode != MasterClock::SyncModes::InternalOnly
                              && readHostPosition (road.audioProcessor, pos);

    if (! hostAnswered)
        AudioRoadState::resetPosition (pos);

    MasterClock::GridEvent grid;

    // False means that neither the host nor the clock supplied a position. The chunk goes on with
    // the defaults, and no listener is called from here.
    if (! clock.processTransport (pos, hostAnswered, numSamples, grid))
    {
        AudioRoadState::resetPosition (pos);
        return;
    }

    const auto playingChanged = pos.isPlaying != wasPlaying;
    const auto signatureChanged = pos.timeSigNumerator != oldNumerator || pos.timeSigDenominator != oldDenominator;

    if (playingChanged || signatureChanged)
    {
        [&] () TAIV_COLD
        {
            if (playingChanged)
                for (auto& l : road.tempoListeners)
                    if (auto* t = l.get())
                        t->onTransportChange (pos.isPlaying);

            if (signatureChanged)
                for (auto& l : road.tempoListeners)
                    if (auto* t = l.get())
                        t->onSignatureChange (pos.timeSigNumerator, pos.timeSigDenominator);
        }();
    }

    if (road.beatListeners.isEmpty())
        return;

    // Steady while a script or a player follows the beat, off the common block's code.
    [&] () TAIV_OUT_OF_LINE
    {
        // Beats per quarter note, from the denominator: 1 for quarters, 2 for eighths. In 6/8 a
        // position of 1.5 quarters is beat 3.
        const auto b = (double) pos.timeSigDenominator * 0.25;
        // Positions are the host's: any number.
        const auto oldBeat = checkedInt (oldPpqPosition * b, 0);
        const auto newBeat = checkedInt (pos.ppqPosition * b, 0);

        // Any difference counts, also a jump backwards in a loop. A chunk that passes several
        // beats makes one call, with the last of them.
        if (oldBeat != newBeat)
        {
            bool newBar;

            // A bar is new while less than one beat has passed since its start: in 6/8 a beat is
            // 0.5 quarters, so 3.2 after a bar start at 3.0 qualifies. A start of 0.0 may also
            // mean not reported, so the beat number decides then, and beat 8 in 4/4 opens a bar.
            // The test for a zero numerator keeps the remainder from dividing by zero.
            if (pos.ppqPositionOfLastBarStart != 0.0)
                newBar = (pos.ppqPosition - pos.ppqPositionOfLastBarStart) < 1.0 / b;
            else
                newBar = pos.timeSigNumerator != 0 && (newBeat % pos.timeSigNumerator) == 0;

            for (auto& l : road.beatListeners)
                if (auto* t = l.get())
                    t->onBeatChange (newBeat, newBar);
        }

        if (grid.produced)
            for (auto& l : road.beatListeners)
                if (auto* t = l.get())
                    t->onGridChange (grid.index, (uint16_t) grid.timestamp, grid.first);
    }();
}

void MainControllerBase::applyEffectiveTempo (double tempo)
{
    // Checked again here because setHostBpm calls this without comparing first; an unchanged tempo
    // reaches no listener.
    if (tempo == audioRoad.currentTempo.load())
        return;

    auto& clock = audioRoad.masterClock;
    // The clock and currentTempo are both set before the listeners are told, so a listener that
    // looks at either already finds the new tempo.
    clock.tempo = tempo;

    if (clock.gridOn)
        clock.updateSamplesPerGridStep();

    audioRoad.currentTempo.store (tempo);
    notifyTempoListeners (tempo);
}

void MainControllerBase::notifyTempoListeners (double tempo)
{
    for (auto& l : audioRoad.tempoListeners)
        if (auto* t = l.get())
            t->tempoChanged (tempo);
}

double MainControllerBase::limitTempoOverride (double bpm) noexcept
{
    // A tempo of 10 becomes 32 and 400 becomes 280. Zero and below turn into -1, the mark for no
    // override.
    return bpm > 0.0 ? juce::jlimit (32.0, 280.0, bpm) : -1.0;
}

void MainControllerBase::setHostBpm (double bpm)
{
    // Stored for the coming chunks, which compare against it. With a bpm of zero or less the
    // override ends, and the line below returns to the last host tempo without waiting for a
    // chunk.
    audioRoad.tempoOverride->store (limitTempoOverride (bpm));
    applyEffectiveTempo (bpm > 0.0 ? bpm : audioRoad.hostTempo.load());
}

void MainControllerBase::registerTempoListener (TempoListener* l)
{
    // Must not be null: the calls at the end use the pointer without a test.
    jassert (l != nullptr);

    {
        // The audio thread walks the list under the audio lock, so adding waits until a running
        // chunk is through. The scope ends before the listener is called.
        LockHelpers::ScopedLockByType sl (this, LockHelpers::Type::AudioLock);

        if (! audioRoad.tempoListeners.contains (l))
            audioRoad.tempoListeners.add (l);
    }

    // Later calls come only when something changes, so a new listener is told the present state at
    // once. Registering twice adds no second entry but repeats these three calls.
    const auto tempo = audioRoad.currentTempo.load();
    l->tempoChanged (tempo > 0.0 ? tempo : 120.0);
    l->onSignatureChange (audioRoad.lastPosInfo.timeSigNumerator, audioRoad.lastPosInfo.timeSigDenominator);
    l->onTransportChange (audioRoad.lastPosInfo.isPlaying);
}

void MainControllerBase::unregisterTempoListener (TempoListener* l)
{
    LockHelpers::ScopedLockByType sl (this, LockHelpers::Type::AudioLock);
    audioRoad.tempoListeners.removeAllInstancesOf (l);
}

void MainControllerBase::registerBeatListener (TempoListener* l)
{
    // Unlike a tempo listener it gets no first call here. The first entry in this list is also
    // what makes runTransportStep work out beats at all.
    jassert (l != nullptr);
    LockHelpers::ScopedLockByType sl (this, LockHelpers::Type::AudioLock);

    if (! audioRoad.beatListeners.contains (l))
        audioRoad.beatListeners.add (l);
}

void MainControllerBase::unregisterBeatListener (TempoListener* l)
{
    LockHelpers::ScopedLockByType sl (this, LockHelpers::Type::AudioLock);
    audioRoad.beatListeners.removeAllInstancesOf (l);
}

//==============================================================================
void MainControllerBase::prepareAudio (double hostSampleRate, int hostBlockSize)
{
    auto& road = audioRoad;
    // Kept to tell at the end whether anything changed, so that repeated calls with the same
    // set-up write no console line.
    const auto oldRate = road.processingSampleRate;
    const auto oldBlockSize = road.processingBlockSize.load();
    const auto factor = road.oversamplingFactor;

    // Both values include the factor: 44100 and 512 with a factor of 2 become 88200 and 1024. Code
    // that needs the host's values divides the factor out again.
    road.processingBlockSize.store (hostBlockSize * factor);
    road.processingSampleRate = hostSampleRate * (double) factor;

    {
        const juce::GenericScopedLock<juce::CriticalSection> sl (audioLock);
        updateMultiChannelBuffer (getRootNumChannels());
    }

    prepareRoot (road.processingSampleRate, road.processingBlockSize.load());

    // The iterator lock comes before the audio lock, and prepareRoot above runs with neither taken
    // here. Turning the order round risks a deadlock with a thread that takes them in this order.
    LockHelpers::ScopedLockByType itLock (this, LockHelpers::Type::IteratorLock);
    LockHelpers::ScopedLockByType audioLockByType (this, LockHelpers::Type::AudioLock);

    activateRootInTree();

    // The oversampler is prepared with the length of its input, so the factor is divided out: 1024
    // / 2 = 512.
    if (road.oversampler != nullptr)
        road.oversampler->initProcessing ((size_t) (road.processingBlockSize.load() / road.oversamplingFactor));

    if (oldRate != road.processingSampleRate || oldBlockSize != road.processingBlockSize.load())
        writeAudioConsoleLine ("New Buffer Specifications: Samplerate: " + juce::String (road.processingSampleRate)
                               + ", Buffersize: " + juce::String (road.processingBlockSize.load()));

    road.masterClock.sampleRate = road.processingSampleRate;

    if (road.masterClock.gridOn)
        road.masterClock.updateSamplesPerGridStep();
}

void MainControllerBase::updateMultiChannelBuffer (int numChannels)
{
    auto& road = audioRoad;
    const juce::GenericScopedLock<juce::CriticalSection> sl (audioLock);

    // Changes the channel count only and neither keeps nor clears the content. The render path
    // depends on that count and must be refreshed right after it.
    road.multiChannelBuffer.setSize (numChannels, road.multiChannelBuffer.getNumSamples(), false, false, true);
    road.updateRenderPath();
    refreshOversampling();

    const auto blockSize = road.processingBlockSize.load();

    // The length only ever grows here; a smaller block keeps the memory. Before the first
    // preparation the block size may be 0 and nothing is grown.
    if (blockSize > 0 && road.multiChannelBuffer.getNumSamples() < blockSize)
    {
        road.multiChannelBuffer.setSize (road.multiChannelBuffer.getNumChannels(), blockSize, true, true, false);
        clearChunk (road.multiChannelBuffer);
    }
}

int MainControllerBase::getOversamplingFactorFor (double minimumSampleRate, double hostSampleRate) noexcept
{
    // The ratio is cut to a whole number, then the shifts fill every bit below the highest one, so
    // that adding 1 gives the next power of two. A ratio of 3 goes 2, 3, 4; a ratio of 4 stays 4;
    // 16 is limited to 8. A ratio of 0 or an unknown host rate ends as 1.
    const auto ratio = hostSampleRate > 0.0 ? (int) (minimumSampleRate / hostSampleRate) : 0;
    auto c = ratio - 1;
    c |= c >> 1;
    c |= c >> 2;
    c |= c >> 4;
    c |= c >> 8;
    c |= c >> 16;
    return c < 0 ? 1 : juce::jmin (c + 1, 8);
}

bool MainControllerBase::refreshOversampling()
{
    auto& road = audioRoad;
    const auto newFactor = getOversamplingFactorFor (road.minimumSampleRate,
                                                     road.processingSampleRate / (double) road.oversamplingFactor);

    const auto numChannels = road.multiChannelBuffer.getNumChannels();
    // An oversampler has its channel count fixed when it is made, so a new count needs a new one
    // even at the same factor.
    const auto channelsChanged = road.oversampler != nullptr && numChannels > 0
                                 && (int) road.oversampler->numChannels != numChannels;

    // Also ends the circle: the deferred work below calls prepareAudio, which comes back here
    // through updateMultiChannelBuffer and finds factor and channels already in place.
    if (newFactor == road.oversamplingFactor && ! channelsChanged)
        return false;

    // Building filters allocates, so it is handed to the loading thread. True from this method
    // means that the change was handed over, not that it is in force.
    killStateHandler->deferToThread (getRootProcessor(), [this, newFactor] (Processor*)
    {
        auto& r = audioRoad;
        std::unique_ptr<juce::dsp::Oversampling<float>> newOversampler;

        // A factor of 1 leaves the pointer null, which means no oversampling. The constructor
        // takes the number of doublings, so 4 becomes 2 and 8 becomes 3.
        if (newFactor != 1)
            newOversampler = std::make_unique<juce::dsp::Oversampling<float>> (
                (size_t) juce::jmax (1, r.multiChannelBuffer.getNumChannels()),
                (size_t) juce::roundToInt (std::log2 ((double) newFactor)),
                juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);

        std::unique_ptr<juce::dsp::Oversampling<float>> old;
        double hostRate;
        int hostBlock;

        {
            const juce::GenericScopedLock<juce::CriticalSection> sl (audioLock);
            // The host's values must be worked out with the old factor, before it is replaced a
            // few lines down.
            hostRate = r.processingSampleRate / (double) r.oversamplingFactor;
            hostBlock = (int) (r.processingBlockSize.load() / r.oversamplingFactor);

            // Ready for a chunk that might come before the preparation below.
            if (newOversampler != nullptr)
                newOversampler->initProcessing ((size_t) juce::jmax (1, hostBlock));

            // Oversampler, factor and render path change under one lock, so no chunk sees a mix.
            // The old object is only moved out and is freed at the end, outside the lock.
            old = std::move (r.oversampler);
            r.oversampler = std::move (newOversampler);
            r.oversamplingFactor = newFactor;
            r.updateRenderPath();
        }

        // Outside the audio lock: preparation takes the iterator lock before
        // the audio lock, and holding the audio lock here would invert that.
        prepareAudio (hostRate, hostBlock);
        old.reset();
        return SafeFunctionCall::Done;
    }, KillStateHandler::SampleLoadingThread);

    return true;
}

bool MainControllerBase::setMinimumSampleRate (double newMinimumSampleRate)
{
    // The lowest value, 1, gives a factor of 1 at any usual host rate and so turns oversampling
    // off.
    audioRoad.minimumSampleRate = juce::jlimit (1.0, 384000.0, newMinimumSampleRate);
    return refreshOversampling();
}

} // namespace taiv
