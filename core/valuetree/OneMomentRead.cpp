/*
 * Keeps the first tree read for each owner in the thread's outermost object, which a thread-local
 * pointer makes findable.
 */
#include "core/valuetree/OneMomentRead.h"

namespace taiv
{

namespace
{
thread_local ScopedOneMomentRead* readOnThisThread = nullptr;
}

ScopedOneMomentRead::ScopedOneMomentRead() noexcept
    : isOutermost (readOnThisThread == nullptr)
{
    if (isOutermost)
        readOnThisThread = this;
}

ScopedOneMomentRead::~ScopedOneMomentRead()
{
    // An inner object must leave the pointer alone, or the outer one could no longer be found.
    if (isOutermost)
        readOnThisThread = nullptr;
}

ScopedOneMomentRead* ScopedOneMomentRead::current() noexcept
{
    return readOnThisThread;
}

juce::ValueTree ScopedOneMomentRead::read (const void* owner, const std::function<juce::ValueTree()>& readNow)
{
    for (const auto& [o, tree] : reads)
        if (o == owner)
            return tree.createCopy();

    reads.emplace_back (owner, readNow());
    return reads.back().second.createCopy();
}

} // namespace taiv
