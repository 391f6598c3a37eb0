/*
 * Keeps the list of connected MPE modulators and the mode flag, and carries changes of both to the
 * listeners. A restore copies the given tree, then rebuild drops the old connections, sets the
 * mode and reconnects modules by id. The methods that change the list let go of connectionLock
 * before they call modules or listeners, because those calls may come back here. Events from
 * sendAsyncNotificationMessage arrive later on the message thread and hold their module weakly.
 */
#include "modules/MPEData.h"

#include "core/notify/CustomKeyboardState.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "modules/ModuleTreeWalker.h"

namespace taiv
{

using MPEData = MidiControllerAutomationHandler::MPEData;

// Relies on being called while the module is still whole: the cast to Modulator would not work
// from inside the base class destructor.
void MPEData::Data::moduleDeleted (Processor* deleted)
{
    if (asMpeModulator (deleted) == nullptr)
        return;

    {
        const juce::ScopedLock sl (owner.connectionLock);

        if (! modulators.contains (deleted))
            return;

        modulators.removeAllInstancesOf (deleted);
    }

    deleted->removeDeleteListener (this);
    owner.sendAsyncNotificationMessage (deleted, MpeModulatorRemoved);
}

//==============================================================================
MPEData::MPEData (MainControllerBase* mc)
    : ControlledObject (mc)
{
}

MPEData::~MPEData()
{
    // Entries are weak, so modulators already gone are skipped; the others must forget the
    // connections member before it is destroyed.
    const juce::ScopedLock sl (connectionLock);

    for (auto& m : connections.modulators)
        if (auto* p = m.get())
            p->removeDeleteListener (&connections);
}

juce::ValueTree MPEData::exportAsValueTree() const
{
    juce::ValueTree v ("MPEData");
    v.setProperty ("Enabled", mpeEnabled.load(), nullptr);

    const juce::ScopedLock sl (connectionLock);

    for (const auto& m : connections.modulators)
    {
        if (auto* p = m.get())
        {
            // The editor states and child modules are the module's own business.
            auto child = p->exportAsValueTree();
            // Removes the first two children: after the first call the second child has moved up
            // to index 0. rebuild puts back just an empty "ChildProcessors".
            child.removeChild (0, nullptr);
            child.removeChild (0, nullptr);
            // Type and Intensity are left out because rebuild sets both to fixed values before it
            // restores the module.
            child.removeProperty ("Type", nullptr);
            child.removeProperty ("Intensity", nullptr);
            v.appendChild (child, nullptr);
        }
    }

    return v;
}

void MPEData::restoreFromValueTree (const juce::ValueTree& v)
{
    // A ValueTree is a shared handle, so without the copy a later edit by the caller would reach
    // the stored tree and the waiting job.
    const auto tree = v.createCopy();

    {
        const juce::ScopedLock sl (connectionLock);
        storedTree = tree;
    }

    auto* root = getMainController()->getMainSynthChain();

    // With no root chain there is no module to defer the job on, so the rebuild runs on the
    // calling thread.
    if (root == nullptr)
    {
        rebuild (tree);
        return;
    }

    getMainController()->getKillStateHandler().deferToThread (root, [this, tree] (Processor*)
    {
        rebuild (tree);
        return SafeFunctionCall::Done;
    }, MainControllerBase::KillStateHandler::SampleLoadingThread);
}

void MPEData::rebuild (const juce::ValueTree& tree)
{
    clear();
    setMpeMode ((bool) tree.getProperty ("Enabled", false));

    auto* root = getMainController()->getMainSynthChain();

    for (const auto& stored : tree)
    {
        // The children belong to the tree that storedTree also refers to; changing a copy keeps
        // the added properties out of it.
        auto child = stored.createCopy();
        child.setProperty ("Type", "MPEModulator", nullptr);
        child.setProperty ("Intensity", 1.0, nullptr);
        child.appendChild (juce::ValueTree ("ChildProcessors"), nullptr);

        auto* found = findFirstModuleWithId (root, child.getProperty ("ID").toString());

        // Covers an id that finds nothing as well as one that now belongs to another kind of
        // module, since the cast gives null for both.
        if (asMpeModulator (found) == nullptr)
            continue;

        found->restoreFromValueTree (child);
        // No event for the single connection: the one MpeDataReloaded after the loop stands for
        // them.
        addConnection (found, juce::dontSendNotification);
    }

    sendAsyncNotificationMessage (nullptr, MpeDataReloaded);
}

void MPEData::clear()
{
    juce::Array<juce::WeakReference<Processor>> previous;

    {
        const juce::ScopedLock sl (connectionLock);
        // Swapping empties the list in one step under the lock, and the modules are then called
        // without it.
        previous.swapWith (connections.modulators);
    }

    for (auto& m : previous)
    {
        if (auto* p = m.get())
        {
            p->removeDeleteListener (&connections);
            p->setBypassed (true, juce::dontSendNotification);
            p->sendChangeMessage();
        }
    }

    // Walks the whole tree rather than the old list, so modulators that were not connected are
    // reset too.
    ModuleTreeWalker<Processor> walker (getMainController()->getMainSynthChain());

    while (auto* p = walker.getNextProcessor())
        if (auto* m = asMpeModulator (p))
            m->resetToDefaultValues();
}

void MPEData::reset()
{
    clear();
    // Stored directly instead of through setMpeMode, so no controller or pitch messages are
    // queued. The event is posted even when the mode was already off.
    mpeEnabled.store (false);
    sendAsyncNotificationMessage (nullptr, MpeModeChanged);
}

void MPEData::setMpeMode (bool shouldBeOn)
{
    auto& keyboard = getMainController()->getKeyboardState();
    keyboard.addMessageToQueue (juce::MidiMessage::controllerEvent (1, 74, 64));
    keyboard.addMessageToQueue (juce::MidiMessage::pitchWheel (1, 8192));

    // The exchange compares and sets in one step: of two threads switching to the same mode, one
    // sees the change and tells the listeners. The keyboard messages above go out in either case.
    if (mpeEnabled.exchange (shouldBeOn) != shouldBeOn)
        callListeners ([shouldBeOn] (Listener& l) { l.onMpeModeChanged (shouldBeOn); });
}

void MPEData::addConnection (Processor* modulator, juce::NotificationType n)
{
    auto* m = asMpeModulator (modulator);

    if (m == nullptr)
        return;

    {
        const juce::ScopedLock sl (connectionLock);

        // The check and the add share one lock, otherwise two threads could both find the
        // modulator absent and add it twice.
        if (connections.modulators.contains (modulator))
            return;

        connections.modulators.add (modulator);
    }

    modulator->addDeleteListener (&connections);
    m->onMpeModulatorConnection (modulator, true);

    if (n == juce::sendNotification)
        sendAsyncNotificationMessage (modulator, MpeModulatorAdded);
}

void MPEData::removeConnection (Processor* modulator)
{
    bool wasConnected = false;

    {
        const juce::ScopedLock sl (connectionLock);

        for (int i = connections.modulators.size(); --i >= 0;)
        {
            // A null argument equals the entries whose weak reference has died, which is how dead
            // connections are swept out. Counting down keeps the remaining indices valid after a
            // removal.
            if (connections.modulators.getReference (i).get() == modulator)
            {
                connections.modulators.remove (i);
                wasConnected = true;
            }
        }
    }

    if (wasConnected)
    {
        if (modulator != nullptr)
        {
            modulator->removeDeleteListener (&connections);

            if (modulator->isActiveInTree())
                if (auto* m = asMpeModulator (modulator))
                    m->onMpeModulatorConnection (modulator, false);
        }

        // For a null modulator the posted event finds no module and reaches no listener.
        sendAsyncNotificationMessage (modulator, MpeModulatorRemoved);
    }
    else if (modulator != nullptr)
    {
        callListeners ([] (Listener& l) { l.onMpeConnectionMissing(); });
    }
}

bool MPEData::isConnected (const Processor* modulator) const
{
    const juce::ScopedLock sl (connectionLock);

    // The null test matters because a dead entry also yields null and would otherwise count as a
    // match.
    for (const auto& m : connections.modulators)
        if (m.get() == modulator && modulator != nullptr)
            return true;

    return false;
}

Processor* MPEData::getConnectedModulator (int index) const
{
    const juce::ScopedLock sl (connectionLock);
    return juce::isPositiveAndBelow (index, connections.modulators.size()) ? connections.modulators.getReference (index).get()
                                                                          : nullptr;
}

int MPEData::getNumConnections() const
{
    const juce::ScopedLock sl (connectionLock);
    return connections.modulators.size();
}

juce::StringArray MPEData::getListOfUnconnectedModulators (bool prettyNames) const
{
    juce::StringArray ids;
    ModuleTreeWalker<Processor> walker (getMainController()->getMainSynthChain());

    while (auto* p = walker.getNextProcessor())
        if (asMpeModulator (p) != nullptr && ! isConnected (p))
            ids.add (prettyNames ? getPrettyName (p->getId()) : p->getId());

    return ids;
}

juce::String MPEData::getPrettyName (const juce::String& id)
{
    const auto stripped = id.replace ("MPE", "");
    juce::String result;
    juce::juce_wchar previous = 0;

    // "MPEGainModulator" becomes "Gain Modulator", while "MPELFOFreq" becomes "LFOFreq", because
    // the F follows another capital. A digit counts as a non-capital, so "A1B" becomes "A1 B".
    for (auto c : stripped)
    {
        if (result.isNotEmpty() && juce::CharacterFunctions::isUpperCase (c)
            && ! juce::CharacterFunctions::isUpperCase (previous))
            result << ' ';

        result << juce::String::charToString (c);
        previous = c;
    }

    return result;
}

void MPEData::sendAsyncNotificationMessage (Processor* modulator, EventType type)
{
    juce::WeakReference<Processor> module (modulator);

    getMainController()->getLockFreeDispatcher().postToMessageThread (this, [module, type] (Dispatchable* d)
    {
        auto* self = static_cast<MPEData*> (d);
        auto* m = module.get();

        // Connection events need their module and are dropped if it died while the message waited.
        // The other two event types are posted with null and pass.
        if ((type == MpeModulatorAdded || type == MpeModulatorRemoved) && m == nullptr)
            return Dispatchable::Done;

        // addConnection has already told the modulator about itself, so it is left out here when
        // it is also a listener.
        auto* own = dynamic_cast<Listener*> (m);
        // Read when the message runs, so listeners get the mode of that moment, not the one at
        // posting.
        const auto enabled = self->mpeEnabled.load();

        self->callListeners ([&] (Listener& l)
        {
            if (&l == own)
                return;

            switch (type)
            {
                case MpeModeChanged:      l.onMpeModeChanged (enabled); break;
                case MpeModulatorAdded:   l.onMpeModulatorConnection (m, true); break;
                case MpeModulatorRemoved: l.onMpeModulatorConnection (m, false); break;
                case MpeDataReloaded:     l.onMpeDataReloaded(); break;
            }
        });

        return Dispatchable::Done;
    });
}

void MPEData::addListener (Listener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.addIfNotAlreadyThere (l);
    }

    // A new listener gets the current mode on the calling thread before addListener returns, so it
    // needs no separate query.
    l->onMpeModeChanged (mpeEnabled.load());
}

void MPEData::removeListener (Listener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.removeAllInstancesOf (l);
        calls.entriesLeft();
    }

    // Waits after listenerLock is let go, since a call running on another thread may need that
    // lock before it can finish.
    if (l != nullptr)
        calls.waitForCallsOnOtherThreads (l);
}

template <typename F>
void MPEData::callListeners (F&& f)
{
    // With the lock let go: a listener (the MPE panel, a modulator) may take
    // locks that another thread holds while it joins or leaves here.
    calls.tellListed (listenerLock, listeners, [&] (Listener& l, auto&&) { f (l); });
}

} // namespace taiv
