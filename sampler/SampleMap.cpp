/*
 * Keeps a sampler's sounds in step with a value tree that has one child per sample. Loading checks
 * the new tree, clears the old state, and then parseValueTree() builds a sound from each child.
 * After that the tree is the master: edits arrive as listener callbacks, which add or remove
 * sounds on the loading thread or update a single property. The Notifier gathers the resulting
 * changes and tells the map's listeners; range and loop changes are first batched by a timer and
 * applied on the loading thread. Code that needs both locks takes the sample lock before the
 * sampler's lock.
 */
#include "sampler/SampleMap.h"
#include "core/util/CheckedNumber.h"

#include "core/MainControllerBase.h"
#include "core/debug/DebugLogger.h"
#include "core/dialogs/DialogService.h"
#include "core/threads/ListenerDelivery.h"
#include "pools/ExpansionHandler.h"
#include "pools/FileHandlerBase.h"
#include "pools/FullInstrumentExpansion.h"
#include "pools/PoolCollection.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "sampler/MonolithFileReference.h"
#include "sampler/SampleMapFormat.h"

#include <utility>

namespace taiv
{

namespace
{
// A change to one of these goes to applyStreamingProperty() in batches, while other properties are
// applied directly through updateInternalData().
const juce::Identifier sampleMapHeavyIds[] = { "SampleStart", "SampleEnd",  "LoopStart", "LoopEnabled",
                                               "SampleStartMod", "LoopEnd", "LoopXFade", "SampleState" };

bool isSampleMapHeavyProperty (const juce::Identifier& id)
{
    for (auto& h : sampleMapHeavyIds)
        if (h == id)
            return true;

    return false;
}

juce::StringArray getSampleMapMicNames (const juce::ValueTree& map)
{
    // A closing semicolon yields an empty last token, so "a;b;" gives three tokens and two names.
    // Removal runs backwards to keep the remaining indices valid. The names are not trimmed here;
    // callers do that.
    auto names = juce::StringArray::fromTokens (map.getProperty ("MicPositions").toString(), ";", "");

    for (int i = names.size(); --i >= 0;)
        if (names[i].trim().isEmpty())
            names.remove (i);

    return names;
}

/** Told to the debug log and, unless a blocking message shows, the overlay. */
void reportError (MainControllerBase* mc, const juce::String& message)
{
    if (mc == nullptr)
        return;

    mc->getDebugLogger().logMessage (message);

    if (mc->getOverlayState() != OverlayMessageBroadcaster::BlockingMessage)
        mc->sendOverlayMessage (OverlayMessageBroadcaster::DismissableError, message);
}

/** Every sample that fails to load is reported. */
void reportLoadingError (MainControllerBase* mc, const StreamingSamplerSound::LoadingError& e)
{
    reportError (mc, "Error at loading sample " + e.fileName + ": " + e.errorDescription);
}

void reportRefusedTree (MainControllerBase* mc, const juce::String& reason)
{
    reportError (mc, reason + "; the sample map stays as it was");
}
} // namespace

SampleMap::SampleMap (ModulatorSampler* owner)
    : sampler (owner),
      handedOnReloads (std::make_shared<HandedOnReloads>())
{
    // Reloads waiting for delivery hold this shared object instead of the map, so they may outlive
    // it. Its sampler pointer is what cancelHandedOnReloads() sets to null.
    handedOnReloads->sampler = owner;
    data.addListener (this);
    resetChangeWatcher();
}

SampleMap::~SampleMap()
{
    // Both subscriptions end first, so neither the tree nor the pool calls into a map that is
    // being taken apart.
    data.removeListener (this);
    setCurrentPool (nullptr);

    if (auto* pool = getSoundPool())
    {
        // The map's own reference has to go before the clean-up, or the pool would still find the
        // monolith in use.
        monolithInfo = nullptr;
        pool->removeUnreferencedMonoliths();
    }

    masterReference.clear();
}

ModulatorSamplerSoundPool* SampleMap::getSoundPool() const
{
    // Each link may be absent, and the result is then null; callers check it before use.
    auto* mc = sampler != nullptr ? sampler->getMainController() : nullptr;
    auto* collection = mc != nullptr ? mc->getProjectFileHandler().getPoolCollection() : nullptr;

    return collection != nullptr ? dynamic_cast<ModulatorSamplerSoundPool*> (collection->getSampleSoundPool()) : nullptr;
}

//==============================================================================
juce::CriticalSection& SampleMap::getSampleLock() noexcept
{
    auto* mc = sampler != nullptr ? sampler->getMainController() : nullptr;
    // Without a controller the member lock stands in, so callers can lock without asking first.
    return mc != nullptr ? *mc->getLockOfType (2) : noControllerLock;
}

void SampleMap::clear (juce::NotificationType n)
{
    // One lock order everywhere: the sample lock, then the sound lock.
    const juce::ScopedLock sampleLock (getSampleLock());
    const ReadWriteSpinLock::ScopedWriteLock sl (sampler->getSamplerLock());
    // While this is set, added and removed sounds leave a mark in notificationPending, which is
    // answered once at the end.
    delayNotifications = true;
    poolEntry.clear();
    poolEntry = {};
    // Has to follow each change of poolEntry, since poolEntryReloaded() reads the published copy
    // without a lock.
    publishPoolEntry();

    // Deletes the sounds along with the old tree. They may hold the monolith, so this comes before
    // the map's reference and the pool's clean-up.
    setNewValueTree (juce::ValueTree ("samplemap"));
    sampleMapId = {};
    resetChangeWatcher();
    setCurrentPool (nullptr);
    monolithInfo = nullptr;

    sampler->sendChangeMessage();

    if (auto* pool = getSoundPool())
    {
        // The sounds went first; now the info is the pool's alone, unless another map uses it.
        pool->removeUnreferencedMonoliths();
        pool->sendChangeMessage();
    }

    if (n != juce::dontSendNotification)
        notifier.sendMapChangeMessage (n);

    delayNotifications = false;

    // Reads and resets the mark in one step, so one message covers whatever was held back.
    if (std::exchange (notificationPending, false))
        sampleAdded();
}

juce::Result SampleMap::loadFromValueTree (const juce::ValueTree& v)
{
    // Refused before the clear: a tree that is no map loses nothing.
    if (const auto check = SampleMapFormat::checkTree (v); check.failed())
    {
        reportRefusedTree (sampler != nullptr ? sampler->getMainController() : nullptr, check.getErrorMessage());
        return check;
    }

    // clear() and parseValueTree() take the same locks again. Holding them here as well keeps
    // other threads from seeing the empty map in between.
    const juce::ScopedLock sampleLock (getSampleLock());
    const ReadWriteSpinLock::ScopedWriteLock sl (sampler->getSamplerLock());
    clear();
    // The tree is not copied: a juce::ValueTree shares its content, so later edits through the
    // caller's handle reach this map too. load() passes a copy for that reason.
    parseValueTree (v);
    resetChangeWatcher();
    notifier.sendMapChangeMessage (juce::sendNotificationAsync);
    return juce::Result::ok();
}

SampleMapPool* SampleMap::findPoolForReference (const PoolHelpers::Reference& r) const
{
    auto* mc = sampler->getMainController();
    PoolCollection* collection = nullptr;

    // A whole instrument's maps all live with the current file handler.
    if (FullInstrumentExpansion::isFullExpansionTypeSet (mc))
    {
        // With no current expansion the project's own collection serves instead.
        auto* e = FullInstrumentExpansion::getCurrentFullExpansion (mc);
        collection = e != nullptr ? e->getPoolCollection() : mc->getProjectFileHandler().getPoolCollection();
    }
    else
    {
        collection = ExpansionHandler::getPoolCollectionForResource (mc, r.getReferenceString());
    }

    return collection != nullptr ? collection->getSampleMapPool() : nullptr;
}

PoolHelpers::Reference SampleMap::resolveReference (const PoolHelpers::Reference& r) const
{
    auto* mc = sampler->getMainController();

    if (! FullInstrumentExpansion::isFullExpansionTypeSet (mc))
        return r;

    // A preset of a whole instrument names its maps as the project's; the
    // expansion keeps them under the path that follows.
    const auto& wildcard = PoolHelpers::Reference::projectFolderWildcard();
    auto text = r.getReferenceString();

    // The wildcard followed by "Keys/Piano" becomes "Keys/Piano"; text without the wildcard passes
    // unchanged.
    if (text.contains (wildcard))
        text = text.fromFirstOccurrenceOf (wildcard, false, false);

    return PoolHelpers::Reference (mc, text, FileHandlerBase::SampleMaps);
}

void SampleMap::setCurrentPool (SampleMapPool* pool)
{
    // The old pool is left before the new one is joined, so reloads are heard from one pool at a
    // time. Null just leaves.
    if (auto* old = currentPool.get(); old != nullptr && old != pool)
        old->removeListener (this);

    currentPool = pool;

    if (pool != nullptr)
        pool->addListener (this);
}

void SampleMap::load (const PoolHelpers::Reference& requested)
{
    const auto r = resolveReference (requested);
    auto* pool = findPoolForReference (r);

    if (pool == nullptr)
        return;

    const juce::ScopedLock sampleLock (getSampleLock());

    // Loading the same reference twice does nothing, which keeps edits made since. A caller that
    // wants the map read afresh must clear it first, as reloadEntry() does.
    if (poolEntry && poolEntry.getRef().getHashCode() == r.getHashCode())
        return;

    // The pool reports what it cannot load; the map then stays cleared.
    auto entry = r.isValid() ? pool->loadFromReference (r, PoolHelpers::ReuseOrLoadStrong) : SampleMapPool::EntryHandle();

    // A private copy: edits of this sampler never reach the pool's tree,
    // nor the other samplers that load it.
    juce::ValueTree copy;

    if (entry && entry.getData() != nullptr)
    {
        // A reload on another thread replaces the entry's tree under the pool's lock.
        const juce::ScopedLock pl (pool->getPoolLock());
        copy = entry.getData()->createCopy();
    }

    // A pool holds whatever tree its file or stream held: one that is no map
    // is refused as every caller's is, before the clear, so nothing is lost.
    if (entry)
    {
        if (const auto check = SampleMapFormat::checkTree (copy); check.failed())
        {
            reportRefusedTree (sampler->getMainController(), check.getErrorMessage());
            return;
        }
    }

    // Taken this late on purpose: reading the file, copying and checking the tree need just the
    // sample lock, so the sampler's lock is held for a shorter time.
    const ReadWriteSpinLock::ScopedWriteLock sl (sampler->getSamplerLock());
    clear();
    // Pool and entry are set after clear(), which would otherwise wipe them.
    setCurrentPool (pool);
    poolEntry = entry;
    publishPoolEntry();

    if (copy.isValid())
    {
        // attachMonolithFiles() reads this text to find the expansion that owns the map. The old
        // value returns at the end of the block.
        const juce::ScopedValueSetter<juce::String> loading (loadingReference, r.getReferenceString());
        parseValueTree (copy);
    }

    resetChangeWatcher();
    notifier.sendMapChangeMessage (juce::sendNotificationAsync);
}

void SampleMap::poolEntryReloaded (PoolHelpers::Reference r)
{
    // A map that has another entry is spared the trip to the loading thread
    // (and its voices the kill); the answer is asked again under the lock.
    if (! hasLoadedEntry.load() || loadedEntryHash.load() != r.getHashCode())
        return;

    // Not while the pool tells its listeners: the reload takes the sample
    // lock, under which maps join and leave their pool's listeners. The
    // sampler may go on another thread meanwhile: it waits for this.
    ListenerDelivery::callAfterDelivery ([reloads = handedOnReloads, r]
    {
        const juce::ScopedLock sl (reloads->lock);

        if (auto* s = reloads->sampler)
        {
            s->callOnLoadingThread ([r] (Processor* p)
                                    {
                                        if (auto* sampler = dynamic_cast<ModulatorSampler*> (p))
                                            sampler->getSampleMap()->reloadEntry (r);

                                        return SafeFunctionCall::Done;
                                    });
        }
    });
}

void SampleMap::cancelHandedOnReloads()
{
    // A reload holds the same lock while it uses the sampler pointer. Once this returns, none is
    // using it and later ones find null.
    const juce::ScopedLock sl (handedOnReloads->lock);
    handedOnReloads->sampler = nullptr;
}

void SampleMap::publishPoolEntry()
{
    // The hash is written before the flag, so a reader that sees the flag go up for a first entry
    // also sees that entry's hash.
    loadedEntryHash.store (poolEntry ? poolEntry.getRef().getHashCode() : 0);
    hasLoadedEntry.store ((bool) poolEntry);
}

void SampleMap::reloadEntry (const PoolHelpers::Reference& r)
{
    {
        const juce::ScopedLock sampleLock (getSampleLock());

        if (! poolEntry || poolEntry.getRef().getHashCode() != r.getHashCode())
            return;

        // Without the clear, load() would find the same hash and return at once. Map listeners are
        // not told here, as load() sends its own message.
        clear (juce::dontSendNotification);
    }

    // The pool is looked up outside the sample lock, as every load does.
    load (r);
}

void SampleMap::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    // Adding a listener twice has no effect, so one removal is enough.
    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void SampleMap::removeListener (Listener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);

        for (int i = listeners.size(); --i >= 0;)
            if (listeners[i].get() == l || listeners[i].get() == nullptr)
                listeners.remove (i);

        listeners.minimiseStorageOverheads();
        calls.entriesLeft();
    }

    // Calls run without the list lock, so one may still be inside this listener on another thread.
    // Waiting for it, with the lock released, lets the caller destroy the listener afterwards.
    if (l != nullptr)
        calls.waitForCallsOnOtherThreads (l);
}

void SampleMap::callListeners (const std::function<void (Listener&)>& f)
{
    // With the lock let go: a listener (an editor, a script's callback) may
    // take locks that another thread holds while it joins or leaves here.
    calls.tellListed (listenerLock, listeners, [&] (Listener& l, auto&&) { f (l); });
}

//==============================================================================
void SampleMap::Notifier::addPropertyChange (int soundIndex, const juce::Identifier& id, const juce::var& newValue)
{
    {
        // Changes are grouped by sound, and a newer value of the same property replaces the older.
        // Ten volume changes of sound 3 before the message thread runs become one call with the
        // last value.
        const juce::ScopedLock sl (lightWeightLock);
        bool found = false;

        for (auto& c : pendingChanges)
        {
            if (c.index == soundIndex)
            {
                c.values.set (id, newValue);
                found = true;
                break;
            }
        }

        if (! found)
        {
            PropertyChange c;
            c.index = soundIndex;
            c.values.set (id, newValue);
            pendingChanges.add (std::move (c));
        }
    }

    postUpdate();
}

void SampleMap::Notifier::triggerLightWeightUpdate()
{
    {
        const juce::ScopedLock sl (lightWeightLock);
        sampleCountChanged = true;
    }

    postUpdate();
}

void SampleMap::Notifier::sendMapChangeMessage (juce::NotificationType n)
{
    {
        const juce::ScopedLock sl (lightWeightLock);
        // A changed map includes a changed count, so the smaller message is dropped.
        mapChanged = true;
        sampleCountChanged = false;
    }

    // Any type other than the asynchronous one calls the listeners right here, on the caller's
    // thread.
    if (n == juce::sendNotificationAsync)
        postUpdate();
    else
        handleLightWeightPropertyChanges();
}

void SampleMap::Notifier::postUpdate()
{
    auto* mc = parent.sampler != nullptr ? parent.sampler->getMainController() : nullptr;

    // One posted call serves the changes that gather before it runs. Without a controller there is
    // no dispatcher, and the changes stay pending.
    if (mc == nullptr || updatePending.exchange (true))
        return;

    mc->getLockFreeDispatcher().postToMessageThread (this, [] (Dispatchable* d)
                                                     {
                                                         auto* n = static_cast<Notifier*> (d);
                                                         n->handleLightWeightPropertyChanges();
                                                         n->updatePending.store (false);
                                                         return Dispatchable::Done;
                                                     });
}

void SampleMap::Notifier::handleLightWeightPropertyChanges()
{
    bool mapWasChanged = false, countWasChanged = false;

    {
        const juce::ScopedLock sl (lightWeightLock);
        mapWasChanged = std::exchange (mapChanged, false);
        countWasChanged = std::exchange (sampleCountChanged, false);
    }

    if (mapWasChanged)
    {
        const auto reference = parent.getReference();
        parent.callListeners ([&reference] (Listener& l) { l.sampleMapChanged (reference); });
        return;
    }

    if (countWasChanged)
    {
        parent.callListeners ([] (Listener& l) { l.sampleCountChanged(); });
        return;
    }

    // Takes one record at a time, so that the lock is free while listeners run.
    for (;;)
    {
        PropertyChange change;

        {
            const juce::ScopedLock sl (lightWeightLock);

            if (pendingChanges.isEmpty())
                break;

            change = pendingChanges.removeAndReturn (0);
            pendingChanges.minimiseStorageOverheads();
        }

        ModulatorSamplerSound::Ptr sound;

        {
            ModulatorSampler::SoundIterator iter (parent.sampler);

            // The index counts from zero, so index 2 takes three steps. This relies on the sounds
            // lying in the order of the tree's children. Past the end the iterator gives null and
            // the change is dropped.
            for (int i = 0; i <= change.index; ++i)
                sound = iter.getNextSound();
        }

        if (sound == nullptr)
            continue;

        parent.callListeners ([&] (Listener& l)
                              {
                                  for (const auto& v : change.values)
                                      l.samplePropertyChanged (sound.get(), v.name, v.value);
                              });
    }
}

// Grouped by property, unlike the light changes: moving LoopEnd on 40 sounds gives one record with
// 40 entries. The selection and the values run in parallel, so entry i of one belongs to entry i
// of the other, and both must be extended together.
void SampleMap::Notifier::addHeavyweightPropertyChange (ModulatorSamplerSound* sound, const juce::Identifier& id,
                                                        const juce::var& newValue)
{
    {
        const juce::ScopedLock sl (heavyWeightLock);
        AsyncPropertyChange* record = nullptr;

        for (auto& c : pendingHeavyweightChanges)
            if (c.id == id)
                record = &c;

        if (record == nullptr)
        {
            AsyncPropertyChange c;
            c.id = id;
            pendingHeavyweightChanges.add (std::move (c));
            // The pointer into the array stays valid because nothing else is added before the lock
            // is released.
            record = &pendingHeavyweightChanges.getReference (pendingHeavyweightChanges.size() - 1);
        }

        // A later value of the same sound replaces its earlier one.
        const int existing = record->selection.indexOf (sound);

        if (existing >= 0)
        {
            record->values.set (existing, newValue);
        }
        else
        {
            record->selection.add (sound);
            record->values.add (newValue);
        }
    }

    // The first change starts the timer and later ones join its batch. They do not restart it, so
    // a long drag still gets applied at intervals.
    if (! heavyweightPending.exchange (true))
        collector.startTimer (30);
}

int SampleMap::Notifier::getNumPendingHeavyweightChanges() const
{
    const juce::ScopedLock sl (heavyWeightLock);
    // Counts properties, not sounds: a LoopEnd change on three sounds counts as one.
    return pendingHeavyweightChanges.size();
}

void SampleMap::Notifier::flushHeavyweightChanges()
{
    collector.stopTimer();

    // The flag falls before the job is queued, so a change that comes after this starts the timer
    // again. With nothing pending, a flush costs no trip to the loading thread.
    if (! heavyweightPending.exchange (false))
        return;

    auto* s = parent.sampler;

    if (s == nullptr)
        return;

    // The job finds the map again through its processor instead of capturing the notifier.
    s->callOnLoadingThread ([] (Processor* p)
                            {
                                if (auto* sampler = dynamic_cast<ModulatorSampler*> (p))
                                    if (auto* map = sampler->getSampleMap())
                                        map->getNotifier().handleHeavyweightPropertyChanges();

                                return SafeFunctionCall::Done;
                            });
}

void SampleMap::Notifier::handleHeavyweightPropertyChanges()
{
    const juce::ScopedLock sampleLock (parent.getSampleLock());
    juce::Array<AsyncPropertyChange> changes;

    {
        // Changes that arrive from here on start the next batch.
        const juce::ScopedLock sl (heavyWeightLock);
        // Swapping empties the pending list in one short locked step, so callers adding changes do
        // not wait while the samples reload.
        changes.swapWith (pendingHeavyweightChanges);
    }

    if (changes.isEmpty())
        return;

    ++numHeavyweightPasses;

    for (auto& c : changes)
    {
        for (int i = 0; i < c.selection.size(); ++i)
        {
            auto* sound = c.selection.getObjectPointerUnchecked (i);

            // A sound taken out of the sampler meanwhile is left alone.
            if (sound == nullptr || sound->isPurged() || ! parent.sampler->containsSound (sound))
                continue;

            sound->applyStreamingProperty (c.id, checkedInt (c.values[i], 0));
        }
    }

    // The call may run after this method returns and even after the map is gone, so it takes the
    // batch by value and the map by weak reference. Listeners hear of the changes on the message
    // thread, after the sounds have applied them.
    juce::WeakReference<SampleMap> weakMap (&parent);
    auto idle = [weakMap, changes]
    {
        if (auto* map = weakMap.get())
            map->getNotifier().handleHeavyweightPropertyChangesIdle (changes);
    };

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
        idle();
    else
        juce::MessageManager::callAsync (idle);
}

void SampleMap::Notifier::handleHeavyweightPropertyChangesIdle (const juce::Array<AsyncPropertyChange>& changes)
{
    for (const auto& c : changes)
        for (int i = 0; i < c.values.size() && i < c.selection.size(); ++i)
            parent.callListeners ([&] (Listener& l) { l.samplePropertyChanged (c.selection.getObjectPointerUnchecked (i), c.id, c.values[i]); });
}

void SampleMap::setNewValueTree (const juce::ValueTree& v)
{
    // The sounds belong to entries of the old tree, so they go before it is replaced, and the map
    // stops listening to that tree first.
    data.removeListener (this);
    sampler->deleteAllSamplerSounds();

    data = v;
    data.addListener (this);

    // The listener is already attached, so this default passes through valueTreePropertyChanged()
    // to updateCrossfades(), which has no sounds to visit yet.
    if (! data.hasProperty ("CrossfadeGamma"))
        data.setProperty ("CrossfadeGamma", 1.0, nullptr);
}

void SampleMap::parseValueTree (const juce::ValueTree& v)
{
    const juce::ScopedLock sampleLock (getSampleLock());
    const ReadWriteSpinLock::ScopedWriteLock sl (sampler->getSamplerLock());
    setNewValueTree (v);

    // A juce::Identifier must not be made from empty text, so a map without an ID gets the null
    // identifier.
    sampleMapId = data.getProperty ("ID").toString().isEmpty() ? juce::Identifier()
                                                               : juce::Identifier (data.getProperty ("ID").toString());

    // Has to come before the sounds, because addSound() throws for a monolith map that has no
    // monolith info.
    if (isMonolith())
        attachMonolithFiles();

    sampler->setRRGroupAmount (checkedInt (data.getProperty ("RRGroupAmount", 1), 1));
    setMicPositionsFromMap();

    delayNotifications = true;

    for (int i = 0; i < data.getNumChildren(); ++i)
    {
        auto child = data.getChild (i);

        // The first failure ends the loop. If the third of fifty samples fails, two sounds exist
        // while all fifty entries stay in the tree.
        try
        {
            addSound (child);
        }
        catch (const juce::String&)
        {
            if (auto* mc = sampler->getMainController())
                mc->sendOverlayMessage (OverlayMessageBroadcaster::SampleFolderMissing, {});

            break;
        }
        catch (const StreamingSamplerSound::LoadingError& e)
        {
            reportLoadingError (sampler->getMainController(), e);
            break;
        }
    }

    // The stored groups, not the sounds' own: those were clamped to the
    // group amount the map declared, which may be lower.
    int highestGroup = 1;
    ModulatorSampler::SoundIterator iter (sampler);

    while (auto s = iter.getNextSound())
        highestGroup = juce::jmax (highestGroup, (int) s->getSampleProperty ("RRGroup"));

    // The amount follows the highest group in use, up or down: groups 1, 1 and 4 give 4 whether
    // the map declared 1 or 8. It is never below 1.
    sampler->setInternalAttribute (ModulatorSampler::RRGroupAmount, (float) highestGroup);
    sampler->sendPooledChangeMessage();

    // Built anew from all sounds, since entries of the earlier map would otherwise remain.
    if (! sampler->isRoundRobinEnabled())
    {
        sampler->clearRRMap();
        ModulatorSampler::SoundIterator all (sampler);

        while (auto s = all.getNextSound())
            sampler->addSoundToRRMap (*s);
    }

    sampler->recalculateMemoryUsage();

    // Ends the quiet phase: loading a hundred samples leads to one sampleAdded() instead of a
    // hundred.
    delayNotifications = false;

    if (std::exchange (notificationPending, false))
        sampleAdded();
}

void SampleMap::setMicPositionsFromMap()
{
    // The first sample speaks for the whole map: its children are its mic positions, and a sample
    // without children counts as one.
    const auto firstSample = data.getChildWithName ("sample");
    const int numChildren = firstSample.isValid() ? juce::jmax (1, firstSample.getNumChildren()) : 1;

    // A static matrix keeps its channel layout whatever the map says.
    if (sampler->isUsingStaticMatrix())
        return;

    const auto names = getSampleMapMicNames (data);

    if (names.isEmpty())
    {
        sampler->setNumMicPositions (numChildren);
        return;
    }

    // Names take precedence over the child count. The loop asks the sampler for its number again,
    // and an index past the names would give an empty suffix, since a juce::StringArray returns
    // empty text there.
    sampler->setNumMicPositions (names.size());

    for (int i = 0; i < sampler->getNumMicPositions(); ++i)
        sampler->setChannelSuffix (i, names[i].trim());

    sampler->sendChangeMessage();
}

void SampleMap::attachMonolithFiles()
{
    auto* pool = getSoundPool();

    if (pool != nullptr)
    {
        // A monolith that another map has opened is shared rather than read again. The mic
        // positions are still set, as parseValueTree() does that after this call.
        if (auto existing = pool->getMonolith (MonolithFileReference::getMonolithId (data)))
        {
            monolithInfo = existing;
            return;
        }
    }

    auto* mc = sampler->getMainController();

    // Problems with the folder or the files arrive as a thrown juce::Result and end in the outer
    // handler, which leaves the map without sounds. A LoadingError from opening the monolith is
    // handled further in.
    try
    {
        MonolithFileReference reference (data);

        if (mc != nullptr)
        {
            // The samples of an expansion's map lie in that expansion first.
            if (auto* e = ExpansionHandler::getExpansionForResource (mc, loadingReference))
                if (const auto own = e->getSubDirectory (FileHandlerBase::Samples); own != juce::File())
                    reference.sampleRoots.addIfNotAlreadyThere (own);

            const auto projectSamples = mc->getProjectFileHandler().getSubDirectory (FileHandlerBase::Samples);

            // With a controller, the project's sample folder must exist even when the expansion
            // has supplied a root.
            if (projectSamples.getFullPathName().isEmpty() || ! projectSamples.isDirectory())
                throw juce::Result::fail ("The sample directory does not exist");

            reference.sampleRoots.addIfNotAlreadyThere (projectSamples);
        }

        const auto files = reference.getAllFiles();

        if (reference.numChannels < 2)
        {
            sampler->setNumMicPositions (1);
        }
        else
        {
            const auto names = getSampleMapMicNames (data);

            // Names are used as channel suffixes when there is exactly one per channel. Three
            // names for two channels fall back to a single position.
            if (names.size() == reference.numChannels)
            {
                sampler->setNumMicPositions (names.size());

                for (int i = 0; i < sampler->getNumMicPositions(); ++i)
                    sampler->setChannelSuffix (i, names[i].trim());

                sampler->sendChangeMessage();
            }
            else
            {
                sampler->setNumMicPositions (1);
            }
        }

        // Dropping the reference first lets the pool release the previous monolith before the next
        // one is opened.
        monolithInfo = nullptr;

        if (pool != nullptr)
            pool->removeUnreferencedMonoliths();

        try
        {
            BrikMonolithInfo::Ptr info (new BrikMonolithInfo (files));

            if (pool != nullptr)
                pool->addMonolith (info);

            info->fillMetadataInfo (data);
            // Assigned once the metadata is filled in, so a failure on the way leaves this null.
            monolithInfo = info;

            if (pool != nullptr)
                pool->sendChangeMessage();
        }
        catch (const StreamingSamplerSound::LoadingError& e)
        {
            // monolithInfo stays null here, so the first addSound() of the parse throws and no
            // sounds are made.
            reportLoadingError (mc, e);
        }
    }
    catch (const juce::Result& r)
    {
        if (mc != nullptr)
            mc->sendOverlayMessage (OverlayMessageBroadcaster::DismissableError, r.getErrorMessage());

        sampler->deleteAllSamplerSounds();
        monolithInfo = nullptr;
    }
}

//==============================================================================
void SampleMap::addSound (juce::ValueTree& sampleEntry)
{
    // Both callers, the parse and the child-added callback, catch this text and show the
    // missing-samples overlay.
    if (isMonolith() && monolithInfo == nullptr)
        throw juce::String ("Can't find monolith");

    ModulatorSamplerSound::Ptr sound (new ModulatorSamplerSound (this, sampleEntry, monolithInfo));

    sampler->addSamplerSound (sound.get());

    sound->checkFileReferences();
    // A ratio of 8 is three octaves up. For sounds that can go beyond it, -1 is passed instead of
    // the sampler's preload size.
    const int preload = sound->getMaxPitchRatio() > 8.0 ? -1 : sampler->getPreloadSize();

    for (int i = 0; i < sound->getNumMultiMicSamples(); ++i)
        if (auto* s = sound->getSampleForMicPosition (i))
            s->setPreloadSize (preload, true);

    sound->setReversed (sampler->isReversed());
    sound->rebuildEnvelopes();

    // During a parse or a clear only a mark is left, and whoever set delayNotifications sends the
    // message at the end.
    if (delayNotifications)
        notificationPending = true;
    else
        sampleAdded();
}

void SampleMap::removeSound (const juce::ValueTree& sampleEntry)
{
    // Holds the sound beyond the iterator and beyond its removal from the sampler, which might
    // otherwise drop the last reference while it is still in use.
    ModulatorSamplerSound::Ptr found;

    {
        ModulatorSampler::SoundIterator iter (sampler);

        while (auto s = iter.getNextSound())
        {
            // Trees compare by identity, not content, so two samples with equal properties are not
            // mixed up.
            if (s->getData() == sampleEntry)
            {
                found = s;
                break;
            }
        }
    }

    if (found != nullptr)
    {
        // Voices let go of the sound before it leaves the list, so none goes on playing a removed
        // sound.
        sampler->resetVoicesPlaying (*found);
        sampler->removeSamplerSound (found.get());

        sampler->recalculateMemoryUsage();
        sampler->sendChangeMessage();
    }

    // Runs even when no sound was found: an entry whose sample failed to load still counted as a
    // child of the tree.
    if (delayNotifications)
        notificationPending = true;
    else
        notifier.triggerLightWeightUpdate();
}

void SampleMap::sampleAdded()
{
    if (auto* pool = getSoundPool())
        pool->sendChangeMessage();

    sampler->sendChangeMessage();
    notifier.triggerLightWeightUpdate();
}

//==============================================================================
void SampleMap::runOnLoadingThread (std::function<void (SampleMap&)> f)
{
    auto* mc = sampler->getMainController();

    // A synchronous edit is complete when the call returns. The same path serves a sampler without
    // a controller, which has no loading thread to use.
    if (synchronousEdit || mc == nullptr)
    {
        f (*this);
        return;
    }

    // The function waits for the loading thread, so it is copied, and the map is looked up through
    // the processor when it finally runs.
    mc->deferToLoadingThread (sampler, [f] (Processor* p)
                              {
                                  if (auto* s = dynamic_cast<ModulatorSampler*> (p))
                                      if (auto* map = s->getSampleMap())
                                          f (*map);

                                  return SafeFunctionCall::Done;
                              });
}

void SampleMap::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Just direct children of the map are samples. A mic entry added below a sample makes no sound
    // of its own.
    if (parent.hasType ("sample") || parent != data)
        return;

    // The captured handle refers to the same node as the tree, so the new sound stays tied to the
    // live entry and later edits find it.
    runOnLoadingThread ([child] (SampleMap& map) mutable
                        {
                            // The edit that led here may have returned long ago, so no caller
                            // could handle an exception: it is reported here and must not escape
                            // into the loading thread.
                            try
                            {
                                map.addSound (child);
                            }
                            catch (const juce::String& message)
                            {
                                if (auto* mc = map.sampler->getMainController())
                                    mc->sendOverlayMessage (OverlayMessageBroadcaster::SampleFolderMissing, message);
                            }
                            catch (const StreamingSamplerSound::LoadingError& e)
                            {
                                reportLoadingError (map.sampler->getMainController(), e);
                            }
                        });
}

void SampleMap::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != data)
        return;

    // The entry has already left the tree, but the captured handle keeps it alive until
    // removeSound() has matched it to its sound.
    runOnLoadingThread ([child] (SampleMap& map) { map.removeSound (child); });
}

void SampleMap::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id)
{
    // Of the map's own properties, CrossfadeGamma alone affects existing sounds.
    if (tree == data)
    {
        if (id == juce::Identifier ("CrossfadeGamma"))
            updateCrossfades (checkedFloat (data.getProperty (id), 0.0f));

        return;
    }

    // Changes below sample level, such as those of a mic entry, are ignored.
    if (tree.getParent() != data)
        return;

    // The loading thread may change the sound list meanwhile: the sound is
    // found under the read lock by its entry, and held by reference after.
    const int index = data.indexOf (tree);
    ModulatorSamplerSound::Ptr sound;

    {
        ModulatorSampler::SoundIterator iter (sampler);

        while (auto s = iter.getNextSound())
        {
            if (s->getData() == tree)
            {
                sound = s;
                break;
            }
        }
    }

    if (sound == nullptr)
        return;

    const auto value = tree.getProperty (id);

    if (isSampleMapHeavyProperty (id))
    {
        // Range and loop changes reload preloads: with the voices killed, in
        // batches on the loading thread. A synchronous edit applies at once.
        if (synchronousEdit || sampler->getMainController() == nullptr)
        {
            sound->applyStreamingProperty (id, checkedInt (value, 0));
            notifier.addPropertyChange (index, id, value);
            return;
        }

        // The sound itself is handed over, not its index, because the list may change before the
        // batch is applied.
        notifier.addHeavyweightPropertyChange (sound.get(), id, value);
        return;
    }

    sound->updateInternalData (id, value);
    notifier.addPropertyChange (index, id, value);
}

void SampleMap::updateCrossfades (float gamma)
{
    ModulatorSampler::SoundIterator iter (sampler);

    while (auto s = iter.getNextSound())
    {
        for (int i = 0; i < s->getNumMultiMicSamples(); ++i)
        {
            if (auto* streaming = s->getSampleForMicPosition (i))
            {
                // Each sample stores the new gamma, but just those with a loop crossfade have
                // something to recompute.
                streaming->setCrossfadeGamma (gamma);

                if (streaming->getLoopCrossfade() > 0)
                    streaming->loopChanged();
            }
        }
    }
}

//==============================================================================
juce::String SampleMap::findMissingReference (MainControllerBase* mc, const juce::ValueTree& sampleMap,
                                              const juce::File& sampleRootFolder, const juce::Array<juce::File>& existingFiles)
{
    // Empty text means that nothing is missing, so an empty map passes even without a sample
    // folder. Otherwise the result is the first problem found, not a list.
    if (! sampleMap.isValid() || sampleMap.getNumChildren() == 0)
        return {};

    if (sampleRootFolder.getFullPathName().isEmpty() || ! sampleRootFolder.isDirectory())
        return "Sample Root folder does not exist";

    const int saveMode = checkedInt (sampleMap.getProperty ("SaveMode", 0), 0);
    // Counts the semicolons, so each name is expected to end with one: "a;b;" gives 2.
    const int numMics = sampleMap.getProperty ("MicPositions").toString().retainCharacters (";").length();

    if (saveMode == 2)
    {
        // Slashes in the ID are flattened: "Keys/Piano" with two mics needs Keys_Piano.ch1 and
        // Keys_Piano.ch2 directly in the root folder. These are looked up on disk, while single
        // samples are compared with existingFiles.
        const auto name = sampleMap.getProperty ("ID").toString().replace ("/", "_");

        for (int n = 1; n <= numMics; ++n)
        {
            const auto f = sampleRootFolder.getChildFile (name + ".ch" + juce::String (n));

            if (! f.existsAsFile())
                return f.getFullPathName();
        }

        return {};
    }

    bool warned = false;

    const auto check = [&] (const juce::ValueTree& entry) -> juce::String
    {
        const auto text = entry.getProperty ("FileName").toString();
        const PoolHelpers::Reference ref (mc, text, FileHandlerBase::Samples);

        if (ref.isAbsoluteFile())
        {
            // The message appears at most once per call, and just for maps with several mics.
            if (numMics > 1 && ! warned && mc != nullptr)
            {
                warned = true;
                mc->getDialogService().showMessage ("Absolute File path detected",
                                                    "The sample " + text + " is a absolute path which will not be resolved when using the library on another system",
                                                    3);
            }

            // An absolute path is returned as missing whether or not its file exists, so it ends
            // the search.
            return ref.getReferenceString();
        }

        const auto path = ref.getFile().getFullPathName();

        for (const auto& f : existingFiles)
            if (f.getFullPathName() == path)
                return {};

        // A reference that resolves to no path falls back to its text, as an empty result would
        // mean that the file was found.
        return path.isNotEmpty() ? path : text;
    };

    for (const auto& sample : sampleMap)
    {
        // With at most one mic the file name sits on the sample itself; with more, on each of its
        // children.
        if (numMics <= 1)
        {
            const auto missing = check (sample);

            if (missing.isNotEmpty())
                return missing;

            continue;
        }

        for (const auto& mic : sample)
        {
            const auto missing = check (mic);

            if (missing.isNotEmpty())
                return missing;
        }
    }

    return {};
}

} // namespace taiv
