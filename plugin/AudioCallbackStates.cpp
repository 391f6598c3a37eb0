#include "plugin/AudioCallbackStates.h"

namespace taiv
{

AudioCallbackStates::AudioCallbackStates()
{
    for (int i = 0; i < numSlots; ++i)
    {
        slots[(size_t) i].allocate (smallestSlotBytes, false);
        slotBytes[(size_t) i] = smallestSlotBytes;
        freeSlots.push (i);
    }

    wantedSlotBytes.store (smallestSlotBytes);
}

AudioCallbackStates::~AudioCallbackStates()
{
    Waiting w;

    while (waiting.pop (w))
        delete w.onHeap;
}

void AudioCallbackStates::resize (int slot)
{
    const auto wanted = wantedSlotBytes.load();

    if (slotBytes[(size_t) slot] < wanted)
    {
        slots[(size_t) slot].allocate (wanted, false);
        slotBytes[(size_t) slot] = wanted;
    }
}

void AudioCallbackStates::reserve (size_t bytes)
{
    if (bytes <= wantedSlotBytes.load())
        return;

    wantedSlotBytes.store (bytes);

    // Taken out for the resize, which no other thread sees: the audio thread
    // finds a slot fewer meanwhile, and copies on the heap if none is left.
    std::array<int, numSlots> taken {};
    int numTaken = 0;

    while (numTaken < numSlots && freeSlots.pop (taken[(size_t) numTaken]))
        resize (taken[(size_t) numTaken++]);

    for (int i = 0; i < numTaken; ++i)
        freeSlots.push (taken[(size_t) i]);
}

void AudioCallbackStates::hand (const void* data, size_t size) noexcept
{
    Waiting w;
    w.size = size;

    if (int slot = -1; freeSlots.pop (slot))
    {
        if (slotBytes[(size_t) slot] >= size)
        {
            std::memcpy (slots[(size_t) slot].getData(), data, size);
            w.slot = slot;
        }
        else
        {
            freeSlots.push (slot);
        }
    }

    if (w.slot < 0)
    {
        // Kept rather than lost: a heap copy here beats a project that
        // opens with the state it had before.
        w.onHeap = new juce::MemoryBlock (data, size);
        copiedOnTheHeap.fetch_add (1);
    }

    onTheirWay.fetch_add (1);

    while (! waiting.push (w))
    {
        // Each block sets the whole state: the oldest waiting one gives way.
        if (Waiting oldest; waiting.pop (oldest))
        {
            giveBack (oldest);
            gaveWay.fetch_add (1);
            onTheirWay.fetch_sub (1);
        }
    }
}

void AudioCallbackStates::giveBack (Waiting& w)
{
    if (w.slot >= 0)
        freeSlots.push (w.slot);

    delete w.onHeap;
    w = {};
}

void AudioCallbackStates::runWaiting (const std::function<void (const void*, size_t)>& restore)
{
    Waiting w;

    while (waiting.pop (w))
    {
        if (w.slot >= 0)
            restore (slots[(size_t) w.slot].getData(), w.size);
        else if (w.onHeap != nullptr)
            restore (w.onHeap->getData(), w.size);

        if (w.slot >= 0)
            resize (w.slot);

        giveBack (w);
        onTheirWay.fetch_sub (1);
    }

    if (const auto n = copiedOnTheHeap.exchange (0); n > 0)
        juce::Logger::writeToLog ("State blocks asked inside an audio callback and copied on the heap there, as no free slot of "
                                  + juce::String ((juce::int64) wantedSlotBytes.load()) + " bytes held them: " + juce::String (n));

    if (const auto n = gaveWay.exchange (0); n > 0)
        juce::Logger::writeToLog ("State blocks asked inside an audio callback that gave way to a newer one before they ran: "
                                  + juce::String (n));
}

} // namespace taiv
