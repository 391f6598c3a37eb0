#pragma once

#include "core/ControlledObject.h"
#include "data/MultiChannelAudioBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace taiv
{

/** Makes a multi-sample set of an audio file from a sample map of the pools:
    "{XYZ::SampleMap}" followed by a sample-map reference. Every sample is read
    whole into memory, on the calling thread (never the audio thread). A sample
    that cannot be loaded ends the parse by throwing its error text. */
class XYZSampleMapProvider : public MultiChannelAudioBuffer::XYZProviderBase,
                             public ControlledObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<XYZSampleMapProvider>;
    using DataProvider = MultiChannelAudioBuffer::DataProvider;
    using SampleReference = MultiChannelAudioBuffer::SampleReference;

    /** Reads a sample's file name as a pool reference of the samples folder. */
    class FileBasedDataProvider : public DataProvider
    {
    public:
        explicit FileBasedDataProvider (XYZSampleMapProvider& p) : provider (&p) {}

        SampleReference::Ptr loadFile (const juce::String& referenceString) override;

    private:
        juce::WeakReference<XYZSampleMapProvider> provider;
    };

    /** Without a controller only absolute paths load. */
    explicit XYZSampleMapProvider (MainControllerBase* mc);
    ~XYZSampleMapProvider() override;

    juce::Identifier getId() const override { return "SampleMap"; }

    /** Loads the sample map the text names and appends one zone per sample; false
        when there is no such map. */
    bool parse (const juce::String& referenceText, juce::Array<MultiChannelAudioBuffer::XYZItem>& items) override;

    /** The provider of the last converted map; null before the first. */
    DataProvider::Ptr getDataProvider() override { return dataProvider; }

    /** Turns a "samplemap" tree into zones: mapping, gain and pan, tuning, sample
        range, loop and loop crossfade. Throws the error text of a sample that
        cannot be loaded; zones appended before it stay. */
    void convertSampleMap (const juce::ValueTree& sampleMap, juce::Array<MultiChannelAudioBuffer::XYZItem>& items);

    juce::AudioFormatManager& getAudioFormatManager() noexcept { return formats; }

    /** Registers both multi-sample providers with the buffers of the process unless
        they are; each is made for the controller of the buffer that selects it. */
    static void registerProviders (MultiChannelAudioBuffer& buffer);

protected:
    DataProvider::Ptr dataProvider;

private:
    juce::AudioFormatManager formats;

    JUCE_DECLARE_WEAK_REFERENCEABLE (XYZSampleMapProvider)
};

/** Makes a multi-sample set from an SFZ file: "{XYZ::SFZ}" followed by the file's
    absolute path. The samples load relative to the file's folder. */
class XYZSFZProvider : public XYZSampleMapProvider
{
public:
    /** Reads the sample files an SFZ file names, relative to its folder. */
    class SFZFileLoader : public DataProvider
    {
    public:
        SFZFileLoader (XYZSFZProvider& p, const juce::File& sfz) : provider (&p), sfzFile (sfz) {}

        SampleReference::Ptr loadFile (const juce::String& referenceString) override;
        juce::File getRootDirectory() override { return sfzFile.getParentDirectory(); }

    private:
        juce::WeakReference<XYZSFZProvider> provider;
        juce::File sfzFile;
    };

    explicit XYZSFZProvider (MainControllerBase* mc) : XYZSampleMapProvider (mc) {}
    ~XYZSFZProvider() override { masterReference.clear(); }

    juce::Identifier getId() const override { return "SFZ"; }

    /** False for a relative path, a missing file or one the importer refuses
        (its message is kept for the editor). */
    bool parse (const juce::String& referenceText, juce::Array<MultiChannelAudioBuffer::XYZItem>& items) override;

    DataProvider::Ptr getDataProvider() override { return loader; }

    /** "Line <n>: <message>" of the last refused file; empty after a good one. */
    juce::String getLastError() const { return lastError; }

private:
    DataProvider::Ptr loader;
    juce::String lastError;

    JUCE_DECLARE_WEAK_REFERENCEABLE (XYZSFZProvider)
};

} // namespace taiv
