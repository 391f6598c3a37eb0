#pragma once

#include "data/ComplexDataUIBase.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace taiv
{

/** An audio file shared by modules, networks and scripts: the whole decoded file,
    a copy of the used sample range (what players read), the loop range and the
    sample rate, or a multi-sample set made by an "XYZ" provider. New audio is
    built aside and swapped in under the data lock's write side, so audio-thread
    readers (read side) wait no longer than the swap; the ContentReplaced event
    goes after the write side is released. Loading goes through the data provider,
    never on the audio thread. */
class MultiChannelAudioBuffer : public ComplexDataUIBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MultiChannelAudioBuffer>;

    /** The audio that a provider found for a reference text. */
    struct SampleReference : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<SampleReference>;

        SampleReference() = default;

        /** Failed references carry the text followed by " not found". */
        SampleReference (bool ok, const juce::String& referenceText);

        bool isOk() const noexcept { return errorMessage.isEmpty(); }

        juce::AudioBuffer<float> buffer;
        juce::String errorMessage;
        juce::String reference;
        juce::Range<int> loopRange;
        double sampleRate = 0.0;
    };

    /** Finds the audio of a reference text. */
    class DataProvider : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<DataProvider>;

        ~DataProvider() override { masterReference.clear(); }

        /** The audio for the reference, or null when there is none. */
        virtual SampleReference::Ptr loadFile (const juce::String& referenceString) = 0;

        /** Where a file browser for the buffer starts. */
        virtual juce::File getRootDirectory() { return {}; }

        /** Reads the whole file with the first format that takes it; a failed
            reference "<file name> can't be loaded" when none does. */
        static SampleReference::Ptr loadAbsoluteFile (juce::AudioFormatManager& formats, const juce::File& f,
                                                      const juce::String& referenceText);

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (DataProvider)
    };

    /** One zone of a multi-sample set: the keys and velocities it answers (ends
        exclusive), its root note (fractions are cents) and round-robin group. */
    struct XYZItem
    {
        juce::Range<int> keyRange, veloRange;
        double root = 60.0;
        int rrGroup = 1;
        SampleReference::Ptr data;
    };

    /** Hands out references that multi-sample providers are preparing; a miss is a
        failed reference. */
    class XYZPool : public DataProvider
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<XYZPool>;

        SampleReference::Ptr loadFile (const juce::String& referenceString) override;
        void add (SampleReference::Ptr r);
        void remove (SampleReference* r);
        int getNumReferences() const;

    private:
        juce::CriticalSection lock;
        juce::ReferenceCountedArray<SampleReference> references;
    };

    /** Makes a multi-sample set from the source behind "{XYZ::<id>}". Samples are
        looked up in the shared pool before the provider's own data provider. */
    class XYZProviderBase : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<XYZProviderBase>;

        /** Without a shared pool the provider keeps one of its own. */
        explicit XYZProviderBase (XYZPool::Ptr sharedPool = nullptr)
            : pool (sharedPool != nullptr ? sharedPool : XYZPool::Ptr (new XYZPool()))
        {
        }

        ~XYZProviderBase() override = default;

        virtual juce::Identifier getId() const = 0;

        /** Fills the list from the reference text; false on failure. */
        virtual bool parse (const juce::String& referenceText, juce::Array<XYZItem>& items) = 0;

        virtual DataProvider::Ptr getDataProvider() = 0;

        juce::String getWildcard() const { return "{XYZ::" + getId().toString() + "}"; }

        XYZPool& getPool() const noexcept { return *pool; }

    private:
        XYZPool::Ptr pool;
    };

    /** Makes a provider for the buffer that selects it (the buffer's data provider
        tells which controller it serves). */
    using XYZProviderCreator = std::function<XYZProviderBase* (MultiChannelAudioBuffer&)>;

    /** Told of the buffer's events: 3 loaded, 2 modified, 1 the played sample index. */
    class Listener : public ComplexDataUIUpdaterBase::EventListener
    {
    public:
        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& value) override;

        virtual void bufferWasLoaded() = 0;
        virtual void bufferWasModified() = 0;
        virtual void sampleIndexChanged (int /*sampleIndex*/) {}
    };

    MultiChannelAudioBuffer();
    ~MultiChannelAudioBuffer() override;

    /** Loads the reference text: "" unloads, "{XYZ::<id>}<source>" makes a
        multi-sample set, "{INTERNAL}" stands for handed-over audio, anything else
        goes to the data provider. The stored text again: false and no event. */
    bool setFromString (const juce::String& text) override;

    /** The reference text; any thread (a host saves it while the interface loads files). */
    juce::String getAsString() const override;

    void setProvider (DataProvider::Ptr p) { provider = p; }
    DataProvider::Ptr getProvider() const { return provider; }

    /** Selects the multi-sample provider by id; "" or "Single Sample" (and refused ids) clear it. */
    void setXYZProvider (const juce::Identifier& id);
    XYZProviderBase::Ptr getXYZProvider() const { return xyzProvider; }

    /** Appends a creator to the process-wide registry unless the id is registered. */
    void registerXYZProvider (const juce::Identifier& id, const XYZProviderCreator& creator);

    /** The registered provider ids in registry order, less the refused ones. */
    juce::Array<juce::Identifier> getAvailableXYZProviders() const;

    /** Ids treated as "Single Sample". */
    void setRefusedProviders (const juce::Array<juce::Identifier>& ids) { refusedProviders = ids; }

    /** Hands over audio directly: the reference becomes "{INTERNAL}". */
    void loadBuffer (const juce::AudioBuffer<float>& b, double newSampleRate);

    /** Clamps the range to the loaded audio and makes it the current buffer. */
    void setRange (juce::Range<int> sampleRange);

    /** A copy of [start, end) of the loaded audio; empty for an empty range. */
    juce::AudioBuffer<float> createRangeBuffer (juce::Range<int> sampleRange);

    /** Swaps the buffer in under the write side and then tells the listeners that
        the content was replaced. */
    void applyNewBuffer (juce::AudioBuffer<float>& newBuffer);

    /** Clamps the loop into the sample range and stores it under the write side; no event. */
    void setLoopRange (juce::Range<int> newLoopRange);

    juce::Range<int> getCurrentRange() const noexcept { return currentRange; }

    /** The current range for a thread that does not edit the buffer. */
    juce::Range<int> getSavedRange() const;
    juce::Range<int> getLoopRange() const noexcept { return loopRange; }
    int getTotalLength() const noexcept { return originalBuffer.getNumSamples(); }
    int getNumChannels() const noexcept { return originalBuffer.getNumChannels(); }
    double getSampleRate() const noexcept { return sampleRate; }

    /** The current buffer: read it under the data lock's read side off the loading thread. */
    const juce::AudioBuffer<float>& getBuffer() const noexcept { return currentBuffer; }
    const juce::AudioBuffer<float>& getFileBuffer() const noexcept { return originalBuffer; }
    const juce::Array<XYZItem>& getXYZItems() const noexcept { return xyzItems; }

    /** Switches the data lock off for objects that only one thread touches. */
    void setLockEnabled (bool shouldLock) noexcept { dataLock.setEnabled (shouldLock); }

    /** Number of live registry instances: one while any buffer exists. */
    static int getNumRegistryInstances();

    /** The process-wide registry of multi-sample provider creators. */
    struct ProviderRegistry;

private:
    struct RegistryHandle;

    /** Stores the loaded audio and ranges under the write side; the event follows. */
    void installLoaded (juce::AudioBuffer<float>& file, juce::AudioBuffer<float>& current, juce::Range<int> range,
                        double rate, juce::Range<int> loop);
    void sendReplaced();
    void setReference (const juce::String& text);

    double sampleRate = 0.0;
    juce::Array<juce::Identifier> refusedProviders;
    std::unique_ptr<RegistryHandle> registry;
    juce::Range<int> currentRange, loopRange;
    juce::String referenceString;

    // The reference and the range for other threads than the editing one; the
    // audio thread never takes it, as it try-reads the data lock.
    mutable juce::SpinLock referenceLock;
    juce::AudioBuffer<float> originalBuffer, currentBuffer;
    DataProvider::Ptr provider;
    juce::Array<XYZItem> xyzItems;
    XYZProviderBase::Ptr xyzProvider;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MultiChannelAudioBuffer)
};

/** The least data provider: reads a reference text that is an absolute path with
    the common audio formats. Pool references wait for the pooled provider. */
class AbsoluteFileDataProvider : public MultiChannelAudioBuffer::DataProvider
{
public:
    AbsoluteFileDataProvider();

    MultiChannelAudioBuffer::SampleReference::Ptr loadFile (const juce::String& referenceString) override;

private:
    juce::AudioFormatManager formats;
};

} // namespace taiv
