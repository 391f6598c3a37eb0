#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

/** Anything whose state is saved as a value tree and read back from one.
    Called on the thread that saves or loads; implementations must not assume
    the message thread. */
class RestorableObject
{
public:
    virtual ~RestorableObject() = default;

    virtual juce::ValueTree exportAsValueTree() const = 0;
    virtual void restoreFromValueTree (const juce::ValueTree& v) = 0;
};

} // namespace taiv
