/*
 * Keeps five filter coefficients per broadcaster in an array whose first numEntries slots are in
 * use. Adding and removing take the write side of the data lock; setting and reading coefficients
 * take the read side, with relaxed stores and loads for the values. New coefficients and a changed
 * sample rate are announced through the hub as a DisplayValue event carrying the rate.
 */
#include "data/FilterDataObject.h"

#include "data/RelaxedFloat.h"

namespace taiv
{

// The caller must hold the data lock, on either side.
int FilterDataObject::findEntry (Broadcaster* b) const noexcept
{
    for (int i = 0; i < numEntries; ++i)
        if (entries[(size_t) i].broadcaster.get() == b)
            return i;

    return -1;
}

bool FilterDataObject::addBroadcaster (Broadcaster* b)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (dataLock);

    if (findEntry (b) >= 0 || numEntries >= maxCountedEntries)
        return false;

    auto& e = entries[(size_t) numEntries];
    e.broadcaster = b;

    for (auto& c : e.coefficients)
        c = 0.0f;

    ++numEntries;
    return true;
}

void FilterDataObject::removeBroadcaster (Broadcaster* b)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (dataLock);
    const auto index = findEntry (b);

    if (index < 0)
        return;

    const auto last = numEntries - 1;
    auto& target = entries[(size_t) index];
    auto& lastEntry = entries[(size_t) last];

    // The last entry fills the gap, so order is not kept: removing index 0 of three moves entry 2
    // to 0, and an index kept elsewhere may then name another broadcaster.
    if (index != last)
    {
        target.broadcaster = lastEntry.broadcaster;

        for (int i = 0; i < 5; ++i)
            target.coefficients[i] = lastEntry.coefficients[i];
    }

    lastEntry.broadcaster = nullptr;

    for (auto& c : lastEntry.coefficients)
        c = 0.0f;

    --numEntries;
}

void FilterDataObject::setCoefficients (Broadcaster* b, const Coefficients& c)
{
    {
        const ReadWriteSpinLock::ScopedReadLock sl (dataLock);
        const auto index = findEntry (b);

        if (index < 0)
            return;

        auto& e = entries[(size_t) index];

        for (size_t i = 0; i < 5; ++i)
            storeRelaxed (e.coefficients + i, c[i]);
    }

    // Sent after the read lock is released, since a synchronous send runs the listeners right
    // here. Nothing is sent until a rate is set.
    const auto rate = sampleRate.load();

    if (rate > 0.0)
    {
        const auto n = juce::MessageManager::existsAndIsCurrentThread() ? juce::sendNotificationSync
                                                                        : juce::sendNotificationAsync;
        // Forced, because the rate is often unchanged and an unforced synchronous send drops an
        // equal value.
        internalUpdater.sendEvent (ComplexDataUIUpdaterBase::EventType::DisplayValue, rate, n, true);
    }
}

FilterDataObject::Coefficients FilterDataObject::getCoefficients (int index) const
{
    Coefficients c {};
    const ReadWriteSpinLock::ScopedReadLock sl (const_cast<ReadWriteSpinLock&> (dataLock));

    // An index out of range gives five zeros.
    if (juce::isPositiveAndBelow (index, numEntries))
        for (size_t i = 0; i < 5; ++i)
            c[i] = loadRelaxed (entries[(size_t) index].coefficients + i);

    return c;
}

int FilterDataObject::getNumEntries() const
{
    const ReadWriteSpinLock::ScopedReadLock sl (const_cast<ReadWriteSpinLock&> (dataLock));
    return numEntries;
}

void FilterDataObject::setSampleRate (double newSampleRate)
{
    if (sampleRate.exchange (newSampleRate) == newSampleRate)
        return;

    internalUpdater.sendEvent (ComplexDataUIUpdaterBase::EventType::DisplayValue, newSampleRate,
                               juce::sendNotificationAsync);
}

} // namespace taiv
