/*
 * Keeps a list of references with weak pointers to streaming sounds, and a second list that owns
 * the loaded monolith infos. A loader looks a sound up by hash and lists a new one with addSound;
 * an entry outlives its sound until a cleaner pass drops it. Both lists are guarded by entryLock,
 * and change messages are sent after a method has released it. Switching the sharing of samples
 * walks the processor tree and reloads the sample maps this pool serves.
 */
#include "sampler/ModulatorSamplerSoundPool.h"

#include "core/MainControllerBase.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "pools/PoolCollection.h"
#include "sampler/ModulatorSampler.h"

#include <functional>

namespace taiv
{

ModulatorSamplerSoundPool::ModulatorSamplerSoundPool (MainControllerBase* mc, FileHandlerBase* handler)
    : SafeChangeBroadcaster ("Samples"), PoolBase (mc, handler)
{
}

ModulatorSamplerSoundPool::~ModulatorSamplerSoundPool()
{
    // The timer's callback walks the entries, so it stops before they are cleared.
    cleaner.stopTimer();
    const juce::ScopedLock sl (entryLock);
    entries.clear();
    loadedMonoliths.clear();
}

void ModulatorSamplerSoundPool::increaseNumOpenFileHandles()
{
    StreamingSamplerSoundPool::increaseNumOpenFileHandles();
    sendChangeMessage();
}

void ModulatorSamplerSoundPool::decreaseNumOpenFileHandles()
{
    StreamingSamplerSoundPool::decreaseNumOpenFileHandles();
    sendChangeMessage();
}

// Counts entries, so a sound that is gone still counts until the cleaner has run.
int ModulatorSamplerSoundPool::getNumLoadedFiles() const
{
    const juce::ScopedLock sl (entryLock);
    return entries.size();
}

// Returns a copy, as an index may shift at the next cleaner pass; one out of range gives a default
// reference.
PoolHelpers::Reference ModulatorSamplerSoundPool::getReference (int index) const
{
    const juce::ScopedLock sl (entryLock);
    return juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index).reference : PoolHelpers::Reference();
}

void ModulatorSamplerSoundPool::clearData()
{
    const juce::ScopedLock sl (entryLock);
    entries.clear();
}

juce::StringArray ModulatorSamplerSoundPool::getTextDataForIndex (int index) const
{
    return { getReference (index).getReferenceString() };
}

StreamingSamplerSound::Ptr ModulatorSamplerSoundPool::findSound (juce::int64 hashCode) const
{
    const juce::ScopedLock sl (entryLock);

    for (const auto& e : entries)
        if (e.reference.getHashCode() == hashCode)
            if (auto* s = e.sound.get())
                if (s->getReferenceCount() > 0) // not on its way out
                    return s;

    return nullptr;
}

// Takes the first match whether its sound lives or not. With two entries of one hash the second
// stays, and findSound can then return it.
void ModulatorSamplerSoundPool::removeFirstEntry (juce::int64 hashCode)
{
    const juce::ScopedLock sl (entryLock);

    for (int i = 0; i < entries.size(); ++i)
    {
        if (entries.getReference (i).reference.getHashCode() == hashCode)
        {
            entries.remove (i);
            return;
        }
    }
}

// Does not look for an existing entry of the same hash; findSound returns the first living one in
// list order.
void ModulatorSamplerSoundPool::addSound (const PoolHelpers::Reference& reference, StreamingSamplerSound* sound)
{
    {
        const juce::ScopedLock sl (entryLock);
        sound->setPool (this);
        entries.add ({ reference, sound });
    }

    sendChangeMessage();
}

void ModulatorSamplerSoundPool::cleanUpDeadEntries()
{
    // Most timer ticks can end here without taking the lock.
    if (! cleanupPending.load())
        return;

    {
        // The loading thread appends while this runs: copy and swap under the lock.
        const juce::ScopedLock sl (entryLock);
        juce::Array<Entry> living;

        for (const auto& e : entries)
            if (e.sound.get() != nullptr)
                living.add (e);

        entries.swapWith (living);
    }

    sendChangeMessage();
    cleanupPending.store (false);
}

void ModulatorSamplerSoundPool::setAllowDuplicateSamples (bool shouldAllow)
{
    // exchange returns the old setting, so setting the same value again reloads nothing.
    if (allowDuplicateSamples.exchange (shouldAllow) == shouldAllow)
        return;

    auto* mc = getMainController();
    auto* expansions = mc != nullptr ? ExpansionHandler::getForController (mc) : nullptr;
    const bool servesProject = dynamic_cast<Expansion*> (getFileHandler()) == nullptr;

    // A std::function, because the lambda has to call itself for the child processors.
    const std::function<void (Processor*)> visit = [&] (Processor* p)
    {
        if (p == nullptr)
            return;

        if (auto* sampler = dynamic_cast<ModulatorSampler*> (p))
        {
            const auto ref = sampler->getSampleMap()->getReference();
            auto* owner = expansions != nullptr && ref.isValid() ? expansions->findExpansionForReference (ref.getReferenceString())
                                                                 : nullptr;

            // A map without a valid reference or an owning expansion belongs to the pool whose
            // handler is not an Expansion.
            if (owner != nullptr ? owner == getFileHandler() : servesProject)
                sampler->reloadSampleMap();
        }

        for (int i = 0; i < p->getNumChildProcessors(); ++i)
            visit (p->getChildProcessor (i));
    };

    if (mc != nullptr)
        visit (mc->getMainSynthChain());
}

// A result of 0 can therefore mean a running preload as well as an empty pool.
juce::int64 ModulatorSamplerSoundPool::getTotalMemoryUsage() const
{
    // The sounds change under a preload: nothing is counted until it ends.
    if (auto* mc = getMainController(); mc != nullptr && mc->isSamplePreloadRunning())
        return 0;

    const juce::ScopedLock sl (entryLock);
    juce::int64 bytes = 0;

    for (const auto& e : entries)
        if (auto* s = e.sound.get())
            bytes += s->getActualPreloadSize();

    return bytes;
}

BrikMonolithInfo::Ptr ModulatorSamplerSoundPool::getMonolith (const juce::String& monolithId) const
{
    const juce::ScopedLock sl (entryLock);

    for (auto* info : loadedMonoliths)
        if (info->matchesSampleMapId (monolithId))
            return info;

    return nullptr;
}

void ModulatorSamplerSoundPool::addMonolith (BrikMonolithInfo::Ptr info)
{
    {
        const juce::ScopedLock sl (entryLock);
        loadedMonoliths.add (info);
    }

    sendChangeMessage();
}

void ModulatorSamplerSoundPool::removeUnreferencedMonoliths()
{
    {
        const juce::ScopedLock sl (entryLock);

        for (int i = 0; i < loadedMonoliths.size();)
        {
            // A count of 1 is the list's own reference. The raw pointer matters: a counted one
            // held here would make it 2, and nothing would be removed.
            if (loadedMonoliths.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
            {
                // The next info moves into slot i, so i stays. With counts 1, 1, 3 slot 0 is
                // removed twice, then the third info is kept.
                loadedMonoliths.remove (i); // shrinks its storage when half empty
            }
            else
            {
                ++i;
            }
        }
    }

    sendChangeMessage();
}

int ModulatorSamplerSoundPool::getNumLoadedMonoliths() const
{
    const juce::ScopedLock sl (entryLock);
    return loadedMonoliths.size();
}

} // namespace taiv
