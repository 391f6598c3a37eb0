#include "plugin/FrontendProcessor.h"
#include "plugin/EditorSnapshot.h"

#include "modules/MPEData.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "controller/UserPresetHandler.h"
#include "core/ids/StateIds.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/ScopedSoftBypassDisabler.h"
#include "controller/SampleManager.h"
#include "core/valuetree/OneMomentRead.h"
#include "core/valuetree/ValueTreeStream.h"
#include "modules/modulators/GlobalModulators.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/AutomationStateCheck.h"
#include "plugin/EngineLookAndFeels.h"
#include "pools/ExpansionHandler.h"
#include "pools/PoolCollection.h"
#include "core/ProductInfo.h"
#include "dsp_network/analyse/AnalyserBuffers.h"
#include "plugin/UserPresetFiles.h"
#include "plugin/FrontendProcessorEditor.h"
#include "core/dialogs/DialogService.h"
#include "core/platform/Platform.h"
#include "ui/InteractiveDialogAnswerer.h"
#include "scripting/engine/ExecutionDeadline.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "scripting/processors/HardcodedScriptProcessor.h"
#include "scripting/processors/JavascriptPolyphonicEffect.h"

#include <limits>
#include <optional>
#include "scripting/processors/JavascriptSynthesiser.h"
#include "scripting/processors/JavascriptModulators.h"
#include "dsp_network/hosts/ScriptnodeVoiceKiller.h"
#include "dsp_network/hosts/HardcodedNetworkEffects.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"

#include <atomic>
#include "core/valuetree/NumericProperty.h"

namespace taiv
{

static constexpr const char* productVersion = "1.0.0";

static std::atomic<int> numLiveInstances { 0 };

FrontendProcessor::FrontendProcessor (const juce::ValueTree& moduleTree,
                                      std::unique_ptr<juce::InputStream> imageStream,
                                      std::unique_ptr<juce::InputStream> audioStream,
                                      std::unique_ptr<juce::InputStream> sampleMapStream,
                                      std::unique_ptr<juce::InputStream> midiStream,
                                      const juce::ValueTree* scriptTree)
    : PluginParameterAudioProcessor ("Quandrel ZARN"),
      rootContainer (std::make_unique<ModulatorSynthChain> (this, "Master Chain", 256)),
      userPresetFolder (UserPresetFiles::getFolder())
{
    // The settings tree, and the tempo override the audio road reads.
    setSettingsObject (std::make_unique<TaivSettings::Data> (this));
    getAudioRoad().tempoOverride = &globalBPM;

    ++numLiveInstances;

    setLookAndFeelFactory (std::make_unique<EngineLookAndFeels> (*this));

    getUserPresetHandler().setInterfaceAccess (&interfaceAccess);
    getUserPresetHandler().addListener (&interfaceAccess);

    // Without a display server every question is answered headless.
    if (platform::hasDesktop())
        getDialogService().setAnswerer (std::make_unique<InteractiveDialogAnswerer> (this));
    getUserPresetHandler().setPresetFolder (userPresetFolder);

    restorePoolFromStream (std::move (imageStream), Images, "ImageResources.dat");
    restorePoolFromStream (std::move (audioStream), AudioFiles, "AudioResources.dat");
    restorePoolFromStream (std::move (sampleMapStream), SampleMaps, "SampleMapResources.dat");
    restorePoolFromStream (std::move (midiStream), MidiFiles, "MidiFilesResources.dat");

    expansionHandler = std::make_unique<ExpansionHandler> (this);
    expansionHandler->setExpansionTypeFromSetting (ProductInfo::expansionType);
    expansionHandler->createAvailableExpansions();

    if (scriptTree != nullptr)
    {
        embeddedNetworks = scriptTree->getChildWithName ("Networks");
        getSampleManager().getProjectHandler().setNetworks (embeddedNetworks);
        externalScripts = scriptTree->getChildWithName ("ExternalScripts");
        setExternalScriptData (externalScripts);
        customFonts = scriptTree->getChildWithName ("CustomFonts");

        if (customFonts.isValid())
            loadEmbeddedFonts (customFonts);

        const auto docs = scriptTree->getChildWithName ("MarkdownDocs");

        if (docs.isValid())
            embeddedDocs = docs;
    }

    // The analysers' display classes are known before any module asks for one.
    scriptnode::analyse::Helpers::registerPropertyObjects();

    // Script modules join the catalogue before a tree can name them.
    JavascriptMidiProcessor::registerModuleCreator();
    JavascriptMasterEffect::registerModuleCreator();
    HardcodedMasterFX::registerModuleCreators();
    HardcodedScriptProcessor::registerModuleCreators();
    JavascriptPolyphonicEffect::registerModuleCreator();
    JavascriptSynthesiser::registerModuleCreator();
    JavascriptVoiceStartModulator::registerModuleCreator();
    JavascriptTimeVariantModulator::registerModuleCreator();
    JavascriptEnvelopeModulator::registerModuleCreator();
    ScriptnodeVoiceKiller::registerModuleCreator();
    ModulatorSampler::registerModuleCreator();
    JavascriptProcessor::registerWithController (this);

    rootModuleId = moduleTree.getProperty ("ID").toString();
    moduleTreeState = moduleTree;
    rootContainer->setModuleId (rootModuleId, juce::dontSendNotification);

    buildModuleTree (moduleTree);
    compileScriptsUnderLock();

    // The samplers held back while the tree was built preload now, once.
    getSampleManager().preloadEverything();

    // The compiled interface decides the host parameters, once.
    ScriptedControlAudioParameter::createParameters (*this, rootContainer.get());

    internalStereoBuffer.setSize (2, 0);

    // Half a second from now the interface timers stop unless an editor opened.
    suspendUpdater.suspended = true;
    suspendUpdater.startTimer (500);

    // The web thread waits for this before its first request.
    getJavascriptThreadPool().getGlobalServer()->markInitialised();
}

FrontendProcessor::FrontendProcessor()
    : FrontendProcessor (juce::ValueTree(), nullptr, nullptr, nullptr, nullptr, nullptr)
{
}

FrontendProcessor::~FrontendProcessor()
{
    --numLiveInstances;

    // A drag held on a face still shown: the host hears its gesture end
    // while the parameters are whole.
    ScriptedControlAudioParameter::endTheUsersGestures (*this);

    // Audio first goes quiet for good, then the workers stop, then the tree
    // goes; the settings written by the base destructors see the last state.
    getKillStateHandler().setState (KillStateHandler::ShuttingDown);
    setShuttingDown();

    allSamplesFound = getSampleManager().getProjectHandler().areSamplesFound();

    shutdownWorkerThreads();

    channelData = getMidiChannelFilter();

    destroyModuleTree();
    getUserPresetHandler().removeListener (&interfaceAccess);
    getUserPresetHandler().setInterfaceAccess (nullptr);

    suspendUpdater.stopTimer();
    internalStereoBuffer.setSize (0, 0);
}

void FrontendProcessor::buildModuleTree (const juce::ValueTree& moduleTree)
{
    getMacroLearnState().macroOwner = rootContainer.get();

    {
        // While the tree is built the root leaves "MidiAutomation" to us, and
        // effects switch at once instead of ramping.
        const ScopedSoftBypassDisabler noRamps (this);
        setBuildingModuleTree (true);

        // Samplers restored now wait with their preload until the tree is complete.
        getSampleManager().setPreloadPending (true);

        // Script modules keep their saved values for the compile that follows.
        setLoadingPreset (true);

        if (moduleTree.isValid())
            rootContainer->restoreFromValueTree (moduleTree);

        // A global modulator restored before its container connects now, before scripts compile.
        GlobalModulator::reconnectPendingConnections (rootContainer.get());

        setLoadingPreset (false);
        setBuildingModuleTree (false);

        if (const auto automation = moduleTree.getChildWithName (StateIds::MidiAutomation); automation.isValid())
            getMidiControllerAutomationHandler().restoreFromValueTree (
                AutomationStateCheck::withParametersInRange (automation, rootContainer.get()));

        rootContainer->loadMacroTree (AutomationStateCheck::withMacroParametersInRange (moduleTree, rootContainer.get()), true);

        if (juce::AudioProcessor::getSampleRate() > 0.0)
            rootContainer->prepareToPlay (juce::AudioProcessor::getSampleRate(), getBlockSize());
    }
}

void FrontendProcessor::compileScriptsUnderLock()
{
    // Before the first block each compile runs here, at once: a restore on
    // the road meets it only between its own steps, which take this lock.
    const LockHelpers::ScopedLockByType sl (this, LockHelpers::Type::ScriptLock);
    recompileScriptProcessors();
}

FrontendProcessor::EditorLooks& FrontendProcessor::getEditorLooks()
{
    if (editorLooks == nullptr)
        editorLooks = std::make_unique<EditorLooks>();

    return *editorLooks;
}

juce::AudioProcessorEditor* FrontendProcessor::createEditor()
{
    return new FrontendProcessorEditor (*this);
}

int32_t FrontendProcessor::queryIAudioProcessor (const Steinberg::TUID iid, void** object)
{
    return EditorSnapshot::queryInterface (*this, iid, object);
}

Processor* FrontendProcessor::getRootProcessor() const
{
    return rootContainer.get();
}

void FrontendProcessor::destroyModuleTree()
{
    // Shutting down: the clear runs here, at once.
    clearPreset();
    rootContainer.reset();
}

juce::File FrontendProcessor::getCurrentUserPreset() const
{
    return const_cast<FrontendProcessor*> (this)->getUserPresetHandler().getCurrentlyLoadedFile();
}

void FrontendProcessor::setUserPresetFolder (const juce::File& folder)
{
    userPresetFolder = folder;
    getUserPresetHandler().setPresetFolder (folder);
}

//==============================================================================
void FrontendProcessor::renderChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer&)
{
    // Host MIDI never reaches the tree; the chain renders the engine's events.
    if (rootContainer != nullptr)
        rootContainer->renderNextBlockWithModulators (chunk, getAudioRoad().masterEventBuffer);
}

bool FrontendProcessor::rootHasActiveVoicesOrTail() const
{
    return rootContainer != nullptr && rootContainer->hasActiveVoicesOrTail();
}

void FrontendProcessor::resetAllVoicesOfRoot()
{
    if (rootContainer != nullptr)
        rootContainer->resetAllVoices();
}

bool FrontendProcessor::isRootOnAir() const
{
    return rootContainer != nullptr && rootContainer->isActiveInTree();
}

int FrontendProcessor::getRootNumChannels() const
{
    return rootContainer != nullptr ? juce::jmax (2, rootContainer->getMatrix().getNumSourceChannels()) : 2;
}

void FrontendProcessor::prepareRoot (double newSampleRate, int blockSize)
{
    if (rootContainer == nullptr)
        return;

    rootContainer->getMatrix().setNumDestinationChannels (2, juce::dontSendNotification);
    rootContainer->prepareToPlay (newSampleRate, blockSize);
}

void FrontendProcessor::setMidiChannelFilter (int encoded) noexcept
{
    MainController::setMidiChannelFilter (encoded);

    if (rootContainer == nullptr)
        return;

    const auto bits = MainController::getMidiChannelFilter();

    // The root chain reads the filter for every event it renders, under the
    // audio lock.
    const juce::ScopedLock sl (getAudioLock());
    auto& filter = rootContainer->getMidiChannelFilter();
    filter.allChannels = (bits & 1) != 0;

    for (int channel = 1; channel <= 16; ++channel)
        filter.setChannelEnabled (channel, (bits & (1 << channel)) != 0);
}

int FrontendProcessor::getMidiChannelFilter() const noexcept
{
    if (rootContainer == nullptr)
        return MainController::getMidiChannelFilter();

    const auto& filter = rootContainer->getMidiChannelFilter();
    auto bits = filter.allChannels ? 1 : 0;

    for (int channel = 1; channel <= 16; ++channel)
        if (filter.channels[channel - 1])
            bits |= 1 << channel;

    return bits;
}

int FrontendProcessor::getNumInstances() noexcept
{
    return numLiveInstances.load();
}

void FrontendProcessor::restorePoolFromStream (std::unique_ptr<juce::InputStream> stream, PoolKind kind,
                                               const juce::String& fileName)
{
    if (stream == nullptr)
    {
        // No project folder on this platform yet: a pool without its stream
        // looks for its file next to the product data.
        const auto file = UserPresetFiles::getFolder().getSiblingFile (fileName);

        if (! file.existsAsFile())
        {
            // The first missing file stays on show: state 8 ignores later ones.
            sendOverlayMessage (BlockingMessage, "The file " + file.getFullPathName() + " can't be found.");

            return;
        }

        std::unique_ptr<platform::RegularFileStream> in;

        if (const auto r = platform::openRegularFile (file, std::numeric_limits<juce::int64>::max(), in); r.failed())
        {
            sendOverlayMessage (BlockingMessage, r.getErrorMessage());
            return;
        }

        stream = std::move (in);
    }

    const auto result = getPoolDataProvider (kind).restorePool (std::move (stream));

    if (result.failed())
        juce::Logger::writeToLog (fileName + ": " + result.getErrorMessage());
}

PoolBase::DataProvider& FrontendProcessor::getPoolDataProvider (PoolKind kind) noexcept
{
    return *getSampleManager().getProjectHandler().getPoolCollection()->getPoolBase ((int) kind)->getDataProvider();
}

juce::ValueTree FrontendProcessor::exportControlData() const
{
    // Off the script lock the interfaces' values are read once, for the
    // modules stored here and the interface data alike: a road's step or a
    // compile that runs meanwhile is in every copy or in none.
    std::optional<ScopedOneMomentRead> oneMoment;

    if (! LockHelpers::ownsLockOfType (const_cast<FrontendProcessor*> (this), LockHelpers::Type::ScriptLock))
        oneMoment.emplace();

    juce::ValueTree v (StateIds::ControlData);

    if (auto* expansion = expansionHandler->getCurrentExpansion())
        v.setProperty (StateIds::CurrentExpansion, expansion->getName(), nullptr);

    auto& presets = const_cast<FrontendProcessor*> (this)->getUserPresetHandler();
    juce::ValueTree modules;
    presets.writeModuleStates (modules, rootContainer.get());

    if (modules.getNumChildren() > 0)
        v.appendChild (modules, nullptr);

    auto& automation = getMidiControllerAutomationHandler();
    v.appendChild (automation.exportAsValueTree(), nullptr);

    juce::ValueTree interfaceData ("InterfaceData");
    auto& access = const_cast<ScriptInterfaceAccess&> (interfaceAccess);

    for (auto* p : access.getFrontInterfaces (rootContainer.get()))
    {
        auto content = access.exportContent (p);

        if (! content.isValid())
            content = juce::ValueTree ("Content");

        content.setProperty ("Processor", p->getId(), nullptr);
        interfaceData.appendChild (content, nullptr);
    }

    v.appendChild (interfaceData, nullptr);

    v.setProperty (StateIds::MidiChannelFilterData, getMidiChannelFilter(), nullptr);
    v.setProperty (StateIds::Program, currentProgram.load(), nullptr);
    v.setProperty (StateIds::HostTempo, globalBPM.load(), nullptr);
    v.setProperty (StateIds::UserPreset, UserPresetFiles::toStateReference (presets.getCurrentlyLoadedFile(), userPresetFolder), nullptr);
    v.setProperty (StateIds::Version, productVersion, nullptr);

    if (getMacroLearnState().frontendMacrosEnabled)
        rootContainer->writeMacroTree (v);

    v.appendChild (automation.getMPEData().exportAsValueTree(), nullptr);
    return v;
}

void FrontendProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A restore asked inside an audio callback is still on its way: the save
    // waits for the road to run it, and so has what the host restored. Not
    // where the road waits for the caller, nor on an audio thread.
    if (audioCallbackStates.anyOnTheirWay() && getKillStateHandler().getCurrentThread() != KillStateHandler::AudioThread
        && ! LockHelpers::ownsLockOfType (this, LockHelpers::Type::ScriptLock))
        getJavascriptThreadPool().runOnRoadAndWait ({});

    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    exportControlData().writeToStream (out);

    if (getKillStateHandler().getCurrentThread() != KillStateHandler::AudioThread)
        audioCallbackStates.reserve (2 * destData.getSize());
}

void FrontendProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;

    auto& pool = getJavascriptThreadPool();

    // The restore runs on the road, in turn with user presets and compiles
    // (see ThreadRoads.h), and this thread waits for it holding no lock: the
    // host reads every parameter right after, and a save it asks for next
    // saves what it restored. The road's own deferred calls run at once
    // meanwhile, and the audio road leaves its blocks untouched.
    if (getKillStateHandler().getCurrentThread() == KillStateHandler::AudioThread)
    {
        // Inside a block, which never waits: the bytes go to a store made
        // beforehand and the road restores them in their turn. Bytes that
        // are no state (cut short, or never one) would set nothing: they
        // make no block still waiting give way, and go no further (counted,
        // and logged at the road's next look at the stores).
        if (! ValueTreeStream::isLaidOutAsATree (data, (size_t) sizeInBytes, StateIds::ControlData))
        {
            audioCallbackStates.noteRefused();
            return;
        }

        // Marked on its way as it is stamped, until it waits in its slot: a
        // host's value stamped after it is kept for it, not set before it.
        const JavascriptThreadPool::ScopedControlValueTaskStamp stamped (pool);
        audioCallbackStates.hand (data, (size_t) sizeInBytes, stamped.stamp);
        pool.audioThreadRequestWaiting();
        return;
    }

    audioCallbackStates.reserve (2 * (size_t) sizeInBytes);

    if (LockHelpers::ownsLockOfType (this, LockHelpers::Type::ScriptLock))
    {
        // Asked within a hold of the script lock, which the road's steps wait
        // for: here, at once, as the hold keeps every other script run away;
        // what an audio thread asked before it and the script tasks queued
        // before it (a timer's tick, which sets values of its own) run first,
        // as on the road. Inside a script's call here none runs: it would run
        // inside that call.
        JavascriptThreadPool::ControlValueTask task (pool);

        task.run ([this, &pool, data, sizeInBytes]
        {
            const auto askedAt = pool.stampRequest();

            if (! ExecutionDeadline::ScopedRun::isRunningAnyHere())
                pool.runScriptTasksAskedBefore (askedAt);

            runAudioThreadRequests (askedAt);
            restoreHere (data, (size_t) sizeInBytes);
        });
    }
    else if (! pool.runOnRoadAndWait ([this, &pool, data, sizeInBytes]
                                      { restoreHere (data, (size_t) sizeInBytes, pool.getStampOfTheControlValueTaskRunningHere()); },
                                      true))
    {
        juce::Logger::writeToLog ("State block not restored: the plug-in is shutting down");
    }
}

void FrontendProcessor::restoreHere (const void* data, size_t sizeInBytes, juce::uint64 askedAt)
{
    JavascriptThreadPool::ScopedWholeRestore whole (getJavascriptThreadPool(), JavascriptThreadPool::ScopedWholeRestore::Kind::restore,
                                                    askedAt);
    keepTimersRunningForARestore (true);

    {
        const KillStateHandler::ScopedRestore restoring (getKillStateHandler());

        // The host reads the restored values itself: no change gestures while it restores.
        const ScriptedControlAudioParameter::ScopedHostChange quiet (this);
        const auto result = restoreStateBlock (data, sizeInBytes);

        if (result.failed())
        {
            whole.restoredNothing();
            juce::Logger::writeToLog ("State block refused: " + result.getErrorMessage());
        }
    }

    keepTimersRunningForARestore (false);
}

bool FrontendProcessor::runAudioThreadRequests (juce::uint64 askedBefore)
{
    auto& presets = getUserPresetHandler();
    bool laterOnesWait = false;

    for (;;)
    {
        AudioCallbackStates::Block state;
        UserPresetHandler::AudioThreadLoad load;
        juce::uint64 first = 0;

        {
            // The stores' taker side is kept under the script lock (the road,
            // or a restore within a hold of it); each request runs without it.
            const LockHelpers::ScopedLockByType sl (this, LockHelpers::Type::ScriptLock);
            const auto stateStamp = audioCallbackStates.nextStamp();
            const auto loadStamp = presets.nextAudioThreadLoadStamp();
            first = (stateStamp == 0 || (loadStamp != 0 && loadStamp < stateStamp)) ? loadStamp : stateStamp;

            if (first == 0 || first >= askedBefore)
            {
                laterOnesWait = first != 0;
                break;
            }

            if (first == stateStamp)
                state = audioCallbackStates.takeNext();
            else
                load = presets.takeNextAudioThreadLoad();

            getJavascriptThreadPool().noteControlValueTaskBegins (first);
        }

        // What was kept before it reached its control after the task before ended.
        getJavascriptThreadPool().setKeptControlValues (first);

        if (state.isValid())
            audioCallbackStates.restore (state, [this, first] (const void* data, size_t size) { restoreHere (data, size, first); });
        else
            presets.runAudioThreadLoad (load);

        // What was kept behind this one and before the next is set between them.
        getJavascriptThreadPool().setKeptControlValues();
    }

    audioCallbackStates.report();
    presets.reportAudioThreadLoads();
    return laterOnesWait;
}

juce::uint64 FrontendProcessor::getFirstAudioThreadRequestStamp()
{
    const LockHelpers::ScopedLockByType sl (this, LockHelpers::Type::ScriptLock);
    const auto stateStamp = audioCallbackStates.nextStamp();
    const auto loadStamp = getUserPresetHandler().nextAudioThreadLoadStamp();
    return (stateStamp == 0 || (loadStamp != 0 && loadStamp < stateStamp)) ? loadStamp : stateStamp;
}

void FrontendProcessor::dropAudioThreadRequests()
{
    for (;;)
    {
        AudioCallbackStates::Block b;

        {
            const LockHelpers::ScopedLockByType sl (this, LockHelpers::Type::ScriptLock);
            b = audioCallbackStates.takeNext();
        }

        if (! b.isValid())
            break;

        audioCallbackStates.drop (b);
        juce::Logger::writeToLog ("State block not restored: the plug-in is shutting down");
    }

    audioCallbackStates.report();
    MainController::dropAudioThreadRequests();
}

void FrontendProcessor::savedStateChangedByTheUser() noexcept
{
    stateChangeForTheHost.triggerAsyncUpdate();
}

void FrontendProcessor::tellTheHostOfAStateChangeWaiting()
{
    if (stateChangeForTheHost.isUpdatePending())
        stateChangeForTheHost.getTimer().timerCallback();
}

void FrontendProcessor::StateChangeForTheHost::handleAsyncUpdate()
{
    owner.updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void FrontendProcessor::keepTimersRunningForARestore (bool restoreStarts)
{
    // The timers and their suspension are the message thread's; posted from
    // elsewhere, the two come in order, and the timers can only tick there.
    auto& dispatcher = getLockFreeDispatcher();

    if (restoreStarts)
    {
        dispatcher.postToMessageThread (&suspendUpdater, [] (Dispatchable* d)
        {
            auto& u = *static_cast<SuspendUpdater*> (d);
            ++u.restoresRunning;

            if (u.suspended)
            {
                u.suspended = false;
                u.resumedForRestores = true;
                u.owner.applySuspensionState();
            }

            return Dispatchable::Done;
        });
    }
    else
    {
        dispatcher.postToMessageThread (&suspendUpdater, [] (Dispatchable* d)
        {
            auto& u = *static_cast<SuspendUpdater*> (d);

            // Half a second from now, unless an editor opened meanwhile.
            if (--u.restoresRunning == 0 && std::exchange (u.resumedForRestores, false) && u.owner.numOpenEditors == 0)
            {
                u.suspended = true;
                u.startTimer (500);
            }

            return Dispatchable::Done;
        });
    }
}

std::atomic<FrontendProcessor::BeforeTheFirstSteps> FrontendProcessor::beforeARestoresFirstSteps { nullptr };

juce::Result FrontendProcessor::restoreStateBlock (const void* data, size_t sizeInBytes)
{
    juce::ValueTree read;
    const auto result = ValueTreeStream::read (data, sizeInBytes, read, StateIds::ControlData);

    // Anything but "ControlData" changes nothing: no program, MPE or preset reset.
    if (result.failed())
        return result;

    using Restore = JavascriptThreadPool::ScopedWholeRestore;

    // One asked after this one ran to its end before this one began (within
    // a hold of the script lock, while this one waited in the road's queue):
    // it set all this one would. A newer load that ran first leaves this one
    // its program and tempo (below).
    if (Restore::isOvertakenByARestore())
        return juce::Result::ok();

    // A host's move asked before this restore and kept for an older task
    // (one this restore overtakes) comes before it, not after that task's
    // end. One within a hold of the script lock takes its place as its task
    // was asked: a move while it runs the requests stored before it is newer.
    {
        auto& pool = getJavascriptThreadPool();
        auto askedAt = Restore::askedAtHere();

        if (const auto task = pool.getStampOfTheControlValueTaskRunningHere(); task != 0)
            askedAt = juce::jmin (askedAt, task);

        pool.setKeptControlValuesBeforeAWholeRestore (askedAt);
    }

    // The preset listeners may replace the state, as they may a user preset.
    const auto v = getUserPresetHandler().filterThroughListeners (read);

    if (auto* hold = beforeARestoresFirstSteps.load())
        hold();

    {
        // A whole restore asked after this one and run at once since its
        // first look (within a hold of the script lock) set these too, and
        // may not have ended yet: set again, they would be this one's beside
        // that one's face. A preset's load takes the same lock for its own.
        auto& presets = getUserPresetHandler();
        const juce::ScopedLock sl (presets.getStepsWithoutTheScriptLockLock());

        if (presets.stepsWithoutTheScriptLockGiveWay (true))
            return juce::Result::ok();

        // None named and none current: nothing to write where a state request reads.
        if (const auto expansion = v.getProperty (StateIds::CurrentExpansion, "").toString();
            expansion.isNotEmpty() || expansionHandler->getCurrentExpansion() != nullptr)
            expansionHandler->setCurrentExpansionByName (expansion);
        currentProgram.store (readIntProperty (v, StateIds::Program, 0));

        // A user preset's load asked after this restore ran before it (its
        // asking thread reached the road's queue first): its macros, its
        // assignments and all that follows hold, as had this one run first.
        const auto aNewerLoadRan = Restore::isOvertaken();

        if (getMacroLearnState().frontendMacrosEnabled && ! aNewerLoadRan)
            rootContainer->loadMacroTree (AutomationStateCheck::withMacroParametersInRange (v, rootContainer.get()), false);

        auto& automation = getMidiControllerAutomationHandler();

        // A missing child leaves the assignments as they were.
        if (const auto tree = v.getChildWithName (StateIds::MidiAutomation); tree.isValid() && ! aNewerLoadRan)
            automation.restoreFromValueTree (AutomationStateCheck::withParametersInRange (tree, rootContainer.get()));

        const auto channels = readIntProperty (v, StateIds::MidiChannelFilterData, -1);
        channelData = channels;

        if (channels != -1)
            setMidiChannelFilter (channels);

        // A block from elsewhere may carry any number; the chunks only ever see
        // a tempo the script call could have set.
        globalBPM.store (limitTempoOverride ((double) v.getProperty (StateIds::HostTempo, -1.0)));
    }

    // A module's state and the interface values set the components: on the
    // road no compile builds them meanwhile, and each step holds the script
    // lock, so a script run elsewhere meets the restore only between steps.
    // A whole restore asked after this one and run at once between two of
    // its steps (within a hold of the script lock) set all that is left of
    // it: it ends there.
    {
        const LockHelpers::ScopedScriptStep step (this);

        if (Restore::isOvertaken())
            return juce::Result::ok();

        getUserPresetHandler().restoreModuleStates (rootContainer.get(), v);
    }

    if (auto* hold = UserPresetHandler::afterModuleStatesRestored.load())
        hold();

    if (const auto interfaceData = v.getChildWithName ("InterfaceData"); interfaceData.isValid())
    {
        try
        {
            for (auto* p : interfaceAccess.getFrontInterfaces (rootContainer.get()))
                if (const auto content = interfaceData.getChildWithProperty ("Processor", p->getId()); content.isValid())
                    interfaceAccess.restoreContent (p, content);
        }
        catch (const juce::String& error)
        {
            juce::Logger::writeToLog ("Interface values not restored: " + error);
        }
    }

    if (Restore::isOvertaken())
        return juce::Result::ok();

    if (auto* hold = UserPresetHandler::beforeTheLastSteps.load())
        hold();

    // A host project may come from anywhere: only a preset inside
    // "User Presets" becomes the current one. One this machine lacks is still
    // named, as the values came with the state.
    const auto presetPath = v.getProperty (StateIds::UserPreset).toString();

    if (presetPath.isNotEmpty())
    {
        if (const auto preset = UserPresetFiles::fromStateReference (presetPath, userPresetFolder); preset != juce::File())
            getUserPresetHandler().setCurrentlyLoadedFile (preset);
        else
            juce::Logger::writeToLog ("User preset outside \"User Presets\" ignored: " + presetPath);
    }

    // Without "MPEData" the MPE settings are reset and MPE is off. A step of
    // its own, which looks again: a newer whole restore run at once since
    // (within a hold of the script lock) set its own.
    {
        const LockHelpers::ScopedScriptStep step (this);

        if (Restore::isOvertaken())
            return juce::Result::ok();

        auto& automation = getMidiControllerAutomationHandler();

        if (const auto mpe = v.getChildWithName (StateIds::MPEData); mpe.isValid())
            automation.getMPEData().restoreFromValueTree (mpe);
        else
            automation.getMPEData().reset();
    }

    // The listeners hear of the restored preset on the message thread, as after a preset load.
    getUserPresetHandler().postPresetLoad();
    return juce::Result::ok();
}

} // namespace taiv
