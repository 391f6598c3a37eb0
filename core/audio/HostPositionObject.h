#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace taiv
{

/** The host's position as scripts read it ("getPlayHead"): one shared object
    whose properties the audio road rewrites each chunk. Every property exists
    from construction and holds a number or a boolean, so the rewrite only
    stores into existing values: it never allocates or locks. Scripts cannot
    set, add or remove properties, which would break that. A script reading
    while a chunk writes sees each value whole (one aligned word), though
    values of two chunks may mix in one read of several properties. */
class HostPositionObject : public juce::DynamicObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<HostPositionObject>;

    HostPositionObject();

    /** Audio thread: stores the chunk's position. */
    void fill (const juce::AudioPlayHead::CurrentPositionInfo& position) noexcept;

    void setProperty (const juce::Identifier&, const juce::var&) override {}
    void removeProperty (const juce::Identifier&) override {}
};

} // namespace taiv
