#include "dsp_network/ProcessData.h"

#include <thread>

namespace snex::Types
{

namespace
{
/** The syncer whose walk the calling thread is in, so that a callback that
    makes its own object leave does not wait for itself. */
thread_local const DllBoundaryTempoSyncer* walkingSyncer = nullptr;
} // namespace

DllBoundaryTempoSyncer::~DllBoundaryTempoSyncer()
{
    waitForWalks();
}

void DllBoundaryTempoSyncer::tempoChanged (double newTempo)
{
    bpm.store (newTempo);

    // Counted before the first slot is read: a leaving object is cleared from
    // its slot first and then waits for the count, so a walk that saw it ends
    // before the object may go.
    numWalks.fetch_add (1);
    auto* outerWalk = walkingSyncer;
    walkingSyncer = this;

    for (auto& s : slots)
    {
        const auto before = s.version.load();

        if ((before & 1u) != 0)
            continue;

        auto* o = s.object.load();
        auto f = s.callback.load();

        if (o != nullptr && f != nullptr && s.version.load() == before)
            f (o, newTempo);
    }

    walkingSyncer = outerWalk;
    numWalks.fetch_sub (1);
}

void DllBoundaryTempoSyncer::Slot::set (void* newObject, Callback newCallback) noexcept
{
    version.fetch_add (1);
    callback.store (newCallback);
    object.store (newObject);
    version.fetch_add (1);
}

void DllBoundaryTempoSyncer::waitForWalks() const noexcept
{
    const int own = walkingSyncer == this ? 1 : 0;

    while (numWalks.load() > own)
        std::this_thread::yield();
}

bool DllBoundaryTempoSyncer::registerItem (void* object, Callback f)
{
    if (object == nullptr)
        return false;

    std::unique_lock<std::mutex> sl (registrationLock);
    Slot* target = nullptr;

    // A listener that is in already keeps its slot and only hears the tempo again.
    for (auto& s : slots)
    {
        if (s.object.load() == object)
        {
            target = &s;
            break;
        }
    }

    if (target == nullptr)
    {
        for (auto& s : slots)
        {
            if (s.object.load() == nullptr)
            {
                s.set (object, f);
                target = &s;
                break;
            }
        }
    }

    sl.unlock();

    if (target == nullptr)
        return false;

    if (f != nullptr)
        f (object, bpm.load());

    return true;
}

void DllBoundaryTempoSyncer::deregisterItem (void* object)
{
    if (object == nullptr)
        return;

    {
        std::lock_guard<std::mutex> sl (registrationLock);

        for (auto& s : slots)
            if (s.object.load() == object)
                s.set (nullptr, nullptr);
    }

    waitForWalks();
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
