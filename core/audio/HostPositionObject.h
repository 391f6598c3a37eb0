#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace taiv
{

/** The host's position as scripts read it ("getPlayHead"): one shared object
    whose properties follow the chunk the audio road last ran. A chunk stores
    the position in plain slots; the named properties (every one exists from
    construction and holds a number or a boolean) take it from them only while
    something besides the controller holds the object: a script, a watch of
    the debugger. So a block nobody looks at never looks a name up, and no
    block allocates or locks. Handing the object out brings its properties up
    to date first. Scripts cannot set, add or remove properties. A script
    reading while a chunk writes sees each value whole, though values of two
    chunks may mix in one read of several properties. */
class HostPositionObject : public juce::DynamicObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<HostPositionObject>;

    HostPositionObject();

    /** Audio thread: stores the chunk's position. */
    void fill (const juce::AudioPlayHead::CurrentPositionInfo& position) noexcept;

    /** The object as a script gets it, its properties as the last chunk left
        them. Any thread; never allocates. */
    juce::var shareWithScript();

    /** A read while nobody holds the object takes the value from its slot. */
    const juce::var& getProperty (const juce::Identifier& name) const override;

    void setProperty (const juce::Identifier&, const juce::var&) override {}
    void removeProperty (const juce::Identifier&) override {}

    static constexpr int numValues = 13;

private:
    /** Copies every slot into its named property. */
    void publish() noexcept;
    void publish (int index, juce::var& target) const noexcept;

    std::array<std::atomic<double>, numValues> slots;
    std::atomic<bool> publishing { false };
};

} // namespace taiv
