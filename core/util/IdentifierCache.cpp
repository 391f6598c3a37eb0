#include "core/util/IdentifierCache.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

namespace taiv::IdentifierCache
{

namespace
{
    struct Cache
    {
        std::mutex lock;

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
    const std::lock_guard<std::mutex> sl (cache.lock);

    if (const auto found = cache.names.find (std::string_view (utf8, numBytes)); found != cache.names.end())
        return found->second;

    const juce::Identifier id (juce::String::fromUTF8 (utf8, (int) numBytes));
    const auto pooled = id.toString();
    cache.names.emplace (std::string_view (pooled.toRawUTF8(), pooled.getNumBytesAsUTF8()), id);
    return id;
}

} // namespace taiv::IdentifierCache
