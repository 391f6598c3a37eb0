/*
 * Plays a script's events through the engine block by block on a separate thread and collects the
 * output in one buffer per channel. The calling thread prepares the run: it copies the events,
 * takes the length from the last one, shifts them behind the warm-up and allocates the buffers.
 * The render thread then waits for the host's audio to be suspended, renders under the audio lock
 * and reports progress to the script. The fields have no lock of their own, so they are filled
 * before the thread starts.
 */
#include "scripting/api/AudioRenderer.h"

#include "controller/MainController.h"
#include "core/audio/AudioRoadState.h"
#include "core/threads/KillStateHandler.h"
#include "modules/Processor.h"
#include "modules/RoutableProcessor.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/objects/ScriptingMessageHolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace taiv
{

using KSH = MainControllerBase::KillStateHandler;

AudioRenderer::AudioRenderer (ProcessorWithScriptingContent* owner, const juce::var& f)
    : juce::Thread ("AudioExportThread"),
      callback (owner, f, 1)
{
    callback.keepFunctionAlive();

    mc = callback.getScriptMainController();
}

AudioRenderer::~AudioRenderer()
{
    stopThread (1000);
    cleanUp();
}

bool AudioRenderer::start (const juce::var& eventArray)
{
    if (auto* list = eventArray.getArray())
        for (const auto& v : *list)
            if (auto* holder = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (v.getObject()))
                events.addEvent (holder->getMessageCopy());

    auto* root = mc != nullptr ? mc->getMainSynthChain() : nullptr;
    blockSize = root != nullptr ? root->getLargestBlockSize() : 0;

    if (events.isEmpty() || blockSize == 0)
        return false;

    numSamplesToRender = events.getEvent (events.getNumUsed() - 1).getTimestamp();
    position = 0;

    auto* routable = dynamic_cast<RoutableProcessor*> (root);
    // The upper limit matches the 16 entries of channelPointers; a root without a routing matrix
    // renders stereo.
    numChannels = juce::jlimit (1, 16, routable != nullptr ? routable->getMatrix().getNumSourceChannels() : 2);

    // Four warm-up blocks go first; an event at the very end would never be
    // reached, so it moves one sample earlier.
    for (auto& e : events)
    {
        e.addToTimestamp (numWarmUpBlocks * blockSize);

        if (e.getTimestamp() >= numSamplesToRender + numWarmUpBlocks * blockSize)
            e.addToTimestamp (-1);
    }

    // A timestamp of 28 bits on 16 channels would ask for 17 GB; a gigabyte
    // holds almost an hour of stereo at 48 kHz.
    constexpr juce::int64 maxBytes = (juce::int64) 1 << 30;

    // Widened before multiplying, as the product in 32 bits could overflow and slip under the
    // limit.
    if ((juce::int64) numSamplesToRender * numChannels * (juce::int64) sizeof (float) > maxBytes)
    {
        ScriptingApi::reportScriptError ("The rendered audio would take more than 1 GB: the last event is too late");
        return false;
    }

    for (int c = 0; c < numChannels; ++c)
    {
        auto* b = new juce::VariantBuffer (numSamplesToRender);
        channels.add (b);
        // The var holds the reference that keeps the buffer alive; channels only has the raw
        // pointer for the render loop.
        channelVars.add (juce::var (b));
    }

    startThread (juce::Thread::Priority::highest);
    return true;
}

void AudioRenderer::sendProgress (bool finished, double progress)
{
    if (! callback.isCallable())
        return;

    auto* o = new juce::DynamicObject();
    o->setProperty ("channels", channelVars);
    o->setProperty ("finished", finished);
    o->setProperty ("progress", progress);

    // The script thread pool drops jobs from audio threads.
    auto& handler = mc->getKillStateHandler();
    handler.unregisterAudioThread();

    juce::var arg (o);
    callback.call (&arg, 1);

    // After the final report the thread stays unregistered, as it renders nothing more.
    if (! finished)
        handler.registerAudioThread();
}

void AudioRenderer::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (auto* p = mc->getAudioRoad().audioProcessor)
        p->processBlock (buffer, midi);
    else
        mc->processBlockCommon (buffer, midi);
}

void AudioRenderer::run()
{
    if (mc == nullptr)
        return;

    auto& handler = mc->getKillStateHandler();

    {
        // Held to the end of this block, so the final report goes out after the ticket is
        // released.
        SuspendHelpers::ScopedTicket ticket (mc);
        sendProgress (false, 0.0);

        // The comparison relies on the order in which the states are declared: everything up to
        // FadingIn counts as not yet suspended.
        while (handler.isActive() && handler.getState() <= KSH::FadingIn)
        {
            if (threadShouldExit())
            {
                cleanUp();
                return;
            }

            // A host that stopped calling would never fade out for the render.
            if (handler.suspendForAHostThatStoppedCalling())
                break;

            // stopThread also notifies the thread, so a stop request ends this wait early.
            wait (400);
        }

        handler.registerAudioThread();
        handler.setExportThread (getThreadId());

        // A host block that began before the engine was ours runs to its end
        // first (one block at most): nothing of it may overlap ours.
        while (handler.isAnyBlockRunning())
        {
            if (threadShouldExit())
            {
                handler.unregisterAudioThread();
                cleanUp();
                return;
            }

            juce::Thread::yield();
        }

        mc->setNonRealtimeRequested (true);

        juce::AudioBuffer<float> scratch (numChannels, blockSize);
        juce::MidiBuffer midi;

        // The first block switches the engine offline, which walks the module
        // tree under the iterator lock: that must happen before the audio
        // lock is ours, as everywhere else the iterator lock comes first.
        {
            juce::AudioBuffer<float> out (scratch.getArrayOfWritePointers(), numChannels, blockSize);
            process (out, midi);
        }
        TaivEventBuffer blockEvents;
        const int total = numSamplesToRender;
        int remaining = total;
        int warmUp = numWarmUpBlocks;
        auto lastReport = juce::Time::getMillisecondCounter();

        {
            const juce::ScopedLock sl (mc->getAudioLock());

            while (! threadShouldExit() && remaining > 0)
            {
                // The last block may be shorter: 1000 samples in blocks of 512 give 512, then 488.
                const int samples = juce::jmin (blockSize, remaining);

                for (int c = 0; c < numChannels; ++c)
                    channelPointers[c] = channels[c]->getWritePointer() + position;

                blockEvents.clear();
                events.moveEventsBelow (blockEvents, position + samples);
                midi.clear();

                for (auto& e : blockEvents)
                {
                    // Timestamps become relative to the block: an event at 700 in the block that
                    // starts at 512 lands at 188.
                    e.addToTimestamp (-position);
                    midi.addEvent (e.toMidiMessage(), e.getTimestamp());
                }

                if (warmUp == 0)
                {
                    juce::AudioBuffer<float> out (channelPointers, numChannels, samples);
                    process (out, midi);
                    position += samples;
                    remaining -= samples;
                }
                else
                {
                    juce::AudioBuffer<float> out (scratch.getArrayOfWritePointers(), numChannels, samples);
                    process (out, midi);
                    --warmUp;

                    // Position stands still during the warm-up, so the events move towards it
                    // instead. With full blocks of 512, an event stamped 100 starts at 2148 and is
                    // back at 100 after four blocks.
                    for (auto& e : events)
                        e.addToTimestamp (-samples);
                }

                if (juce::Time::getMillisecondCounter() - lastReport >= 91)
                {
                    sendProgress (false, 1.0 - (double) remaining / (double) total);
                    wait (60);
                    // Read again after the pause, so the 60 ms do not count towards the next
                    // interval.
                    lastReport = juce::Time::getMillisecondCounter();
                }
            }

            // A stop request that arrives after the last block leaves nothing remaining, so that
            // run still completes and reports.
            if (remaining > 0)
            {
                // Asked to stop: no final report.
                handler.unregisterAudioThread();
                mc->setNonRealtimeRequested (false);
                cleanUp();
                return;
            }

            // Otherwise the last block's events would be played again in every tail block.
            midi.clear();

            for (int i = 0; i < numTailBlocks; ++i)
            {
                juce::AudioBuffer<float> out (scratch.getArrayOfWritePointers(), numChannels, blockSize);
                // The tail goes to the scratch buffer and is discarded; the result ends at the
                // last event's timestamp.
                process (out, midi);
            }
        }

        handler.unregisterAudioThread();
        mc->setNonRealtimeRequested (false);
    }

    sendProgress (true, 1.0);
    cleanUp();
}

void AudioRenderer::cleanUp()
{
    // getThreadId is the render thread's id, whichever thread calls this, so an entry made for
    // another thread stays.
    if (mc != nullptr && mc->getKillStateHandler().getExportThread() == getThreadId())
        mc->getKillStateHandler().setExportThread (nullptr);

    // Only the raw pointers go; channelVars keeps the buffers for getChannels.
    channels.clearQuick();
    events.clear();
}

} // namespace taiv
