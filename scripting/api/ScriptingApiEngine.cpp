/*
 * Gives scripts their Engine object: free functions that take the API object and the script's
 * arguments, bound to script names in one method table that the Engine objects share. A call casts
 * the API object back to Engine and goes from its owning script processor to the main controller,
 * then on to the synth tree, presets, pools, dialogs or the host. The owner can be gone by then,
 * so functions that need the controller test it and fall back to a neutral value. Problems go to
 * reportScriptError, which does not end the calling function. Work with a longer life is handed
 * on: sample reloads to the loading thread, undo steps to the message thread, and an audio render
 * to a renderer that the Engine keeps.
 */
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/api/AudioRenderer.h"
#include "scripting/api/ScriptingApiTransportHandler.h"

#include "core/util/BuildDate.h"
#include "core/util/CheckedNumber.h"
#include "core/util/NumberText.h"
#include "modules/MPEData.h"
#include "controller/MainController.h"
#include "controller/UserPresetFileFormat.h"
#include "controller/UserPresetHandler.h"
#include "core/ProductInfo.h"
#include "core/dialogs/DialogService.h"
#include "core/notify/CustomKeyboardState.h"
#include "core/threads/KillStateHandler.h"
#include "scripting/objects/WeakCallbackHolder.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>
#include "modules/Chain.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/ModuleTreeQueries.h"
#include "pools/ExpansionHandler.h"
#include "pools/PoolCollection.h"
#include "pools/PoolReference.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "scripting/VariantBuffer.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "controller/SampleManager.h"
#include "core/valuetree/NumericProperty.h"
#include "core/platform/Platform.h"
#include "dsp_network/DspNetwork.h"
#include "modules/MidiProcessorChain.h"
#include "modules/ModuleTreeWalker.h"
#include "modules/ModulatorSynth.h"
#include "scripting/api/EngineUtilities.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "scripting/objects/FixLayoutObjects.h"
#include "scripting/objects/MidiList.h"
#include "scripting/objects/ScriptExpansion.h"
#include "scripting/objects/ScriptFFT.h"
#include "scripting/objects/ScriptFile.h"
#include "scripting/objects/ScriptUserPresetHandler.h"
#include "scripting/objects/ScriptBackgroundTask.h"
#include "scripting/objects/ScriptGlobalCable.h"
#include "scripting/objects/ScriptComplexDataReference.h"
#include "scripting/objects/ScriptedMidiAutomationHandler.h"
#include "scripting/objects/ScriptUnorderedStack.h"
#include "scripting/objects/ScriptingEffect.h"
#include "scripting/objects/ScriptingMessageHolder.h"
#include "scripting/objects/TimerObject.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{
namespace ScriptingApi
{

namespace
{
using V = const juce::var&;

// The cast is unchecked. It holds because these functions are registered only in the table that
// the Engine constructor installs, so the object passed in is an Engine.
Engine* asEngine (ApiClass* o) { return static_cast<Engine*> (o); }

// Null when the script processor is gone or is of a kind that is no JavascriptProcessor;
// dynamic_cast passes a null pointer through as null, so one test by the caller covers both.
JavascriptProcessor* scriptProcessorOf (ApiClass* o)
{
    return dynamic_cast<JavascriptProcessor*> (asEngine (o)->getScriptProcessor());
}

// Null without a main controller, or when the main chain is no ModulatorSynth. Callers test the
// result and have no need to look at the controller themselves.
ModulatorSynth* rootSynthOf (ApiClass* o)
{
    if (auto* mc = asEngine (o)->getMainController())
        return dynamic_cast<ModulatorSynth*> (mc->getMainSynthChain());

    return nullptr;
}

/** Deprecated forwards build their notice and drop it like any report. */
void reportDeprecated (const juce::String& name)
{
    // With "setZoomLevel" the text reads "Engine.setZoomLevel() is deprecated. Use
    // Settings.setZoomLevel() instead.", so the name passed in must be spelled like the method in
    // both classes.
    reportScriptError ("Engine." + name + "() is deprecated. Use Settings." + name + "() instead.");
}

//==============================================================================
// Rows that do nothing by design: undefined, or void where a caller expects a
// value it never gets.

juce::var undefined0 (ApiClass*) { return juce::var::undefined(); }
// The unnamed parameters are there for the argument count: loadFont is bound to this one and takes
// one argument, loadFontAs to undefined2 and takes two.
juce::var undefined1 (ApiClass*, V) { return juce::var::undefined(); }
juce::var undefined2 (ApiClass*, V, V) { return juce::var::undefined(); }
// A default-made var is void, which JUCE keeps apart from undefined, so this row can't be swapped
// for an undefined one without changing what the script receives.
juce::var void2 (ApiClass*, V, V) { return {}; }

//==============================================================================
juce::var allNotesOff (ApiClass* o)
{
    // This only leaves a request with the root synth's MIDI chain. Without a root synth or a chain
    // the call does nothing and reports nothing.
    if (auto* root = rootSynthOf (o))
        if (auto* chain = root->getMidiProcessorChain())
            chain->setAllNotesOffAtNextBuffer();

    return juce::var::undefined();
}

juce::var getUptime (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();

    // A script whose module is gone reads time 0.0 instead of failing.
    if (mc == nullptr)
        return 0.0;

    // Inside a MIDI callback the time is the event's, not the block start's.
    auto uptime = mc->getUptime();

    // The event's timestamp counts samples within the block, so it is divided by the sample rate
    // to give seconds: at uptime 2.0, an event at sample 480 with 48000 Hz gives 2.01. The rate is
    // tested because it would otherwise be a division by zero. Scripts in other kinds of processor
    // get the plain uptime.
    if (auto* midi = dynamic_cast<ScriptBaseMidiProcessor*> (asEngine (o)->getScriptProcessor()))
        if (auto* e = midi->getCurrentEvent(); e != nullptr && midi->getSampleRate() > 0.0)
            uptime += (double) e->getTimestamp() / midi->getSampleRate();

    return uptime;
}

juce::var getPlayHead (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();
    // Without a controller the script gets a void var and not an object with default values.
    return mc != nullptr ? mc->getPlayHeadObject()->shareWithScript() : juce::var();
}

juce::var getHostBpm (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();
    const auto bpm = mc != nullptr ? mc->getBpm() : 0.0;
    // A tempo of zero or less, or a missing controller, reads as 120, so scripts can divide by the
    // result to get beat lengths.
    return bpm > 0.0 ? bpm : 120.0;
}

juce::var getCpuUsage (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();
    return mc != nullptr ? (double) mc->getCpuUsage() : 0.0;
}

juce::var getNumVoices (ApiClass* o)
{
    auto* root = rootSynthOf (o);
    // The count is the root synth's own answer; without a root synth it is 0.
    return root != nullptr ? root->getNumActiveVoices() : 0;
}

juce::var getMasterPeakLevel (ApiClass* o, V channel)
{
    // The root measures its output per block: display value 0 left, 1 right.
    auto* root = rootSynthOf (o);
    // Only channel 0 reads the left side. Any other number, 2 for instance, reads the right one,
    // and so does an argument that is no number, through the fallback of 1.
    return root != nullptr ? (double) root->getDisplayValue (checkedInt (channel, 1) == 0 ? 0 : 1) : 0.0;
}

juce::var setCompileProgress (ApiClass* o, V progress)
{
    auto* jp = scriptProcessorOf (o);
    auto* mc = asEngine (o)->getMainController();

    // The value is dropped unless the controller is showing compile progress and the script
    // processor has a receiver for it, so a script may call this at any time without knowing
    // whether a progress display is up.
    if (jp != nullptr && mc != nullptr && mc->isCompileProgressShown())
        if (auto* receiver = jp->getCompileProgressReceiver())
            receiver->progress.store (checkedDouble (progress, 0.0));

    return juce::var::undefined();
}

juce::var reloadAllSamples (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();

    if (mc == nullptr)
        return juce::var::undefined();

    // Only refreshes what the sample folder holds; a missing sample is not
    // this call's business. The handler takes the check to the message thread.
    mc->getSampleManager().getProjectHandler().checkAllSampleReferences();

    // The reload runs on the sample loading thread, after this call may have returned. The lambda
    // captures nothing and works from the root handed to it, so it keeps no pointer to the Engine
    // or to anything local here.
    mc->getKillStateHandler().deferToThread (mc->getMainSynthChain(), [] (Processor* root)
    {
        // The walker is typed, so it yields only the samplers below the root; a null result ends
        // the loop.
        ModuleTreeWalker<ModulatorSampler> walker (root);

        while (auto* sampler = walker.getNextProcessor())
            sampler->reloadSampleMap();

        // Tells the handler that the job is complete.
        return SafeFunctionCall::Done;
    }, MainControllerBase::KillStateHandler::SampleLoadingThread);

    return juce::var::undefined();
}

juce::var getSampleRate (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();
    // Gives 0.0 without a controller, so a script that divides by the rate has to look at it
    // first.
    return mc != nullptr ? mc->getProcessingSampleRate() : 0.0;
}

juce::var isMpeEnabled (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();
    return mc != nullptr && mc->getMidiControllerAutomationHandler().getMPEData().isMpeEnabled();
}

juce::var getPreloadProgress (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();
    return mc != nullptr ? mc->getSampleManager().getPreloadProgress() : 0.0;
}

juce::var getPreloadMessage (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();
    return mc != nullptr ? mc->getSampleManager().getPreloadMessage() : juce::String();
}
//==============================================================================
// Project identity, user presets, module states, macros and expansions.

juce::var getProjectInfo (ApiClass*)
{
    // The new object has no owner until the var at the end takes a reference to it. An early
    // return put in between would leak it.
    auto* info = new juce::DynamicObject();
    info->setProperty ("Company", ProductInfo::companyName);
    info->setProperty ("CompanyURL", ProductInfo::companyUrl);
    info->setProperty ("CompanyCopyright", ProductInfo::companyCopyright);
    info->setProperty ("ProjectName", ProductInfo::productName);
    info->setProperty ("ProjectVersion", ProductInfo::version);
    // The property names are what scripts look up, so renaming one breaks the scripts that read
    // it.
    info->setProperty ("EncryptionKey", ProductInfo::encryptionKey);
    info->setProperty ("TAIVBuild", ProductInfo::engineVersion);
    info->setProperty ("BuildDate", buildDate::ofThisBuild());
    return juce::var (info);
}

// Returns a pointer although the controller gives a reference, so that callers cover a missing
// controller with a single null test.
MainControllerBase::UserPresetHandler* userPresetsOf (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();
    return mc != nullptr ? &mc->getUserPresetHandler() : nullptr;
}

/** Stored module states travel with every preset saved or loaded later; only
    the interface script's kind may add them. */
juce::var addModuleStateToUserPreset (ApiClass* o, V description)
{
    auto* mc = asEngine (o)->getMainController();

    if (mc == nullptr || dynamic_cast<JavascriptMidiProcessor*> (asEngine (o)->getScriptProcessor()) == nullptr)
        return juce::var::undefined();

    auto& presets = mc->getUserPresetHandler();
    juce::String id;

    // Two forms are accepted: a plain string names the module, and an object carries the name in
    // its "ID" property. Both are passed on whole as the description further down.
    if (description.isString())
    {
        id = numberText::toText (description);

        if (id.isEmpty())
        {
            // An empty string is the command to forget all stored module data, so it must return
            // here and not reach the lookup.
            presets.clearStoredModuleData();
            return juce::var::undefined();
        }
    }
    else
    {
        // Reading a property of a var that is no object gives an empty var, so a wrong type ends
        // up at the same test as an object without an ID.
        id = numberText::toText (description["ID"]);

        if (id.isEmpty())
            reportScriptError ("Invalid ID");
    }

    // The search starts at the main synth chain and takes the first match, so a module id should
    // be unique in the tree for the right one to be stored.
    auto* module = ModuleTreeQueries::getFirstProcessorWithId (mc->getMainSynthChain(), id);

    if (module == nullptr)
    {
        reportScriptError ("Can't find processor " + id);
        return juce::var::undefined();
    }

    // A stored state replaces the module's own on load: with child modules
    // that would rebuild chains under a running preset.
    ModuleTreeWalker<Processor> walker (module);

    while (auto* p = walker.getNextProcessor())
    {
        // The module itself may be a Chain; it is a Chain below it that refuses the request. The
        // walk is finished before stored data is touched, so a refusal leaves earlier entries as
        // they were.
        if (p != module && dynamic_cast<Chain*> (p) != nullptr)
        {
            reportScriptError ("Can't store modules with child modules");
            return juce::var::undefined();
        }
    }

    // Removing comes before adding, so a module registered twice has one entry with the latest
    // description. The return value also tells the two cases apart: the first call for an id
    // reports the addition, a repeated one stays quiet.
    const auto replaced = presets.removeStoredModuleData (id);
    presets.addStoredModuleData (description, module);

    if (! replaced)
        reportScriptError ("Added " + id + " to user preset system");

    return juce::var::undefined();
}

juce::var loadNextUserPreset (ApiClass* o, V stayInSameFolder)
{
    // The first argument is the direction: true steps forwards, and loadPreviousUserPreset passes
    // false to the same method. The script's argument decides whether the step keeps to the
    // current folder.
    if (auto* presets = userPresetsOf (o))
        presets->stepUserPreset (true, (bool) stayInSameFolder);

    return juce::var::undefined();
}

juce::var loadPreviousUserPreset (ApiClass* o, V stayInSameFolder)
{
    if (auto* presets = userPresetsOf (o))
        presets->stepUserPreset (false, (bool) stayInSameFolder);

    return juce::var::undefined();
}

juce::var setUserPresetTagList (ApiClass* o, V list)
{
    auto* presets = userPresetsOf (o);

    // Anything but an array leaves the present tags alone. An empty array passes this test and
    // sets an empty list, which is how a script clears them.
    if (presets == nullptr || ! list.isArray())
        return juce::var::undefined();

    juce::StringArray tags;

    // Elements are turned into text one by one, so numbers in the array become tags too, and the
    // order of the array is kept.
    for (const auto& tag : *list.getArray())
        tags.add (numberText::toText (tag));

    presets->setTagList (tags);
    return juce::var::undefined();
}

juce::var getCurrentUserPresetName (ApiClass* o)
{
    auto* presets = userPresetsOf (o);
    // Folder and extension are dropped: Bass/Deep.preset gives "Deep". Two presets of the same
    // name in different folders therefore can't be told apart by this result.
    return presets != nullptr ? presets->getCurrentlyLoadedFile().getFileNameWithoutExtension() : juce::String();
}

juce::var saveUserPreset (ApiClass* o, V target)
{
    auto* mc = asEngine (o)->getMainController();

    if (mc == nullptr)
        return juce::var::undefined();

    // A script file object is written at its own path, and everything else is turned into text and
    // saved under that name. For a var that holds no object getObject() is null, the cast fails
    // and the name branch is taken.
    auto& presets = mc->getUserPresetHandler();

    // The written file becomes the current preset; one that was not written does not.
    if (auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (target.getObject()))
    {
        UserPresetFiles::writePresetFile (*mc, f->getFile(), true);
    }
    else
    {
        // A refused name is logged by the handler; the script goes on.
        presets.savePreset (numberText::toText (target));
    }

    return juce::var::undefined();
}

/** At startup (the module tree being built, or the calling script's onInit
    running) the interface is still being built; after the shutdown began
    nothing may be loaded. Whether the host has processed audio plays no part:
    a preset picked on the face loads also while the host calls no block. */
bool canLoadUserPresetsNow (MainController& mc, const ProcessorWithScriptingContent* caller)
{
    // Read once, so that both comparisons below judge the same state even if it changes meanwhile
    // on a different thread.
    const auto state = mc.getKillStateHandler().getState();

    // A shutdown shows in two places, the controller's own flag and the state of the kill handler.
    // Either one is enough to refuse.
    if (mc.isBuildingModuleTree() || mc.isShuttingDown()
        || state == MainControllerBase::KillStateHandler::ShuttingDown
        || state == MainControllerBase::KillStateHandler::ShutdownComplete)
        return false;

    const auto* content = caller != nullptr ? caller->getScriptingContent() : nullptr;
    // A caller without scripting content has no interface under construction, so nothing holds it
    // back.
    return content == nullptr || ! content->isBuilding();
}

juce::var loadUserPreset (ApiClass* o, V target)
{
    auto* mc = asEngine (o)->getMainController();

    if (mc == nullptr)
        return juce::var::undefined();

    auto& presets = mc->getUserPresetHandler();
    // Stays empty when the argument is neither text nor a script file. The audio thread call is
    // then skipped and the lookup further down decides.
    juce::String path;

    if (target.isString())
        path = numberText::toText (target);
    else if (auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (target.getObject()))
        path = f->getFile().getFullPathName();

    // Tested ahead of both ways to load, so that neither the audio thread call nor the browser
    // load can run during startup or shutdown.
    if (! canLoadUserPresetsNow (*mc, asEngine (o)->getScriptProcessor()))
    {
        reportScriptError ("Do not load user presets at startup.");
        return juce::var::undefined();
    }

    // A key switch in a MIDI callback: the road finds the preset.
    if (path.isNotEmpty() && presets.loadUserPresetNamedFromAudioThread (path))
        return juce::var::undefined();

    // Reached when the call above did not take the preset. From here on the path is turned into a
    // file and checked on disk.
    const auto file = presets.getPresetFileNamed (path);

    // Two cases are covered: no file belongs to the name, or its path isn't there. existsAsFile()
    // is false for folders as well, so naming a folder gives this report too.
    if (file == juce::File() || ! file.existsAsFile())
    {
        reportScriptError ("User preset " + file.getFullPathName() + " doesn't exist");
        return juce::var::undefined();
    }

    // A file can exist and still be refused as a preset. The script gets undefined either way, so
    // the report is the only sign of it.
    if (! presets.loadUserPresetFromBrowser (file))
        reportScriptError ("User preset " + file.getFullPathName() + " is no readable preset");

    return juce::var::undefined();
}

juce::var getUserPresetList (ApiClass* o)
{
    juce::Array<juce::var> names;
    auto* presets = userPresetsOf (o);

    // An empty array instead of undefined lets the script loop over the result without a test.
    if (presets == nullptr)
        return juce::var (names);

    const auto folder = presets->getPresetFolder();

    // The search goes into subfolders. Its results are not sorted here, so a script that shows the
    // list in alphabetical order has to sort it.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*.preset"))
    {
        // The name is taken relative to the preset folder and cut before the extension, so
        // Bass/Deep.preset gives "Bass/Deep". The subfolder stays in the name and keeps presets of
        // equal names apart.
        auto name = f.getRelativePathFrom (folder);
        name = name.substring (0, name.indexOfIgnoreCase (".preset"));
        // Subfolders are parted by a forward slash whatever separator the platform uses, so
        // scripts can split and compare the names in one way.
        names.add (name.replaceCharacter ('\\', '/'));
    }

    return juce::var (names);
}

// Null without a controller and also when the learn state has no macro owner, so callers must test
// the result.
MacroControlBroadcaster* macrosOf (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();
    return mc != nullptr ? mc->getMacroLearnState().macroOwner.get() : nullptr;
}

juce::var getMacroName (ApiClass* o, V index)
{
    // The fallback 0 lies outside the legal range on purpose of the test below: an argument that
    // is no number is refused just like index 0.
    const auto macroIndex = checkedInt (index, 0);

    // Scripts count macros from 1 and the slots count from 0, so macro 1 reads slot 0 and the
    // highest legal index is numMacros itself. This differs from setFrontendMacros, where the
    // first array element belongs to slot 0.
    if (macroIndex < 1 || macroIndex > MacroControlBroadcaster::numMacros)
    {
        reportScriptError ("Illegal Macro Index");
        return "Undefined";
    }

    if (auto* macros = macrosOf (o))
        if (auto* slot = macros->getMacroControlData (macroIndex - 1))
            return slot->name;

    // The same text as for an illegal index, but without a report: here the index was fine and
    // there was no slot to read.
    return "Undefined";
}

juce::var setFrontendMacros (ApiClass* o, V names)
{
    auto* mc = asEngine (o)->getMainController();

    if (mc == nullptr)
        return juce::var::undefined();

    auto& state = mc->getMacroLearnState();

    if (! names.isArray())
    {
        // A wrong argument still switches the frontend macros off before it is reported. The macro
        // names are left as they are.
        state.frontendMacrosEnabled = false;
        reportScriptError ("Expected an Array of Strings");
        return juce::var::undefined();
    }

    const auto& list = *names.getArray();
    // An empty array is the regular way to switch the macros off. It also clears the names, as the
    // loop below then finds no entry for any slot.
    state.frontendMacrosEnabled = ! list.isEmpty();

    // The loop runs over the slots and not over the list. With ["Cutoff", "Drive"] slots 0 and 1
    // take these names and the others become empty, so no name of an earlier list stays behind;
    // entries beyond the last slot are ignored.
    if (auto* macros = state.macroOwner.get())
        for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
            if (auto* slot = macros->getMacroControlData (i))
                slot->name = i < list.size() ? numberText::toText (list.getReference (i)) : juce::String();

    return juce::var::undefined();
}

juce::var getExpansionList (ApiClass* o)
{
    // This handler serves the one call only. Scripts that want one to keep get it from
    // createExpansionHandler.
    ScriptExpansionHandler handler (asEngine (o)->getScriptProcessor());
    return handler.getExpansionList();
}

juce::var setCurrentExpansion (ApiClass* o, V name)
{
    auto* mc = asEngine (o)->getMainController();
    auto* handler = mc != nullptr ? ExpansionHandler::getForController (mc) : nullptr;
    // False can mean that there is no expansion handler or that the handler did not accept the
    // name; nothing is reported in either case.
    return handler != nullptr && handler->setCurrentExpansionByName (numberText::toText (name));
}

// A fixed answer: scripts that branch on the system take the same branch wherever they run. The
// spelling matters, as scripts compare the text.
juce::var getOS (ApiClass*) { return "LINUX"; }
juce::var getDeviceType (ApiClass*) { return "Desktop"; }

juce::var getDeviceResolution (ApiClass*)
{
    // The same four numbers for every caller; the real display is not asked.
    return juce::var (juce::Array<juce::var> { 0, 0, 1024, 768 });
}

juce::var isPlugin (ApiClass*) { return true; }
juce::var getVersion (ApiClass*) { return ProductInfo::version; }
juce::var getName (ApiClass*) { return ProductInfo::productName; }
// The notice goes out, yet a usable number still comes back, so an old script that multiplies
// sizes by the zoom level keeps its layout at factor 1.0.
juce::var getZoomLevel (ApiClass*) { reportDeprecated ("getZoomLevel"); return 1.0; }
juce::var setZoomLevel (ApiClass*, V) { reportDeprecated ("setZoomLevel"); return juce::var::undefined(); }
juce::var setDiskMode (ApiClass*, V) { reportDeprecated ("setDiskMode"); return juce::var::undefined(); }
/** The number of the first MIDI-learn mapping on that controller, counting all
    mappings from controller 0 up in stored order; -1 when none. */
juce::var isControllerUsedByAutomation (ApiClass* o, V controllerNumber)
{
    auto* mc = asEngine (o)->getMainController();

    if (mc == nullptr)
        return -1;

    const auto wanted = checkedInt (controllerNumber, -1);
    const auto& handler = mc->getMidiControllerAutomationHandler();
    // Runs on across the controllers and is not reset for the next one, so it is a position among
    // all mappings and not within those of one controller.
    int index = 0;

    for (int cc = 0; cc < MidiControllerAutomationHandler::numControllers; ++cc)
    {
        for (const auto& d : handler.getAssignments (cc))
        {
            // With two mappings on controller 1 and one on controller 7, a call for 7 passes
            // positions 0 and 1 and returns 2. Since 0 is a valid position, scripts must compare
            // the result with -1 and not treat it as true or false.
            if (d.controller == wanted)
                return index;

            ++index;
        }
    }

    return -1;
}
// Kept as a row so that a call is answered with a report and a void value.
juce::var getSettingsWindowObject (ApiClass*) { reportScriptError ("Deprecated"); return {}; }

juce::var extendTimeOut (ApiClass* o, V ms)
{
    // Needs a JavascriptProcessor that has a script engine at the moment; otherwise the request is
    // dropped silently.
    if (auto* jp = scriptProcessorOf (o))
        if (auto* engine = jp->getScriptEngine())
            engine->extendTimeout (checkedInt (ms, 0));

    return juce::var::undefined();
}

juce::var getControlRateDownsamplingFactor (ApiClass*) { return 1.0; }

// Only turns the argument into text. The work is in the Engine method of the same name, which can
// reach the owner directly.
juce::var createDspNetwork (ApiClass* o, V id) { return asEngine (o)->createDspNetwork (numberText::toText (id)); }

juce::var getDspNetworkReference (ApiClass* o, V moduleId, V networkId)
{
    return asEngine (o)->getDspNetworkReference (numberText::toText (moduleId), numberText::toText (networkId));
}

juce::var isTAIV (ApiClass*) { return false; }

juce::var createTimerObject (ApiClass* o)
{
    // The var takes a counted reference to the new object, so it lives as long as the script holds
    // it. The other create functions here hand over their objects in the same way.
    return juce::var (new ScriptingObjects::TimerObject (asEngine (o)->getScriptProcessor()));
}

//==============================================================================
// The interface around the script: keyboard, overlay, browser, clipboard,
// dialogs (always through the dialog service, answered later) and undo.

juce::var setKeyColour (ApiClass* o, V note, V colour)
{
    // Colours come as ARGB numbers. Opaque red, 0xFFFF0000, is 4294901760 and lies above the
    // largest 32-bit int, 2147483647, so the value is read with 64 bits first and only then
    // narrowed to the unsigned 32 bits that juce::Colour takes.
    if (auto* mc = asEngine (o)->getMainController())
        mc->getKeyboardState().setKeyColour (checkedInt (note, -1), juce::Colour ((juce::uint32) checkedInt64 (colour, 0)));

    return juce::var::undefined();
}

juce::var setLowestKeyToDisplay (ApiClass* o, V note)
{
    // The limits 0 and 127 keep the value within the MIDI note numbers.
    if (auto* mc = asEngine (o)->getMainController())
        mc->getKeyboardState().setLowestKeyToDisplay (checkedInt (note, 0, 0, 127));

    return juce::var::undefined();
}

juce::var showErrorMessage (ApiClass* o, V message, V critical)
{
    auto* mc = asEngine (o)->getMainController();

    // Only a critical message is shown; with a false second argument the call has no effect. A
    // blocking message that is already up is not replaced, so the first critical error stays
    // readable when others follow from it.
    if (mc != nullptr && (bool) critical && mc->getOverlayState() != OverlayMessageBroadcaster::BlockingMessage)
        mc->sendOverlayMessage (OverlayMessageBroadcaster::BlockingMessage, numberText::toText (message));

    return juce::var::undefined();
}

juce::var showMessage (ApiClass* o, V message)
{
    // A critical error stays until it is cleared.
    auto* mc = asEngine (o)->getMainController();

    if (mc != nullptr && mc->getOverlayState() != OverlayMessageBroadcaster::BlockingMessage)
        mc->sendOverlayMessage (OverlayMessageBroadcaster::DismissableInfo, numberText::toText (message));

    return juce::var::undefined();
}

juce::var openWebsite (ApiClass*, V address)
{
    const juce::URL url (numberText::toText (address));

    // An argument that leaves no address text is reported, and no browser start is scheduled.
    if (url.toString (false).isEmpty())
    {
        reportScriptError ("not a valid URL");
        return juce::var::undefined();
    }

    // The browser opens 300 ms later from the message thread, after this call has returned. The
    // URL is captured by value because the local one no longer exists by then.
    juce::Timer::callAfterDelay (300, [url] { url.launchInDefaultBrowser(); });
    return juce::var::undefined();
}

juce::var getClipboardContent (ApiClass*) { return juce::SystemClipboard::getTextFromClipboard(); }

juce::var copyToClipboard (ApiClass*, V text)
{
    juce::SystemClipboard::copyTextToClipboard (numberText::toText (text));
    return juce::var::undefined();
}

juce::var showYesNoWindow (ApiClass* o, V title, V message, V f)
{
    auto* mc = asEngine (o)->getMainController();

    if (mc == nullptr)
        return juce::var::undefined();

    // The holder refuses once the script is recompiled or its module gone.
    auto holder = std::make_shared<WeakCallbackHolder> (asEngine (o)->getScriptProcessor(), f, 1);
    // The user answers long after this call has returned. A function written directly in the call
    // has no other reference in the script and would be gone by then.
    holder->keepFunctionAlive();

    // Returns without waiting, so the script can't read the answer from the call; it arrives in
    // the callback. The lambda shares ownership of the holder and so keeps it until the dialog
    // service lets go of the lambda.
    mc->getDialogService().askOkCancel (numberText::toText (title), numberText::toText (message), DialogService::Question, [holder] (bool ok)
    {
        // The callback takes a pointer to its arguments and their count, so the answer needs a
        // variable of its own. The count 1 matches the one given to the holder above.
        juce::var answer (ok);
        holder->call (&answer, 1);
    });

    return juce::var::undefined();
}

juce::var showMessageBox (ApiClass* o, V title, V message, V icon)
{
    // Unlike showYesNoWindow this takes no callback, so a script never learns when the box was
    // closed. An icon that is no number counts as 0.
    if (auto* mc = asEngine (o)->getMainController())
        mc->getDialogService().showMessage (numberText::toText (title), numberText::toText (message), checkedInt (icon, 0));

    return juce::var::undefined();
}

void postUndoStep (ApiClass* o, bool redo)
{
    auto* mc = asEngine (o)->getMainController();

    if (mc == nullptr)
        return;

    // A weak reference is captured because the script's module may be deleted between this call
    // and the moment the message thread runs the lambda.
    juce::WeakReference<ProcessorWithScriptingContent> owner (asEngine (o)->getScriptProcessor());

    // Always later on the message thread, and only while the module lives.
    juce::MessageManager::callAsync ([owner, mc, redo]
    {
        // Has to come before mc is used: that one is captured as a plain pointer, and this is the
        // only test made before it is touched.
        if (owner.get() == nullptr)
            return;

        // Without an undo manager the posted step ends here with no effect.
        if (auto* um = mc->getControlUndoManager())
        {
            if (redo)
                um->redo();
            else
                um->undo();
        }
    });
}

// The step has not happened yet when this returns. A script that reads a control in the next
// statement still sees the old value.
juce::var undo (ApiClass* o) { postUndoStep (o, false); return juce::var::undefined(); }
juce::var redo (ApiClass* o) { postUndoStep (o, true); return juce::var::undefined(); }

juce::var setGlobalFont (ApiClass* o, V name)
{
    if (auto* mc = asEngine (o)->getMainController())
        mc->setGlobalFont (numberText::toText (name));

    return juce::var::undefined();
}

juce::var setGlobalPitchFactor (ApiClass* o, V semitones)
{
    // Twelve semitones double the pitch, so the factor is 2 to the power of semitones / 12: 12
    // gives 2.0, -12 gives 0.5 and 7 gives about 1.498. The limits keep the shift within an octave
    // either way.
    if (auto* mc = asEngine (o)->getMainController())
        mc->setGlobalPitchFactor (std::pow (2.0, checkedDouble (semitones, 0.0, -12.0, 12.0) / 12.0));

    return juce::var::undefined();
}

juce::var getGlobalPitchFactor (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();
    // The inverse of the setter: a stored factor of 2.0 gives log2 1 and so 12 semitones, and 0.5
    // gives -12. Both formulas have to change together, or scripts read back something other than
    // they set.
    return mc != nullptr ? 12.0 * std::log2 (mc->getGlobalPitchFactor()) : 0.0;
}

juce::var setLatencySamples (ApiClass* o, V samples)
{
    // The latency is held by the JUCE audio processor that the audio road points to, and without
    // one the call does nothing. The lower limit of 0 keeps a negative latency from reaching the
    // host.
    auto* mc = asEngine (o)->getMainController();

    // JUCE's processor tells its listeners only when the value changes.
    if (auto* p = mc != nullptr ? mc->getAudioRoad().audioProcessor : nullptr)
        p->setLatencySamples (checkedInt (samples, 0, 0));

    return juce::var::undefined();
}

juce::var getLatencySamples (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();
    // The same processor that setLatencySamples writes to, so a value set there is read back here.
    // Without one the latency reads 0.
    auto* p = mc != nullptr ? mc->getAudioRoad().audioProcessor : nullptr;
    return p != nullptr ? p->getLatencySamples() : 0;
}

//==============================================================================
// The audio-file pools.

/** The audio-file pool of the expansion the reference names, else the project's. */
AudioSampleBufferPool* audioPoolFor (MainController* mc, const juce::String& referenceText)
{
    // mc must not be null, as it is dereferenced below without a test; both callers check it
    // first. If the reference belongs to an expansion without pools, the search goes on to the
    // project's pool.
    if (auto* eh = ExpansionHandler::getForController (mc))
        if (auto* e = eh->findExpansionForReference (referenceText))
            if (auto* pools = e->getPoolCollection())
                return pools->getAudioSampleBufferPool();

    auto* pools = mc->getProjectFileHandler().getPoolCollection();
    return pools != nullptr ? pools->getAudioSampleBufferPool() : nullptr;
}

juce::var loadAudioFileIntoBufferArray (ApiClass* o, V reference)
{
    auto* mc = asEngine (o)->getMainController();
    // Turned into text before the controller is tested, because the report at the end names the
    // file in every case of failure.
    const auto text = numberText::toText (reference);

    if (mc != nullptr)
    {
        const PoolHelpers::Reference r (mc, text, FileHandlerBase::AudioFiles);

        // Held strongly: the buffers point into the pooled audio itself.
        if (auto* pool = audioPoolFor (mc, text); pool != nullptr && r.isValid())
        {
            if (auto handle = pool->loadFromReference (r, PoolHelpers::ReuseOrLoadStrong))
            {
                // The audio belongs to the pool and is not copied. A script that writes into one
                // of these buffers changes the pooled data, and other users of the same file get
                // the change too.
                auto* audio = handle.getData();
                juce::Array<juce::var> channels;

                // One buffer per channel, in channel order: a stereo file of 44100 frames gives an
                // array of two buffers with 44100 samples each.
                for (int c = 0; c < audio->getNumChannels(); ++c)
                    channels.add (juce::var (new juce::VariantBuffer (audio->getWritePointer (c), audio->getNumSamples())));

                return channels;
            }
        }
    }

    // Every failure ends up here: no controller, no pool, an invalid reference or a file that
    // won't load. The message is the same for all of them.
    reportScriptError ("Can't load audio file " + text);
    return {};
}

juce::var loadAudioFilesIntoPool (ApiClass* o)
{
    juce::Array<juce::var> list;
    auto* mc = asEngine (o)->getMainController();
    auto* pool = mc != nullptr ? audioPoolFor (mc, {}) : nullptr;

    if (pool == nullptr)
        return list;

    // Gathers reference texts from the pool and from the project folder. No audio is read in this
    // function; the texts can be given to loadAudioFileIntoBufferArray.
    juce::StringArray texts;

    for (const auto& r : pool->getListOfAllReferences (true))
        if (r.isValid())
            texts.addIfNotAlreadyThere (r.getReferenceString());

    // The full path goes through a Reference to get the same notation that the pool's entries
    // have. Compared as a bare path, a file that is both pooled and in the folder would be listed
    // twice.
    for (const auto& f : mc->getProjectFileHandler().getFileList (FileHandlerBase::AudioFiles))
        texts.addIfNotAlreadyThere (PoolHelpers::Reference (mc, f.getFullPathName(), FileHandlerBase::AudioFiles).getReferenceString());

    for (const auto& t : texts)
        list.add (t);

    return list;
}

/** Megabytes of the loaded samples: the project's sample pool and every
    expansion's. */
juce::var getMemoryUsage (ApiClass* o)
{
    auto* mc = asEngine (o)->getMainController();

    if (mc == nullptr)
        return 0.0;

    // Summed with 64 bits, since sample sets can exceed the 2 GB that a 32-bit int can count.
    juce::int64 bytes = 0;

    // Takes a null pointer and adds nothing for it, so the calls below can pass on what they get
    // without a test. A collection whose sample pool is of a different type also counts as
    // nothing.
    auto add = [&bytes] (PoolCollection* pools)
    {
        if (auto* sounds = pools != nullptr ? dynamic_cast<ModulatorSamplerSoundPool*> (pools->getSampleSoundPool()) : nullptr)
            bytes += sounds->getTotalMemoryUsage();
    };

    add (mc->getProjectFileHandler().getPoolCollection());

    if (auto* eh = ExpansionHandler::getForController (mc))
        for (int i = 0; i < eh->getNumExpansions(); ++i)
            add (eh->getExpansion (i)->getPoolCollection());

    // The cast comes before the division and keeps the fraction: 52428800 bytes give 50.0, and
    // 1572864 bytes give 1.5.
    return (double) bytes / 1024.0 / 1024.0;
}

juce::var setAllowDuplicateSamples (ApiClass* o, V allow)
{
    // The setting goes to the project's own sample pool only. The pools of expansions, which
    // getMemoryUsage does count, are not touched.
    auto* mc = asEngine (o)->getMainController();
    auto* pools = mc != nullptr ? mc->getProjectFileHandler().getPoolCollection() : nullptr;

    if (auto* sounds = pools != nullptr ? dynamic_cast<ModulatorSamplerSoundPool*> (pools->getSampleSoundPool()) : nullptr)
        sounds->setAllowDuplicateSamples ((bool) allow);

    return juce::var::undefined();
}

juce::var createGlobalScriptLookAndFeel (ApiClass* o)
{
    auto* owner = asEngine (o)->getScriptProcessor();
    auto* mc = owner != nullptr ? asEngine (o)->getScriptMainController() : nullptr;

    // Without an owner or a controller there is nothing to attach the object to, so the script
    // gets a void value.
    if (mc == nullptr)
        return {};

    // One global object: a second call gives the held one with its functions.
    if (auto* held = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (mc->getScriptLookAndFeelObject()))
        return juce::var (held);

    // Reached only when the controller holds no scripted look and feel yet. The true argument
    // marks the new object off from one that a script makes for a single component.
    return juce::var (new ScriptingObjects::ScriptedLookAndFeel (owner, true));
}

juce::var createMessageHolder (ApiClass* o)
{
    // A fresh object for each call, unlike the global look and feel above. A script that calls
    // this inside a MIDI callback allocates memory there, so it belongs in the setup part of a
    // script.
    return juce::var (new ScriptingObjects::ScriptingMessageHolder (asEngine (o)->getScriptProcessor()));
}

juce::var createMidiList (ApiClass* o)
{
    return juce::var (new ScriptingObjects::MidiList (asEngine (o)->getScriptProcessor()));
}

juce::var createUnorderedStack (ApiClass* o)
{
    return juce::var (new ScriptingObjects::ScriptUnorderedStack (asEngine (o)->getScriptProcessor()));
}

juce::var createFixObjectFactory (ApiClass* o, const juce::var& prototype)
{
    // The prototype is passed on as the script gave it, with no check here; judging its properties
    // is left to the factory.
    return juce::var (new fixobj::Factory (asEngine (o)->getScriptProcessor(), prototype));
}
} // namespace

//==============================================================================
Engine::Engine (ProcessorWithScriptingContent* o)
    : ConstScriptingObject (o, 0), owner (o)
{
    // Every Engine object has the same methods: their table and its names are made once.
    static const auto methods = []
    {
        // A function-local static is filled once even if two threads create the first Engine at
        // the same moment. Since the table is shared, its functions must get their state through
        // the object argument and must not capture any.
        ApiClass::MethodTable::Ptr t = new ApiClass::MethodTable();
        // A function reaches scripts through its row here, under the quoted name. The parameters
        // that follow the ApiClass pointer are the arguments the script passes. The numbers at the
        // ends of some rows count the rows in steps of five, so they have to be adjusted when a
        // row is added or removed in between.
        t->addFunction ("getProjectInfo", &ScriptingApi::getProjectInfo);                         // 1
        t->addFunction ("allNotesOff", &ScriptingApi::allNotesOff);
        t->addFunction ("getUptime", &ScriptingApi::getUptime);
        t->addFunction ("getHostBpm", &ScriptingApi::getHostBpm);
        t->addFunction ("setHostBpm", &EngineUtilities::setHostBpm);                          // 5
        t->addFunction ("getCpuUsage", &ScriptingApi::getCpuUsage);
        t->addFunction ("getNumVoices", &ScriptingApi::getNumVoices);
        t->addFunction ("getMemoryUsage", &ScriptingApi::getMemoryUsage);
        t->addFunction ("getTempoName", &EngineUtilities::getTempoName);
        t->addFunction ("getMilliSecondsForTempo", &EngineUtilities::getMilliSecondsForTempo);                  // 10
        t->addFunction ("getSamplesForMilliSeconds", &EngineUtilities::getSamplesForMilliSeconds);
        t->addFunction ("getMilliSecondsForSamples", &EngineUtilities::getMilliSecondsForSamples);
        t->addFunction ("getQuarterBeatsForMilliSeconds", &EngineUtilities::getQuarterBeatsForMilliSeconds);
        t->addFunction ("getQuarterBeatsForSamples", &EngineUtilities::getQuarterBeatsForSamples);
        t->addFunction ("getSamplesForQuarterBeats", &EngineUtilities::getSamplesForQuarterBeats);                // 15
        t->addFunction ("getMilliSecondsForQuarterBeats", &EngineUtilities::getMilliSecondsForQuarterBeats);
        t->addFunction ("getQuarterBeatsForMilliSecondsWithTempo", &EngineUtilities::getQuarterBeatsForMilliSecondsWithTempo);
        t->addFunction ("getQuarterBeatsForSamplesWithTempo", &EngineUtilities::getQuarterBeatsForSamplesWithTempo);
        t->addFunction ("getSamplesForQuarterBeatsWithTempo", &EngineUtilities::getSamplesForQuarterBeatsWithTempo);
        t->addFunction ("getMilliSecondsForQuarterBeatsWithTempo", &EngineUtilities::getMilliSecondsForQuarterBeatsWithTempo);  // 20
        t->addFunction ("getGainFactorForDecibels", &EngineUtilities::getGainFactorForDecibels);
        t->addFunction ("getDecibelsForGainFactor", &EngineUtilities::getDecibelsForGainFactor);
        t->addFunction ("getFrequencyForMidiNoteNumber", &EngineUtilities::getFrequencyForMidiNoteNumber);
        t->addFunction ("getPitchRatioFromSemitones", &EngineUtilities::getPitchRatioFromSemitones);
        t->addFunction ("getSemitonesFromPitchRatio", &EngineUtilities::getSemitonesFromPitchRatio);               // 25
        t->addFunction ("addModuleStateToUserPreset", &ScriptingApi::addModuleStateToUserPreset);
        t->addFunction ("getSampleRate", &ScriptingApi::getSampleRate);
        t->addFunction ("setMinimumSampleRate", &EngineUtilities::setMinimumSampleRate);
        t->addFunction ("getMidiNoteName", &EngineUtilities::getMidiNoteName);
        t->addFunction ("getMidiNoteFromName", &EngineUtilities::getMidiNoteFromName); // 30
        t->addFunction ("getMacroName", &ScriptingApi::getMacroName);
        t->addFunction ("setFrontendMacros", &ScriptingApi::setFrontendMacros);
        t->addFunction ("setKeyColour", &ScriptingApi::setKeyColour);
        t->addFunction ("showErrorMessage", &ScriptingApi::showErrorMessage);
        t->addFunction ("showMessage", &ScriptingApi::showMessage);                         // 35
        t->addFunction ("setLowestKeyToDisplay", &ScriptingApi::setLowestKeyToDisplay);
        t->addFunction ("openWebsite", &ScriptingApi::openWebsite);
        t->addFunction ("createUserPresetHandler", [] (ApiClass* o) -> juce::var
        {
            return juce::var (new ScriptUserPresetHandler (static_cast<Engine*> (o)->getScriptProcessor()));
        });
        t->addFunction ("createMidiAutomationHandler", [] (ApiClass* o) -> juce::var
        {
            return juce::var (new ScriptingObjects::ScriptedMidiAutomationHandler (static_cast<Engine*> (o)->getScriptProcessor()));
        });
        t->addFunction ("loadNextUserPreset", &ScriptingApi::loadNextUserPreset);                  // 40
        t->addFunction ("loadPreviousUserPreset", &ScriptingApi::loadPreviousUserPreset);
        // The argument is ignored and the answer is undefined, which counts as false in a
        // condition.
        t->addFunction ("isUserPresetReadOnly", &undefined1);
        t->addFunction ("getExpansionList", &ScriptingApi::getExpansionList);
        t->addFunction ("setCurrentExpansion", &ScriptingApi::setCurrentExpansion);
        t->addFunction ("setUserPresetTagList", &ScriptingApi::setUserPresetTagList);                // 45
        t->addFunction ("getCurrentUserPresetName", &ScriptingApi::getCurrentUserPresetName);
        t->addFunction ("getGlobalPitchFactor", &ScriptingApi::getGlobalPitchFactor);
        t->addFunction ("setGlobalPitchFactor", &ScriptingApi::setGlobalPitchFactor);
        t->addFunction ("saveUserPreset", &ScriptingApi::saveUserPreset);
        t->addFunction ("loadUserPreset", &ScriptingApi::loadUserPreset);                      // 50
        t->addFunction ("getUserPresetList", &ScriptingApi::getUserPresetList);
        t->addFunction ("isMpeEnabled", &ScriptingApi::isMpeEnabled);
        t->addFunction ("createMidiList", &ScriptingApi::createMidiList);
        t->addFunction ("createUnorderedStack", &ScriptingApi::createUnorderedStack);
        t->addFunction ("createBackgroundTask", [] (ApiClass* o, const juce::var& name) -> juce::var  // 55
        {
            return juce::var (new ScriptingObjects::ScriptBackgroundTask (static_cast<Engine*> (o)->getScriptProcessor(), numberText::toText (name)));
        });
        t->addFunction ("createFFT", [] (ApiClass* o) -> juce::var
        {
            return juce::var (new ScriptingObjects::ScriptFFT (static_cast<Engine*> (o)->getScriptProcessor()));
        });
        t->addFunction ("getPlayHead", &ScriptingApi::getPlayHead);
        t->addFunction ("dumpAsJSON", &EngineUtilities::dumpAsJSON);
        t->addFunction ("loadFromJSON", &EngineUtilities::loadFromJSON);
        t->addFunction ("setCompileProgress", &ScriptingApi::setCompileProgress);                  // 60
        t->addFunction ("matchesRegex", &EngineUtilities::matchesRegex);
        t->addFunction ("getRegexMatches", &EngineUtilities::getRegexMatches);
        t->addFunction ("doubleToString", &EngineUtilities::doubleToString);
        t->addFunction ("intToHexString", &EngineUtilities::intToHexString);
        t->addFunction ("getMasterPeakLevel", &ScriptingApi::getMasterPeakLevel);                       // 65
        t->addFunction ("getOS", &ScriptingApi::getOS);
        t->addFunction ("getSystemStats", &EngineUtilities::getSystemStats);
        t->addFunction ("getDeviceType", &ScriptingApi::getDeviceType);
        t->addFunction ("getDeviceResolution", &ScriptingApi::getDeviceResolution);
        t->addFunction ("isPlugin", &ScriptingApi::isPlugin);                // 70
        t->addFunction ("getPreloadProgress", &ScriptingApi::getPreloadProgress);
        t->addFunction ("getPreloadMessage", &ScriptingApi::getPreloadMessage);
        t->addFunction ("getZoomLevel", &ScriptingApi::getZoomLevel);
        t->addFunction ("setZoomLevel", &ScriptingApi::setZoomLevel);
        t->addFunction ("setDiskMode", &ScriptingApi::setDiskMode);          // 75
        t->addFunction ("getVersion", &ScriptingApi::getVersion);
        t->addFunction ("getName", &ScriptingApi::getName);
        t->addFunction ("getFilterModeList", [] (ApiClass* o) -> juce::var
        {
            return juce::var (new ScriptingObjects::ScriptingEffect::FilterModeObject (dynamic_cast<ScriptingObject*> (o)->getScriptProcessor()));
        });
        t->addFunction ("sortWithFunction", &EngineUtilities::sortWithFunction);
        t->addFunction ("createGlobalScriptLookAndFeel", &ScriptingApi::createGlobalScriptLookAndFeel); // 80
        t->addFunction ("setAllowDuplicateSamples", &ScriptingApi::setAllowDuplicateSamples);
        t->addFunction ("isControllerUsedByAutomation", &ScriptingApi::isControllerUsedByAutomation);
        t->addFunction ("getSettingsWindowObject", &ScriptingApi::getSettingsWindowObject);
        t->addFunction ("createTimerObject", &ScriptingApi::createTimerObject);
        t->addFunction ("createMessageHolder", &ScriptingApi::createMessageHolder); // 85
        // References over the calling processor's own data slots.
        t->addFunction ("createAndRegisterSliderPackData", [] (ApiClass* o, const juce::var& index) -> juce::var
        {
            // The fallback is -1 and not 0, so an argument that is no number does not silently
            // pick the first slot. The three rows below use the same rule.
            return juce::var (new ScriptingObjects::ScriptSliderPackData (static_cast<Engine*> (o)->getScriptProcessor(), checkedInt (index, -1)));
        });
        t->addFunction ("createAndRegisterTableData", [] (ApiClass* o, const juce::var& index) -> juce::var
        {
            return juce::var (new ScriptingObjects::ScriptTableData (static_cast<Engine*> (o)->getScriptProcessor(), checkedInt (index, -1)));
        });
        t->addFunction ("createAndRegisterAudioFile", [] (ApiClass* o, const juce::var& index) -> juce::var
        {
            return juce::var (new ScriptingObjects::ScriptAudioFile (static_cast<Engine*> (o)->getScriptProcessor(), checkedInt (index, -1)));
        });
        t->addFunction ("createAndRegisterRingBuffer", [] (ApiClass* o, const juce::var& index) -> juce::var
        {
            return juce::var (new ScriptingObjects::ScriptRingBuffer (static_cast<Engine*> (o)->getScriptProcessor(), checkedInt (index, -1)));
        });
        t->addFunction ("getGlobalRoutingManager", [] (ApiClass* o) -> juce::var  // 90
        {
            return juce::var (new ScriptingObjects::GlobalRoutingManagerReference (static_cast<Engine*> (o)->getScriptProcessor()));
        });
        // A row that does nothing still has its use: a script that calls it goes on with an
        // undefined result instead of stopping at an unknown method.
        t->addFunction ("loadFont", &undefined1);
        t->addFunction ("loadFontAs", &undefined2);
        t->addFunction ("loadAudioFileIntoBufferArray", &ScriptingApi::loadAudioFileIntoBufferArray);
        t->addFunction ("setGlobalFont", &ScriptingApi::setGlobalFont);
        t->addFunction ("extendTimeOut", &ScriptingApi::extendTimeOut);      // 95
        t->addFunction ("getControlRateDownsamplingFactor", &ScriptingApi::getControlRateDownsamplingFactor);
        t->addFunction ("createFixObjectFactory", &ScriptingApi::createFixObjectFactory);
        t->addFunction ("quit", &undefined0);
        t->addFunction ("undo", &ScriptingApi::undo);
        t->addFunction ("redo", &ScriptingApi::redo);                                // 100
        t->addFunction ("loadAudioFilesIntoPool", &ScriptingApi::loadAudioFilesIntoPool);
        t->addFunction ("clearMidiFilePool", &undefined0);
        t->addFunction ("clearSampleMapPool", &undefined0);
        // Bound to the void function, unlike its neighbours, so the result of this one is void and
        // not undefined.
        t->addFunction ("getSampleFilesFromDirectory", &void2);
        t->addFunction ("rebuildCachedPools", &undefined0);                  // 105
        t->addFunction ("loadImageIntoPool", &undefined1);
        t->addFunction ("createDspNetwork", &ScriptingApi::createDspNetwork);
        t->addFunction ("createTransportHandler", [] (ApiClass* o) -> juce::var
        {
            return juce::var (new TransportHandler (static_cast<Engine*> (o)->getScriptProcessor()));
        });
        t->addFunction ("setLatencySamples", &ScriptingApi::setLatencySamples);
        t->addFunction ("getLatencySamples", &ScriptingApi::getLatencySamples); // 110
        t->addFunction ("getDspNetworkReference", &ScriptingApi::getDspNetworkReference);
        t->addFunction ("createExpansionHandler", [] (ApiClass* o) -> juce::var
        {
            return juce::var (new ScriptExpansionHandler (static_cast<Engine*> (o)->getScriptProcessor()));
        });
        t->addFunction ("showYesNoWindow", &ScriptingApi::showYesNoWindow);
        t->addFunction ("showMessageBox", &ScriptingApi::showMessageBox);
        t->addFunction ("getSystemTime", &EngineUtilities::getSystemTime);                            // 115
        t->addFunction ("getClipboardContent", &ScriptingApi::getClipboardContent);
        t->addFunction ("copyToClipboard", &ScriptingApi::copyToClipboard);
        t->addFunction ("isTAIV", &ScriptingApi::isTAIV);
        t->addFunction ("reloadAllSamples", &ScriptingApi::reloadAllSamples);
        t->addFunction ("decodeBase64ValueTree", &EngineUtilities::decodeBase64ValueTree);                  // 120
        t->addFunction ("renderAudio", [] (ApiClass* o, const juce::var& events, const juce::var& f) -> juce::var
        {
            // Goes through the Engine object because the renderer has to outlive this call, and
            // the Engine is what keeps it.
            static_cast<Engine*> (o)->renderAudio (events, f);
            return juce::var::undefined();
        });
        return t;
    }();

    // Hands the shared table to this object. The table is complete by now and gets no further rows
    // afterwards.
    useMethods (methods);
}

// Defined here and not in the class because destroying the renderer needs the complete
// AudioRenderer type, which this place has through the include at the top.
Engine::~Engine() = default;

void Engine::renderAudio (const juce::var& events, const juce::var& callback)
{
    // The last render stops before the new one starts.
    renderer.reset();
    // make_unique builds the new object before the assignment frees the old one. Without the reset
    // above, both renderers would exist for a moment and the old one could still be running.
    renderer = std::make_unique<AudioRenderer> (owner.get(), callback);
    // Started only after the member owns it, so the renderer is already in its final place when
    // work begins. The events go to start(), while the callback was given at construction.
    renderer->start (events);
}

juce::Identifier Engine::getObjectName() const
{
    // The identifier is made once and then copied, which saves a lookup in JUCE's string pool on
    // each call.
    static const juce::Identifier name ("Engine");
    return name;
}

// The first step of the way to the controller. A null owner is answered with null here, and that
// is what the null tests in the functions above finally rest on.
Processor* Engine::getProcessor() const
{
    auto* p = owner.get();
    return p != nullptr ? &p->getOwnerProcessor() : nullptr;
}

MainController* Engine::getMainController() const
{
    auto* p = getProcessor();
    // Asks again on each call and keeps nothing, so no pointer is left over here when the module
    // goes away.
    return p != nullptr ? asMainController (p->getMainController()) : nullptr;
}

juce::var Engine::createDspNetwork (const juce::String& id)
{
    // The script processor must also be a network holder, which not every kind is. A null owner
    // fails the cast as well and gets the same report.
    auto* holder = dynamic_cast<scriptnode::DspNetwork::Holder*> (owner.get());

    if (holder == nullptr)
    {
        reportScriptError ("Not available on this script processor");
        return {};
    }

    // Calling this twice with the same id gives the network that exists already, so a recompiled
    // script gets hold of its network again.
    return juce::var (holder->findOrCreateNetwork (id));
}

juce::var Engine::getDspNetworkReference (const juce::String& moduleId, const juce::String& networkId)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return {};

    // The walker collects under the iterator lock and skips modules deleted since.
    ModuleTreeWalker<Processor> walker (mc->getMainSynthChain());

    while (auto* p = walker.getNextProcessor())
    {
        auto* holder = dynamic_cast<scriptnode::DspNetwork::Holder*> (p);

        // Both must fit: a module with the right id that can't hold networks is passed over like a
        // stranger.
        if (holder == nullptr || p->getId() != moduleId)
            continue;

        // The id is looked up first because findOrCreateNetwork would make a missing network. A
        // reference must only find what exists, so a misspelled id may not leave a new, empty
        // network in someone else's module.
        if (holder->getNetworkIds().contains (networkId))
            return juce::var (holder->findOrCreateNetwork (networkId));

        // The walk goes on after this report, so a later holder with the same module id can still
        // supply the network.
        reportScriptError ("Can't find DSP network with given ID");
    }

    // An unknown module id ends here without a report, while a known module that lacks the network
    // was reported above.
    return {};
}

} // namespace ScriptingApi
} // namespace taiv
