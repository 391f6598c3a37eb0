#include "controller/UserPresetHandler.h"

#include "modules/Chain.h"
#include "modules/MPEData.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "controller/PresetBrowserFiles.h"
#include "controller/UserPresetFileFormat.h"
#include "core/platform/Platform.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/ListenerDelivery.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/LockHelpers.h"
#include "core/util/CheckedNumber.h"
#include "controller/SampleManager.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ModuleTreeWalker.h"
#include "modules/Processor.h"

#include <cstring>
#include <optional>
#include <utility>
#include "core/util/JsonParser.h"
#include "core/util/Utf8.h"
#include "core/valuetree/ValueTreeConversion.h"

namespace taiv
{

using CAD = MainControllerBase::UserPresetHandler::CustomAutomationData;

//==============================================================================
CAD::CustomAutomationData (MainController* mc, int i, const juce::var& description)
    : index (i)
{
    // MIDI learn and macros apply values on the audio thread: the value
    // listeners hear them at the interface tick, without a message posted.
    if (mc != nullptr)
        valueBroadcaster.enableLockFreeUpdate (mc->getGlobalUIUpdater());

    const auto idText = description["ID"].toString();

    if (idText.isNotEmpty())
        id = juce::Identifier (idText);
    else
        fallbackName = "No ID";

    allowMidiAutomation = (bool) description.getProperty ("allowMidiAutomation", false);
    allowHostAutomation = (bool) description.getProperty ("allowHostAutomation", false);

    range.start = checkedFloat (description.getProperty ("min", 0.0), 0.0f);
    range.end = checkedFloat (description.getProperty ("max", 1.0), 1.0f);

    if (description.hasProperty ("middlePosition"))
    {
        const auto middle = checkedDouble (description["middlePosition"], 0.0);
        const auto proportion = (middle - range.start) / (double) (range.end - range.start);

        // Only a middle strictly inside the range gives a usable skew.
        if (proportion > 0.0 && proportion < 1.0)
            range.skew = (float) (std::log (0.5) / std::log (proportion));

        range.symmetricSkew = false;
    }

    range.interval = checkedFloat (description.getProperty ("stepSize", 0.0), 0.0f);

    if (auto* list = description["connections"].getArray())
    {
        for (const auto& c : *list)
        {
            const auto processorId = c["processorId"].toString();
            const auto parameterId = c["parameterId"].toString();

            if (processorId.isEmpty() || parameterId.isEmpty())
                continue;

            auto* p = findFirstModuleWithId (mc != nullptr ? mc->getMainSynthChain() : nullptr, processorId);

            if (p == nullptr)
                continue;

            if (const auto a = p->getAttributeIndex (parameterId); a != -1)
            {
                lastValue.store (p->getAttribute (a));
                connections.push_back ({ p, a });
            }
        }
    }

    arguments[0] = index;
    arguments[1] = (double) lastValue.load();
    valueBroadcaster.sendMessage (juce::dontSendNotification, index, lastValue.load());
    argumentBroadcaster.sendMessage (juce::dontSendNotification, arguments);
}

CAD::~CustomAutomationData()
{
    connections.clear();
}

float CAD::sanitise (float value) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    const auto exponent = (bits >> 23) & 0xffu;
    return (exponent == 0 || exponent == 0xffu) ? 0.0f : value;
}

float CAD::snap (float v) const noexcept
{
    // The slot's range never carries a snapping function of its own.
    if (range.interval > 0.0f)
        v = range.start + range.interval * std::floor ((v - range.start) / range.interval + 0.5f);

    if (range.start >= range.end || v <= range.start)
        return range.start;

    return v >= range.end ? range.end : v;
}

void CAD::applyValue (float value, bool sendToListeners)
{
    auto v = sanitise (value);
    v = snap (juce::jlimit (juce::jmin (range.start, range.end), juce::jmax (range.start, range.end), v));

    lastValue.store (v);
    arguments[0] = index;
    arguments[1] = (double) v;

    if (! sendToListeners)
    {
        valueBroadcaster.sendMessage (juce::dontSendNotification, index, v);
        argumentBroadcaster.sendMessage (juce::dontSendNotification, arguments);
        return;
    }

    for (const auto& c : connections)
    {
        if (auto* p = c.processor.get(); p != nullptr && juce::isPositiveAndBelow (c.parameterIndex, p->getNumAttributes()))
        {
            p->setInternalAttribute (c.parameterIndex, v);
            p->sendPooledChangeMessage();
        }
    }

    send (v);
}

void CAD::send (float v)
{
    argumentBroadcaster.sendMessage (juce::sendNotificationSync, arguments);
    valueBroadcaster.sendMessage (juce::sendNotificationAsync, index, v);
}

void CAD::refreshFromConnection (int preferredConnection)
{
    auto usable = [this] (int i) -> Processor*
    {
        if (! juce::isPositiveAndBelow (i, (int) connections.size()))
            return nullptr;

        const auto& c = connections[(size_t) i];
        auto* p = c.processor.get();
        return p != nullptr && juce::isPositiveAndBelow (c.parameterIndex, p->getNumAttributes()) ? p : nullptr;
    };

    auto i = usable (preferredConnection) != nullptr ? preferredConnection : 0;
    auto* p = usable (i);

    if (p == nullptr)
        return;

    const auto v = sanitise (p->getAttribute (connections[(size_t) i].parameterIndex));
    lastValue.store (v);
    arguments[0] = index;
    arguments[1] = (double) v;
    send (v);
}

//==============================================================================
MainControllerBase::UserPresetHandler::UserPresetHandler (MainController& mc)
    : controller (mc)
{
}

MainControllerBase::UserPresetHandler::~UserPresetHandler() = default;

void MainControllerBase::UserPresetHandler::setCustomAutomationData (const juce::Array<juce::var>& descriptions)
{
    juce::ReferenceCountedArray<CustomAutomationData> fresh;

    for (int i = 0; i < descriptions.size(); ++i)
        fresh.add (new CustomAutomationData (&controller, i, descriptions.getReference (i)));

    {
        // A chunk applying MIDI learn reads the list: it never sees a half-made one.
        LockHelpers::ScopedLockByType sl (&controller, LockHelpers::Type::AudioLock);
        const juce::SpinLock::ScopedLockType swap (customAutomationSwapLock);
        customAutomation.swapWith (fresh);
    }
    // The old slots go here, outside the lock.
}

MainControllerBase::UserPresetHandler::CustomAutomationData*
MainControllerBase::UserPresetHandler::getCustomAutomationData (int index) const noexcept
{
    return customAutomation.getObjectPointer (index);
}

MainControllerBase::UserPresetHandler::CustomAutomationData*
MainControllerBase::UserPresetHandler::getCustomAutomationData (const juce::Identifier& id) const noexcept
{
    for (auto* c : customAutomation)
        if (c->getId() == id)
            return c;

    return nullptr;
}

MainControllerBase::UserPresetHandler::CustomAutomationData::Ptr
MainControllerBase::UserPresetHandler::getCustomAutomationDataPtr (int index) const
{
    const juce::SpinLock::ScopedLockType sl (customAutomationSwapLock);
    return customAutomation[index];
}

MainControllerBase::UserPresetHandler::CustomAutomationData::Ptr
MainControllerBase::UserPresetHandler::getCustomAutomationDataPtr (const juce::Identifier& id) const
{
    const juce::SpinLock::ScopedLockType sl (customAutomationSwapLock);

    for (auto* c : customAutomation)
        if (c->getId() == id)
            return c;

    return nullptr;
}

juce::ReferenceCountedArray<MainControllerBase::UserPresetHandler::CustomAutomationData>
MainControllerBase::UserPresetHandler::getCustomAutomationSnapshot() const
{
    const juce::SpinLock::ScopedLockType sl (customAutomationSwapLock);
    return customAutomation;
}

std::optional<juce::Identifier> MainControllerBase::UserPresetHandler::getCustomAutomationId (int index) const
{
    if (auto* slot = getCustomAutomationData (index))
        return slot->getId();

    return std::nullopt;
}

bool MainControllerBase::UserPresetHandler::applyCustomAutomationValue (int index, float value, bool sendToListeners)
{
    if (auto* slot = getCustomAutomationData (index))
    {
        slot->applyValue (value, sendToListeners);
        return true;
    }

    return false;
}

int MainControllerBase::UserPresetHandler::getCustomAutomationIndex (const juce::String& id) const noexcept
{
    if (id.isEmpty())
        return -1;

    for (auto* c : customAutomation)
        if (c->getId().toString() == id)
            return c->getIndex();

    return -1;
}

//==============================================================================
using UPH = MainControllerBase::UserPresetHandler;

namespace
{
/** Set while a load asked on an audio thread (a key switch's note) runs on
    this thread, the road task it may post to run it included. Per thread: a
    host's restore within a hold of the script lock runs such loads beside
    the road's. */
thread_local bool loadAskedOnAnAudioThreadRunsHere = false;

/** The handler whose audio thread's load runs on this thread: the preset
    load that load asks for runs there and then, and takes the mark (one a
    callback of its steps asks is another, posted behind it). Per thread, as above: one shared
    mark, set and put back by the road and a host's thread in turn, could
    name the road after both ended, and a script callback's load there would
    run inside it. */
thread_local const UPH* audioThreadLoadRunsHereFor = nullptr;
} // namespace

UPH::StoredModuleData::StoredModuleData (const juce::var& description, Processor* m)
    : module (m)
{
    if (description.isString())
    {
        moduleId = description.toString();
        return;
    }

    moduleId = description["ID"].toString();

    const auto* properties = description["RemovedProperties"].getArray();
    const auto* children = description["RemovedChildElements"].getArray();

    if ((properties == nullptr && children == nullptr) || m == nullptr)
        return;

    const auto state = m->exportAsValueTree();

    if (properties != nullptr)
        for (const auto& p : *properties)
            if (const auto name = p.toString(); name.isNotEmpty() && state.hasProperty (name))
                removedProperties.set (name, state.getProperty (name));

    if (children != nullptr)
        for (const auto& c : *children)
            if (const auto type = c.toString(); type.isNotEmpty())
                removedChildElements.add (state.getChildWithName (type).createCopy());
}

void UPH::StoredModuleData::stripValueTree (juce::ValueTree& state) const
{
    for (const auto& p : removedProperties)
        if (state.hasProperty (p.name))
            state.removeProperty (p.name, nullptr);

    for (const auto& c : removedChildElements)
        if (c.isValid())
            if (const auto child = state.getChildWithName (c.getType()); child.isValid())
                state.removeChild (child, nullptr);
}

void UPH::StoredModuleData::restoreRemoved (juce::ValueTree& state) const
{
    for (const auto& p : removedProperties)
        state.setProperty (p.name, p.value, nullptr);

    for (const auto& c : removedChildElements)
        if (c.isValid())
            state.appendChild (c.createCopy(), nullptr);
}

//==============================================================================
UPH::UndoableUserPresetLoad::UndoableUserPresetLoad (MainController& mc, const juce::ValueTree& presetToLoad,
                                                     const juce::ValueTree& presetBefore, const juce::File& fileToLoad)
    : controller (mc),
      before (presetBefore.isValid() ? presetBefore : UserPresetFiles::createPresetTree (mc, mc.getMainSynthChain())),
      toLoad (presetToLoad),
      named (fileToLoad)
{
}

bool UPH::UndoableUserPresetLoad::perform()
{
    controller.getUserPresetHandler().loadUserPreset (toLoad, false, named);
    return true;
}

bool UPH::UndoableUserPresetLoad::undo()
{
    // A state that had no interface to store has nothing to go back to.
    if (before.isValid())
        controller.getUserPresetHandler().loadUserPreset (before, false);

    return true;
}

juce::UndoableAction* UPH::UndoableUserPresetLoad::createCoalescedAction (juce::UndoableAction* next)
{
    if (auto* other = dynamic_cast<UndoableUserPresetLoad*> (next))
        return new UndoableUserPresetLoad (controller, other->toLoad, before.isValid() ? before : juce::ValueTree ("Preset"), other->named);

    return nullptr;
}

//==============================================================================
void UPH::addListener (Listener* l)
{
    const std::lock_guard<std::recursive_mutex> sl (listenerLock);
    listeners.add (l);
}

void UPH::removeListener (Listener* l)
{
    const std::lock_guard<std::recursive_mutex> sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

void UPH::callListeners (const std::function<void (Listener&)>& f)
{
    const ListenerDelivery delivery;

    // The listener lock is taken on every pass, also where the list is only
    // walked: a listener may come or go on another thread meanwhile, and none
    // goes while it is told.
    const std::lock_guard<std::recursive_mutex> sl (listenerLock);

    for (int i = 0; i < listeners.size(); ++i)
        if (auto* l = listeners.getReference (i).get())
            f (*l);
}

juce::File UPH::getCurrentlyLoadedFile() const
{
    const juce::ScopedLock sl (stateLock);
    return currentPresetFile;
}

void UPH::setCurrentlyLoadedFile (const juce::File& f)
{
    // An older restore that ends after a newer load named its preset, or a
    // key switch's load that a newer restore overtook before it read its
    // file, would name its preset beside the newer one's values.
    auto askedAt = JavascriptThreadPool::ScopedWholeRestore::askedAtHere();

    if (askedAt == 0)
        askedAt = controller.getJavascriptThreadPool().stampRequest();

    const juce::ScopedLock sl (stateLock);

    if (askedAt < currentPresetFileAskedAt)
        return;

    currentPresetFileAskedAt = askedAt;
    currentPresetFile = f;
}

juce::File UPH::getPresetFolder() const
{
    const juce::ScopedLock sl (stateLock);
    return presetFolder == juce::File() ? UserPresetFiles::getFolder() : presetFolder;
}

void UPH::setPresetFolder (const juce::File& f)
{
    const juce::ScopedLock sl (stateLock);
    presetFolder = f;
}

void UPH::setTagList (const juce::StringArray& tags)
{
    const juce::ScopedLock sl (stateLock);
    tagList = tags;
}

juce::StringArray UPH::getTagList() const
{
    const juce::ScopedLock sl (stateLock);
    return tagList;
}

juce::ValueTree UPH::getPendingPreset() const
{
    const juce::ScopedLock sl (stateLock);
    return pendingPreset;
}

bool UPH::deferFromAudioThread (AudioThreadLoad::Kind kind, const juce::File& file, const juce::ValueTree& tree, bool useUndo)
{
    // A MIDI callback's key switch: the audio thread reads no file, calls no
    // listener and runs no load; the whole request runs on the road.
    if (controller.getKillStateHandler().getCurrentThread() != KillStateHandler::AudioThread)
        return false;

    AudioThreadLoad load;
    load.kind = kind;
    load.file = file;
    load.tree = tree;
    load.useUndo = useUndo;

    // Marked on its way as it is stamped, until it waits in the store: a
    // host's value stamped after it is kept for it, not set before it.
    const JavascriptThreadPool::ScopedControlValueTaskStamp stamped (controller.getJavascriptThreadPool());
    load.stamp = stamped.stamp;

    while (! audioThreadLoads.push (std::move (load)))
    {
        // Released here, which at most gives memory back to the heap.
        if (AudioThreadLoad oldest; audioThreadLoads.pop (oldest))
            audioThreadLoadsGivenWay.fetch_add (1);
    }

    controller.getJavascriptThreadPool().audioThreadRequestWaiting();
    return true;
}

juce::uint64 UPH::nextAudioThreadLoadStamp()
{
    if (nextAudioThreadLoad.kind == AudioThreadLoad::Kind::none)
        audioThreadLoads.pop (nextAudioThreadLoad);

    return nextAudioThreadLoad.kind != AudioThreadLoad::Kind::none ? nextAudioThreadLoad.stamp : 0;
}

UPH::AudioThreadLoad UPH::takeNextAudioThreadLoad()
{
    nextAudioThreadLoadStamp();
    return std::exchange (nextAudioThreadLoad, AudioThreadLoad {});
}

void UPH::runAudioThreadLoad (const AudioThreadLoad& load)
{
    if (load.kind == AudioThreadLoad::Kind::none)
        return;

    const auto onRoad = controller.getJavascriptThreadPool().isRoadThread();

    // Off the road the caller holds the script lock: no wait for the voices
    // there, so the load goes beside the audio, as the restore after it does.
    std::optional<KillStateHandler::ScopedRestore> beside;

    if (! onRoad)
        beside.emplace (controller.getKillStateHandler());

    runHere (load);

    if (auto* hold = afterAnAudioThreadLoadRan.load())
        hold();
}

void UPH::runHere (const AudioThreadLoad& load)
{
    const juce::ScopedValueSetter<const UPH*> runsHere (audioThreadLoadRunsHereFor, this);
    const juce::ScopedValueSetter<bool> askedOnAnAudioThread (loadAskedOnAnAudioThreadRunsHere, true);

    // From the file's read on, in its place as asked: a whole restore asked
    // after it and run meanwhile makes its steps give way.
    const JavascriptThreadPool::ScopedWholeRestore whole (controller.getJavascriptThreadPool(),
                                                          JavascriptThreadPool::ScopedWholeRestore::Kind::presetLoad, load.stamp);

    if (auto* hold = beforeAnAudioThreadLoadRuns.load())
        hold();

    switch (load.kind)
    {
        case AudioThreadLoad::Kind::file:            loadUserPreset (load.file); break;
        case AudioThreadLoad::Kind::fileFromBrowser: loadUserPresetFromBrowser (load.file); break;
        case AudioThreadLoad::Kind::named:
        {
            const auto file = getPresetFileNamed (load.file.getFullPathName());

            if (! file.existsAsFile() || ! loadUserPresetFromBrowser (file))
                controller.getDebugLogger().logMessage ("User preset " + file.getFullPathName() + " doesn't exist or is no readable preset\n");

            break;
        }
        case AudioThreadLoad::Kind::tree:            loadUserPreset (load.tree, load.useUndo); break;
        case AudioThreadLoad::Kind::none:
        default:                                     break;
    }
}

void UPH::reportAudioThreadLoads()
{
    if (const auto n = audioThreadLoadsGivenWay.exchange (0); n > 0)
        controller.getDebugLogger().logMessage ("User preset loads asked on the audio thread that gave way to newer ones before they ran: "
                                                + juce::String (n) + "\n");
}

void UPH::dropAudioThreadLoads()
{
    for (;;)
    {
        AudioThreadLoad load;

        {
            // The taker's side, kept under the script lock as on the road.
            const LockHelpers::ScopedLockByType sl (&controller, LockHelpers::Type::ScriptLock);
            load = takeNextAudioThreadLoad();
        }

        if (load.kind == AudioThreadLoad::Kind::none)
            break;

        const auto name = load.kind == AudioThreadLoad::Kind::tree ? juce::String ("a preset tree asked on the audio thread")
                                                                  : load.file.getFullPathName();
        juce::Logger::writeToLog ("User preset not loaded: the plug-in is shutting down: " + name);
    }

    reportAudioThreadLoads();
}

void UPH::loadPendingPresetWithTheAudioFaded()
{
    auto& killState = controller.getKillStateHandler();
    SuspendHelpers::ScopedTicket ticket (&controller);

    if (killState.getState() <= KillStateHandler::FadingIn)
        killState.waitUntilSuspended (ticket);

    loadPendingPreset();
}

void UPH::loadUserPreset (const juce::ValueTree& preset, bool useUndoIfEnabled)
{
    loadUserPreset (preset, useUndoIfEnabled, {});
}

void UPH::loadUserPreset (const juce::ValueTree& preset, bool useUndoIfEnabled, const juce::File& named)
{
    if (deferFromAudioThread (AudioThreadLoad::Kind::tree, {}, preset, useUndoIfEnabled))
        return;

    if (useUndoIfEnabled && useUndoForPresetLoads.load())
    {
        if (auto* um = controller.getControlUndoManager())
        {
            um->perform (new UndoableUserPresetLoad (controller, preset, {}, named));
            return;
        }
    }

    // The mark of an audio thread's load the road runs names that load
    // alone: one a callback of its steps asks is another, asked after it.
    const auto theRunnersOwn = audioThreadLoadRunsHereFor == this;

    if (theRunnersOwn)
        audioThreadLoadRunsHereFor = nullptr;

    // Where no audio runs (before the first block, or within a restore's own
    // run) the job runs here at once.
    if (controller.getMainSynthChain() == nullptr || ! controller.getKillStateHandler().isActive())
    {
        // Asked inside another restore or load that runs here (a callback of
        // its steps loads a preset), it was asked last: that one's later
        // steps would set their older values over a part of it.
        const auto insideAnotherTask = JavascriptThreadPool::ScopedWholeRestore::askedAtHere() != 0 && ! theRunnersOwn;
        JavascriptThreadPool::ControlValueTask task (controller.getJavascriptThreadPool());

        task.run ([this, &preset]
        {
            const JavascriptThreadPool::ScopedWholeRestore whole (controller.getJavascriptThreadPool(),
                                                                  JavascriptThreadPool::ScopedWholeRestore::Kind::presetLoad);
            setFilteredPendingPreset (preset, getCurrentlyLoadedFile());
            loadPendingPreset();
        });

        if (insideAnotherTask)
            JavascriptThreadPool::ScopedWholeRestore::aLoadInsideRanToItsEnd();

        return;
    }

    // An audio thread's load that the road takes from its store loads there
    // and then: queued, it would follow tasks asked after it.
    if (theRunnersOwn)
    {
        setFilteredPendingPreset (preset, getCurrentlyLoadedFile());
        loadPendingPresetWithTheAudioFaded();
        JavascriptThreadPool::ScopedWholeRestore::markThePresetLoadHereRun();
        return;
    }

    // On the road, in turn with a host's restore and the compiles, with the
    // audio silenced; asked there (a script's callback), after that task. The
    // listeners' filter runs there too: it takes the script lock, which a
    // compile may hold for seconds, and the user's thread would wait it out.
    auto* mc = &controller;

    controller.getJavascriptThreadPool().postToRoad ([mc, preset, named, file = getCurrentlyLoadedFile(),
                                                      fromAnAudioThread = loadAskedOnAnAudioThreadRunsHere]
    {
        const juce::ScopedValueSetter<bool> askedOnAnAudioThread (loadAskedOnAnAudioThreadRunsHere, fromAnAudioThread);
        auto& pool = mc->getJavascriptThreadPool();
        const JavascriptThreadPool::ScopedWholeRestore whole (pool, JavascriptThreadPool::ScopedWholeRestore::Kind::presetLoad,
                                                              pool.getStampOfTheControlValueTaskRunningHere());
        auto& handler = mc->getUserPresetHandler();

        // Named as asked, and again at the load's own place: a restore asked
        // between the two names its preset before this load's values.
        if (named != juce::File())
            handler.setCurrentlyLoadedFile (named);

        handler.setFilteredPendingPreset (preset, file);
        handler.loadPendingPreset();

        // In the road's order: an older request that reached the queue or
        // its store after this one gives way to it as it begins.
        JavascriptThreadPool::ScopedWholeRestore::markThePresetLoadHereRun();
    }, true, true);
}

void UPH::setFilteredPendingPreset (const juce::ValueTree& preset, const juce::File& current)
{
    // This load's own preset from here on: another (a key switch the road
    // takes from its store first, say) replaces the pending one meanwhile.
    setPendingPreset (preset);
    setPendingPreset (filterThroughListeners (preset, current));
}

void UPH::setPendingPreset (const juce::ValueTree& preset)
{
    const juce::ScopedLock sl (stateLock);
    pendingPreset = preset;
}

bool UPH::loadUserPreset (const juce::File& file)
{
    if (deferFromAudioThread (AudioThreadLoad::Kind::file, file, {}, false))
        return true;

    const auto tree = UserPresetFiles::readPresetFile (file);

    // Named the current preset only once read: one that did not load is not.
    if (! tree.isValid())
        return false;

    setCurrentlyLoadedFile (file);
    loadUserPreset (tree, true, file);
    return true;
}

juce::File UPH::getPresetFileNamed (const juce::String& name) const
{
    if (name.startsWith ("~") || name.startsWith ("/"))
        return platform::fileOfAbsolutePath (name);

    return name.isNotEmpty() ? getPresetFolder().getChildFile (name + ".preset") : juce::File();
}

bool UPH::loadUserPresetNamedFromAudioThread (const juce::String& name)
{
    // The text rides in a file's place as it is: a path made of it would
    // take the heap.
    return deferFromAudioThread (AudioThreadLoad::Kind::named, juce::File::createFileWithoutCheckingPath (name), {}, false);
}

bool UPH::loadUserPresetFromBrowser (const juce::File& file)
{
    if (deferFromAudioThread (AudioThreadLoad::Kind::fileFromBrowser, file, {}, false))
        return true;

    const auto xml = utf8::parseXmlFile (file);

    if (xml == nullptr)
        return false;

    controller.getDebugLogger().logMessage ("### Loading user preset " + file.getFileNameWithoutExtension() + "\n");

    const auto tree = ValueTreeConversion::fromXml (*xml);

    if (! tree.isValid())
        return false;

    setCurrentlyLoadedFile (file);
    loadUserPreset (tree, true, file);
    return true;
}

void UPH::preprocessPendingState()
{
    const auto preset = filterThroughListeners (getPendingPreset());

    const juce::ScopedLock sl (stateLock);
    pendingPreset = preset;
}

juce::ValueTree UPH::filterThroughListeners (const juce::ValueTree& tree)
{
    return filterThroughListeners (tree, getCurrentlyLoadedFile());
}

juce::ValueTree UPH::filterThroughListeners (const juce::ValueTree& tree, const juce::File& current)
{
    auto result = tree;

    // A script's handler runs its function here: under the script lock, taken
    // before the listener lock as a compile does when it joins or asks them.
    const LockHelpers::ScopedScriptStep step (&controller);
    callListeners ([&] (Listener& l) { result = l.filterPresetBeforeLoad (result, current); });
    return result;
}

void UPH::tellRefusedCustomData (const juce::String& message)
{
    controller.getDebugLogger().logMessage (message);
    juce::Logger::writeToLog (message);
}

void UPH::applyCustomJSON (const juce::ValueTree& preset)
{
    const auto custom = preset.getChildWithName ("CustomJSON");

    if (! custom.isValid())
        return;

    juce::var data;

    if (const auto r = utf8::parseJson (custom.getProperty ("Data").toString(), data); r.failed())
        tellRefusedCustomData ("The preset's custom data is not read: " + r.getErrorMessage());

    if (! data.isObject() && ! data.isArray())
        return;

    const LockHelpers::ScopedScriptStep step (&controller);
    callListeners ([&] (Listener& l) { l.restoreCustomPresetData (data); });
}

juce::ValueTree UPH::writeCustomJSON (const juce::String& presetName, juce::Result* refusal)
{
    juce::var data;

    // As for every pass that runs a script's function: script lock first.
    const LockHelpers::ScopedScriptStep step (&controller);

    callListeners ([&] (Listener& l)
    {
        if (data.getDynamicObject() != nullptr)
            return;

        auto answer = l.collectCustomPresetData (presetName);

        if (answer.getDynamicObject() != nullptr)
            data = answer;
    });

    if (data.getDynamicObject() == nullptr)
        return {};

    // What the reader above would refuse is not written.
    juce::String text;

    if (const auto r = json::write (data, text, true, 15); r.failed())
    {
        const auto why = "The preset's custom data is not saved, the engine would not read it back: " + r.getErrorMessage();
        tellRefusedCustomData (why);

        if (refusal != nullptr)
            *refusal = juce::Result::fail (why);

        return {};
    }

    juce::ValueTree v ("CustomJSON");
    v.setProperty ("Data", text, nullptr);
    return v;
}

void UPH::postPresetLoad()
{
    controller.getLockFreeDispatcher().postToMessageThread (this, [] (Dispatchable* d)
    {
        auto* h = static_cast<UPH*> (d);
        const auto current = h->getCurrentlyLoadedFile();
        // Only the preset listeners: the interface keeps its components, whose
        // values follow. A load the face asked for while no audio runs gets here
        // inside the face's own callback, which a rebuild would delete.
        h->callListeners ([&current] (Listener& l) { l.onUserPresetApplied (current); });
        return Dispatchable::Done;
    });
}

void UPH::sendRebuildMessage()
{
    controller.getLockFreeDispatcher().postToMessageThread (this, [] (Dispatchable* d)
    {
        static_cast<UPH*> (d)->callListeners ([] (Listener& l) { l.onUserPresetListChanged(); });
        return Dispatchable::Done;
    });
}

void UPH::loadPendingPreset()
{
    const auto preset = getPendingPreset().createCopy();

    if (! preset.isValid())
        return;

    auto& samples = controller.getSampleManager();
    samples.setPreloadPending (true);

    // The host hears of what the whole load changed: the modules the preset
    // stores may rebuild an interface with its values before its own step.
    auto hostValuesBefore = interfaceAccess != nullptr ? interfaceAccess->getHostParameterValues() : juce::Array<float>();

    runPresetSteps (preset);

    // A whole restore asked after it ran meanwhile and set the values the
    // host now holds: its own, which it reads itself. Only what is set from
    // here on (values kept for this load) is the plug-in's to tell.
    const auto overtaken = JavascriptThreadPool::ScopedWholeRestore::isOvertaken();

    if (interfaceAccess != nullptr && overtaken)
        hostValuesBefore = interfaceAccess->getHostParameterValues();

    // What was set while the load was on its way is set now, callbacks and
    // all, and only then is what the post-load step tells the host composed:
    // each change once, whoever made it, and never the host's own value back.
    controller.getJavascriptThreadPool().endControlValueTaskRunningHere();

    if (interfaceAccess != nullptr)
        interfaceAccess->tellTheHostOfChangesSince (hostValuesBefore, ! overtaken);

    // Its values may differ from the state's only where the host holds no
    // parameter; overtaken, the state is the host's own restore. One asked on
    // an audio thread (a key switch's note) is the script's own, played from
    // the host's MIDI as often as not: the session would be marked at every
    // playback of a track that switches.
    if (! overtaken && ! loadAskedOnAnAudioThreadRunsHere)
        controller.savedStateChangedByTheUser();

    postPresetLoad();
    samples.preloadEverything();
}

bool UPH::stepsWithoutTheScriptLockGiveWay (bool isARestore)
{
    using Restore = JavascriptThreadPool::ScopedWholeRestore;

    // A newer load set its macros and assignments, not a restore's program
    // and tempo: a restore it overtook still sets those.
    if (isARestore ? Restore::isOvertakenByARestore() : Restore::isOvertaken())
        return true;

    // A newer restore within a hold of the script lock that set them has
    // not ended yet: it holds that lock, and sets the rest before any of
    // this one's later steps takes it.
    const auto here = Restore::askedAtHere();

    if (here == 0)
        return false;

    if (here < newestRestoreThatSetThem)
        return true;

    if (isARestore)
        newestRestoreThatSetThem = here;

    return false;
}

void UPH::runPresetSteps (const juce::ValueTree& preset)
{
    // A whole restore asked after this load and run at once between two of
    // its steps (within a hold of the script lock) set all that is left of
    // it: the steps end there, and the load ends as any other.
    using Restore = JavascriptThreadPool::ScopedWholeRestore;

    if (Restore::isOvertaken())
        return;

    const auto& macroState = controller.getMacroLearnState();
    auto* macros = macroState.frontendMacrosEnabled ? macroState.macroOwner.get() : nullptr;

    if (macros != nullptr)
    {
        // A newer whole restore run at once since the look above set the
        // macros too: set again, they would be this load's beside its face.
        const juce::ScopedLock sl (stepsWithoutTheScriptLock);

        if (stepsWithoutTheScriptLockGiveWay (false))
            return;

        macros->loadMacroTree (preset, false);
    }

    auto* root = controller.getMainSynthChain();

    if (interfaceAccess != nullptr && root != nullptr)
    {
        // On the road, as a host's restore: no compile meets it. Each step
        // takes the script lock, so a script run elsewhere (a paint, a
        // callback) meets it only between steps.
        try
        {
            for (auto* p : interfaceAccess->getFrontInterfaces (root))
            {
                juce::ValueTree content;

                if (isUsingCustomDataModel())
                {
                    applyCustomJSON (preset);
                }
                else
                {
                    for (const auto& c : preset)
                    {
                        if (c.getProperty ("Processor").toString() == p->getId())
                        {
                            content = c;
                            break;
                        }
                    }
                }

                {
                    const LockHelpers::ScopedScriptStep step (&controller);

                    if (Restore::isOvertaken())
                        return;

                    restoreModuleStates (root, preset);
                }

                if (auto* hold = afterModuleStatesRestored.load())
                    hold();

                // Each component looks again in its own step.
                if (content.isValid())
                    interfaceAccess->restoreContent (p, content);
            }
        }
        catch (const juce::String& error)
        {
            controller.getDebugLogger().logMessage ("User preset: " + error);
        }
    }

    auto& automation = controller.getMidiControllerAutomationHandler();

    {
        // As the macros: a newer whole restore run at once since the last
        // step's look set its own assignments.
        const juce::ScopedLock sl (stepsWithoutTheScriptLock);

        if (stepsWithoutTheScriptLockGiveWay (false))
            return;

        if (const auto midi = preset.getChildWithName ("MidiAutomation"); midi.isValid())
            automation.restoreFromValueTree (midi);
    }

    if (auto* hold = beforeTheLastSteps.load())
        hold();

    // A step of its own, which looks again: a newer whole restore run at once
    // since (within a hold of the script lock) set its own MPE settings and
    // macro values, which these would undo.
    const LockHelpers::ScopedScriptStep step (&controller);

    if (Restore::isOvertaken())
        return;

    if (const auto mpe = preset.getChildWithName ("MPEData"); mpe.isValid())
        automation.getMPEData().restoreFromValueTree (mpe);
    else
        automation.getMPEData().reset();

    if (macros != nullptr)
        macros->loadMacroValues (preset);
}

void UPH::stepUserPreset (bool next, bool stayInSameFolder)
{
    const auto current = getCurrentlyLoadedFile();
    auto files = PresetBrowserFiles::findPresetFiles (&controller, getPresetFolder(), true);
    juce::File chosen;

    if (! current.existsAsFile())
    {
        chosen = files.getFirst();
    }
    else
    {
        if (stayInSameFolder)
            files = PresetBrowserFiles::findPresetFiles (&controller, current.getParentDirectory(), false);

        if (files.size() == 1)
            return;

        int n = -1;

        for (int i = 0; i < files.size(); ++i)
            if (files.getReference (i).getFullPathName().equalsIgnoreCase (current.getFullPathName()))
                n = i;

        int position = -2;

        if (files.isEmpty())
            position = -2;
        else if (next)
            position = (n + 1) % files.size();
        else
            position = n == 0 ? files.size() - 1 : (n == -1 ? -2 : n - 1);

        if (juce::isPositiveAndBelow (position, files.size()))
            chosen = files.getReference (position);
    }

    if (chosen == juce::File())
        return;

    loadUserPreset (chosen);
}

juce::Result UPH::savePreset (const juce::String& name)
{
    if (name.isNotEmpty() && ! UserPresetFiles::isValidFileName (name))
    {
        const auto r = juce::Result::fail ("Invalid preset name: " + name);
        controller.getDebugLogger().logMessage (r.getErrorMessage());
        return r;
    }

    auto* save = new PendingSave (*this, name);
    pendingSaves.add (save);
    save->startTimer (saveDelayMs);
    return juce::Result::ok();
}

void UPH::PendingSave::timerCallback()
{
    stopTimer();
    owner.runPendingSave (this);
}

void UPH::runPendingSave (PendingSave* save)
{
    // Taken out first: the write may ask a question and outlive this call.
    std::unique_ptr<PendingSave> done (pendingSaves.removeAndReturn (pendingSaves.indexOf (save)));

    if (done == nullptr)
        return;

    auto target = getCurrentlyLoadedFile();

    if (done->name.isNotEmpty())
        target = target == juce::File() ? getPresetFolder().getChildFile (done->name + ".preset")
                                        : target.getSiblingFile (done->name + ".preset");

    if (target == juce::File())
        return;

    // The written file becomes the current preset; one that was not written does not.
    UserPresetFiles::writePresetFile (controller, target, true);
}

void UPH::runPendingSavesNow()
{
    while (! pendingSaves.isEmpty())
        runPendingSave (pendingSaves.getFirst());
}

//==============================================================================
void UPH::addStoredModuleData (const juce::var& description, Processor* module)
{
    storedModuleData.add (new StoredModuleData (description, module));
}

void UPH::clearStoredModuleData()
{
    storedModuleData.clear();
}

bool UPH::removeStoredModuleData (const juce::String& moduleId)
{
    for (int i = 0; i < storedModuleData.size(); ++i)
    {
        if (storedModuleData.getUnchecked (i)->getModuleId() == moduleId)
        {
            storedModuleData.remove (i);
            return true;
        }
    }

    return false;
}

juce::StringArray UPH::getStoredModuleIds() const
{
    juce::StringArray ids;

    for (auto* entry : storedModuleData)
        ids.add (entry->getModuleId());

    return ids;
}

void UPH::writeModuleStates (juce::ValueTree& result, Processor* root) const
{
    result = juce::ValueTree ("Modules");

    if (root == nullptr)
        return;

    for (auto* entry : storedModuleData)
    {
        auto* p = ModuleTreeQueries::getFirstProcessorWithId (root, entry->getModuleId());

        if (p == nullptr)
            continue;

        auto state = p->exportAsValueTree();

        if (const auto editor = state.getChildWithName ("EditorStates"); editor.isValid())
            state.removeChild (editor, nullptr);

        entry->stripValueTree (state);
        result.appendChild (state, nullptr);
    }
}

namespace
{
/** What a module's state holds that is code or the tree's shape, never a value:
    the script's text (or the file it names) and the compiled network a host
    runs, which a module keeps as it has them; the component properties, the
    DSP networks and the child modules, which it keeps by not being handed them. */
const juce::Identifier keptProperties[] = { "Script", "Network" };
const juce::Identifier keptChildren[] = { "UIData", "ContentProperties", "Networks", "ChildProcessors" };

/** The carried state with the module's own code in place of what it carries. */
juce::ValueTree withOwnCode (const Processor& module, const juce::ValueTree& carried)
{
    auto values = carried.createCopy();
    const auto own = module.exportAsValueTree();

    for (const auto& id : keptProperties)
    {
        if (own.hasProperty (id))
            values.setProperty (id, own.getProperty (id), nullptr);
        else
            values.removeProperty (id, nullptr);
    }

    for (const auto& type : keptChildren)
        for (auto child = values.getChildWithName (type); child.isValid(); child = values.getChildWithName (type))
            values.removeChild (child, nullptr);

    return values;
}

/** Restores the values of a carried state into a module and, by id and type,
    into the child modules it has; walks the live tree, so a carried tree of
    any depth costs no more than the module's own. */
void restoreValues (Processor& module, const juce::ValueTree& carried)
{
    if (dynamic_cast<Chain*> (&module) != nullptr)
    {
        // A chain's own restore rebuilds its modules from the state: it takes
        // only what is a value of the chain itself.
        module.setBypassed ((bool) carried.getProperty ("Bypassed", module.isBypassed()), juce::dontSendNotification);

        for (int i = 0; i < module.getNumAttributes(); ++i)
            if (const auto id = module.getAttributeId (i); id.isValid() && carried.hasProperty (id))
                module.setAttribute (i, checkedFloat (carried.getProperty (id), module.getAttribute (i)), juce::dontSendNotification);
    }
    else
    {
        module.restoreFromValueTree (withOwnCode (module, carried));
    }

    module.sendPooledChangeMessage();

    const auto carriedChildren = carried.getChildWithName ("ChildProcessors");

    for (int i = 0; i < module.getNumChildProcessors(); ++i)
    {
        auto* child = module.getChildProcessor (i);

        if (child == nullptr)
            continue;

        const auto state = carriedChildren.getChildWithProperty ("ID", child->getId());

        if (state.isValid() && state.getProperty ("Type").toString() == child->getType().toString())
            restoreValues (*child, state);
    }
}
} // namespace

std::atomic<UPH::BetweenTwoSteps> UPH::afterModuleStatesRestored { nullptr };
std::atomic<UPH::BetweenTwoSteps> UPH::beforeAnAudioThreadLoadRuns { nullptr };
std::atomic<UPH::BetweenTwoSteps> UPH::beforeTheLastSteps { nullptr };
std::atomic<UPH::BetweenTwoSteps> UPH::afterAnAudioThreadLoadRan { nullptr };

void UPH::restoreModuleStates (Processor* root, const juce::ValueTree& preset)
{
    const auto modules = preset.getChildWithName ("Modules");

    if (! modules.isValid() || root == nullptr)
        return;

    for (const auto& child : modules)
    {
        const auto id = child.getProperty ("ID").toString();
        const StoredModuleData* entry = nullptr;

        for (auto* e : storedModuleData)
        {
            if (e->getModuleId() == id)
            {
                entry = e;
                break;
            }
        }

        // A preset or a session from elsewhere sets what the project stores, no more.
        if (entry == nullptr)
        {
            controller.getDebugLogger().logMessage ("Module state \"" + id + "\" refused: the project stores no state "
                                                    "of that module with presets");
            continue;
        }

        auto* p = ModuleTreeQueries::getFirstProcessorWithId (root, id);

        if (p == nullptr)
            continue;

        auto copy = child.createCopy();
        entry->stripValueTree (copy);
        entry->restoreRemoved (copy);

        if (copy.getProperty ("Type").toString() == p->getType().toString())
            restoreValues (*p, copy);
    }

    if (modules.getNumChildren() > 0 && isUsingCustomDataModel())
        for (auto* slot : customAutomation)
            slot->refreshFromConnection (0);
}

} // namespace taiv
