/*
 * Builds the engine's services in the order they depend on each other, connects the sample loading
 * and script threads to the kill-state handler, and takes it all down in the destructor. Between
 * the two, prepareToPlay sizes the MIDI and audio memory, and processBlockCommon hands each host
 * block to the chunked renderer. Script work goes to the script thread pool as queued jobs. The
 * root chain and script access may be absent, and recompiling then does nothing.
 */
#include "core/MainController.h"

#include "core/ControllerDestructionListener.h"
#include "core/ControllerServices.h"
#include "core/GlobalAsyncModuleHandler.h"
#include "core/MPEData.h"
#include "core/MacroControlBroadcaster.h"
#include "core/MidiControllerAutomationHandler.h"
#include "core/UserPresetHandler.h"
#include "core/audio/ChunkedRenderer.h"
#include "core/MainControllerFonts.h"
#include "core/dialogs/DialogService.h"
#include "core/notify/CustomKeyboardState.h"
#include "core/notify/ProcessorChangeHandler.h"
#include "core/threads/CodeHandler.h"

#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/SampleManager.h"
#include "modules/Processor.h"

namespace taiv
{

MainController::MainController()
    : dialogService (std::make_unique<DialogService>()),
      fontState (std::make_unique<FontState>())
{
    // The loading thread must exist before the handler reads its id.
    sampleManager = std::make_unique<SampleManager> (*this);
    killStateHandler = std::make_unique<KillStateHandler> (*this);
    javascriptThreadPool = std::make_unique<JavascriptThreadPool> (this);
    killStateHandler->setSampleLoadingThread (sampleManager->getGlobalSampleThreadPool().getThreadId());
    // The handler gets the script thread's id and a way to send calls there. The lambda keeps
    // this, which holds because the destructor resets the handler before the controller is gone.
    killStateHandler->setScriptingThread (javascriptThreadPool->getThreadId(),
                                          [this] (Processor* p, const SafeFunctionCall::Function& f) { postScriptTask (p, f); });
    lockFreeDispatcher = std::make_unique<LockFreeDispatcher> (*this);
    globalUIUpdater = std::make_unique<PooledUIUpdater>();
    codeHandler = std::make_unique<CodeHandler> (this);
    keyboardState = std::make_unique<CustomKeyboardState>();
    // Keeps about 30000 units of history, but at least the last 30 transactions however large they
    // are.
    controlUndoManager = std::make_unique<juce::UndoManager> (30000, 30);
    processorChangeHandler = std::make_unique<ProcessorChangeHandler> (this);
    globalAsyncModuleHandler = std::make_unique<GlobalAsyncModuleHandler> (*this);

    chunkedRenderer = std::make_unique<ChunkedRenderer> (*this);
    userPresetHandler = std::make_unique<UserPresetHandler> (*this);
    macroLearnState = std::make_unique<MacroLearnState>();
    automationHandler = std::make_unique<MidiControllerAutomationHandler> (this);
    ControllerServices::attach (*this);
    startTimer (500);
}

void MainController::shutdownWorkerThreads()
{
    // No script may run while its queues are emptied.
    javascriptThreadPool->stopAndDiscardTasks (scriptLock);

    // Stop the loading thread first: calls in flight use everything below.
    sampleManager->stopLoadingThread (5000);
}

MainController::~MainController()
{
    // First of all, while the services still exist for the hooks; the derived part of the
    // controller is already gone by now.
    ControllerDestructionListener::notifyControllerDestroyed (this);
    stopTimer();
    shutdownWorkerThreads();
    // Calls left in the queue are dropped, not run, as what they would use may be destroyed next.
    lockFreeDispatcher->clearQueueWithoutCalling();

    // Assigned directly: setGlobalRoutingManager would send a rebuild message in the middle of the
    // shutdown. The resets below fix the order here, whatever the order of the members; the
    // kill-state handler outlasts the sample manager and the script pool.
    globalRoutingManager = nullptr;
    automationHandler.reset();
    macroLearnState.reset();
    userPresetHandler.reset();
    globalAsyncModuleHandler.reset();
    processorChangeHandler.reset();
    controlUndoManager.reset();
    keyboardState.reset();
    codeHandler.reset();
    globalUIUpdater.reset();
    lockFreeDispatcher.reset();
    sampleManager.reset(); // releases the tickets of calls still queued
    javascriptThreadPool.reset();
    killStateHandler.reset();
    fontState.reset();
    dialogService.reset();
    ControllerServices::release (*this);
}

void MainController::setGlobalRoutingManager (juce::ReferenceCountedObject* newManager)
{
    globalRoutingManager = newManager;

    if (processorChangeHandler != nullptr)
        processorChangeHandler->sendProcessorChangeMessage (getRootProcessor(), ProcessorChangeHandler::EventType::RebuildModuleList);
}

void MainController::removeMacroConnectionsOf (Processor* p)
{
    // The owner's own broadcaster is gone before its module base dies.
    if (macroLearnState == nullptr)
        return;

    if (auto* macros = macroLearnState->macroOwner.get(); macros != nullptr && macros->getMacroOwner() != p)
        macros->removeConnectionsOf (p);
}

void MainController::postScriptTask (Processor* p, const SafeFunctionCall::Function& f)
{
    // The pool drops an audio thread's task and holds a ticket for a queued
    // compile, which keeps the audio silent until it has run or was dropped.
    SafeFunctionCall call (p, f);
    auto* target = scriptProcessorAccess != nullptr ? scriptProcessorAccess->findScriptTaskTarget (p) : nullptr;

    // call is captured by copy because the job may run after this method has returned. The pool is
    // told ok whatever f did.
    javascriptThreadPool->addJob (JavascriptThreadPool::Task::Compile, target, [call] (JavascriptProcessor*)
    {
        call.call();
        return juce::Result::ok();
    });
}

void MainController::recompileScriptProcessors()
{
    if (scriptProcessorAccess != nullptr)
        if (auto* root = getRootProcessor())
            scriptProcessorAccess->compileAll (root);
}

juce::CriticalSection* MainController::getLockOfType (int lockType) noexcept
{
    switch (lockType)
    {
        case 1:  return &scriptLock;
        case 2:  return &sampleManager->getSampleLock();
        case 3:  return &iteratorLock;
        // Through the getter, so a request by type can leave a stack trace as well.
        case 4:  return &getAudioLock();
        default: return nullptr;
    }
}

juce::CriticalSection& MainController::getAudioLock()
{
    // The trace shows who asked for the lock on the message thread, not when it was entered.
    // Looking the manager up without creating it keeps a caller on another thread from bringing
    // one into being.
    if (debugLogger.isLogActive())
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
            debugLogger.setLockStackTrace (juce::SystemStats::getStackBacktrace());

    return audioLock;
}

juce::String MainController::LoggerEnvironment::getProcessorId (Processor& p)
{
    return p.getId();
}

double MainController::LoggerEnvironment::getProcessorSampleRate (Processor& p)
{
    // A module that has no rate yet, reporting 0, is logged with the controller's: 0 against 48000
    // gives 48000.
    return p.getSampleRate() > 0.0 ? p.getSampleRate() : controller.getProcessingSampleRate();
}

int MainController::LoggerEnvironment::getProcessorBlockSize (Processor& p)
{
    return p.getLargestBlockSize() > 0 ? p.getLargestBlockSize() : controller.getProcessingBlockSize();
}

double MainController::LoggerEnvironment::getSampleRate()
{
    const auto rate = controller.getProcessingSampleRate();
    return rate > 0.0 ? rate : 44100.0;
}

void MainController::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    // MIDI is sized for the whole host block, audio for one chunk: a block of 2048 samples gives
    // 2048 here and 512 below, a block of 128 gives 128 for both.
    chunkedRenderer->prepareMidi (maximumBlockSize);
    prepareAudio (newSampleRate, juce::jmin (maximumBlockSize, maxChunkSize));
}

void MainController::processBlockCommon (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    chunkedRenderer->renderBlock (buffer, midiMessages);
}

void MainController::setNonRealtimeRequested (bool offline) noexcept
{
    sampleManager->setNonRealtime (offline);
}

bool MainController::isUsingNonRealtimeMode() const noexcept
{
    return sampleManager->isUsingNonRealtimeMode();
}

void MainController::timerCallback()
{
    // With ticks at 500 and 1000 ms, edits at 600 and 900 ms undo as one step and an edit at 1100
    // ms as the next.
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
