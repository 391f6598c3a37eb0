#include "core/MainController.h"

#include "core/GlobalAsyncModuleHandler.h"
#include "core/notify/ProcessorChangeHandler.h"

#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/SampleManager.h"

namespace taiv
{

MainController::MainController()
{
    // The loading thread must exist before the handler reads its id.
    sampleManager = std::make_unique<SampleManager> (*this);
    killStateHandler = std::make_unique<KillStateHandler> (*this);
    killStateHandler->setSampleLoadingThread (sampleManager->getGlobalSampleThreadPool().getThreadId());
    lockFreeDispatcher = std::make_unique<LockFreeDispatcher> (*this);
    globalUIUpdater = std::make_unique<PooledUIUpdater>();
    processorChangeHandler = std::make_unique<ProcessorChangeHandler> (this);
    globalAsyncModuleHandler = std::make_unique<GlobalAsyncModuleHandler> (*this);

    chunkMidi.ensureSize (4096);
}

MainController::~MainController()
{
    // Stop the loading thread first: calls in flight use everything below.
    sampleManager->stopLoadingThread (5000);
    lockFreeDispatcher->clearQueueWithoutCalling();

    globalAsyncModuleHandler.reset();
    processorChangeHandler.reset();
    globalUIUpdater.reset();
    lockFreeDispatcher.reset();
    sampleManager.reset(); // releases the tickets of calls still queued
    killStateHandler.reset();
}

juce::CriticalSection* MainController::getLockOfType (int lockType) noexcept
{
    switch (lockType)
    {
        case 1:  return &scriptLock;
        case 2:  return &sampleManager->getSampleLock();
        case 3:  return &iteratorLock;
        case 4:  return &audioLock;
        default: return nullptr;
    }
}

void MainController::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    chunkMidi.ensureSize ((size_t) juce::jmax (4096, maximumBlockSize * 16));
}

void MainController::processBlockCommon (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    for (int start = 0; start < numSamples; start += maxChunkSize)
    {
        const auto length = juce::jmin (maxChunkSize, numSamples - start);

        // Refers to the host buffer; no copy, no allocation for up to 32 channels.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), numChannels, start, length);

        chunkMidi.clear();

        for (const auto metadata : midiMessages)
        {
            if (metadata.samplePosition >= start + length)
                break;

            if (metadata.samplePosition >= start)
                chunkMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition - start);
        }

        processChunk (chunk, chunkMidi);
    }
}

void MainController::processChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& midiChunk)
{
    const juce::ScopedNoDenormals noDenormals;

    auto& handler = *killStateHandler;
    handler.stepAudioBlock();

    if (handler.isRestoringState())
        return;

    const auto numSamples = chunk.getNumSamples();

    switch (handler.getState())
    {
        case KillStateHandler::FadingOut:
            for (int c = 0; c < chunk.getNumChannels(); ++c)
                chunk.applyGainRamp (c, 0, numSamples, 1.0f, 0.0f); // 1, 1 - 1/n, ...
            break;

        case KillStateHandler::FadingIn:
            for (int c = 0; c < chunk.getNumChannels(); ++c)
                chunk.applyGainRamp (c, 0, numSamples, 0.0f, 1.0f); // 0, 1/n, ...
            break;

        case KillStateHandler::Suspended:
            chunk.clear();
            return;

        default:
            break;
    }

    const juce::GenericScopedTryLock<juce::CriticalSection> sl (audioLock);

    if (! sl.isLocked())
    {
        chunk.clear();
        return;
    }

    renderChunk (chunk, midiChunk);
}

void MainController::renderChunk (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

} // namespace taiv
