#pragma once

#include "core/ControlledObject.h"
#include "core/RestorableObject.h"
#include "core/notify/SafeChangeBroadcaster.h"
#include "core/threads/Dispatchable.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/RelaxedAtomic.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>
#include <optional>

namespace taiv
{

class MainControllerBase;
class Chain;
class FactoryType;

/** Base of every module of the module tree: type id, instance id, attributes by
    index, bypass and editor states, the place in the tree and the module state
    as a "Processor" value tree. Built, restored and removed on the threads that
    may change the tree; the audio thread only reads it. Never deleted directly
    while it is part of a running tree: removal goes through the controller's
    asynchronous module handler.

    Everything is defined in this header: the controller's threads in the core
    layer use modules as targets and link without the module layer. */
class Processor : public SafeChangeBroadcaster,
                  public RestorableObject,
                  public ControlledObject,
                  public Dispatchable
{
public:
    /** Told before the module is deleted, and when its child list is to be rebuilt. */
    class DeleteListener
    {
    public:
        virtual ~DeleteListener() = default;
        virtual void moduleDeleted (Processor* deletedProcessor) = 0;
        virtual void rebuildChildList (bool forceUpdate) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (DeleteListener)
    };

    /** Told synchronously on the thread that sets the bypass state. */
    class BypassListener
    {
    public:
        virtual ~BypassListener() = default;
        virtual void bypassStateChanged (Processor* p, bool isBypassed) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (BypassListener)
    };

    /** Editor states every module has; subclasses append theirs after these. */
    enum EditorState
    {
        Folded = 0,
        BodyShown,
        Visible,
        Solo,
        numEditorStates
    };

    Processor (MainControllerBase* mc, const juce::String& id, int numVoices);

    /** A module without id that serves one voice: a target for deferred work. */
    explicit Processor (MainControllerBase* mc) : Processor (mc, {}, 1) {}

    ~Processor() override;

    //==============================================================================
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The module type id, such as "ScriptProcessor"; the bare base has none. */
    virtual juce::Identifier getType() const { return {}; }

    virtual float getAttribute (int /*index*/) const { return 0.0f; }

    /** The value asked last of the attribute where the module keeps it in a
        record of its own (a scripted face's control record), any mover's;
        none elsewhere. Any thread, the audio thread's too: never allocates,
        locks or waits. */
    virtual std::optional<float> getAttributeAskedLast (int /*index*/) const noexcept { return std::nullopt; }
    virtual float getDefaultValue (int /*index*/) const { return 1.0f; }
    virtual Processor* getChildProcessor (int /*index*/) { return nullptr; }
    virtual const Processor* getChildProcessor (int /*index*/) const { return nullptr; }
    virtual int getNumChildProcessors() const { return 0; }

    /** One line of help text. */
    virtual juce::String getDescription() const { return {}; }
    virtual int getNumInternalChains() const { return 0; }
    virtual juce::Colour getColour() const { return juce::Colour (0xFF808080); }
    virtual juce::String getName() const { return getType().toString(); }
    virtual void setBypassed (bool shouldBeBypassed, juce::NotificationType notifyChangeHandler = juce::sendNotification);
    virtual void prepareToPlay (double newSampleRate, int newSamplesPerBlock);

    /** The id of an attribute; empty for an index outside the list. */
    virtual juce::Identifier getAttributeId (int index) const;

    /** Script modules answer with the parameters of their network or interface. */
    virtual int getNumAttributes() const { return parameterNames.size(); }

    /** The index of the first parameter with that identifier; -1 for none or an empty text. */
    int getAttributeIndex (const juce::String& parameterId) const
    {
        for (int i = 0; parameterId.isNotEmpty() && i < getNumAttributes(); ++i)
            if (getAttributeId (i).toString() == parameterId)
                return i;

        return -1;
    }
    virtual juce::Path getSymbol() const { return {}; }
    virtual void setInternalAttribute (int /*index*/, float /*newValue*/) {}

    /** The host's change gesture of an attribute that is a host parameter,
        open while the user holds its control (from the press to the
        release): ends as it goes. Message thread. */
    struct UsersGesture
    {
        virtual ~UsersGesture() = default;
    };

    /** Opens that gesture for a press on the attribute's control; none where
        the attribute is no host parameter. Message thread, holding no lock. */
    virtual std::unique_ptr<UsersGesture> beginUsersGesture (int /*index*/) { return nullptr; }

    //==============================================================================
    /** Sets an attribute; with a notification the module's interface is told. */
    void setAttribute (int index, float newValue, juce::NotificationType notify)
    {
        setInternalAttribute (index, newValue);

        if (notify != juce::dontSendNotification)
            sendPooledChangeMessage();
    }

    juce::String getAttributeDescription (int index) const { return parameterDescriptions[index]; }

    /** Replaces the id; with a notification the tree's interface is told (event 2). */
    void setModuleId (const juce::String& newId, juce::NotificationType notify);

    const juce::String& getId() const noexcept { return id; }
    const juce::Identifier& getIDAsIdentifier() const noexcept { return idAsIdentifier; }

    bool isBypassed() const noexcept { return bypassed.load (std::memory_order_relaxed); }
    int getVoiceAmount() const noexcept { return numVoices; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getLargestBlockSize() const noexcept { return blockSize; }

    //==============================================================================
    bool getEditorState (int stateIndex) const { return getEditorState (editorStateIdentifiers[stateIndex]); }
    bool getEditorState (const juce::Identifier& state) const { return (bool) editorStateValues[state]; }
    void setEditorState (int stateIndex, bool isOn) { setEditorState (editorStateIdentifiers[stateIndex], isOn); }
    void setEditorState (const juce::Identifier& state, bool isOn)
    {
        if (state.isValid())
            editorStateValues.set (state, isOn);
    }

    const juce::Array<juce::Identifier>& getEditorStateIds() const noexcept { return editorStateIdentifiers; }

    //==============================================================================
    /** The levels a module's display shows; zeroed when the bypass state is set. */
    float getDisplayValue (int index) const noexcept { return displayValues[juce::jlimit (0, 3, index)]; }

    /** Audio thread: the owner of a modulator or chain posts its level for the display. */
    void setDisplayValue (int index, float value) noexcept { displayValues[juce::jlimit (0, 3, index)] = value; }

    /** Sets the flag on this module and every module below it. Callers hold the
        iterator and audio locks while the tree runs. */
    void setActiveInTree (bool isActive);
    bool isActiveInTree() const noexcept { return activeInTree; }

    /** Sets the parent link here and fixes the links of the whole subtree. */
    void setParentProcessor (Processor* newParent);
    Processor* getParent() const noexcept { return parent.get(); }

    /** Set on every module of a subtree that is about to be removed; work
        deferred to a marked module is not run. Any thread. */
    void setIsWaitingForDeletion() noexcept { waitingForDeletion.store (true); }
    bool isWaitingForDeletion() const noexcept { return waitingForDeletion.load(); }

    /** Asks, once per burst of changes, for the interface of this subtree to be
        rebuilt on the message thread. Any thread. */
    void sendRebuildMessage (bool forceUpdate);
    bool isRebuildPending() const noexcept { return rebuildPending.load(); }

    /** Drops a marked module's pending rebuild and that of each marked parent
        above it, up to the first one without the mark. */
    void clearRebuildPending() noexcept
    {
        for (auto* p = this; p != nullptr && p->rebuildPending.load(); p = p->getParent())
            p->rebuildPending.store (false);
    }

    void addDeleteListener (DeleteListener* l) { deleteListeners.addIfNotAlreadyThere (l); }
    void removeDeleteListener (DeleteListener* l) { deleteListeners.removeAllInstancesOf (l); }
    const juce::Array<juce::WeakReference<DeleteListener>>& getDeleteListeners() const noexcept { return deleteListeners; }

    void addBypassListener (BypassListener* l) { bypassListeners.addIfNotAlreadyThere (l); }
    void removeBypassListener (BypassListener* l) { bypassListeners.removeAllInstancesOf (l); }

    /** Tells every bypass listener the current bypass state again, so that a chain
        can re-file the module after a change that decides where it belongs. */
    void sendBypassStateToListeners();

    //==============================================================================
    /** Restores a state and reports every chain that refused its saved modules,
        each of which was left as it was. Thread of the caller. */
    static juce::Result restoreWithResult (Processor& p, const juce::ValueTree& state);

    /** Whether an id may also serve as an identifier. */
    static bool isIdentifierCharacters (const juce::String& text)
    {
        return text.isNotEmpty()
               && text.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:#@$%");
    }

protected:
    /** Chain restores report here; restoreWithResult collects what its restore
        reports, otherwise the text goes to the log. */
    static void reportRestoreFailure (const juce::String& message);

    juce::Array<juce::Identifier> parameterNames;
    RelaxedAtomic<float> displayValues[4];
    juce::StringArray parameterDescriptions;
    juce::Array<juce::Identifier> editorStateIdentifiers;

private:
    void restoreChainChildren (Chain& chain, const juce::ValueTree& childProcessors);
    juce::Result checkChainChildren (Chain& chain, const juce::ValueTree& childProcessors) const;
    static juce::StringArray*& currentRestoreFailures();

    std::atomic<bool> rebuildPending { false };
    juce::Array<juce::WeakReference<DeleteListener>> deleteListeners;
    juce::Array<juce::WeakReference<BypassListener>> bypassListeners;
    bool activeInTree = false;
    std::atomic<bool> waitingForDeletion { false };
    juce::WeakReference<Processor> parent;
    juce::NamedValueSet editorStateValues;
    const int numVoices;
    // Panels read it on the message thread while a script or the host sets it.
    std::atomic<bool> bypassed { false };
    double sampleRate = -1.0;
    int blockSize = -1;
    juce::String id;
    juce::Identifier idAsIdentifier;

    // A rebuild asked on the audio thread (a script's slot swap in a note
    // callback) waits in a place made here: the post takes no memory there.
    static Dispatchable::Status rebuildAskedOnTheAudioThread (Dispatchable* d);
    Dispatchable::Status tellRebuild (bool forceUpdate);
    std::atomic<bool> rebuildForced { false };
    MainControllerBase::LockFreeDispatcher::StandingPost rebuildPost { *this, &rebuildAskedOnTheAudioThread };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Processor)
    JUCE_DECLARE_NON_COPYABLE (Processor)
};

} // namespace taiv

#include "modules/Chain.h"
#include "modules/FactoryType.h"
#include "modules/GlobalAsyncModuleHandler.h"
#include "core/MainControllerBase.h"
#include "modules/ProcessorChangeHandler.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/LockHelpers.h"

namespace taiv
{

/** The controller's iterator lock and then its audio lock, the audio lock
    only while the module belongs to the running tree: what every edit of a
    child list holds. A chain a clear takes out of the running tree still
    hangs below the root, where a walk on another thread reads its list.
    Never taken on the audio thread. */
class ScopedTreeEditLock
{
public:
    explicit ScopedTreeEditLock (const Processor* module)
        : iteratorLock (module->getMainController(), LockHelpers::Type::IteratorLock),
          audioLock (module->getMainController(), LockHelpers::Type::AudioLock, module->isActiveInTree())
    {
    }

private:
    LockHelpers::ScopedLockByType iteratorLock, audioLock;

    JUCE_DECLARE_NON_COPYABLE (ScopedTreeEditLock)
};

inline Processor::Processor (MainControllerBase* mc, const juce::String& moduleId, int voices)
    : SafeChangeBroadcaster (juce::String()),
      ControlledObject (mc),
      numVoices (voices),
      id (moduleId)
{
    masterReference.getSharedPointer (this);

    editorStateIdentifiers.add ("Folded");
    editorStateIdentifiers.add ("BodyShown");
    editorStateIdentifiers.add ("Visible");
    editorStateIdentifiers.add ("Solo");

    setEditorState (BodyShown, true);
    setEditorState (Visible, true);
    setEditorState (Solo, false);

    if (isIdentifierCharacters (id))
        idAsIdentifier = juce::Identifier (id);

    if (mc != nullptr)
        setHandler (mc->getGlobalUIUpdater());
}

inline Processor::~Processor()
{
    if (auto* mc = getMainController())
        mc->removeMacroConnectionsOf (this);

    removeAllChangeListeners();
    masterReference.clear();
}

inline void Processor::setBypassed (bool shouldBeBypassed, juce::NotificationType notifyChangeHandler)
{
    bypassed.store (shouldBeBypassed, std::memory_order_relaxed);

    for (auto& v : displayValues)
        v = 0.0f;

    sendBypassStateToListeners();

    if (notifyChangeHandler != juce::dontSendNotification && getMainController() != nullptr)
        getMainController()->getProcessorChangeHandler().sendProcessorChangeMessage (this, ProcessorChangeHandler::EventType::ProcessorBypassed);
}

inline void Processor::sendBypassStateToListeners()
{
    for (int i = 0; i < bypassListeners.size(); ++i)
    {
        juce::WeakReference<BypassListener> l (bypassListeners[i]);

        if (auto* listener = l.get())
            listener->bypassStateChanged (this, isBypassed());
    }
}

inline void Processor::prepareToPlay (double newSampleRate, int newSamplesPerBlock)
{
    sampleRate = newSampleRate;
    blockSize = newSamplesPerBlock;
}

inline juce::Identifier Processor::getAttributeId (int index) const
{
    if (juce::isPositiveAndBelow (index, parameterNames.size()))
        return parameterNames.getReference (index);

    return {};
}

inline void Processor::setModuleId (const juce::String& newId, juce::NotificationType notify)
{
    id = newId;
    idAsIdentifier = isIdentifierCharacters (id) ? juce::Identifier (id) : juce::Identifier();
    sendPooledChangeMessage();

    if (notify != juce::dontSendNotification && getMainController() != nullptr)
        getMainController()->getProcessorChangeHandler().sendProcessorChangeMessage (this, ProcessorChangeHandler::EventType::ProcessorRenamed);
}

inline void Processor::setActiveInTree (bool isActive)
{
    activeInTree = isActive;

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* c = getChildProcessor (i))
            c->setActiveInTree (isActive);
}

inline void Processor::setParentProcessor (Processor* newParent)
{
    parent = newParent;

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* c = getChildProcessor (i))
            c->setParentProcessor (this);
}

inline void Processor::sendRebuildMessage (bool forceUpdate)
{
    for (auto* p = this; p != nullptr; p = p->getParent())
        if (p->rebuildPending.load())
            return;

    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    rebuildPending.store (true);

    if (mc->getKillStateHandler().getCurrentThread() == MainControllerBase::KillStateHandler::AudioThread)
    {
        rebuildForced.store (forceUpdate);
        mc->getLockFreeDispatcher().post (rebuildPost);
        return;
    }

    mc->getLockFreeDispatcher().postToMessageThread (this, [forceUpdate] (Dispatchable* d)
    {
        return static_cast<Processor*> (d)->tellRebuild (forceUpdate);
    });
}

inline Dispatchable::Status Processor::rebuildAskedOnTheAudioThread (Dispatchable* d)
{
    auto* p = static_cast<Processor*> (d);
    return p->tellRebuild (p->rebuildForced.load());
}

inline Dispatchable::Status Processor::tellRebuild (bool forceUpdate)
{
    auto* top = this;

    for (auto* p = getParent(); p != nullptr; p = p->getParent())
        if (p->rebuildPending.load())
            top = p;

    const auto listeners = top->deleteListeners;

    for (auto& ref : listeners)
    {
        juce::WeakReference<DeleteListener> l (ref);

        if (auto* listener = l.get())
            listener->rebuildChildList (forceUpdate);
    }

    clearRebuildPending();
    return Dispatchable::Done;
}

//==============================================================================
inline juce::ValueTree Processor::exportAsValueTree() const
{
    juce::ValueTree v ("Processor");
    v.setProperty ("Type", getType().toString(), nullptr);
    v.setProperty ("ID", id, nullptr);
    v.setProperty ("Bypassed", isBypassed(), nullptr);

    juce::XmlElement editorStates ("EditorStates");
    editorStateValues.copyToXmlAttributes (editorStates);
    v.addChild (juce::ValueTree::fromXml (editorStates), -1, nullptr);

    juce::ValueTree children ("ChildProcessors");

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* c = getChildProcessor (i))
            children.addChild (c->exportAsValueTree(), i, nullptr);

    v.addChild (children, -1, nullptr);
    return v;
}

inline void Processor::restoreFromValueTree (const juce::ValueTree& v)
{
    setBypassed (v.getProperty ("Bypassed", false), juce::dontSendNotification);

    const auto childProcessors = v.getChildWithName ("ChildProcessors");

    if (auto* chain = dynamic_cast<Chain*> (this))
    {
        // Check before clearing: a state the chain cannot build must not cost
        // the user the modules it has.
        const auto r = checkChainChildren (*chain, childProcessors);

        if (r.failed())
        {
            reportRestoreFailure ("Cannot restore \"" + id + "\": " + r.getErrorMessage()
                                  + ". Its modules were left as they were.");
            return;
        }

        restoreChainChildren (*chain, childProcessors);

        if (childProcessors.getNumChildren() != getNumChildProcessors())
            return;
    }

    for (int c = 0; c < getNumChildProcessors(); ++c)
    {
        auto* child = getChildProcessor (c);

        if (child == nullptr)
            continue;

        for (const auto& element : childProcessors)
        {
            if (element.getProperty ("ID").toString() == child->getId())
            {
                child->restoreFromValueTree (element);
                break;
            }
        }
    }
}

inline juce::Result Processor::checkChainChildren (Chain& chain, const juce::ValueTree& childProcessors) const
{
    auto* handler = chain.getHandler();
    auto* factory = chain.getFactoryType();

    if (handler == nullptr)
        return juce::Result::fail ("the chain has no handler");

    // Built-in children come first and stay through the clear.
    const auto numBuiltIn = getNumChildProcessors() - handler->getNumProcessors();

    for (int i = juce::jmax (0, numBuiltIn); i < childProcessors.getNumChildren(); ++i)
    {
        const auto element = childProcessors.getChild (i);

        if (! element.hasType ("Processor"))
            continue;

        const juce::Identifier type (element.getProperty ("Type").toString().isEmpty()
                                         ? juce::Identifier()
                                         : juce::Identifier (element.getProperty ("Type").toString()));

        if (factory == nullptr)
            return juce::Result::fail ("the chain cannot create modules");

        if (! type.isValid())
            return juce::Result::fail ("a saved module has no type");

        const auto r = factory->checkCanCreate (type);

        if (r.failed())
            return r;
    }

    return juce::Result::ok();
}

inline void Processor::restoreChainChildren (Chain& chain, const juce::ValueTree& childProcessors)
{
    auto* handler = chain.getHandler();
    auto* mc = getMainController();
    const auto wasActive = isActiveInTree();

    handler->clearAsync (this);

    if (isActiveInTree() != wasActive)
    {
        LockHelpers::ScopedLockByType iteratorLock (mc, LockHelpers::Type::IteratorLock);
        LockHelpers::ScopedLockByType audioLock (mc, LockHelpers::Type::AudioLock);
        setActiveInTree (wasActive);
    }

    for (int i = 0; i < childProcessors.getNumChildren(); ++i)
    {
        const auto element = childProcessors.getChild (i);

        if (i < getNumChildProcessors() || ! element.hasType ("Processor"))
            continue;

        const auto typeText = element.getProperty ("Type").toString();
        auto* factory = chain.getFactoryType();
        auto* created = typeText.isEmpty() ? nullptr
                                           : factory->createProcessor (factory->getProcessorTypeIndex (typeText),
                                                                       element.getProperty ("ID").toString());

        if (created == nullptr)
        {
            reportRestoreFailure ("Cannot restore \"" + id + "\": the module \"" + element.getProperty ("ID").toString()
                                  + "\" of type \"" + typeText + "\" could not be created");
            return;
        }

        handler->add (created, nullptr);
    }
}

inline juce::StringArray*& Processor::currentRestoreFailures()
{
    thread_local juce::StringArray* failures = nullptr;
    return failures;
}

inline void Processor::reportRestoreFailure (const juce::String& message)
{
    if (auto* failures = currentRestoreFailures())
        failures->add (message);
    else
        juce::Logger::writeToLog (message); // a caller that does not collect still leaves a trace
}

inline juce::Result Processor::restoreWithResult (Processor& p, const juce::ValueTree& state)
{
    juce::StringArray failures;

    {
        struct ScopedCollector
        {
            explicit ScopedCollector (juce::StringArray* f) : outer (currentRestoreFailures()) { currentRestoreFailures() = f; }
            ~ScopedCollector() { currentRestoreFailures() = outer; }
            juce::StringArray* outer;
        };

        ScopedCollector collector (&failures);
        p.restoreFromValueTree (state);

        if (collector.outer != nullptr)
            collector.outer->addArray (failures);
    }

    return failures.isEmpty() ? juce::Result::ok() : juce::Result::fail (failures.joinIntoString ("\n"));
}

//==============================================================================
inline void Chain::Handler::clearAsync (Processor* owner)
{
    const auto n = getNumProcessors();
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

    if (owner != nullptr)
    {
        const ScopedTreeEditLock sl (owner);
        owner->setActiveInTree (false);
    }

    for (int i = 0; i < n; ++i)
    {
        auto* p = getProcessor (0);

        if (p == nullptr)
            continue;

        remove (p, false);

        if (mc != nullptr)
            mc->getGlobalAsyncModuleHandler().removeAsync (p, {});
        else
            delete p; // no controller, so no thread can still see it
    }
}

} // namespace taiv
