#pragma once

#include "core/events/TaivEventBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdlib>
#include <future>
#include <thread>

namespace taiv::test
{

/** Records what each render of the audio road receives, in fixed storage, so
    that recording never allocates on the rendering thread. Mixed into the
    controllers and front ends that tests render through. */
struct ChunkRecorder
{
    static constexpr int maxCalls = 64;

    struct Call
    {
        int numSamples = 0;
        int numChannels = 0;
        int numMidi = 0;
        std::array<int, 8> midiPositions {};
        const juce::MidiBuffer* midi = nullptr;
        int numEvents = 0;
        std::array<TaivEvent, 4> events {};
    };

    void record (const juce::AudioBuffer<float>& b, const juce::MidiBuffer& midi, const TaivEventBuffer* events = nullptr)
    {
        if (numCalls >= maxCalls)
            return;

        auto& c = calls[(size_t) numCalls++];
        c.numSamples = b.getNumSamples();
        c.numChannels = b.getNumChannels();
        c.midi = &midi;
        c.numMidi = 0;

        for (const auto m : midi)
            if (c.numMidi < (int) c.midiPositions.size())
                c.midiPositions[(size_t) c.numMidi++] = m.samplePosition;

        c.numEvents = events != nullptr ? events->getNumUsed() : 0;

        for (int i = 0; i < juce::jmin (c.numEvents, (int) c.events.size()); ++i)
            c.events[(size_t) i] = (*events)[i];

        if (b.getNumChannels() > 0)
            for (int i = 0; i < juce::jmin (b.getNumSamples(), (int) firstChannelInput.size()); ++i)
                firstChannelInput[(size_t) i] = b.getSample (0, i);
    }

    void clearCalls() noexcept { numCalls = 0; }

    std::array<Call, maxCalls> calls;
    int numCalls = 0;
    std::array<float, 1024> firstChannelInput {};
};

inline void fill (juce::AudioBuffer<float>& b, float value)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, b.getNumSamples());
}

/** A signal that differs from sample to sample and never is 0. */
inline juce::AudioBuffer<float> makeRamp (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, (float) ((i % 97) + 1) * 0.001f);

    return b;
}

/** Points HOME at a fresh temporary folder for its lifetime, so that the
    product data folder, its settings, logs and presets are the test's own. */
class TemporaryHome
{
public:
    TemporaryHome()
        : oldHome (std::getenv ("HOME"))
    {
        if (auto* c = std::getenv ("XDG_CONFIG_HOME"))
            oldConfig = c;

        home = juce::File::createTempFile ("home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    ~TemporaryHome()
    {
        setenv ("HOME", oldHome.toRawUTF8(), 1);

        if (oldConfig.isNotEmpty())
            setenv ("XDG_CONFIG_HOME", oldConfig.toRawUTF8(), 1);

        home.deleteRecursively();
    }

    juce::File home;

private:
    juce::String oldHome, oldConfig;
};

/** Holds a lock on another thread for its own lifetime, so that a test can
    render while the lock is busy. */
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere (const juce::CriticalSection& lock)
        : holder ([this, &lock]
          {
              const juce::ScopedLock sl (lock);
              locked.set_value();
              release.get_future().wait();
          })
    {
        locked.get_future().wait();
    }

    ~LockHeldElsewhere()
    {
        release.set_value();
        holder.join();
    }

private:
    std::promise<void> locked, release;
    std::thread holder;
};

} // namespace taiv::test
