/*
 * Feeds encoded images, WAV files, texts and trees through PoolHelpers::loadData and compares the
 * decoded data and the metadata filled beside it, with damaged input next to good. The last two
 * tests go one level up: PooledAudioFileDataProvider loads a file by its path through the pool of
 * a MainController and turns the stored loop points into a range. Files are written below the
 * fixture handler's root, while the provider tests use the controller's own project handler.
 */
#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "pools/PooledAudioFileDataProvider.h"
#include "tests/pools/pool/PoolTestHelpers.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/TestAudioFiles.h"
#include "tests/support/WellFormedText.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;
using FH = FileHandlerBase;

namespace
{
// Members are built in the order they stand, so home exists before handler and outlives it.
struct PoolItems : public ::testing::Test
{
    TemporaryHome home;
    TestHandler handler;

    // Encodes a blank image as PNG in memory and decodes it again with a scale factor of 1, so the
    // metadata comes from the real decoding path. The decoded image itself is dropped.
    juce::var imageMetadata (int w, int h)
    {
        juce::MemoryOutputStream png;
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::PNGImageFormat().writeImageToStream (image, png);

        juce::Image result;
        juce::var metadata;
        // The stream keeps its own copy of the bytes, so it does not depend on how long the
        // temporary block lives.
        PoolHelpers::loadData (std::make_unique<juce::MemoryInputStream> (png.getMemoryBlock(), true), 1, result, metadata);
        return metadata;
    }

    // Writes a mono WAV with one loop in its metadata and returns what loadData made of it. The
    // loop points are passed on unchecked, so a caller can ask for an end past the last sample.
    juce::var wavMetadata (int length, int loopStart, int loopEnd)
    {
        juce::StringPairArray m;
        m.set ("NumSampleLoops", "1");
        m.set ("Loop0Start", juce::String (loopStart));
        m.set ("Loop0End", juce::String (loopEnd));
        m.set ("Loop0Type", "0");
        const auto f = writeWav (handler.root.getChildFile ("loop.wav"), 1, length, 44100.0, m);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::AudioBuffer<float> b;
        juce::var metadata;
        PoolHelpers::loadData (formats, f.createInputStream(), b, metadata);
        return metadata;
    }
};

TEST_F (PoolItems, ImageSizesAndTheirNonRetinaHalf)
{
    const auto even = imageMetadata (300, 200);
    EXPECT_EQ (even["Size"].toString(), "300 px x 200 px");
    EXPECT_EQ (even["Non-retina size: "].toString(), "150 px x 100 px");

    // One odd side is enough to leave the property out: 301 has no whole half, although 200 has.
    const auto odd = imageMetadata (301, 200);
    EXPECT_EQ (odd["Size"].toString(), "301 px x 200 px");
    EXPECT_FALSE (odd.hasProperty ("Non-retina size: "));

    juce::Image image;
    juce::var metadata;
    // Bytes that are no image still give metadata. Width and height count as 0, and as 0 is even
    // the half size is written too.
    PoolHelpers::loadData (std::make_unique<juce::MemoryInputStream> ("no image", 8, false), 2, image, metadata);
    EXPECT_FALSE (image.isValid());
    EXPECT_EQ (metadata["Size"].toString(), "0 px x 0 px");
    EXPECT_EQ (metadata["Non-retina size: "].toString(), "0 px x 0 px");
}

TEST_F (PoolItems, MissingImagePlaceholder)
{
    const auto image = PoolHelpers::createMissingImage (200, 100);
    EXPECT_EQ (image.getWidth(), 200);
    // Opposite corners show that the black frame reaches all the way round to the last column and
    // row, and (5, 5) lies inside it on the grey fill.
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xFF000000));
    EXPECT_EQ (image.getPixelAt (199, 99), juce::Colour (0xFF000000));
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xFF808080));

    int textPixels = 0;

    // Looks at the middle 80 columns of the row at half height. Which pixels the letters cover
    // depends on the font, so one that is not the fill colour is enough.
    for (int x = 60; x < 140; ++x)
        if (image.getPixelAt (x, 50) != juce::Colour (0xFF808080))
            ++textPixels;

    EXPECT_GT (textPixels, 0) << "\"Missing\" is written in the middle";

    // An image with hardly any room for the text must still be made and framed.
    const auto tiny = PoolHelpers::createMissingImage (10, 10);
    EXPECT_EQ (tiny.getPixelAt (0, 0), juce::Colour (0xFF000000));
}

TEST_F (PoolItems, WavLoopsAreReadAndLimitedToTheLength)
{
    struct Case { int length, start, end; int expectedStart, expectedEnd; bool enabled; };

    // The first loop fits and stays as it is. In the second the end, 5000, is cut to the length of
    // 1000 while the start stays at 100. The third declares a loop from 0 to 0, which leaves
    // looping off.
    const Case cases[] = {
        { 44100, 1000, 2000, 1000, 2000, true },
        { 1000, 100, 5000, 100, 1000, true },
        { 1000, 0, 0, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        const auto m = wavMetadata (c.length, c.start, c.end);
        SCOPED_TRACE (juce::String (c.start) + ".." + juce::String (c.end));
        EXPECT_EQ ((int) m["LoopStart"], c.expectedStart);
        EXPECT_EQ ((int) m["LoopEnd"], c.expectedEnd);
        EXPECT_EQ ((bool) m["LoopEnabled"], c.enabled);
        EXPECT_EQ ((double) m["SampleRate"], 44100.0);
    }

    // Audio that no format reads leaves buffer and metadata as they were.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Three samples serve as a marker: the failed load below must neither clear nor resize them.
    juce::AudioBuffer<float> b (1, 3);
    juce::var metadata;
    PoolHelpers::loadData (formats, std::make_unique<juce::MemoryInputStream> ("garbage!", 8, false), b, metadata);
    EXPECT_EQ (b.getNumSamples(), 3);
    EXPECT_TRUE (metadata.isVoid());

    // A header claiming two gigabytes reads what the file holds.
    const auto claims = writeWav (handler.root.getChildFile ("claims.wav"), 1, 100);
    // The claim is changed in the finished file, so the 100 samples behind the header stay what
    // they were.
    ASSERT_TRUE (inflateWavDataClaim (claims));
    PoolHelpers::loadData (formats, claims.createInputStream(), b, metadata);
    EXPECT_GE (b.getNumSamples(), 100);
    // A sample takes at least one byte, so the file's size in bytes is a ceiling for any honest
    // sample count.
    EXPECT_LE (b.getNumSamples(), (int) claims.getSize());
}

// A text item reads as a well-formed text whatever bytes it holds, and a tree
// item of a stream as every tree from outside: JUCE's readers kept bytes that
// are no UTF-8 in the text, which a copy of it wrote past its block.
TEST_F (PoolItems, ATextOrATreeFromAStreamReadsAsWellFormedTexts)
{
    // The texts outlive the loop because the copies are checked together at the end.
    std::vector<juce::String> texts;

    for (const auto& bad : illFormedBytes())
    {
        SharedFileReference<juce::String> text;
        juce::var metadata;
        PoolHelpers::loadData (std::make_unique<juce::MemoryInputStream> (bad.bytes.data(), bad.bytes.size(), false), text, metadata);
        EXPECT_TRUE (isWellFormed (text->data)) << bad.what;
        EXPECT_TRUE (text->data.startsWith ("Pad ")) << bad.what;
        texts.push_back (text->data);

        // A tree as JUCE's writer writes it, its text's bytes those of the case.
        const std::string placeholder (bad.bytes.size(), 'Q');
        juce::ValueTree written ("samplemap");
        written.setProperty ("ID", juce::String (placeholder), nullptr);
        juce::MemoryOutputStream out;
        written.writeToStream (out);
        std::string stream (static_cast<const char*> (out.getData()), out.getDataSize());
        // The placeholder has as many bytes as the case, so the string length stored in the stream
        // stays right and only the content turns bad. No other text in this tree holds a Q, so the
        // search finds the property's value.
        stream.replace (stream.find (placeholder), placeholder.size(), bad.bytes);

        // The type "old" tells a refused load from an accepted one, which would have put a
        // "samplemap" here.
        juce::ValueTree tree ("old");
        PoolHelpers::loadData (std::make_unique<juce::MemoryInputStream> (stream.data(), stream.size(), false), tree, metadata);
        EXPECT_TRUE (tree.hasType ("old")) << bad.what << ": refused, as every tree whose text is no UTF-8";
        EXPECT_TRUE (isWellFormed (metadata["ID"].toString())) << bad.what;
    }

    juce::ValueTree written ("samplemap");
    // The counterpart to the refused trees: a valid two-byte character must come through
    // unchanged, so the check cannot simply turn away everything beyond ASCII.
    written.setProperty ("ID", juce::String (juce::CharPointer_UTF8 ("Pi\xc3\xa1no")), nullptr);
    juce::MemoryOutputStream out;
    written.writeToStream (out);
    juce::ValueTree tree;
    juce::var metadata;
    PoolHelpers::loadData (std::make_unique<juce::MemoryInputStream> (out.getData(), out.getDataSize(), false), tree, metadata);
    EXPECT_TRUE (tree.isEquivalentTo (written));

    expectCopiedSafely (texts);
}

TEST_F (PoolItems, PooledProviderFillsTheMultiChannelAudioBuffer)
{
    MainController mc;
    juce::StringPairArray m;
    m.set ("NumSampleLoops", "1");
    m.set ("Loop0Start", "100");
    // The loop end in the file names the last sample played, and juce::Range excludes its end. So
    // 100 to 199 becomes the range 100 to 200 expected below.
    m.set ("Loop0End", "199");
    const auto file = writeWav (handler.root.getChildFile ("pooled.wav"), 2, 500, 48000.0, m);

    MultiChannelAudioBuffer::DataProvider::Ptr provider (new PooledAudioFileDataProvider (&mc));
    // The base pointer keeps the provider alive for the buffer further down; this one only reaches
    // the members of the derived class.
    auto* pooled = static_cast<PooledAudioFileDataProvider*> (provider.get());

    // Neither an empty name nor a path without a file is an error to report in a result: both give
    // null.
    EXPECT_EQ (pooled->loadFile ({}), nullptr);
    EXPECT_EQ (pooled->loadFile (handler.root.getChildFile ("none.wav").getFullPathName()), nullptr);

    const auto s = pooled->loadFile (file.getFullPathName());
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->loopRange, juce::Range<int> (100, 200));
    EXPECT_EQ (s->sampleRate, 48000.0);
    EXPECT_EQ (s->reference, file.getFullPathName());
    EXPECT_TRUE (s->errorMessage.isEmpty());
    EXPECT_EQ (s->buffer.getNumSamples(), 500);
    EXPECT_EQ (pooled->getLastHandler(), &mc.getSampleManager().getProjectHandler());
    EXPECT_EQ (mc.getSampleManager().getProjectHandler().getPoolCollection()->getAudioSampleBufferPool()->getNumLoadedFiles(), 0)
        << "a file entry leaves the pool with the provider's handle";

    MultiChannelAudioBuffer buffer;
    // The provider has to be set first, since setFromString gets its audio through it.
    buffer.setProvider (provider);
    EXPECT_TRUE (buffer.setFromString (file.getFullPathName()));
    EXPECT_EQ (buffer.getTotalLength(), 500);
    EXPECT_EQ (buffer.getNumChannels(), 2);
    EXPECT_EQ (buffer.getLoopRange(), juce::Range<int> (100, 200));
    EXPECT_EQ (buffer.getSampleRate(), 48000.0);

    EXPECT_EQ (pooled->getRootDirectory(), mc.getSampleManager().getProjectHandler().getSubDirectory (FH::AudioFiles));
}

TEST_F (PoolItems, ReversedLoopGivesAnEmptyRangeAtItsStart)
{
    MainController mc;
    auto& pool = *mc.getSampleManager().getProjectHandler().getPoolCollection()->getAudioSampleBufferPool();
    const auto file = writeWav (handler.root.getChildFile ("rev.wav"), 1, 300);
    // The handle stays in scope to the end of the test, so the entry edited below is still in the
    // pool when the provider asks for the same path.
    auto h = pool.loadFromReference (fileRef (file, FH::AudioFiles), PoolHelpers::ReuseOrLoadStrong);
    ASSERT_TRUE (h);

    // This points at the object the pool's entry shares, not at a copy, so the provider sees the
    // changed properties.
    auto* o = h.getAdditionalData().getDynamicObject();
    o->setProperty ("LoopEnabled", true);
    o->setProperty ("LoopStart", 200);
    o->setProperty ("LoopEnd", 100);

    PooledAudioFileDataProvider provider (&mc);
    const auto s = provider.loadFile (file.getFullPathName());
    ASSERT_NE (s, nullptr);
    // With the end, 100, before the start, 200, the range collapses to length zero at 200 instead
    // of swapping its ends.
    EXPECT_EQ (s->loopRange, juce::Range<int> (200, 200));
}

} // namespace
