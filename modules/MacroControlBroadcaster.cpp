/*
 * Maps macro values from 0 to 127 onto module parameters: setMacroControl scales the value to 0 to
 * 1, and the slot's connections convert it into their own ranges and write it to their modules.
 * slotLock guards the connection lists. Editing code takes it for writing and lets go before it
 * calls modules or listeners, while setMacroControl merely tries for it. Loading builds a complete
 * new set of slots beside the old one and swaps the two. Listeners are told directly or through
 * posted messages that hold weak references.
 */
#include "modules/MacroControlBroadcaster.h"
#include "core/util/CheckedNumber.h"

#include "core/MainControllerBase.h"
#include "modules/CustomAutomationSlots.h"
#include "core/util/NumberText.h"
#include "modules/ModuleTreeWalker.h"
#include "modules/Processor.h"

namespace taiv
{

namespace
{
juce::String defaultMacroName (int macroIndex)
{
    // Indices count from 0 and names from 1, so index 0 gives "Macro 1".
    return "Macro " + juce::String (macroIndex + 1);
}

using Connection = MacroControlBroadcaster::MacroControlledParameterData;
} // namespace

//==============================================================================
Processor* MacroControlBroadcaster::MacroControlledParameterData::getProcessor() const
{
    return processor.get();
}

// Turns a position from 0 to 1 into a parameter value and writes it. With a linear range from 20
// to 40, 0.25 gives 25, and the same position inverted becomes 0.75 and gives 35. A connection
// whose module is gone does nothing.
void MacroControlBroadcaster::MacroControlledParameterData::setValue (MainControllerBase* mc, double normalisedValue) const
{
    if (inverted)
        normalisedValue = 1.0 - normalisedValue;

    // convertFrom0to1 expects a proportion from 0 to 1, so a macro value above 127 ends at the top
    // of the range.
    const auto x = range.convertFrom0to1 (juce::jlimit (0.0, 1.0, normalisedValue));
    auto* p = processor.get();

    if (p == nullptr)
        return;

    // For such a connection parameterIndex is a custom automation slot, not an attribute of the
    // module, so it must branch off before the attribute check below.
    if (customAutomation)
    {
        if (mc != nullptr)
            mc->getCustomAutomationSlots().applyCustomAutomationValue (parameterIndex, (float) x, true);

        return;
    }

    // A script module's parameter list may have shrunk since the connection was made.
    if (! juce::isPositiveAndBelow (parameterIndex, p->getNumAttributes()))
        return;

    p->setInternalAttribute (parameterIndex, (float) x);

    if (readOnly)
        p->sendPooledChangeMessage();
}

//==============================================================================
MacroControlBroadcaster::MacroControlData::MacroControlData (MacroControlBroadcaster& o, int index)
    : macroIndex (index), name (defaultMacroName (index)), owner (o)
{
}

void MacroControlBroadcaster::MacroControlData::removeParameter (int index)
{
    // Takes ownership of the connection inside the lock, so that it is destroyed on return, after
    // the lock has been let go.
    std::unique_ptr<Connection> removed;

    {
        ReadWriteSpinLock::ScopedWriteLock sl (owner.slotLock);

        // Checked under the write lock, because the list may have become shorter since the caller
        // picked its index.
        if (! juce::isPositiveAndBelow (index, parameters.size()))
            return;

        removed.reset (parameters.removeAndReturn (index));
    }

    auto* p = removed->processor.get();

    if (p != nullptr)
        p->sendChangeMessage();

    // The message may run after the broadcaster or the module has gone, so both are held weakly
    // and either loss cancels the call.
    juce::WeakReference<MacroControlBroadcaster> broadcaster (&owner);
    juce::WeakReference<Processor> module (p);
    // Copied out now because the connection dies when this method returns, before the posted
    // message runs.
    const auto parameterIndex = p != nullptr ? removed->parameterIndex : -1;
    const auto slotIndex = macroIndex;

    juce::MessageManager::callAsync ([broadcaster, module, slotIndex, parameterIndex]
    {
        if (auto* b = broadcaster.get())
            if (auto* m = module.get())
                b->tellListeners (slotIndex, m, parameterIndex, false);
    });
}

// Removes the first connection with this name. A null module matches the name on whichever module
// it belongs to.
void MacroControlBroadcaster::MacroControlData::removeParameterByName (const juce::String& parameterName, Processor* p)
{
    int found = -1;

    {
        ReadWriteSpinLock::ScopedReadLock sl (owner.slotLock);

        for (int i = 0; i < parameters.size() && found == -1; ++i)
        {
            const auto* c = parameters.getUnchecked (i);

            if (c->parameterName == parameterName && (p == nullptr || c->processor.get() == p))
                found = i;
        }
    }

    // The read lock has ended by now, which it must, as removeParameter takes the same lock for
    // writing.
    if (found != -1)
        removeParameter (found);
}

void MacroControlBroadcaster::MacroControlData::removeConnectionsOf (Processor* p)
{
    juce::OwnedArray<Connection> removed;

    {
        ReadWriteSpinLock::ScopedWriteLock sl (owner.slotLock);

        // The index stays put after a removal because the next entry has moved into its place.
        // With matches at 0 and 1, both are taken while i is 0.
        for (int i = 0; i < parameters.size();)
        {
            if (parameters.getUnchecked (i)->processor.get() == p)
                removed.add (parameters.removeAndReturn (i));
            else
                ++i;
        }
    }

    // Told directly rather than by a posted message, so p has to be alive for the whole call. The
    // array frees the connections on return.
    for (auto* c : removed)
        owner.tellListeners (macroIndex, p, c->parameterIndex, false);
}

//==============================================================================
MacroControlBroadcaster::MacroControlBroadcaster (Processor* o)
    : owner (o)
{
    ReadWriteSpinLock::ScopedWriteLock sl (slotLock);

    // Creates the fixed number of slots that the unchecked accesses elsewhere rely on once an
    // index has passed the numMacros test.
    for (int i = 0; i < numMacros; ++i)
        slots.add (new MacroControlData (*this, i));
}

MacroControlBroadcaster::~MacroControlBroadcaster()
{
    // Clears the weak references before the members are destroyed, so that posted messages find
    // null from here on.
    masterReference.clear();
}

// The pointer stays valid until the next loadMacroTree that replaces the slots, so don't keep it
// across a load.
MacroControlBroadcaster::MacroControlData* MacroControlBroadcaster::getMacroControlData (int macroIndex)
{
    return juce::isPositiveAndBelow (macroIndex, numMacros) ? slots[macroIndex] : nullptr;
}

const MacroControlBroadcaster::MacroControlData* MacroControlBroadcaster::getMacroControlData (int macroIndex) const
{
    return juce::isPositiveAndBelow (macroIndex, numMacros) ? slots[macroIndex] : nullptr;
}

juce::Array<MacroControlBroadcaster::MacroControlledParameterData> MacroControlBroadcaster::getConnections (int macroIndex) const
{
    juce::Array<MacroControlledParameterData> result;

    if (! juce::isPositiveAndBelow (macroIndex, numMacros))
        return result;

    ReadWriteSpinLock::ScopedReadLock sl (slotLock);

    // Copies the connections, so the caller can read the result without holding the lock while the
    // originals change or go away.
    for (auto* c : slots.getUnchecked (macroIndex)->parameters)
        result.add (*c);

    return result;
}

bool MacroControlBroadcaster::setConnectionRange (int macroIndex, const Processor* p, int parameterIndex, double start, double end)
{
    if (! juce::isPositiveAndBelow (macroIndex, numMacros) || p == nullptr)
        return false;

    ReadWriteSpinLock::ScopedWriteLock sl (slotLock);

    for (auto* c : slots.getUnchecked (macroIndex)->parameters)
    {
        // For a custom automation connection parameterIndex holds the automation slot, so that is
        // the number to pass here.
        if (c->processor.get() == p && c->parameterIndex == parameterIndex)
        {
            // Changes the range the macro sweeps; fullRange keeps the limits given when the
            // connection was made. The parameter itself moves at the next setMacroControl.
            c->range.start = start;
            c->range.end = end;
            return true;
        }
    }

    return false;
}

bool MacroControlBroadcaster::setConnectionInverted (int macroIndex, const Processor* p, int parameterIndex, bool shouldBeInverted)
{
    if (! juce::isPositiveAndBelow (macroIndex, numMacros) || p == nullptr)
        return false;

    ReadWriteSpinLock::ScopedWriteLock sl (slotLock);

    for (auto* c : slots.getUnchecked (macroIndex)->parameters)
    {
        if (c->processor.get() == p && c->parameterIndex == parameterIndex)
        {
            // Takes effect with the next macro value; the parameter is not moved now.
            c->inverted = shouldBeInverted;
            return true;
        }
    }

    return false;
}

void MacroControlBroadcaster::setMacroControl (int macroIndex, float value, juce::NotificationType n)
{
    if (! juce::isPositiveAndBelow (macroIndex, numMacros))
        return;

    {
        // The audio thread may come here (MIDI learn, macro modulators): it
        // must neither spin nor wait for a load that replaces the slots.
        ReadWriteSpinLock::ScopedTryReadLock sl (slotLock);

        // When the lock is not free the whole change is dropped: the value is not stored, no
        // parameter moves and no message goes out.
        if (! sl.ok())
            return;

        auto* slot = slots.getUnchecked (macroIndex);
        slot->value = value;

        auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

        // 127 gives 1.0 and 63.5 gives 0.5. The read lock is still held while the modules are
        // written, so nothing called from there may edit connections on this thread.
        for (auto* c : slot->parameters)
            c->setValue (mc, value / 127.0);
    }

    // The owner is told after the lock has ended. Other notification types, including
    // sendNotificationSync, send nothing.
    if (n == juce::sendNotification || n == juce::sendNotificationAsync)
        sendOwnerChangeMessage (true);
}

Processor* MacroControlBroadcaster::findModule (const juce::String& id) const
{
    return findFirstModuleWithId (owner, id);
}

bool MacroControlBroadcaster::addControlledParameter (int macroIndex, const juce::String& processorId, int parameterIndex,
                                                      const juce::String& parameterName, juce::NormalisableRange<double> range)
{
    auto* p = findModule (processorId);

    // Refuses before anything is changed, so a failed call leaves the existing connections as they
    // were.
    if (p == nullptr || ! juce::isPositiveAndBelow (macroIndex, numMacros)
        || ! juce::isPositiveAndBelow (parameterIndex, p->getNumAttributes()))
        return false;

    // A parameter follows one macro at most: the new connection moves it here.
    for (auto* slot : slots)
    {
        // The flag carries the answer out of the locked block, because the removal below takes
        // slotLock itself. The target slot is searched like the others.
        bool holdsIt = false;

        {
            ReadWriteSpinLock::ScopedReadLock sl (slotLock);

            for (auto* c : slot->parameters)
                holdsIt = holdsIt || (c->processor.get() == p && c->parameterIndex == parameterIndex);
        }

        if (holdsIt)
            slot->removeParameterByName (parameterName, p);
    }

    // Filled in before the lock is taken: a macro value arriving during the write lock is dropped,
    // so that lock should be held briefly.
    auto c = std::make_unique<Connection>();
    c->processorId = p->getId();
    c->parameterIndex = parameterIndex;
    c->parameterName = parameterName;
    c->processor = p;
    // Both ranges start out equal; setConnectionRange later changes the second one alone.
    c->fullRange = range;
    c->range = range;

    {
        ReadWriteSpinLock::ScopedWriteLock sl (slotLock);
        slots.getUnchecked (macroIndex)->parameters.add (c.release());
    }

    // Listeners hear of the new connection at once, while removeParameter posts its news. When a
    // parameter moves from one macro to another, the removal can therefore arrive after the
    // addition, and the macro index tells them apart.
    tellListeners (macroIndex, p, parameterIndex, true);
    p->sendChangeMessage();
    sendOwnerChangeMessage (false);
    return true;
}

void MacroControlBroadcaster::addMacroConnectionListener (MacroConnectionListener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void MacroControlBroadcaster::removeMacroConnectionListener (MacroConnectionListener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.removeAllInstancesOf (l);
        // Called while listenerLock is still held, whereas the wait below comes after it, since a
        // running call may need that lock to finish.
        calls.entriesLeft();
    }

    if (l != nullptr)
        calls.waitForCallsOnOtherThreads (l);
}

void MacroControlBroadcaster::tellListeners (int macroIndex, Processor* p, int parameterIndex, bool wasAdded)
{
    // With the lock let go: a listener (an interface wrapper) may take locks
    // that another thread holds while it joins or leaves here.
    calls.tellListed (listenerLock, listeners, [&] (MacroConnectionListener& l, auto&&)
                      { l.onMacroConnectionChanged (macroIndex, p, parameterIndex, wasAdded); });
}

void MacroControlBroadcaster::sendOwnerChangeMessage (bool pooled)
{
    if (owner == nullptr)
        return;

    // The pooled form is the one that is safe from the audio thread.
    if (pooled)
        owner->sendPooledChangeMessage();
    else
        owner->sendChangeMessage();
}

// Records the connections as they are now and reports them later. loadMacroTree depends on this:
// the records taken before its swap still describe the old connections when the message runs.
void MacroControlBroadcaster::sendMacroConnectionChangeMessageForAll (bool wasAdded)
{
    struct Record
    {
        int macroIndex;
        juce::WeakReference<Processor> module;
        int parameterIndex;
    };

    std::vector<Record> records;

    {
        ReadWriteSpinLock::ScopedReadLock sl (slotLock);

        for (auto* slot : slots)
            for (auto* c : slot->parameters)
                records.push_back ({ slot->macroIndex, c->processor, c->parameterIndex });
    }

    if (records.empty())
        return;

    juce::WeakReference<MacroControlBroadcaster> broadcaster (this);

    juce::MessageManager::callAsync ([broadcaster, records, wasAdded]
    {
        for (const auto& r : records)
        {
            // Fetched anew for every record, because a listener called in the round before may
            // have destroyed the broadcaster.
            auto* b = broadcaster.get();

            if (b == nullptr)
                return;

            if (auto* m = r.module.get())
                b->tellListeners (r.macroIndex, m, r.parameterIndex, wasAdded);
        }
    });
}

void MacroControlBroadcaster::writeMacroTree (juce::ValueTree& tree) const
{
    // Built as XML so that numbers are stored as text, as in every saved file.
    juce::XmlElement macros ("macro_controls");

    {
        ReadWriteSpinLock::ScopedReadLock sl (slotLock);

        for (auto* slot : slots)
        {
            // A slot without connections is written too, since loadMacroTree accepts a tree only
            // when it has exactly numMacros children.
            auto* macro = macros.createNewChildElement ("macro");
            macro->setAttribute ("name", slot->name);
            macro->setAttribute ("value", (double) slot->value);
            macro->setAttribute ("midi_cc", slot->midiController);

            for (auto* c : slot->parameters)
            {
                // A connection whose module has gone is left out of the saved state.
                if (c->processor.get() == nullptr)
                    continue;

                auto* e = macro->createNewChildElement ("controlled_parameter");
                e->setAttribute ("id", c->processorId);
                e->setAttribute ("parameter", c->parameterIndex);
                e->setAttribute ("parameter_name", c->parameterName);
                // "min" and "max" hold the full range, "low" and "high" the part the macro sweeps.
                e->setAttribute ("min", c->fullRange.start);
                e->setAttribute ("max", c->fullRange.end);
                e->setAttribute ("low", c->range.start);
                e->setAttribute ("high", c->range.end);
                e->setAttribute ("inverted", c->inverted ? 1 : 0);
                e->setAttribute ("readonly", c->readOnly ? 1 : 0);
            }
        }
    }

    // fromXml copies the content into a new tree, so the local XML element may die at the end of
    // the method.
    tree.appendChild (juce::ValueTree::fromXml (macros), nullptr);
}

// Replaces the slots when the tree holds exactly numMacros entries; with another count the present
// slots stay. New slots are filled without the lock, as no other thread can reach them before the
// swap.
void MacroControlBroadcaster::loadMacroTree (const juce::ValueTree& tree, bool alsoLoadValues)
{
    const auto macros = tree.getChildWithName ("macro_controls");
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

    if (macros.isValid() && macros.getNumChildren() == numMacros)
    {
        // Has to run before the swap, while the old connections can still be listed.
        sendMacroConnectionChangeMessageForAll (false);

        juce::OwnedArray<MacroControlData> loaded;

        for (int i = 0; i < numMacros; ++i)
        {
            const auto m = macros.getChild (i);
            auto* slot = loaded.add (new MacroControlData (*this, i));
            slot->name = m.getProperty ("name", "").toString();
            slot->value = juce::jlimit (0.0f, 127.0f, checkedFloat (m.getProperty ("value", 0.0), 0.0f));

            // Only a controller a MIDI message can carry; anything else means none.
            const auto cc = numberText::readInt (m.getProperty ("midi_cc", -1).toString());
            // 0 and 127 are kept, while 128 or a negative number becomes -1.
            slot->midiController = juce::isPositiveAndNotGreaterThan (cc, 127) ? cc : -1;

            for (const auto& e : m)
            {
                auto c = std::make_unique<Connection>();
                c->processorId = e.getProperty ("id", "").toString();
                c->parameterIndex = numberText::readInt (e.getProperty ("parameter", -1).toString());
                c->parameterName = e.getProperty ("parameter_name", "").toString();
                c->fullRange = { (double) e.getProperty ("min", 0.0), (double) e.getProperty ("max", 1.0) };
                c->range = { (double) e.getProperty ("low", 0.0), (double) e.getProperty ("high", 1.0) };
                c->readOnly = (bool) e.getProperty ("readonly", true);
                c->inverted = (bool) e.getProperty ("inverted", false);

                auto* p = findModule (c->processorId);

                // A connection to a module that is not in the tree is dropped; the unique_ptr
                // frees it.
                if (p == nullptr)
                    continue;

                c->processor = p;

                // The stored name outranks the stored index, since a module's parameter order may
                // differ from the saved one. If "Gain" was saved with index 3 and now sits at 5,
                // the connection gets 5. If the name is unknown, the stored index stays and is
                // checked below.
                if (p->getAttributeId (c->parameterIndex).toString() != c->parameterName)
                {
                    auto* presets = mc != nullptr ? &mc->getCustomAutomationSlots() : nullptr;

                    // With a custom data model the name is looked up among the automation slots
                    // alone; the module's own attribute names are not tried.
                    if (presets != nullptr && presets->isUsingCustomDataModel())
                    {
                        if (const auto slotIndex = presets->getCustomAutomationIndex (c->parameterName); slotIndex != -1)
                        {
                            c->parameterIndex = slotIndex;
                            c->customAutomation = true;
                        }
                    }
                    else if (const auto byName = p->getAttributeIndex (c->parameterName); byName != -1)
                    {
                        c->parameterIndex = byName;
                    }
                }

                // A stored index from elsewhere never reaches the module unchecked.
                if (! c->customAutomation && ! juce::isPositiveAndBelow (c->parameterIndex, p->getNumAttributes()))
                {
                    juce::Logger::writeToLog ("Macro connection ignored: " + p->getId() + " has no parameter "
                                              + juce::String (c->parameterIndex));
                    continue;
                }

                slot->parameters.add (c.release());
            }

            // The learn state gets the controller number too, including -1, which clears the
            // number of an earlier load.
            if (mc != nullptr)
                mc->getMacroLearnState().macroControllerNumbers[i] = slot->midiController;
        }

        {
            ReadWriteSpinLock::ScopedWriteLock sl (slotLock);
            // The write lock covers nothing but this exchange, so the parsing above never makes
            // setMacroControl drop a value.
            slots.swapWith (loaded);
        }

        // The old slots die here, outside the lock.
        loaded.clear();

        // Runs after the swap, so the records now come from the new slots.
        sendMacroConnectionChangeMessageForAll (true);

        // Sends the loaded values through the new connections, so the parameters take up the
        // positions of their macros.
        for (int i = 0; i < numMacros; ++i)
            setMacroControl (i, slots.getUnchecked (i)->value, juce::sendNotification);
    }

    // Independent of the count test above: values can be applied even when the slots were not
    // replaced.
    if (alsoLoadValues)
        loadMacroValues (tree);
}

void MacroControlBroadcaster::loadMacroValues (const juce::ValueTree& tree)
{
    const auto macros = tree.getChildWithName ("macro_controls");

    if (! macros.isValid())
        return;

    // Uses the smaller of both counts: a tree with fewer macros sets the first ones and leaves the
    // rest, and surplus entries are ignored.
    for (int i = 0; i < juce::jmin (numMacros, macros.getNumChildren()); ++i)
        setMacroControl (i, juce::jlimit (0.0f, 127.0f, (float) (double) macros.getChild (i).getProperty ("value", 0.0)),
                         juce::sendNotification);
}

void MacroControlBroadcaster::resetMacroSlot (int macroIndex)
{
    auto* slot = getMacroControlData (macroIndex);

    if (slot == nullptr)
        return;

    // Removing index 0 shortens the list by one each round, so the loop ends when it is empty.
    // Going through removeParameter tells the module and the listeners about each loss.
    while (slot->getNumParameters() > 0)
        slot->removeParameter (0);

    slot->name = defaultMacroName (macroIndex);
    slot->value = 0.0f;
    slot->midiController = -1;

    sendOwnerChangeMessage (false);
}

void MacroControlBroadcaster::removeConnectionsOf (Processor* p)
{
    // The owner's own connections are not removed here, and no change message goes out for it.
    if (p == owner)
        return;

    // Call this while p still exists, as the listeners receive the pointer directly.
    for (auto* slot : slots)
        slot->removeConnectionsOf (p);

    sendOwnerChangeMessage (false);
}

} // namespace taiv
