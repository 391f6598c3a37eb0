#include "core/util/IdentifierCache.h"

#include <string_view>
#include <unordered_map>

namespace taiv::IdentifierCache
{

namespace
{
    struct Cache
    {
        // Held for a lookup (or one insertion into JUCE's pool): a spin lock
        // costs a fraction of a mutex when, as nearly always, nobody waits.
        juce::SpinLock lock;

        // Each key looks into the pooled text of its own identifier, which
        // never moves while the identifier lives.
        std::unordered_map<std::string_view, juce::Identifier> names;
    };

    Cache& getCache()
    {
        static Cache cache;
        return cache;
    }
}

juce::Identifier get (const char* utf8, size_t numBytes)
{
    if (numBytes == 0)
        return {};

    auto& cache = getCache();
    const juce::SpinLock::ScopedLockType sl (cache.lock);

    if (const auto found = cache.names.find (std::string_view (utf8, numBytes)); found != cache.names.end())
        return found->second;

    const juce::Identifier id (juce::String::fromUTF8 (utf8, (int) numBytes));
    const auto pooled = id.toString();
    cache.names.emplace (std::string_view (pooled.toRawUTF8(), pooled.getCharPointer().sizeInBytes() - 1), id);
    return id;
}

} // namespace taiv::IdentifierCache
