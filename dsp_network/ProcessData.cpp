#include "dsp_network/ProcessData.h"

namespace snex::Types
{

void DllBoundaryTempoSyncer::tempoChanged (double newTempo)
{
    bpm.store (newTempo);

    for (auto& s : slots)
        if (auto* o = s.object.load (std::memory_order_acquire))
            s.callback (o, newTempo);
}

bool DllBoundaryTempoSyncer::registerItem (void* object, Callback f)
{
    // A listener that is in already keeps its slot and only hears the tempo again.
    for (auto& s : slots)
    {
        if (object != nullptr && s.object.load() == object)
        {
            if (f != nullptr)
                f (object, bpm.load());

            return true;
        }
    }

    for (auto& s : slots)
    {
        if (s.object.load() == nullptr)
        {
            s.callback = f;
            s.object.store (object, std::memory_order_release);

            if (f != nullptr)
                f (object, bpm.load());

            return true;
        }
    }

    return false;
}

void DllBoundaryTempoSyncer::deregisterItem (void* object)
{
    for (auto& s : slots)
        if (s.object.load() == object)
            s.object.store (nullptr, std::memory_order_release);
}

int DllBoundaryTempoSyncer::getNumRegisteredItems() const noexcept
{
    int n = 0;

    for (auto& s : slots)
        n += s.object.load() != nullptr ? 1 : 0;

    return n;
}

PolyHandler::ScopedAllVoiceSetter::ScopedAllVoiceSetter (PolyHandler* h) noexcept
    : handler (h)
{
    if (handler != nullptr)
        previous = handler->allVoiceThread.exchange (juce::Thread::getCurrentThreadId());
}

PolyHandler::ScopedAllVoiceSetter::~ScopedAllVoiceSetter() noexcept
{
    if (handler != nullptr)
        handler->allVoiceThread.exchange (previous);
}

} // namespace snex::Types
