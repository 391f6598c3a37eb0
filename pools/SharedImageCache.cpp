#include "pools/SharedImageCache.h"

namespace taiv::SharedImageCache
{

namespace
{
/** How long an image only the cache holds stays, as JUCE's cache keeps it. */
constexpr juce::uint32 unusedTimeoutMs = 5000;

struct Item
{
    juce::Image image;
    juce::int64 hashCode;
    juce::uint32 lastUseTime;
};

struct Cache
{
    juce::CriticalSection lock;
    juce::Array<Item> images;

    /** Called with the lock held. */
    void dropExpired (juce::uint32 now)
    {
        for (int i = images.size(); --i >= 0;)
        {
            auto& item = images.getReference (i);

            if (item.image.getReferenceCount() > 1)
                item.lastUseTime = now;
            else if (now - item.lastUseTime > unusedTimeoutMs)
                images.remove (i);
        }
    }
};

Cache& cache()
{
    static Cache c;
    return c;
}
} // namespace

void add (const juce::Image& image, juce::int64 hashCode)
{
    if (! image.isValid())
        return;

    auto& c = cache();
    const auto now = juce::Time::getApproximateMillisecondCounter();
    const juce::ScopedLock sl (c.lock);
    c.dropExpired (now);

    for (auto& item : c.images)
    {
        if (item.hashCode == hashCode)
        {
            item.image = image;
            item.lastUseTime = now;
            return;
        }
    }

    c.images.add ({ image, hashCode, now });
}

juce::Image get (juce::int64 hashCode)
{
    auto& c = cache();
    const auto now = juce::Time::getApproximateMillisecondCounter();
    const juce::ScopedLock sl (c.lock);
    c.dropExpired (now);

    for (auto& item : c.images)
    {
        if (item.hashCode == hashCode)
        {
            item.lastUseTime = now;
            return item.image;
        }
    }

    return {};
}

void releaseUnused()
{
    auto& c = cache();
    const juce::ScopedLock sl (c.lock);

    for (int i = c.images.size(); --i >= 0;)
        if (c.images.getReference (i).image.getReferenceCount() <= 1)
            c.images.remove (i);
}

int getNumImages()
{
    auto& c = cache();
    const juce::ScopedLock sl (c.lock);
    return c.images.size();
}

} // namespace taiv::SharedImageCache
