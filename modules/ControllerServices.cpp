/*
 * Keeps one set of shared services per controller in a process-wide map. Each accessor except the
 * grid tempo goes through get, which creates a missing set, so attach is no more than a first
 * look-up. The mutex covers the map, not the use of what get returns: the sets live on the heap
 * and stay in place until release.
 */
#include "modules/ControllerServices.h"

#include "core/MainControllerBase.h"

#include <map>
#include <memory>
#include <mutex>

namespace taiv::ControllerServices
{

namespace
{
struct Services
{
    // Only MIDI players use it; its 256 KB table is made for the first one.
    std::unique_ptr<EventIdHandler> eventIds;
    juce::UndoManager globalUndoManager;
    MultiChannelAudioBuffer::XYZPool::Ptr multiSamplePool { new MultiChannelAudioBuffer::XYZPool() };
    std::atomic<double> playbackRatio { 1.0 };
};

// Looked up by the controller's address: attach and release bracket its life,
// so a later controller at the same address starts from fresh services.
struct Registry
{
    std::mutex lock;
    std::map<const MainControllerBase*, std::unique_ptr<Services>> services;
};

Registry& getRegistry()
{
    static Registry r;
    return r;
}

Services& get (const MainControllerBase& mc)
{
    auto& r = getRegistry();
    const std::lock_guard<std::mutex> sl (r.lock);
    auto& s = r.services[&mc];

    if (s == nullptr)
        s = std::make_unique<Services>();

    return *s;
}
} // namespace

void attach (MainControllerBase& mc)
{
    get (mc);
}

void release (MainControllerBase& mc)
{
    // Declared outside the locked scope, so the services are destroyed after the mutex is let go
    // and their destructors cannot block on it.
    std::unique_ptr<Services> old;

    {
        auto& r = getRegistry();
        const std::lock_guard<std::mutex> sl (r.lock);

        if (auto it = r.services.find (&mc); it != r.services.end())
        {
            old = std::move (it->second);
            r.services.erase (it);
        }
    }
}

EventIdHandler& getEventIdHandler (MainControllerBase& mc)
{
    // get locks and unlocks the same mutex, which is not recursive, so it must return before the
    // lock below is taken; the other order would deadlock.
    auto& s = get (mc);
    auto& r = getRegistry();
    const std::lock_guard<std::mutex> sl (r.lock);

    if (s.eventIds == nullptr)
        s.eventIds = std::make_unique<EventIdHandler>();

    return *s.eventIds;
}

juce::UndoManager* getGlobalUndoManager (MainControllerBase& mc)
{
    return &get (mc).globalUndoManager;
}

MultiChannelAudioBuffer::XYZPool::Ptr getMultiSamplePool (MainControllerBase& mc)
{
    return get (mc).multiSamplePool;
}

double getGlobalPlaybackRatio (const MainControllerBase& mc)
{
    return get (mc).playbackRatio.load();
}

void setGlobalPlaybackRatio (MainControllerBase& mc, double newRatio)
{
    get (mc).playbackRatio.store (newRatio);
}

const std::atomic<double>& getGlobalPlaybackRatioValue (const MainControllerBase& mc)
{
    // The reference points into the controller's services and must not be used after release.
    return get (mc).playbackRatio;
}

int getGridTempoIndex (const MainControllerBase& mc) noexcept
{
    return mc.getAudioRoad().masterClock.gridTempoIndex;
}

} // namespace taiv::ControllerServices
