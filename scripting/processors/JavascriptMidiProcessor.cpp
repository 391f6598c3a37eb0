/*
 * Runs a script's MIDI, timer and control callbacks and implements the Synth object through which
 * scripts find, add and remove modules. processEvent runs the callbacks at once under a try-lock
 * or, in deferred mode, queues a copy that handleAsyncUpdate turns into a job for the script
 * thread; both ways meet in runScriptCallbacks. The current event and the message object's
 * pointers are set just for the length of a run. registerApiClasses has to create the message and
 * synth objects before a callback can run. Synth's lookups return a handle object even when no
 * module was found, and many of them work only during onInit.
 */
#include "scripting/processors/JavascriptMidiProcessor.h"

#include "modules/ControllerServices.h"

#include "scripting/objects/ScriptBuilder.h"
#include "scripting/objects/ScriptedMidiPlayer.h"
#include "scripting/objects/ScriptingDataHandles.h"

#include "controller/MainController.h"
#include "core/util/CheckedNumber.h"
#include "core/util/RegexMatch.h"
#include "core/valuetree/NumericProperty.h"

#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "modules/EffectProcessor.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ModuleTreeWalker.h"
#include "scripting/api/ConstantObjects.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/api/ScriptingApiServer.h"
#include "scripting/api/ScriptingApiSettings.h"
#include "scripting/engine/RootObject.h"
#include "scripting/objects/DspFactory.h"
#include "scripting/objects/ScriptingEffect.h"
#include "scripting/objects/ScriptingModulator.h"
#include "scripting/objects/ScriptingModuleHandles.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/api/ScriptErrorReport.h"
#include "modules/RoutableProcessor.h"
#include "sampler/ModulatorSampler.h"
#include "modules/HotswappableProcessor.h"
#include "modules/Modulators.h"


namespace taiv
{

using JMP = JavascriptMidiProcessor;

//==============================================================================
ScriptBaseMidiProcessor::ScriptBaseMidiProcessor (MainController* mc, const juce::String& id)
    : MidiProcessor (mc, id),
      ProcessorWithScriptingContent (mc, *this)
{
}

ScriptBaseMidiProcessor::~ScriptBaseMidiProcessor() = default;

juce::ValueTree ScriptBaseMidiProcessor::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();

    // The component values travel as a child of the module's own state.
    if (auto* c = getScriptingContent())
        v.appendChild (c->exportAsValueTree(), nullptr);

    return v;
}

void ScriptBaseMidiProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    // The module's own state first, then the component values.
    MidiProcessor::restoreFromValueTree (v);
    restoreContent (v);
}

float ScriptBaseMidiProcessor::getDefaultValue (int index) const
{
    // An index without a component falls through to 0. The property is a script value of any type,
    // so it is sanitized into a float.
    if (auto* c = getScriptingContent())
        if (auto* component = c->getComponent (index))
            return ScriptingApi::Content::sanitizeFloat (component->getScriptObjectProperty (ScriptingApi::defaultValueId));

    return 0.0f;
}

//==============================================================================
JMP::DeferredExecutioner::DeferredExecutioner (JavascriptMidiProcessor& p) : parent (p) {}

JMP::DeferredExecutioner::~DeferredExecutioner()
{
    // The timer stops before the queue is reset, so no tick reads from a queue that is being
    // emptied.
    getTimer().stopTimer();
    fifo.reset();
}

// Returns false when the queue is full; the script then misses this event, and the caller
// schedules no update for it.
bool JMP::DeferredExecutioner::addPendingEvent (const TaivEvent& e) noexcept
{
    int start1, size1, start2, size2;
    // A ring buffer offers its free space in up to two pieces because of the wrap. For a single
    // item one of the sizes is 1, or both are 0 when there is no room.
    fifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 + size2 == 0)
        return false;

    events[(size_t) (size1 > 0 ? start1 : start2)] = e;
    // Called after the copy, since this is what makes the slot visible to the reader.
    fifo.finishedWrite (1);
    return true;
}

void JMP::DeferredExecutioner::handleAsyncUpdate()
{
    auto& pool = parent.getControllerOfScript()->getJavascriptThreadPool();

    // One event per turn, so its slot is free again for the writer before the job is even queued.
    while (fifo.getNumReady() > 0)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (1, start1, size1, start2, size2);
        // Copied out before finishedRead, after which the writer may overwrite the slot.
        const auto e = events[(size_t) (size1 > 0 ? start1 : start2)];
        fifo.finishedRead (1);

        // In deferred mode the script gets neither ignored events nor ones made artificially.
        if (e.isIgnored() || e.isArtificial())
            continue;

        // The job holds its own copy of the event, as it runs later than this loop and the queue
        // slot may be reused by then.
        pool.addJob (JavascriptThreadPool::Task::HighPriority, &parent, [e] (JavascriptProcessor* p)
        {
            auto* jmp = dynamic_cast<JavascriptMidiProcessor*> (p);

            // Nothing to run yet if no build has created the message object.
            if (jmp == nullptr || jmp->messageObject == nullptr)
                return juce::Result::ok();

            // The captured event is const, so the callbacks work on a local copy. Changes to it
            // stay there, as the real event has already moved on.
            auto copy = e;
            auto* previous = jmp->currentEvent;
            jmp->currentEvent = &copy;
            // The first pointer is null here, whereas processEvent passes its live event in both
            // places.
            jmp->messageObject->setMessage (nullptr, &copy);
            jmp->runScriptCallbacks (copy);
            // The copy ends with this job, so both pointers are taken back before it goes.
            jmp->messageObject->setMessage (nullptr, nullptr);
            jmp->currentEvent = previous;
            return jmp->getLastResult();
        });
    }
}

//==============================================================================
JMP::JavascriptMidiProcessor (MainController* mc, const juce::String& id)
    : ScriptBaseMidiProcessor (mc, id),
      JavascriptProcessor (mc, *this)
{
    // Runs from the start, whether or not the script ever defers, so setDeferred has no need to
    // start it.
    deferredExecutioner.getTimer().startTimer (LockfreeAsyncUpdater::intervalMs);

    snippets[onInit] = std::make_unique<SnippetDocument> ("onInit");
    snippets[onNoteOn] = std::make_unique<SnippetDocument> ("onNoteOn");
    snippets[onNoteOff] = std::make_unique<SnippetDocument> ("onNoteOff");
    snippets[onController] = std::make_unique<SnippetDocument> ("onController");
    snippets[onTimer] = std::make_unique<SnippetDocument> ("onTimer");
    snippets[onControl] = std::make_unique<SnippetDocument> ("onControl", "number value");

    setContent (new ScriptingApi::Content (this));

    for (auto* s : { "contentShown", "onInitOpen", "onNoteOnOpen", "onNoteOffOpen", "onControllerOpen", "onTimerOpen",
                     "onControlOpen", "externalPopupShown" })
        editorStateIdentifiers.add (s);

    setEditorState ("contentShown", true);
    setEditorState ("onInitOpen", true);
}

JMP::~JavascriptMidiProcessor()
{
    // The script thread and both timers stop first; after that no job or tick can reach the
    // objects released below.
    detachFromScriptThread();
    stopTimer();
    deferredExecutioner.getTimer().stopTimer();
    masterReference.clear();

    // Components let go of script functions before the engine that made them goes.
    if (auto* c = getScriptingContent())
        c->releaseComponentScriptObjects();

    messageObject = nullptr;
    engineObject = nullptr;
    synthObject = nullptr;
}

Processor* JMP::create (const ModuleCatalogue::CreationContext& context)
{
    auto* p = new JavascriptMidiProcessor (asMainController (context.mainController), context.id);
    // An owner that is not a ModulatorSynth gives null here; registerApiClasses then looks for the
    // parent in the module tree.
    p->setOwnerSynth (dynamic_cast<ModulatorSynth*> (context.owner));
    return p;
}

void JMP::registerModuleCreator()
{
    ModuleCatalogue::setCreator ("ScriptProcessor", &JMP::create);
}

JMP* JMP::findFrontInterfaceProcessor (Processor* root)
{
    if (root == nullptr)
        return nullptr;

    // The front interface sits near the top, as a rule the root's first MIDI
    // module: the search stops there instead of collecting every module.
    const std::function<JMP* (Processor*)> firstFrontBelow = [&] (Processor* p) -> JMP*
    {
        // A module is tested before its children, so the search is depth first and the first match
        // in tree order wins.
        if (auto* jmp = dynamic_cast<JMP*> (p); jmp != nullptr && jmp->isFront())
            return jmp;

        // The lambda calls itself, which needs the named std::function type instead of auto.
        for (int i = 0; i < p->getNumChildProcessors(); ++i)
            if (auto* c = p->getChildProcessor (i))
                if (auto* found = firstFrontBelow (c))
                    return found;

        return nullptr;
    };

    // Taken once around the whole search, so the module tree holds still while the recursion walks
    // it.
    LockHelpers::ScopedLockByType sl (root->getMainController(), LockHelpers::Type::IteratorLock);
    return firstFrontBelow (root);
}

juce::ValueTree JMP::exportAsValueTree() const
{
    auto v = ScriptBaseMidiProcessor::exportAsValueTree();
    saveScript (v);
    return v;
}

void JMP::restoreFromValueTree (const juce::ValueTree& v)
{
    // The script comes first, because the base call also restores the component values and these
    // belong to components the script defines.
    restoreScript (v);
    ScriptBaseMidiProcessor::restoreFromValueTree (v);
}

juce::Path JMP::getSymbol() const
{
    return createScriptSymbol();
}

JavascriptProcessor::SnippetDocument* JMP::getSnippet (int index)
{
    // Six callbacks, so 0 to 5 are valid; -1 or 6 gives null.
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

const JavascriptProcessor::SnippetDocument* JMP::getSnippet (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

// Runs for each build and replaces the objects of the previous one. The message, engine and synth
// objects are also kept in members, because event handling calls them directly.
void JMP::registerApiClasses()
{
    // The front flag stays as the last build left it until this one ends
    // (the Content's build decides it): a state or a host parameter looked
    // for meanwhile still finds this interface.
    messageObject = new ScriptingApi::Message (this);
    engineObject = new ScriptingApi::Engine (this);
    // Given the message object just made, so this has to come after it.
    synthObject = new ScriptingApi::Synth (this, messageObject.get(), getOwnerSynth());

    auto* engine = getScriptEngine();
    engine->addApiObject (new ScriptingApi::ModuleIds (getOwnerSynth()));

    // Bound to the generator whose MIDI chain holds this processor when that
    // is a sampler; the generator link is set only once it renders.
    auto* parentSynth = getOwnerSynth() != nullptr ? static_cast<Processor*> (getOwnerSynth()) : ModuleTreeQueries::findParentProcessor (this, true);
    // Null when the parent is not a sampler. The object is added all the same, so the script still
    // finds the name.
    auto* sampler = new ScriptingApi::Sampler (this, dynamic_cast<ModulatorSampler*> (parentSynth));
    auto* content = getScriptingContent();
    // The content belongs to the processor and already exists, so it is set as a plain property of
    // the root object instead of being made here.
    engine->getRootObject()->setProperty ("Content", juce::var (content));

    engine->addApiObject (messageObject.get());
    engine->addApiObject (engineObject.get());

    engine->addApiObject (new ScriptingApi::Settings (this));
    engine->addApiObject (new ScriptingApi::Server (this));

    engine->addApiObject (new ScriptingApi::Console (this));

    engine->addApiObject (new ScriptingApi::Colours());

    engine->addApiObject (new ScriptingApi::FileSystem (this));

    engine->addApiObject (synthObject);
    engine->addApiObject (sampler);
    engine->getRootObject()->setProperty ("Libraries", juce::var (new DspFactory::LibraryLoader (this)));
}

void JMP::setDeferred (bool shouldBeDeferred)
{
    // The exchange makes a repeated call with the same value a no-op, so a script that calls this
    // again does not lose its running timer.
    if (deferred.exchange (shouldBeDeferred) == shouldBeDeferred)
        return;

    if (shouldBeDeferred)
    {
        // Each mode has its own timer: the synth's while immediate, the processor's own while
        // deferred. A switch stops the one of the mode being left.
        if (auto* s = getOwnerSynth(); s != nullptr && getTimerIndex() != -1)
            s->stopSynthTimer (getTimerIndex());

        // -1 means that no synth timer is held; runScriptCallbacks compares this index with the
        // channel of timer events.
        setTimerIndex (-1);
    }
    else
    {
        stopTimer();
    }
}

void JMP::suspendStateChanged (bool suspended)
{
    ProcessorWithScriptingContent::suspendStateChanged (suspended);
    // The poll for deferred events pauses together with the content's own updates.
    deferredExecutioner.getTimer().suspendTimer (suspended);
}

void JMP::processEvent (TaivEvent& e)
{
    // Deferred events need no lock here. With a full queue no update is triggered, and the event
    // still continues down the chain.
    if (deferred.load())
    {
        // The event goes on unchanged; the script sees a copy later.
        if (deferredExecutioner.addPendingEvent (e))
            deferredExecutioner.triggerAsyncUpdate();

        return;
    }

    // A compile or a callback elsewhere holds the lock: the event passes
    // untouched. A compile replaces the message object under it.
    const LockHelpers::ScopedScriptTryLock sl (getControllerOfScript());

    // The object is tested under the lock, since a compile may exchange it at any moment before
    // that.
    if (! sl.isLocked() || messageObject == nullptr)
        return;

    // Remembered and put back afterwards, so a run nested inside another leaves the outer event in
    // place.
    auto* previous = currentEvent;
    currentEvent = &e;
    // Both pointers are the live event, so the callback acts on the event that goes on through the
    // chain.
    messageObject->setMessage (&e, &e);
    runScriptCallbacks (e);
    messageObject->setMessage (previous, previous);
    currentEvent = previous;
}

// The caller has set the message object's event and made sure that the engine is not in use
// elsewhere, either through the script lock or by running as a job on the script thread.
void JMP::runScriptCallbacks (TaivEvent& e)
{
    auto* engine = getScriptEngine();

    // All-notes-off goes to the message object's own callback and not to a snippet, so it leaves
    // before the time limit and the switch below.
    if (e.isAllNotesOff())
    {
        // The counters follow real keys only, so artificial events do not reset or change them.
        if (! e.isArtificial())
            synthObject->clearNoteCounter();

        messageObject->callAllNotesOffCallback();

        return;
    }

    // Set for each event, because the same engine also serves the timer callback, which sets its
    // own limit.
    engine->maximumExecutionTime = deferred.load() ? deferredLimitSeconds : immediateLimitSeconds;

    // Counted before the callback, so onNoteOn already sees its own key as pressed.
    if (! e.isArtificial())
        synthObject->handleNoteCounter (e);

    auto runIfActive = [&] (int index)
    {
        if (isSnippetActive (index))
            engine->runCallbackByIndex (index, &lastResult);
    };

    switch (e.getType())
    {
        case TaivEvent::Type::NoteOn: runIfActive (onNoteOn); break;
        case TaivEvent::Type::NoteOff: runIfActive (onNoteOff); break;
        case TaivEvent::Type::Controller:
            // Controller 64 is the sustain pedal. Its state is stored before onController runs, so
            // the callback reads the new state: 127 sets it and 0 clears it.
            if (e.getControllerNumber() == 64)
                synthObject->sustainState.store (e.getControllerValue() > 64);

            runIfActive (onController);
            break;
        case TaivEvent::Type::PitchBend:
        case TaivEvent::Type::Aftertouch:
        case TaivEvent::Type::ProgramChange:
            runIfActive (onController);
            break;
        case TaivEvent::Type::TimerEvent:
            // A timer event carries its timer's index as the channel. With index 1, only events on
            // channel 1 run onTimer here; the others pass on for whoever owns them.
            if (! e.isIgnored() && e.getChannel() == getTimerIndex())
            {
                runTimerCallback();
                // Marked as used up, so the modules after this one can tell that it has been
                // handled.
                e.ignoreEvent (true);
            }
            break;
        default:
            break;
    }
}

void JMP::runTimerCallback()
{
    if (isBypassed() || ! isSnippetActive (onTimer))
        return;

    auto* engine = getScriptEngine();
    engine->maximumExecutionTime = deferred.load() ? deferredLimitSeconds : immediateTimerLimitSeconds;

    // After a failed callback the timer stays quiet instead of running into the same error on each
    // tick.
    if (lastResult.failed())
        return;

    engine->runCallbackByIndex (onTimer, &lastResult);

    // In immediate mode this runs during audio rendering, where listeners must not be called
    // synchronously, so the message is sent only when deferred.
    if (deferred.load())
        sendSynchronousChangeMessage();
}

void JMP::timerCallback()
{
    auto* mc = getControllerOfScript();

    // The deferred events use the same engine on the script thread: the tick
    // waits for its turn there, holding no lock, so no tick is lost to a busy
    // script thread. A restore or a preset's load holds the lock only for
    // one of its steps at a time.
    LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);

    // Tested after the lock is taken, because a compile can replace the object while the tick
    // waits.
    if (messageObject != nullptr)
        runTimerCallback();
}

//==============================================================================
namespace ScriptingApi
{

namespace
{
/** An onInit-only lookup made elsewhere is reported and finds nothing. A
    script modulator's Synth has no MIDI processor and reaches no modules. */
bool refuseOutsideOnInit (const Synth& s, const char* method)
{
    // True means refused. Without an owner this is silent; the report below is for scripts that
    // call at the wrong time.
    if (s.getOwner() == nullptr)
        return true;

    // The content counts as building while onInit runs, which is the one time the lookup is
    // allowed.
    if (auto* content = s.getOwner()->getScriptingContent(); content != nullptr && content->isBuilding())
        return false;

    reportCallOutsideCallback (method, "onInit");
    return true;
}

/** The first module of the kind below the root (the root included) with the
    id that the test accepts; none is reported with the id. */
template <typename Kind, typename Test>
Kind* findInSubtree (Processor* root, const juce::String& id, Test&& accepts)
{
    // No root means no search and no report from here.
    if (root == nullptr)
        return nullptr;

    ModuleTreeWalker<Kind> walker (root);

    // Id and test must both fit. A module with the right id that fails the test does not end the
    // search, so a later one with the same id can still be found.
    while (auto* p = walker.getNextProcessor())
        if (p->getId() == id && accepts (*p))
            return p;

    reportScriptError (id + " was not found. ");
    return nullptr;
}

template <typename Kind>
Kind* findInSubtree (Processor* root, const juce::String& id)
{
    return findInSubtree<Kind> (root, id, [] (Kind&) { return true; });
}

/** A module anywhere in the tree of that kind: a missing id is reported, and
    so is a missing or other module with the kind's own text. */
template <typename Kind>
Kind* findInWholeTree (const Synth& s, const juce::String& id, const char* notOfKind)
{
    auto* owner = s.getOwner();
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;
    // Takes the first module with the id, whatever its kind, unlike findInSubtree. If another kind
    // of module comes first, a fitting one further on is not considered.
    auto* found = mc != nullptr ? ModuleTreeQueries::getFirstProcessorWithId (mc->getMainSynthChain(), id) : nullptr;

    if (found == nullptr)
        reportScriptError (id + " was not found");

    auto* result = dynamic_cast<Kind*> (found);

    if (result == nullptr)
        reportScriptError (id + notOfKind);

    return result;
}

// Null for a module that holds no external data.
snex::ExternalDataHolder* asDataHolder (Processor& p) { return dynamic_cast<snex::ExternalDataHolder*> (&p); }
} // namespace

Synth::Synth (ScriptBaseMidiProcessor* o, Message* m, ModulatorSynth* s)
    : ConstScriptingObject (0), owner (o), scriptOwner (dynamic_cast<JavascriptMidiProcessor*> (o)), message (m), ownerSynth (s)
{
    // Without an owner or controller there is no event id handler to bind.
    if (auto* mc = owner != nullptr ? owner->getControllerOfContent() : nullptr)
        eventIds = &ControllerServices::getEventIdHandler (*mc);

    // Every synth object has the same methods: their table is made once, from the first.
    static const auto methods = [this]
    {
        // Uses the first object only to fill the table. The static is initialised once, even if
        // two threads build Synth objects at the same time.
        registerMethods();
        return copyMethods();
    }();

    useMethods (methods);
}

void Synth::addToFront (bool addToFront)
{
    if (owner == nullptr)
        return;

    if (auto* content = owner->getScriptingContent())
    {
        // With a content the request goes through it, as its build settles the front flag; the
        // processor's flag is set directly only without one.
        content->setFrontInterface (addToFront);
        content->getUpdateDispatcher().startTimer (UpdateDispatcher::intervalMs);
    }
    else
    {
        owner->setIsFrontInterface (addToFront);
    }
}

juce::var Synth::getTableProcessor (const juce::String& name)
{
    Processor* found = nullptr;

    // Accepts a module with any kind of external data, so the id alone does not promise a table.
    if (! refuseOutsideOnInit (*this, "getScriptingTableProcessor()"))
        found = findInSubtree<Processor> (getModuleSearchRoot(), name, [] (Processor& p) { return asDataHolder (p) != nullptr; });

    // The handle is made even around null, so the script gets an object and not undefined.
    return juce::var (new ScriptingObjects::ScriptingTableProcessor (owner, found));
}

juce::var Synth::getSlotFX (const juce::String& name)
{
    EffectProcessor* found = nullptr;

    if (! refuseOutsideOnInit (*this, "getScriptingAudioSampleProcessor()"))
        found = findInSubtree<EffectProcessor> (getModuleSearchRoot(), name,
                                                [] (EffectProcessor& fx) { return dynamic_cast<HotswappableProcessor*> (&fx) != nullptr; });

    return juce::var (new ScriptingObjects::ScriptingSlotFX (owner, found));
}

juce::var Synth::getRoutingMatrix (const juce::String& name)
{
    auto* found = findInWholeTree<RoutableProcessor> (*this, name, " does not have a routing matrix");
    // RoutableProcessor is only one side of the module, so this casts across to its Processor
    // side. Null stays null.
    return juce::var (new ScriptingObjects::ScriptRoutingMatrix (owner, dynamic_cast<Processor*> (found)));
}

juce::var Synth::getSampler (const juce::String& name)
{
    ModulatorSampler* found = nullptr;

    // The same Sampler class as the global object, here bound to a sampler found by id.
    if (! refuseOutsideOnInit (*this, "getScriptingAudioSampleProcessor()"))
        found = findInSubtree<ModulatorSampler> (getModuleSearchRoot(), name);

    return juce::var (new ScriptingApi::Sampler (owner, found));
}

juce::var Synth::getAudioSampleProcessor (const juce::String& name)
{
    // Any time, not only in onInit: the whole tree is searched.
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;
    Processor* found = nullptr;

    // Without a controller the search is skipped silently and the handle is empty.
    if (mc != nullptr)
        found = findInSubtree<Processor> (mc->getMainSynthChain(), name, [] (Processor& p)
        {
            auto* h = asDataHolder (p);
            // Holding data is not enough: there must be at least one audio file slot.
            return h != nullptr && h->getNumDataObjects (snex::ExternalData::DataType::AudioFile) > 0;
        });

    return juce::var (new ScriptingObjects::ScriptingAudioSampleProcessor (owner, found));
}

juce::var Synth::getSliderPackProcessor (const juce::String& name)
{
    Processor* found = nullptr;

    if (! refuseOutsideOnInit (*this, "getSliderPackProcessor()"))
        found = findInSubtree<Processor> (getModuleSearchRoot(), name, [] (Processor& p) { return asDataHolder (p) != nullptr; });

    // The handle takes the data interface instead of the module. The test for null comes first
    // because asDataHolder needs a reference.
    return juce::var (new ScriptingObjects::ScriptSliderPackProcessor (owner, found != nullptr ? asDataHolder (*found) : nullptr));
}

juce::var Synth::getDisplayBufferSource (const juce::String& name)
{
    Processor* found = nullptr;

    if (! refuseOutsideOnInit (*this, "getScriptingTableProcessor()"))
        found = findInSubtree<Processor> (getModuleSearchRoot(), name, [] (Processor& p)
        {
            auto* h = asDataHolder (p);

            if (h == nullptr)
                return false;

            if (h->getNumDataObjects (snex::ExternalData::DataType::DisplayBuffer) > 0)
                return true;

            // Tells the script that the id exists but has nothing to display. The search then goes
            // on, and if nothing else fits, findInSubtree adds its own message.
            reportScriptError ("No display buffer available");
            return false;
        });

    return juce::var (new ScriptingObjects::ScriptDisplayBufferSource (owner, found != nullptr ? asDataHolder (*found) : nullptr));
}

juce::var Synth::getMidiPlayer (const juce::String& name)
{
    auto* found = findInWholeTree<MidiPlayer> (*this, name, " is not a MIDI Player");
    return juce::var (new ScriptingObjects::ScriptedMidiPlayer (owner, found));
}

juce::var Synth::createBuilder()
{
    return juce::var (new ScriptingObjects::ScriptBuilder (owner));
}

Processor* Synth::getModuleSearchRoot() const
{
    auto* content = owner != nullptr ? owner->getScriptingContent() : nullptr;

    // Null outside onInit, so getAllEffects, which has no check of its own, is bound to onInit as
    // well.
    if (content == nullptr || ! content->isBuilding())
        return nullptr;

    // The generator link of a MIDI processor is set only once it renders.
    if (ownerSynth != nullptr)
        return ownerSynth;

    return ModuleTreeQueries::findParentProcessor (owner, true);
}

juce::var Synth::getEffect (const juce::String& name)
{
    EffectProcessor* found = nullptr;

    if (! refuseOutsideOnInit (*this, "getEffect()"))
        found = findInSubtree<EffectProcessor> (getModuleSearchRoot(), name);

    return juce::var (new ScriptingObjects::ScriptingEffect (owner, found));
}

juce::var Synth::getAllEffects (const juce::String& regex)
{
    auto* root = getModuleSearchRoot();

    // Outside onInit the script gets undefined, whereas a search without matches gives an empty
    // array.
    if (root == nullptr)
        return {};

    juce::Array<juce::var> handles;

    // A pattern that does not compile, or one too long to search, matches nothing.
    ModuleTreeWalker<EffectProcessor> walker (root);

    while (auto* fx = walker.getNextProcessor())
        if (regexMatches (regex, fx->getId()))
            handles.add (juce::var (new ScriptingObjects::ScriptingEffect (owner, fx)));

    return juce::var (handles);
}

juce::var Synth::getModulator (const juce::String& name)
{
    Modulator* found = nullptr;

    if (! refuseOutsideOnInit (*this, "getModulator()"))
        found = findInSubtree<Modulator> (getModuleSearchRoot(), name);

    return juce::var (new ScriptingObjects::ScriptingModulator (owner, found));
}

juce::var Synth::getAllModulators (const juce::String& regex)
{
    // Any time and over the whole tree: a modulator elsewhere may be driven from here.
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;
    juce::Array<juce::var> handles;

    // Here the result is an array in any case, empty without a controller.
    if (mc == nullptr)
        return juce::var (handles);

    // A pattern that does not compile, or one too long to search, matches nothing.
    ModuleTreeWalker<Modulator> walker (mc->getMainSynthChain());

    while (auto* m = walker.getNextProcessor())
        if (regexMatches (regex, m->getId()))
            handles.add (juce::var (new ScriptingObjects::ScriptingModulator (owner, m)));

    return juce::var (handles);
}

juce::var Synth::addModulator (int chainType, const juce::String& type, const juce::String& id)
{
    // Only the gain and pitch chains are accepted; another value is reported and answered with a
    // plain empty object that has no modulator methods.
    if (chainType != ModulatorSynth::GainModulation && chainType != ModulatorSynth::PitchModulation)
    {
        reportScriptError ("No valid chainType - 1= GainModulation, 2=PitchModulation");
        return juce::var (new juce::DynamicObject());
    }

    auto* s = getCurrentOwnerSynth();

    // Without a generator there is no chain to add to. This returns the same plain object, but
    // without a report.
    if (s == nullptr)
        return juce::var (new juce::DynamicObject());

    auto added = ScriptingObjects::ChildChains::addModulator (owner, s, chainType, type, id);

    // A result without an object means that the module could not be made; the script then gets a
    // modulator handle without a module.
    if (added.getObject() != nullptr)
        return added;

    reportScriptError ("Processor with id " + id + " could not be generated");
    return juce::var (new ScriptingObjects::ScriptingModulator (owner, nullptr));
}

juce::var Synth::getChildSynth (const juce::String& name)
{
    ModulatorSynth* found = nullptr;

    if (! refuseOutsideOnInit (*this, "getChildSynth()"))
        found = findInSubtree<ModulatorSynth> (getModuleSearchRoot(), name);

    return juce::var (new ScriptingObjects::ScriptingSynth (owner, found));
}

juce::var Synth::getChildSynthByIndex (int index)
{
    if (refuseOutsideOnInit (*this, "getChildSynth()"))
        return juce::var (new ScriptingObjects::ScriptingSynth (owner, nullptr));

    // Works only if the search root is itself a chain of modules. The index counts its direct
    // children from 0, and one outside the range gives an empty handle.
    if (auto* chain = dynamic_cast<Chain*> (getModuleSearchRoot()))
        if (auto* h = chain->getHandler(); juce::isPositiveAndBelow (index, h->getNumProcessors()))
            return juce::var (new ScriptingObjects::ScriptingSynth (owner, dynamic_cast<ModulatorSynth*> (h->getProcessor (index))));

    return juce::var (new ScriptingObjects::ScriptingSynth (owner, nullptr));
}

juce::var Synth::getMidiProcessor (const juce::String& name)
{
    MidiProcessor* found = nullptr;

    // Leaves early, so a call outside onInit gets that one report and not the self-reference one
    // as well.
    if (refuseOutsideOnInit (*this, "getMidiProcessor()"))
        return juce::var (new ScriptingObjects::ScriptingMidiProcessor (owner, nullptr));

    // Asking for its own id has a message of its own and leaves the handle empty.
    if (owner != nullptr && name == owner->getId())
        reportScriptError ("You can't get a reference to yourself!");
    else
        found = findInSubtree<MidiProcessor> (getModuleSearchRoot(), name);

    return juce::var (new ScriptingObjects::ScriptingMidiProcessor (owner, found));
}

juce::var Synth::addEffect (const juce::String& type, const juce::String& id, int index)
{
    auto* s = getCurrentOwnerSynth();
    // Without a generator nothing is added and the handle below stays empty.
    auto* added = s != nullptr ? ScriptingObjects::ChildChains::addModule (&s->getEffectChain(), type, id, index) : nullptr;
    return juce::var (new ScriptingObjects::ScriptingEffect (owner, dynamic_cast<EffectProcessor*> (added)));
}

bool Synth::removeEffect (const juce::var& handle)
{
    // A script can pass any value; undefined or a handle of another kind turns into null and
    // returns false.
    auto* fx = dynamic_cast<ScriptingObjects::ScriptingEffect*> (handle.getObject());

    if (fx == nullptr)
        return false;

    ScriptingObjects::ChildChains::removeModule (fx->getEffect());
    // True says that the handle was of the right kind; the outcome of the removal is not looked
    // at.
    return true;
}

bool Synth::removeModulator (const juce::var& handle)
{
    // Same check as in removeEffect, so an effect handle is turned down here.
    auto* m = dynamic_cast<ScriptingObjects::ScriptingModulator*> (handle.getObject());

    if (m == nullptr)
        return false;

    ScriptingObjects::ChildChains::removeModule (m->getModule());
    return true;
}

void Synth::handleNoteCounter (const TaivEvent& e) noexcept
{
    if (e.isNoteOn())
    {
        // Load and store are two steps, so the count is right only with one writer at a time;
        // atomics let other threads read it meanwhile.
        numPressedKeys.store (numPressedKeys.load() + 1);
        // The mask keeps the index within the 128 MIDI notes.
        keyDown[(size_t) (e.getNoteNumber() & 127)].store (true);
    }
    else if (e.isNoteOff())
    {
        // Never below zero: if two keys are held when clearNoteCounter runs, their note-offs still
        // arrive later and must leave the count at 0.
        numPressedKeys.store (juce::jmax (0, numPressedKeys.load() - 1));
        keyDown[(size_t) (e.getNoteNumber() & 127)].store (false);
    }
}

void Synth::clearNoteCounter() noexcept
{
    numPressedKeys.store (0);

    // The key states go together with the count, or keys would still read as down after all notes
    // are off.
    for (auto& k : keyDown)
        k.store (false);
}

void Synth::deferCallbacks (bool shouldBeDeferred)
{
    // A built-in processor always runs on the audio thread.
    if (scriptOwner != nullptr)
        scriptOwner->setDeferred (shouldBeDeferred);
}

} // namespace ScriptingApi
} // namespace taiv
