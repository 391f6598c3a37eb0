// The events of a block: incoming events, synth timers and, on the root
// chain, the host transport, through the MIDI processor chain.

#include "modules/ModulatorSynth.h"

#include "core/events/EventBufferCopy.h"
#include "core/platform/CodeLayout.h"
#include "modules/MidiProcessorChain.h"

#include <cmath>

namespace taiv
{

// Works on the synth's own buffer, so the caller's events stay as they were. Timer and transport
// events are inserted before the MIDI processors run, which lets the processors see them together
// with the incoming notes.
void ModulatorSynth::processIncomingEvents (const TaivEventBuffer& inputEvents, int numSamples)
{
    copyEvents (eventBuffer, inputEvents);

    // Decays to 0 and stays there: a quiet input writes nothing.
    if (! inputEvents.isEmpty())
        midiInputActivity = 1.0f;
    else if (midiInputActivity > 0.0f)
        midiInputActivity = juce::jmax (0.0f, midiInputActivity - 0.02f);

    const auto sampleRate = getSampleRate();

    // The sample rate is 0 until the synth has been prepared; the check keeps the division in the
    // timer code from running with it.
    if (synthTimersEnabled.load() && sampleRate > 0.0)
        insertDueTimerEvents (numSamples);

    // The root chain turns the host's transport into MIDI start, stop and
    // clock events: only while the host plays or has just stopped. Which
    // chain is the root is asked last, of a host that plays.
    if (auto* mc = getMainController(); mc != nullptr && sampleRate > 0.0)
    {
        const auto& position = mc->getAudioRoad().lastPosInfo;

        if ((position.isPlaying || lastTransportPlaying) && mc->getMainSynthChain() == static_cast<Processor*> (this))
            insertTransportEvents (position, numSamples);
    }

    midiProcessorChain->processEventBuffer (eventBuffer, numSamples);
}

TAIV_OUT_OF_LINE void ModulatorSynth::insertDueTimerEvents (int numSamples)
{
    auto* mc = getMainController();
    const auto uptime = mc != nullptr ? mc->getUptime() : 0.0;
    const auto blockEnd = uptime + (double) numSamples / getSampleRate();

    // A stored time of 0 marks a timer that is not running. With an uptime of 2 s and 480 samples
    // at 48000 Hz the block ends at 2.01 s, so a timer due at 2.005 s fires in this block and one
    // due at 2.01 s waits for the next.
    for (int t = 0; t < numSynthTimers; ++t)
    {
        const auto next = nextTimerCallbackTimes[(size_t) t].load();

        if (next != 0.0 && next < blockEnd)
            insertTimerEvents (t, numSamples);
    }
}

TAIV_OUT_OF_LINE void ModulatorSynth::insertTransportEvents (const juce::AudioPlayHead::CurrentPositionInfo& position, int numSamples)
{
    auto* mc = getMainController();
    const auto sampleRate = getSampleRate();
    const bool playing = position.isPlaying;

    bool clockDue = false;
    int clockOffset = 0;

    if (playing && clockSpeedExponent != clockSpeedOff)
    {
        const auto ppq = position.ppqPosition;
        // Without a known tempo 120 is used, which also keeps the division by the tempo below
        // defined.
        const auto tempo = mc->getBpm() > 0.0 ? mc->getBpm() : 120.0;
        const auto factor = std::pow (2.0, (double) clockSpeedExponent);
        const auto g0 = (int) (ppq * factor);
        const auto g1 = (int) (((double) numSamples / sampleRate * tempo / 60.0 + ppq) * factor);

        if (g0 != g1)
        {
            const auto offset = ((double) g1 / factor - ppq) * (60.0 / tempo) * sampleRate;

            if (offset < (double) numSamples)
            {
                clockDue = true;
                clockOffset = (int) offset;
            }

            lastClockGridIndex = g0;
        }
    }

    // Reacts to the change of state, so a start or stop gives one event and not one per block.
    if (playing != lastTransportPlaying)
    {
        // Timestamp 0 goes behind the events already at 0.
        eventBuffer.addEvent (TaivEvent (playing ? TaivEvent::Type::MidiStart : TaivEvent::Type::MidiStop, 1, 0, 0));
        lastTransportPlaying = playing;
    }

    // Added after the start event, so a clock at offset 0 follows the start.
    if (clockDue)
    {
        // The offset also travels in the two data bytes, 7 bits each: 240 becomes 112 and 1, since
        // 1 * 128 + 112 = 240.
        TaivEvent e (TaivEvent::Type::SongPosition, 1, (uint8_t) (clockOffset & 127), (uint8_t) ((clockOffset >> 7) & 127));
        e.setTimestamp (clockOffset);
        eventBuffer.addEvent (e);
    }
}

void ModulatorSynth::insertTimerEvents (int timerIndex, int numSamples)
{
    const PerformanceProbe probe (*this, DebugLogger::TimerCallback);
    auto* mc = getMainController();
    const auto now = mc != nullptr ? mc->getUptime() : 0.0;
    const auto sampleRate = getSampleRate();
    auto& next = nextTimerCallbackTimes[(size_t) timerIndex];
    const auto& interval = timerIntervals[(size_t) timerIndex];

    // A timer that is already overdue fires at sample 0 instead of before the block.
    auto offset = (int) (juce::jmax (0.0, next.load() - now) * sampleRate);

    // An interval shorter than the block fires several times: first due at sample 100 with 240
    // samples between calls, a block of 512 gets events near 100 and 340. The interval is read
    // again in each round, and without the test against 0 a stopped timer would never move its
    // next time forward and the loop would not end.
    while (offset < numSamples && interval.load() > 0.0)
    {
        TaivEvent e (TaivEvent::Type::TimerEvent, (uint8_t) timerIndex, 0, 0);
        e.setTimestamp (juce::jmax (0, offset) & 0xFFFF);
        e.setArtificial();
        eventBuffer.addEvent (e);

        next.store (next.load() + interval.load());
        offset = (int) ((next.load() - now) * sampleRate);
    }
}

void ModulatorSynth::dispatchEventToChains (const TaivEvent& e)
{
    if (e.isAllNotesOff())
        stopAllSynthTimers();

    for (auto& entry : modChains)
        if (entry.chain != nullptr && ! entry.chain->isBypassed() && entry.chain->hasAnyMods())
            entry.chain->handleEvent (e);

    if (effectChain->isBypassed())
        return;

    for (auto* fx : effectChain->getAllEffects())
    {
        if (! fx->isBypassed())
        {
            // Each effect gets a fresh copy, so what one does to its event does not reach the
            // next.
            auto copy = e;
            fx->handleEvent (copy);
        }
    }
}

} // namespace taiv
