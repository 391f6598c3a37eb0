#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

namespace taiv::test
{

/** What a host hears from a processor: every parameter change and change
    gesture, in order, each with whether it came on the message thread. */
struct HostEar : public juce::AudioProcessorListener
{
    struct Call
    {
        juce::String what; // "begin", "change" or "end"
        int index;
        float value;
        bool onMessageThread;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { add ("change", index, value); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ("begin", index, 0.0f); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ("end", index, 0.0f); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    /** The calls so far, which are forgotten. */
    std::vector<Call> taken()
    {
        const juce::ScopedLock sl (lock);
        return std::exchange (calls, {});
    }

    /** The calls of one parameter among these. */
    static std::vector<Call> of (const std::vector<Call>& all, int index)
    {
        std::vector<Call> result;

        for (const auto& c : all)
            if (c.index == index)
                result.push_back (c);

        return result;
    }

private:
    void add (const char* what, int index, float value)
    {
        const juce::ScopedLock sl (lock);
        calls.push_back ({ what, index, value, juce::MessageManager::getInstance()->isThisTheMessageThread() });
    }

    juce::CriticalSection lock;
    std::vector<Call> calls;
};

/** Lets the ear listen to the processor while it lives. */
struct Listening
{
    Listening (juce::AudioProcessor& p, HostEar& e) : processor (p), ear (e) { processor.addListener (&ear); }
    ~Listening() { processor.removeListener (&ear); }

    juce::AudioProcessor& processor;
    HostEar& ear;

    JUCE_DECLARE_NON_COPYABLE (Listening)
};

} // namespace taiv::test
