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
    /** For an image kept by its encoded bytes, those bytes (compared in full:
        the hash only finds the candidates); empty for one kept by reference. */
    juce::MemoryBlock encoded {};
};

/** FNV-1a over the bytes, in the same space as the references' hash codes;
    the kept bytes tell the two kinds of item apart. */
juce::int64 hashOf (const juce::MemoryBlock& bytes)
{
    juce::uint64 h = 14695981039346656037ull;

    for (size_t i = 0; i < bytes.getSize(); ++i)
        h = (h ^ (juce::uint8) bytes[i]) * 1099511628211ull;

    return (juce::int64) h;
}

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
    // JUCE counts live pixel buffers in statics of their own, made with the
    // first buffer: one made before the cache puts them before it, so at exit
    // the cache lets go of its images before they are counted as leaks.
    static const bool countersFirst = juce::Image (juce::Image::ARGB, 1, 1, false, juce::SoftwareImageType()).isValid();
    juce::ignoreUnused (countersFirst);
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
        if (item.hashCode == hashCode && item.encoded.isEmpty())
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
        if (item.hashCode == hashCode && item.encoded.isEmpty())
        {
            item.lastUseTime = now;
            return item.image;
        }
    }

    return {};
}

juce::Image getOrDecode (const juce::MemoryBlock& encoded, const std::function<juce::Image()>& decode)
{
    auto& c = cache();
    const auto hashCode = hashOf (encoded);

    const auto find = [&] (juce::uint32 now) -> juce::Image
    {
        c.dropExpired (now);

        for (auto& item : c.images)
        {
            if (item.hashCode == hashCode && ! item.encoded.isEmpty() && item.encoded == encoded)
            {
                item.lastUseTime = now;
                return item.image;
            }
        }

        return {};
    };

    {
        const juce::ScopedLock sl (c.lock);

        if (auto image = find (juce::Time::getApproximateMillisecondCounter()); image.isValid())
            return image;
    }

    auto decoded = decode();

    if (encoded.isEmpty() || ! decoded.isValid())
        return decoded;

    const auto now = juce::Time::getApproximateMillisecondCounter();
    const juce::ScopedLock sl (c.lock);

    if (auto image = find (now); image.isValid())
        return image;

    c.images.add ({ decoded, hashCode, now, encoded });
    return decoded;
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
