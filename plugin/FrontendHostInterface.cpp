// The front end's answers to the host's audio calls: preparation, block
// processing with the mono path, the offline switch and the suspension of
// interface timers while no editor is open.

#include "plugin/FrontendProcessor.h"

#include "core/audio/ChunkedRenderer.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/SuspendableTimer.h"
#include "modules/ModuleTreeWalker.h"

namespace taiv
{

void FrontendProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    setAudioProcessorForPlayHead (this);
    getChunkedRenderer().setSuspended (false);
    MainController::prepareToPlay (sampleRate, samplesPerBlock);
    updateBypassLatency (sampleRate);
    sliceMidi.ensureSize ((size_t) juce::jmax (4096, samplesPerBlock * 16));

    if (samplesPerBlock > 0 && internalStereoBuffer.getNumSamples() < samplesPerBlock)
    {
        internalStereoBuffer.setSize (2, samplesPerBlock, true, true, false);
        internalStereoBuffer.clear();
    }
}

void FrontendProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (buffer.getNumChannels() != 1)
    {
        processBlockCommon (buffer, midi);
        return;
    }

    processMonoBlock (buffer, midi);
}

void FrontendProcessor::processMonoBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto numSamples = buffer.getNumSamples();
    const auto sliceLimit = internalStereoBuffer.getNumSamples();
    const auto hostWasClear = buffer.hasBeenCleared();

    // Never prepared: nothing to render into, the block passes unchanged.
    if (internalStereoBuffer.getNumChannels() < 2 || sliceLimit <= 0)
    {
        midi.clear();
        return;
    }

    if (numSamples <= sliceLimit)
    {
        // The host's clear flag passes through: a clear block over a clear
        // internal buffer copies nothing.
        internalStereoBuffer.copyFrom (0, 0, buffer, 0, 0, numSamples);
        internalStereoBuffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

        juce::AudioBuffer<float> stereo (internalStereoBuffer.getArrayOfWritePointers(), 2, numSamples);
        processBlockCommon (stereo, midi);

        buffer.copyFrom (0, 0, internalStereoBuffer, 0, 0, numSamples);
        return;
    }

    // Longer than announced: render in slices of the internal buffer's size,
    // carrying each slice's MIDI along, without touching the heap.
    auto* host = buffer.getWritePointer (0);
    auto* left = internalStereoBuffer.getWritePointer (0);
    auto* right = internalStereoBuffer.getWritePointer (1);

    for (int offset = 0; offset < numSamples; offset += sliceLimit)
    {
        const auto n = juce::jmin (sliceLimit, numSamples - offset);

        if (hostWasClear)
        {
            juce::FloatVectorOperations::clear (left, n);
            juce::FloatVectorOperations::clear (right, n);
        }
        else
        {
            juce::FloatVectorOperations::copy (left, host + offset, n);
            juce::FloatVectorOperations::copy (right, host + offset, n);
        }

        sliceMidi.clear();
        sliceMidi.addEvents (midi, offset, n, -offset);

        juce::AudioBuffer<float> stereo (internalStereoBuffer.getArrayOfWritePointers(), 2, n);
        processBlockCommon (stereo, sliceMidi);

        juce::FloatVectorOperations::copy (host + offset, left, n);
    }

    midi.clear();
}

void FrontendProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    // The VST3 wrapper reports the mode with every block: only a change is
    // written (each write is a locked instruction on the block's path).
    setNonRealtimeRequested (isNonRealtime);

    if (juce::AudioProcessor::isNonRealtime() != isNonRealtime)
        juce::AudioProcessor::setNonRealtime (isNonRealtime);
}

void FrontendProcessor::editorOpened()
{
    if (numOpenEditors++ <= 0)
    {
        suspendUpdater.suspended = false;
        applySuspensionState();
    }
}

void FrontendProcessor::editorClosed()
{
    numOpenEditors = juce::jmax (0, numOpenEditors - 1);

    if (numOpenEditors == 0)
    {
        suspendUpdater.suspended = true;
        suspendUpdater.startTimer (500);
    }
}

void FrontendProcessor::applySuspensionState()
{
    const auto shouldSuspend = suspendUpdater.suspended;

    if (shouldSuspend == currentlySuspended)
        return;

    // Collected under the iterator lock, told outside it.
    ModuleTreeWalker<SuspendableTimer::Manager> managers (getMainSynthChain());

    while (auto* m = managers.getNextProcessor())
        m->suspendStateChanged (shouldSuspend);

    currentlySuspended = shouldSuspend;

    if (auto* updater = getGlobalUIUpdater())
        updater->suspendTimer (shouldSuspend);
}

void FrontendProcessor::SuspendUpdater::timerCallback()
{
    owner.applySuspensionState();
    stopTimer();
}

} // namespace taiv
