#include "controller/MainController.h"
#include "core/audio/AudioFormats.h"
#include "data/AudioFileLength.h"

#include "controller/ExpansionHooks.h"
#include "controller/SampleManager.h"
#include "pools/PoolCollection.h"
#include "controller/UserPresetHandler.h"
#include "controller/settings/GlobalSettingManager.h"
#include "core/ControllerDestructionListener.h"
#include "core/MainControllerFonts.h"
#include "core/dialogs/DialogService.h"
#include "core/notify/CustomKeyboardState.h"
#include "core/threads/CodeHandler.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "modules/ControllerServices.h"
#include "modules/GlobalAsyncModuleHandler.h"
#include "modules/MPEData.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "modules/Processor.h"
#include "modules/ProcessorChangeHandler.h"
#include "sampler/ModulatorSamplerSoundPool.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <mutex>

namespace taiv
{

MainController::MainController()
{
    // The loading thread must exist before the handler reads its id.
    sampleManager = std::make_unique<SampleManager> (*this);
    killStateHandler->setSampleLoadingThread (sampleManager->getGlobalSampleThreadPool().getThreadId());
    killStateHandler->setScriptingThread (javascriptThreadPool->getThreadId(),
                                          [this] (Processor* p, const SafeFunctionCall::Function& f) { postScriptTask (p, f); });
    processorChangeHandler = std::make_unique<ProcessorChangeHandler> (this);
    globalAsyncModuleHandler = std::make_unique<GlobalAsyncModuleHandler> (*this);
    userPresetHandler = std::make_unique<UserPresetHandler> (*this);
    macroLearnState = std::make_unique<MacroLearnState>();
    automationHandler = std::make_unique<MidiControllerAutomationHandler> (this);
    ControllerServices::attach (*this);
    registerExpansionHooks();
}

void MainController::shutdownWorkerThreads()
{
    MainControllerBase::shutdownWorkerThreads();

    // The road is gone: what the audio thread left for it is said to be lost.
    dropAudioThreadRequests();

    // Stop the loading thread first: calls in flight use everything below.
    sampleManager->stopLoadingThread (5000);
}

bool MainController::runAudioThreadRequests (juce::uint64 askedBefore)
{
    if (userPresetHandler == nullptr)
        return false;

    bool laterOnesWait = false;

    for (;;)
    {
        UserPresetHandler::AudioThreadLoad load;
        juce::uint64 stamp = 0;

        {
            // The store's taker side is kept under the script lock; the load runs without it.
            const LockHelpers::ScopedLockByType sl (this, LockHelpers::Type::ScriptLock);
            stamp = userPresetHandler->nextAudioThreadLoadStamp();

            if (stamp == 0 || stamp >= askedBefore)
            {
                laterOnesWait = stamp != 0;
                break;
            }

            load = userPresetHandler->takeNextAudioThreadLoad();
            javascriptThreadPool->noteControlValueTaskBegins (stamp);
        }

        // What was kept before it reached its control after the task before ended.
        javascriptThreadPool->setKeptControlValues (stamp);
        userPresetHandler->runAudioThreadLoad (load);

        // What was kept behind this one and before the next is set between them.
        javascriptThreadPool->setKeptControlValues();
    }

    userPresetHandler->reportAudioThreadLoads();
    return laterOnesWait;
}

juce::uint64 MainController::getFirstAudioThreadRequestStamp()
{
    if (userPresetHandler == nullptr)
        return 0;

    const LockHelpers::ScopedLockByType sl (this, LockHelpers::Type::ScriptLock);
    return userPresetHandler->nextAudioThreadLoadStamp();
}

void MainController::dropAudioThreadRequests()
{
    if (userPresetHandler != nullptr)
        userPresetHandler->dropAudioThreadLoads();
}

MainController::~MainController()
{
    ControllerDestructionListener::notifyControllerDestroyed (this);
    stopUndoTransactionTimer();
    shutdownWorkerThreads();
    lockFreeDispatcher->clearQueueWithoutCalling();

    // Script values kept in the globals (a preset handler object, say) let go
    // of this controller's services in their destructors: they go first.
    getGlobalVariableObject()->clear();

    // A controlled object of this controller: it goes while the services it may ask still exist.
    projectDocHolder.reset();
    scriptInterfaceState = nullptr;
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

namespace main_controller_doc_holder
{
std::mutex& factoryLock()
{
    static std::mutex m;
    return m;
}

MainController::ProjectDocHolderFactory& registeredFactory()
{
    static MainController::ProjectDocHolderFactory f;
    return f;
}
} // namespace main_controller_doc_holder

void MainController::setProjectDocHolderFactory (ProjectDocHolderFactory f)
{
    const std::lock_guard<std::mutex> sl (main_controller_doc_holder::factoryLock());
    main_controller_doc_holder::registeredFactory() = f;
}

MainController::ProjectDocHolderFactory MainController::getProjectDocHolderFactory()
{
    const std::lock_guard<std::mutex> sl (main_controller_doc_holder::factoryLock());
    return main_controller_doc_holder::registeredFactory();
}

ProjectDocDatabaseHolder* MainController::getProjectDocHolder()
{
    if (projectDocHolder == nullptr)
    {
        const auto f = getProjectDocHolderFactory();

        if (f.create == nullptr || f.destroy == nullptr)
            return nullptr;

        projectDocHolder = { f.create (*this), f.destroy };
    }

    return projectDocHolder.get();
}

CustomAutomationSlots& MainController::getCustomAutomationSlots() noexcept
{
    return *userPresetHandler;
}

FileHandlerBase& MainController::getProjectFileHandler() noexcept
{
    return sampleManager->getProjectHandler();
}

PoolBase* MainController::createSampleSoundPool (FileHandlerBase* handler)
{
    return new ModulatorSamplerSoundPool (this, handler);
}

SharedPoolBase<juce::ValueTree>* MainController::getCurrentSampleMapPool() noexcept
{
    auto* pools = getProjectFileHandler().getPoolCollection();
    return pools != nullptr ? pools->getSampleMapPool() : nullptr;
}

void MainController::deferToLoadingThread (Processor* p, const SafeFunctionCall::Function& f)
{
    sampleManager->addDeferredFunction (p, f);
}

bool MainController::isNonRealtimeRequested() const noexcept
{
    return sampleManager->isNonRealtime();
}

int MainController::getVoiceAmountMultiplier() const
{
    if (auto* settings = dynamic_cast<const GlobalSettingManager*> (this))
        return settings->voiceAmountMultiplier;

    return 1;
}

juce::Result MainController::previewFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    taiv::audioformats::registerBasicFormats (formats);

    std::unique_ptr<juce::AudioFormatReader> reader (taiv::audioformats::createReaderFor (formats, file));

    if (reader == nullptr)
        return juce::Result::fail ("The file " + file.getFullPathName() + " is no audio file that can be previewed.");

    const auto length = reader->lengthInSamples;

    if (length <= 0 || length > (juce::int64) std::numeric_limits<int>::max() || reader->numChannels == 0)
        return juce::Result::fail ("The file " + file.getFullPathName() + " has no audio that can be previewed.");

    juce::AudioBuffer<float> buffer;
    const auto numChannels = (int) juce::jmin (reader->numChannels, 2u);

    if (taiv::audioFile::readHeld (*reader, file.getSize(), numChannels, buffer, true, numChannels > 1) == 0)
        return juce::Result::fail ("The file " + file.getFullPathName() + " could not be read.");

    previewBuffer (buffer, reader->sampleRate);
    return juce::Result::ok();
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
    // An audio thread's call for the script thread is dropped, as the pool
    // drops its tasks: a compile or a road task would need a ticket and a
    // copy of the call from the heap there. What it asks of the road goes
    // through a store of its owner's (JavascriptThreadPool::audioThreadRequestWaiting).
    if (killStateHandler->getCurrentThread() == KillStateHandler::AudioThread)
        return;

    // The pool holds a ticket for a queued compile, which keeps the audio
    // silent until it has run or was dropped.
    SafeFunctionCall call (p, f);
    auto* target = scriptProcessorAccess != nullptr ? scriptProcessorAccess->findScriptTaskTarget (p) : nullptr;

    // A call for a module that is no script (a user preset's load, say) is a
    // road task: in turn with the compiles, without the script lock (see
    // ThreadRoads.h).
    if (target == nullptr)
    {
        javascriptThreadPool->postToRoad ([call] { call.call(); }, true);
        return;
    }

    javascriptThreadPool->addJob (JavascriptThreadPool::Task::Compile, target, [call] (JavascriptProcessor*)
    {
        call.call();
        return juce::Result::ok();
    });
}

juce::WeakReference<Processor> MainController::getRootReference() const
{
    return getRootProcessor();
}

void MainController::activateRootInTree()
{
    if (auto* root = getRootProcessor())
        root->setActiveInTree (true);
}

void MainController::applyNonRealtimeMode()
{
    sampleManager->applyNonRealtimeMode();
}

SampleThreadPool* MainController::getSampleThreadPool() noexcept
{
    return &sampleManager->getGlobalSampleThreadPool();
}

bool MainController::isQueuedOnLoadingThread (const Processor* p) const noexcept
{
    return sampleManager->isPending (p);
}

bool MainController::isSamplePreloadPending() const noexcept
{
    return sampleManager->isPreloadPending();
}

bool MainController::isSamplePreloadRunning() const noexcept
{
    return sampleManager->isPreloading();
}

void MainController::setSamplePreloadProgress (double progress) noexcept
{
    sampleManager->setPreloadProgress (progress);
}

void MainController::setSamplePreloadMessage (const juce::String& message)
{
    sampleManager->setPreloadMessage (message);
}

juce::CriticalSection& MainController::getSampleLock() noexcept
{
    return sampleManager->getSampleLock();
}

juce::String MainController::getProcessorIdForLog (Processor& p)
{
    return p.getId();
}

double MainController::getProcessorSampleRateForLog (Processor& p)
{
    return p.getSampleRate() > 0.0 ? p.getSampleRate() : getProcessingSampleRate();
}

int MainController::getProcessorBlockSizeForLog (Processor& p)
{
    return p.getLargestBlockSize() > 0 ? p.getLargestBlockSize() : getProcessingBlockSize();
}

void MainController::setNonRealtimeRequested (bool offline) noexcept
{
    sampleManager->setNonRealtime (offline);
}

bool MainController::isUsingNonRealtimeMode() const noexcept
{
    return sampleManager->isUsingNonRealtimeMode();
}

EventIdHandler* MainController::getEventIdsForRenderedNotes()
{
    // The services look-up takes a lock: once, then the pointer is kept.
    auto* ids = renderedNoteIds.load();

    if (ids == nullptr)
    {
        ids = &ControllerServices::getEventIdHandler (*this);
        renderedNoteIds.store (ids);
    }

    return ids;
}

} // namespace taiv
