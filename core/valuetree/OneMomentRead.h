#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <utility>
#include <vector>

namespace taiv
{

/** Within it, on the thread that made it, each owner's values are read once
    and every later read of them is given a copy of that first one: a tree
    that holds an owner's values in several places (a host's state, a user
    preset, with the modules stored in it) holds them from one moment. The
    writer makes it; an owner asks current(). A second one made within it
    changes nothing. Never on an audio thread (it allocates). */
class ScopedOneMomentRead
{
public:
    ScopedOneMomentRead() noexcept;
    ~ScopedOneMomentRead();

    /** The one made on this thread, or null. */
    static ScopedOneMomentRead* current() noexcept;

    /** readNow's tree, made the first time this owner asks. */
    juce::ValueTree read (const void* owner, const std::function<juce::ValueTree()>& readNow);

private:
    bool isOutermost = false;
    std::vector<std::pair<const void*, juce::ValueTree>> reads;

    JUCE_DECLARE_NON_COPYABLE (ScopedOneMomentRead)
};

} // namespace taiv
