/*
 * Carries the part of a controller that works without a sample manager of its own: it owns the
 * script pool, dispatcher, keyboard state, undo history and renderer, and runs a host block from
 * preparation to output. Several holders can stop processing at once, and their holds are merged
 * into the processor's single suspend flag. Script lock listeners are kept under a lock of their
 * own and called while it is held.
 */
#include "core/MainControllerBase.h"

#include "core/audio/ChunkedRenderer.h"
#include "core/MainControllerFonts.h"
#include "core/dialogs/DialogService.h"
#include "core/notify/CustomKeyboardState.h"
#include "core/platform/CodeLayout.h"
#include "core/threads/CodeHandler.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace taiv
{

MainControllerBase::MainControllerBase()
    : dialogService (std::make_unique<DialogService>()),
      fontState (std::make_unique<FontState>())
{
    // The services receive a controller whose derived part does not exist yet, so a virtual called
    // from their constructors would not reach a derived override.
    killStateHandler = std::make_unique<KillStateHandler> (*this);
    javascriptThreadPool = std::make_unique<JavascriptThreadPool> (this);
    lockFreeDispatcher = std::make_unique<LockFreeDispatcher> (*this);
    globalUIUpdater = std::make_unique<PooledUIUpdater>();
    codeHandler = std::make_unique<CodeHandler> (this);
    keyboardState = std::make_unique<CustomKeyboardState>();
    controlUndoManager = std::make_unique<juce::UndoManager> (30000, 30);
    chunkedRenderer = std::make_unique<ChunkedRenderer> (*this);
    startTimer (500);
}

// The derived controller has released everything in order; what is left goes
// here in the reverse order of its making.
MainControllerBase::~MainControllerBase()
{
    stopTimer();
    chunkedRenderer.reset();
    controlUndoManager.reset();
    keyboardState.reset();
    codeHandler.reset();
    globalUIUpdater.reset();
    lockFreeDispatcher.reset();
    javascriptThreadPool.reset();
    killStateHandler.reset();
    fontState.reset();
    dialogService.reset();
}

void MainControllerBase::setProcessingHeld (ProcessingHold reason, bool held)
{
    // One bit for each reason: value 2 gives 1 << 2 = 4. Holding the same reason twice is still
    // one hold, and one release ends it.
    const auto bit = (juce::uint32) 1 << (int) reason;
    changeProcessingHolds (0, held ? bit : 0, held ? 0 : bit);
}

void MainControllerBase::changeProcessingHolds (int scopedDelta, juce::uint32 reasonsToSet, juce::uint32 reasonsToClear)
{
    // Looks for the audio processor in the complete object; without one nothing is counted. In
    // this class's constructor or destructor the cast gives null too, since the derived part does
    // not exist then.
    auto* processor = dynamic_cast<juce::AudioProcessor*> (this);

    if (processor == nullptr)
        return;

    // suspendProcessing is one flag: each holder setting and clearing it
    // ended the others' holds. The callback lock it takes guards the count.
    const juce::ScopedLock sl (processor->getCallbackLock());
    scopedProcessingHolds += scopedDelta;
    heldProcessingReasons = (heldProcessingReasons | reasonsToSet) & ~reasonsToClear;
    // With a count of 1 and bit 4 set, ending the scoped hold leaves 0 and 4, still suspended;
    // clearing the bit leaves 0 and 0, and processing resumes. The call enters the callback lock
    // again, which JUCE's re-entrant lock allows.
    processor->suspendProcessing (scopedProcessingHolds > 0 || heldProcessingReasons != 0);
}

void MainControllerBase::shutdownWorkerThreads()
{
    // No script may run while its queues are emptied.
    javascriptThreadPool->stopAndDiscardTasks (scriptLock);
}

void MainControllerBase::recompileScriptProcessors()
{
    if (isRecompilingScriptsAllowed() && scriptProcessorAccess != nullptr)
        if (auto* root = getRootProcessor())
            scriptProcessorAccess->compileAll (root);
}

juce::CriticalSection* MainControllerBase::getLockOfType (int lockType) noexcept
{
    switch (lockType)
    {
        case 1:  return &scriptLock;
        case 2:  return &getSampleLock();
        case 3:  return &iteratorLock;
        case 4:  return &getAudioLock();
        default: return nullptr;
    }
}

void MainControllerBase::addScriptLockListener (LockHelpers::ScriptLockListener* l)
{
    const juce::ScopedLock sl (scriptLockListenersLock);
    // A listener added twice is listed once, so one removal is enough.
    scriptLockListeners.addIfNotAlreadyThere (l);
}

void MainControllerBase::removeScriptLockListener (LockHelpers::ScriptLockListener* l)
{
    const juce::ScopedLock sl (scriptLockListenersLock);
    scriptLockListeners.removeFirstMatchingValue (l);
}

void MainControllerBase::notifyScriptLockTaken()
{
    // Held throughout the calls, so a removal on another thread waits until they end. A callback
    // must not add or remove listeners: the lock lets its own thread in, and the list would change
    // during the loop.
    const juce::ScopedLock sl (scriptLockListenersLock);

    for (auto* l : scriptLockListeners)
        l->scriptLockTaken();
}

void MainControllerBase::notifyScriptLockReleasing()
{
    const juce::ScopedLock sl (scriptLockListenersLock);

    for (auto* l : scriptLockListeners)
        l->scriptLockReleasing();
}

juce::CriticalSection& MainControllerBase::getAudioLock()
{
    if (debugLogger.isLogActive())
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
            debugLogger.setLockStackTrace (juce::SystemStats::getStackBacktrace());

    return audioLock;
}

juce::String MainControllerBase::LoggerEnvironment::getProcessorId (Processor& p)
{
    return controller.getProcessorIdForLog (p);
}

double MainControllerBase::LoggerEnvironment::getProcessorSampleRate (Processor& p)
{
    return controller.getProcessorSampleRateForLog (p);
}

int MainControllerBase::LoggerEnvironment::getProcessorBlockSize (Processor& p)
{
    return controller.getProcessorBlockSizeForLog (p);
}

double MainControllerBase::LoggerEnvironment::getSampleRate()
{
    const auto rate = controller.getProcessingSampleRate();
    return rate > 0.0 ? rate : 44100.0;
}

void MainControllerBase::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    // The handler and the MIDI memory get the host's full length; only prepareAudio is capped at
    // maxChunkSize.
    killStateHandler->setLongestHostBlock (maximumBlockSize, newSampleRate);
    chunkedRenderer->prepareMidi (maximumBlockSize);
    prepareAudio (newSampleRate, juce::jmin (maximumBlockSize, maxChunkSize));
}

void MainControllerBase::processBlockCommon (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // This thread is the audio thread for as long as the host's block takes,
    // and no longer: a host may make its other calls on it between blocks.
    const KillStateHandler::ScopedAudioCallback inBlock (*killStateHandler);

    // The keyboards show the host's MIDI; the offline renderer's events are
    // not incoming MIDI.
    if (! midiMessages.isEmpty())
    {
        [&] () TAIV_COLD
        {
            // With no export running the stored id is null and matches no thread, so host MIDI
            // gets through. This comes before renderBlock, which is given the same buffer and may
            // change it.
            if (killStateHandler->getExportThread() != juce::Thread::getCurrentThreadId())
                keyboardState->addIncomingMidi (midiMessages);
        }();
    }

    chunkedRenderer->renderBlock (buffer, midiMessages);

    // A preview is for the listener at the host, never part of an export.
    const auto exporter = killStateHandler->getExportThread();

    // During an export only the exporting thread skips the preview; a block on another thread
    // still gets it. The preview is handed the whole rendered block, not chunks.
    if (exporter == nullptr || exporter != juce::Thread::getCurrentThreadId())
        previewPlayer.process (buffer, sampleRate);
}

void MainControllerBase::timerCallback()
{
    controlUndoManager->beginNewTransaction();
    // Timer callbacks come on the message thread, so this cleanup stays off the audio thread.
    previewPlayer.releaseFinished();
}

void MainControllerBase::writeAudioConsoleLine (const juce::String& text)
{
    codeHandler->writeToConsole (text, 0, getRootReference());
}

void MainControllerBase::renderChunk (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

} // namespace taiv
