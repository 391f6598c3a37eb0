#pragma once

#include "data/ComplexDataUIBase.h"
#include "core/threads/ReadWriteSpinLock.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace taiv
{

/** An audio file shared by modules, networks and scripts: the loaded audio, the
    used sample range and the loop range. Readers of the current buffer take the
    read lock; range changes swap the buffer under the write lock. Never loads on
    the audio thread: loading goes through the data provider. */
class MultiChannelAudioBuffer : public ComplexDataUIBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MultiChannelAudioBuffer>;

    /** The audio that a provider found for a reference text. */
    struct SampleReference : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<SampleReference>;

        juce::String reference;
        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;
        juce::Range<int> loopRange;
        juce::String errorMessage;
    };

    /** Finds the audio of a reference text. */
    class DataProvider : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<DataProvider>;

        ~DataProvider() override { masterReference.clear(); }

        /** The audio for the reference, or null when there is none. */
        virtual SampleReference::Ptr loadFile (const juce::String& referenceString) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (DataProvider)
    };

    MultiChannelAudioBuffer() = default;

    /** Stores the reference and, when it differs from the stored one, loads its audio. */
    bool setFromString (const juce::String& text) override;
    juce::String getAsString() const override { return referenceString; }

    void setProvider (DataProvider::Ptr p) { provider = p; }
    DataProvider::Ptr getProvider() const { return provider; }

    /** Clamps the range to the loaded audio and makes it the current buffer. */
    void setRange (juce::Range<int> sampleRange);

    /** A copy of [start, end) of the loaded audio; empty for an empty range. */
    juce::AudioBuffer<float> createRangeBuffer (juce::Range<int> sampleRange);

    /** Swaps the buffer in and tells the listeners that the content was replaced. */
    void applyNewBuffer (juce::AudioBuffer<float>& newBuffer);

    /** Stores a loop range under the write lock (not taken again by its writer). */
    void setLoopRange (juce::Range<int> newLoopRange);

    juce::Range<int> getCurrentRange() const noexcept { return currentRange; }
    juce::Range<int> getLoopRange() const noexcept { return loopRange; }
    int getTotalLength() const noexcept { return originalBuffer.getNumSamples(); }
    int getNumChannels() const noexcept { return originalBuffer.getNumChannels(); }
    double getSampleRate() const noexcept { return sampleRate; }
    const juce::AudioBuffer<float>& getBuffer() const noexcept { return currentBuffer; }

    ReadWriteSpinLock& getDataLock() noexcept { return bufferLock; }

    /** Switches the write lock off for objects that only one thread touches. */
    void setLockEnabled (bool shouldLock) noexcept { lockEnabled = shouldLock; }

private:
    juce::String referenceString;
    juce::AudioBuffer<float> originalBuffer, currentBuffer;
    double sampleRate = 0.0;
    juce::Range<int> currentRange, loopRange;
    DataProvider::Ptr provider;
    ReadWriteSpinLock bufferLock;
    bool lockEnabled = true;
    bool pendingChange = false;
};

} // namespace taiv
