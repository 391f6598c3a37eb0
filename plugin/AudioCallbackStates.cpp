#include "plugin/AudioCallbackStates.h"

namespace taiv
{

AudioCallbackStates::AudioCallbackStates()
{
    for (int i = 0; i < numSlots; ++i)
    {
        slots[(size_t) i].allocate (smallestSlotBytes, false);
        slotBytes[(size_t) i].store (smallestSlotBytes);
    }

    wantedSlotBytes.store (smallestSlotBytes);
}

AudioCallbackStates::~AudioCallbackStates()
{
    Block b;

    while (waiting.pop (b))
        delete b.onHeap;

    delete next.onHeap;

    for (juce::MemoryBlock* m = nullptr; retiredOnHeap.pop (m);)
        delete m;
}

void AudioCallbackStates::resize (int slot)
{
    const auto wanted = wantedSlotBytes.load();

    if (slotBytes[(size_t) slot].load() < wanted)
    {
        slots[(size_t) slot].allocate (wanted, false);
        slotBytes[(size_t) slot].store (wanted);
    }
}

bool AudioCallbackStates::growFreeSlots()
{
    bool allGrown = true;

    for (int i = 0; i < numSlots; ++i)
    {
        if (slotBytes[(size_t) i].load() >= wantedSlotBytes.load())
            continue;

        // One away is sized when it comes back, or at the next reserve.
        if (! hold (i))
        {
            allGrown = false;
            continue;
        }

        resize (i);
        letGo (i);
    }

    return allGrown;
}

void AudioCallbackStates::reserve (size_t bytes)
{
    for (auto wanted = wantedSlotBytes.load(); bytes > wanted && ! wantedSlotBytes.compare_exchange_weak (wanted, bytes);)
    {
    }

    // A slot held for its growth is one fewer for the audio thread: one
    // thread grows them, one at a time, and looks again after it let go, for
    // a size asked meanwhile by a thread that found it at work.
    while (! growing.exchange (true))
    {
        const auto allGrown = growFreeSlots();
        const auto wanted = wantedSlotBytes.load();
        growing.store (false);

        if (! allGrown)
            return;

        bool anySmaller = false;

        for (const auto& size : slotBytes)
            anySmaller = anySmaller || size.load() < wanted;

        if (! anySmaller)
            return;
    }
}

void AudioCallbackStates::hand (const void* data, size_t size, juce::uint64 stamp) noexcept
{
    // Each block sets the whole state: those still waiting give way to this
    // one now, and their slots take it. The order of what was asked after
    // them stays as it was: the new block keeps its own stamp.
    for (Block older; waiting.pop (older);)
    {
        retire (older);
        gaveWay.fetch_add (1);
        onTheirWay.fetch_sub (1);
    }

    Block b;
    b.size = size;
    b.stamp = stamp;

    // A slot that gave way here kept the size it had while it waited, and a
    // reserve meanwhile grew only the free ones: the block looks past it.
    for (int slot = 0; b.slot < 0 && slot < numSlots; ++slot)
    {
        if (slotBytes[(size_t) slot].load() < size || ! hold (slot))
            continue;

        if (slotBytes[(size_t) slot].load() >= size)
        {
            std::memcpy (slots[(size_t) slot].getData(), data, size);
            b.slot = slot;
        }
        else
        {
            letGo (slot);
        }
    }

    if (b.slot < 0)
    {
        // Kept rather than lost: a heap copy here beats a project that
        // opens with the state it had before.
        b.onHeap = new juce::MemoryBlock (data, size);
        copiedOnTheHeap.fetch_add (1);
    }

    onTheirWay.fetch_add (1);

    // Full only while other audio threads hand blocks at the same time.
    while (! waiting.push (b))
    {
        if (Block oldest; waiting.pop (oldest))
        {
            retire (oldest);
            gaveWay.fetch_add (1);
            onTheirWay.fetch_sub (1);
        }
    }
}

void AudioCallbackStates::retire (Block& b) noexcept
{
    if (b.slot >= 0)
        letGo (b.slot);

    // A heap copy was made on this thread already; freed here only when the
    // taker left too many waiting to be freed.
    if (b.onHeap != nullptr && ! retiredOnHeap.push (b.onHeap))
        delete b.onHeap;

    b = {};
}

void AudioCallbackStates::giveBack (Block& b)
{
    if (b.slot >= 0)
    {
        resize (b.slot);
        letGo (b.slot);
    }

    delete b.onHeap;
    b = {};
    onTheirWay.fetch_sub (1);
}

juce::uint64 AudioCallbackStates::nextStamp()
{
    if (! next.isValid())
        waiting.pop (next);

    return next.isValid() ? next.stamp : 0;
}

AudioCallbackStates::Block AudioCallbackStates::takeNext()
{
    nextStamp();
    return std::exchange (next, Block {});
}

void AudioCallbackStates::restore (Block& b, const std::function<void (const void*, size_t)>& restoreBytes)
{
    if (! b.isValid())
        return;

    if (b.slot >= 0)
        restoreBytes (slots[(size_t) b.slot].getData(), b.size);
    else
        restoreBytes (b.onHeap->getData(), b.size);

    giveBack (b);
}

void AudioCallbackStates::drop (Block& b)
{
    if (b.isValid())
        giveBack (b);
}

void AudioCallbackStates::report()
{
    for (juce::MemoryBlock* m = nullptr; retiredOnHeap.pop (m);)
        delete m;

    if (const auto n = copiedOnTheHeap.exchange (0); n > 0)
        juce::Logger::writeToLog ("State blocks asked inside an audio callback and copied on the heap there, as no free slot of "
                                  + juce::String ((juce::int64) wantedSlotBytes.load()) + " bytes held them: " + juce::String (n));

    if (const auto n = gaveWay.exchange (0); n > 0)
        juce::Logger::writeToLog ("State blocks asked inside an audio callback that gave way to a newer one before they ran: "
                                  + juce::String (n));

    if (const auto n = refused.exchange (0); n > 0)
        juce::Logger::writeToLog ("State blocks refused inside an audio callback, where they were no state: " + juce::String (n));
}

} // namespace taiv
