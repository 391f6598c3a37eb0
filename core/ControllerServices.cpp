/*
 * Keeps services that belong to one controller in a map keyed by its address, outside the
 * controller's own class. Their accessors go through get, which makes the entry on first request,
 * so attach is simply an early request; release ends the entry. The lock covers the map and the
 * making of the event table, not the use of what is handed out.
 */
#include "core/ControllerServices.h"

#include "core/MainController.h"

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
    std::map<const MainController*, std::unique_ptr<Services>> services;
};

Registry& getRegistry()
{
    static Registry r;
    return r;
}

Services& get (const MainController& mc)
{
    auto& r = getRegistry();
    const std::lock_guard<std::mutex> sl (r.lock);
    auto& s = r.services[&mc];

    if (s == nullptr)
        s = std::make_unique<Services>();

    // Still valid once the lock is gone: the map holds a pointer, so the object stays put while
    // other controllers come and go, until its own release.
    return *s;
}
} // namespace

void attach (MainController& mc)
{
    get (mc);
}

void release (MainController& mc)
{
    // Declared outside the locked block so the services die after the lock is let go; a destructor
    // that asked for a service would otherwise wait on it forever.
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

EventIdHandler& getEventIdHandler (MainController& mc)
{
    // get must have let go of the lock before it is taken again here, as one thread cannot lock a
    // std::mutex twice.
    auto& s = get (mc);
    auto& r = getRegistry();
    const std::lock_guard<std::mutex> sl (r.lock);

    if (s.eventIds == nullptr)
        s.eventIds = std::make_unique<EventIdHandler>();

    return *s.eventIds;
}

juce::UndoManager* getGlobalUndoManager (MainController& mc)
{
    return &get (mc).globalUndoManager;
}

MultiChannelAudioBuffer::XYZPool::Ptr getMultiSamplePool (MainController& mc)
{
    return get (mc).multiSamplePool;
}

double getGlobalPlaybackRatio (const MainController& mc)
{
    return get (mc).playbackRatio.load();
}

void setGlobalPlaybackRatio (MainController& mc, double newRatio)
{
    get (mc).playbackRatio.store (newRatio);
}

const std::atomic<double>& getGlobalPlaybackRatioValue (const MainController& mc)
{
    return get (mc).playbackRatio;
}

int getGridTempoIndex (const MainController& mc) noexcept
{
    return mc.getAudioRoad().masterClock.gridTempoIndex;
}

} // namespace taiv::ControllerServices
