// Clearing the module tree and loading a whole preset ("SynthChain" tree) in
// its place, both on the loading thread while the audio is silent.

#include "controller/MainController.h"

#include "modules/MPEData.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "core/dialogs/DialogService.h"
#include "core/notify/CustomKeyboardState.h"
#include "core/threads/KillStateHandler.h"
#include "controller/SampleManager.h"
#include "modules/ModuleTreeWalker.h"
#include "modules/ModulatorSynthChain.h"
#include "modules/modulators/GlobalModulators.h"
#include "pools/FullInstrumentExpansion.h"

namespace taiv
{

namespace
{
// Called directly when the caller is already on the loading thread (loadPresetInternal) or the
// controller shuts down, and deferred by clearPreset otherwise. A null processor, or one without a
// controller, ends it as Done with nothing cleared.
SafeFunctionCall::Status clearBody (Processor* p)
{
    auto* mc = p != nullptr ? p->getMainController() : nullptr;

    if (mc == nullptr)
        return SafeFunctionCall::Done;

    auto& automation = mc->getMidiControllerAutomationHandler();
    automation.getMPEData().clear();

    // Both undo histories go before the tree is reset: their actions were recorded against modules
    // that are about to disappear.
    mc->getComponentEditUndoManager().clearUndoHistory();

    if (auto* undo = mc->getControlUndoManager())
        undo->clearUndoHistory();

    mc->setExternalScriptData (juce::ValueTree());

    // A root of another type keeps its modules; the controller-wide state around this step is
    // cleared either way.
    if (auto* root = dynamic_cast<ModulatorSynthChain*> (p))
        root->resetToEmpty();

    // The globals belong to the controller, not to the tree, so resetting the root leaves them:
    // the next preset's scripts would find the old values.
    if (auto* globals = mc->getGlobalVariableObject())
        globals->clear();

    auto& keyboard = mc->getKeyboardState();

    for (int key = 0; key < CustomKeyboardState::numColouredKeys; ++key)
        keyboard.setKeyColour (key, juce::Colours::transparentBlack);

    mc->setScriptLookAndFeelObject (nullptr);
    mc->clearExternalScriptFiles();

    // The processing rate and block size already include the oversampling, so both are divided by
    // the factor before they are handed on: 192000 Hz and 2048 samples at factor 4 give 48000 and
    // 512. The lower bound of 1 keeps a factor of 0 from dividing by zero.
    const auto rate = mc->getProcessingSampleRate();
    const auto factor = juce::jmax (1, mc->getOversamplingFactor());

    if (rate > 0.0 && ! mc->isShuttingDown())
        mc->prepareAudio (rate / factor, mc->getProcessingBlockSize() / factor);

    return SafeFunctionCall::Done;
}

/** Message thread, after a whole preset was loaded: the interface of the
    new tree is built and the preset-load listeners are told. */
Dispatchable::Status rebuildInterface (Dispatchable* d)
{
    // The cast holds because loadPresetInternal posts this function with the root processor as its
    // dispatchable.
    auto* root = static_cast<Processor*> (d);
    auto* mc = root->getMainController();
    auto& samples = mc->getSampleManager();

    samples.setPreloadMessage ("Building UI...");
    root->sendRebuildMessage (true);
    samples.setPreloadMessage ("Done...");
    mc->getLockFreeDispatcher().sendPresetLoadMessage();
    return Dispatchable::Done;
}

/** Rebuilds asked for the old tree would find it gone. */
void clearRebuildMarks (Processor* root)
{
    ModuleTreeWalker<Processor> walker (root);

    while (auto* p = walker.getNextProcessor())
        p->clearRebuildPending();
}
} // namespace

void MainController::clearPreset()
{
    auto* root = getRootProcessor();

    if (root == nullptr)
        return;

    // The marks are cleared while the old modules are still in the tree, as the walk reaches only
    // those below the root.
    clearRebuildMarks (root);

    // Shutting down stops the loading thread, so the tree is cleared on the calling thread instead
    // of being queued there.
    if (isShuttingDown())
    {
        clearBody (root);
        return;
    }

    getKillStateHandler().deferToThread (root, clearBody, KillStateHandler::SampleLoadingThread);
}

void MainController::loadPresetInternal (const juce::ValueTree& tree)
{
    // Checked before anything is cleared: a rejected preset leaves the current tree as it is.
    if (! tree.isValid() || tree.getProperty ("Type").toString() != "SynthChain")
    {
        getDialogService().showMessage ("No valid container", "This preset is not a container file", DialogService::Error);
        return;
    }

    auto* root = getRootProcessor();

    if (root == nullptr)
        return;

    // A ValueTree is a shared handle. The deep copy keeps the deferred load independent of what
    // the caller does with its tree after this returns.
    const auto copy = tree.createCopy();

    getKillStateHandler().deferToThread (root, [copy] (Processor* p) -> SafeFunctionCall::Status
    {
        auto* mc = p->getMainController();
        auto& samples = mc->getSampleManager();
        samples.beginPreloading();

        samples.setPreloadMessage ("Closing...");
        clearRebuildMarks (p);
        clearBody (p);
        samples.setPreloadPending (true);

        // A preset without an "ID" gives the root the name "MainSynthChain".
        p->setModuleId (copy.getProperty ("ID", "MainSynthChain").toString(), juce::dontSendNotification);

        mc->setBuildingModuleTree (true);
        samples.setPreloadMessage ("Building modules...");
        p->restoreFromValueTree (copy);

        // As at start-up: a modulator restored before its source connects now.
        GlobalModulator::reconnectPendingConnections (p);
        mc->setBuildingModuleTree (false);

        samples.setPreloadMessage ("Compiling scripts...");

        // The automation is parked while the scripts compile and is restored only afterwards, when
        // the controls they create exist.
        auto& automation = mc->getMidiControllerAutomationHandler();
        automation.setPendingAutomationTree (copy.getChildWithName ("MidiAutomation"));

        mc->recompileScriptProcessors();

        if (mc->getProcessingSampleRate() > 0.0)
        {
            samples.setPreloadMessage ("Initialising audio...");
            const auto factor = juce::jmax (1, mc->getOversamplingFactor());
            mc->prepareAudio (mc->getProcessingSampleRate() / factor, mc->getProcessingBlockSize() / factor);
        }

        // Read back instead of taken from the copy, so a tree replaced or emptied during the
        // compile counts. The local handle keeps the data alive once the parked one is reset.
        const auto pending = automation.getPendingAutomationTree();
        automation.setPendingAutomationTree (juce::ValueTree());

        if (pending.isValid())
            automation.restoreFromValueTree (pending);

        if (auto* macros = dynamic_cast<MacroControlBroadcaster*> (p))
            macros->loadMacroTree (copy, true);

        // An expansion's whole instrument brings its own interface with it.
        if (FullInstrumentExpansion::isFullExpansionTypeSet (mc))
            mc->getLockFreeDispatcher().postToMessageThread (p, rebuildInterface);

        mc->allNotesOff();
        // Comes last, so that the preload meets the finished tree with its audio settings applied.
        samples.preloadEverything();
        return SafeFunctionCall::Done;
    }, KillStateHandler::SampleLoadingThread);
}

void MainController::allNotesOff()
{
    auto* root = getRootProcessor();

    if (root == nullptr)
        return;

    // The deferred function sends no note-offs itself: it brings the soft bypass state of each
    // synth below the root up to date.
    getKillStateHandler().deferToThread (root, [] (Processor* p)
    {
        ModuleTreeWalker<ModulatorSynth> walker (p);

        while (auto* synth = walker.getNextProcessor())
            synth->updateSoftBypassState();

        return SafeFunctionCall::Done;
    }, KillStateHandler::SampleLoadingThread);
}

} // namespace taiv
