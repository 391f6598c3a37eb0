/*
 * Gives the pool tests a throwaway project folder on disk, files to put in it, references that
 * point at them and a listener that writes down what a pool announces. A test builds a
 * TestHandler, writes files under its root, wraps them with fileRef and loads them through the
 * handler's pools. embedSampleMaps runs that same path on a second handler and carries the result
 * over as one block of memory.
 */
#pragma once

#include "controller/MainController.h"
#include "pools/PoolCollection.h"
#include "tests/support/LogCapture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <vector>

namespace taiv::test
{

/** A project folder in a temporary place whose pools the tests fill. */
struct TestHandler : public FileHandlerBase
{
    explicit TestHandler (MainController* mc = nullptr) : FileHandlerBase (mc)
    {
        // createTempFile only picks an unused name, so the folder has to be made here. The
        // subdirectories below are just paths; the helpers that write files create them.
        root.createDirectory();

        for (int k = 0; k < numSubDirectories; ++k)
            subDirectories.add ({ (SubDirectories) k, root.getChildFile (getSubDirectoryName (k)) });
    }

    ~TestHandler() override { root.deleteRecursively(); }

    juce::File getRootFolder() const override { return root; }

    juce::File root = juce::File::createTempFile ("project");
};

/** Records every pool notification in order. */
struct PoolEvents : public PoolBase::Listener
{
    void poolWasReloaded() override { events.add ("reloaded"); }
    void poolWasCleared() override { events.add ("cleared"); }
    void poolEntryAdded (PoolHelpers::Reference r) override { events.add ("added " + r.getReferenceString()); }
    void poolEntryReloaded (PoolHelpers::Reference r) override { events.add ("entry reloaded " + r.getReferenceString()); }

    juce::StringArray events;
};

inline juce::StringArray list (std::initializer_list<juce::String> items)
{
    juce::StringArray a;

    for (const auto& i : items)
        a.add (i);

    return a;
}

inline juce::File writeWav (const juce::File& f, int numChannels, int numSamples, double rate = 44100.0,
                            const juce::StringPairArray& metadata = {})
{
    f.getParentDirectory().createDirectory();
    // FileOutputStream opens an existing file at its end, so without the delete a second write
    // would append to the first.
    f.deleteFile();

    juce::WavAudioFormat wav;
    auto* out = new juce::FileOutputStream (f);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, rate, (unsigned) numChannels, 16, metadata, 0));

    juce::AudioBuffer<float> b (numChannels, numSamples);

    // A ramp that repeats after 50 samples and stays clear of clipping: i = 0 gives -0.25, i = 25
    // gives 0, i = 49 gives 0.24.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, (float) ((i % 50) - 25) / 100.0f);

    writer->writeFromAudioSampleBuffer (b, 0, numSamples);
    return f;
}

inline juce::File writePng (const juce::File& f, int w, int h, juce::Colour c = juce::Colours::red)
{
    f.getParentDirectory().createDirectory();
    f.deleteFile();

    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), c);

    juce::FileOutputStream out (f);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return f;
}

// Without a controller the absolute path itself is the reference string, which tests compare with
// getReferenceString().
inline PoolHelpers::Reference fileRef (const juce::File& f, FileHandlerBase::SubDirectories kind)
{
    return PoolHelpers::Reference ((MainController*) nullptr, f.getFullPathName(), kind);
}

/** Makes these sample maps the embedded ones of the handler's sample-map pool,
    as a project ships them. */
inline ::testing::AssertionResult embedSampleMaps (FileHandlerBase& handler, const std::vector<juce::ValueTree>& maps)
{
    TestHandler source;
    auto& pool = *source.getPoolCollection()->getSampleMapPool();

    for (const auto& map : maps)
    {
        const auto file = source.root.getChildFile (map["ID"].toString() + ".xml");

        if (! map.createXml()->writeTo (file))
            return ::testing::AssertionFailure() << "can't write " << file.getFullPathName();

        // The returned handle is dropped at once, so a strong load is what keeps the entry in the
        // pool until writePool. The ID names the file, so each map needs its own.
        pool.loadFromReference (fileRef (file, FileHandlerBase::SampleMaps), PoolHelpers::ReuseOrLoadStrong);
    }

    juce::MemoryBlock block;

    if (pool.getDataProvider()->writePool (std::make_unique<juce::MemoryOutputStream> (block, false)).failed())
        return ::testing::AssertionFailure() << "can't write the pool";

    auto* target = handler.getPoolCollection()->getSampleMapPool();

    // The stream takes a copy (true), since block dies with this call while the provider may go on
    // reading from the stream.
    if (target->getDataProvider()->restorePool (std::make_unique<juce::MemoryInputStream> (block, true)).failed())
        return ::testing::AssertionFailure() << "can't restore the pool";

    return ::testing::AssertionSuccess();
}

/** A sample map of that id; with a sample, one that names a file to find. */
inline juce::ValueTree sampleMap (const juce::String& id, const juce::String& sampleFile = {})
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", id, nullptr);

    if (sampleFile.isNotEmpty())
    {
        juce::ValueTree sample ("sample");
        sample.setProperty ("FileName", sampleFile, nullptr);
        map.addChild (sample, -1, nullptr);
    }

    return map;
}

} // namespace taiv::test
