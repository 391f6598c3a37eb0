#include "core/MainController.h"

#include "core/GlobalAsyncModuleHandler.h"
#include "core/audio/ChunkedRenderer.h"
#include "core/notify/CustomKeyboardState.h"
#include "core/notify/ProcessorChangeHandler.h"
#include "core/threads/CodeHandler.h"

#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/SampleManager.h"

namespace taiv
{

MainController::MainController()
{
    javascriptThreadPool = std::make_unique<JavascriptThreadPool>();

    // The loading thread must exist before the handler reads its id.
    sampleManager = std::make_unique<SampleManager> (*this);
    killStateHandler = std::make_unique<KillStateHandler> (*this);
    killStateHandler->setSampleLoadingThread (sampleManager->getGlobalSampleThreadPool().getThreadId());
    lockFreeDispatcher = std::make_unique<LockFreeDispatcher> (*this);
    globalUIUpdater = std::make_unique<PooledUIUpdater>();
    codeHandler = std::make_unique<CodeHandler> (this);
    keyboardState = std::make_unique<CustomKeyboardState>();
    controlUndoManager = std::make_unique<juce::UndoManager> (30000, 30);
    processorChangeHandler = std::make_unique<ProcessorChangeHandler> (this);
    globalAsyncModuleHandler = std::make_unique<GlobalAsyncModuleHandler> (*this);

    chunkedRenderer = std::make_unique<ChunkedRenderer> (*this);
    startTimer (500);
}

MainController::~MainController()
{
    stopTimer();

    // No script may run while its queues are emptied.
    javascriptThreadPool->stopAndDiscardTasks (scriptLock);

    // Stop the loading thread first: calls in flight use everything below.
    sampleManager->stopLoadingThread (5000);
    lockFreeDispatcher->clearQueueWithoutCalling();

    globalAsyncModuleHandler.reset();
    processorChangeHandler.reset();
    controlUndoManager.reset();
    keyboardState.reset();
    codeHandler.reset();
    globalUIUpdater.reset();
    lockFreeDispatcher.reset();
    sampleManager.reset(); // releases the tickets of calls still queued
    killStateHandler.reset();
    javascriptThreadPool.reset();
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
    chunkedRenderer->prepareMidi (maximumBlockSize);
    prepareAudio (newSampleRate, juce::jmin (maximumBlockSize, maxChunkSize));
}

void MainController::processBlockCommon (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    chunkedRenderer->renderBlock (buffer, midiMessages);
}

void MainController::timerCallback()
{
    controlUndoManager->beginNewTransaction();
}

void MainController::writeAudioConsoleLine (const juce::String& text)
{
    codeHandler->writeToConsole (text, 0, getRootProcessor());
}

void MainController::renderChunk (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

} // namespace taiv
