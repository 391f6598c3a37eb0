/*
 * Writes each kind of pool item (sample maps, audio, images, MIDI, text) into a memory stream with
 * the compressor and reads it back through streamOf, comparing the result with what went in. Other
 * tests hand a reader bytes it can't use and check that the target keeps its old content or, for
 * an image that claims too many pixels, ends up invalid with an error text. For that reason a
 * target gets a recognisable state before a read that should fail. makeSampleMap and makeImage
 * give the same result for the same arguments, so a test can build its expected value anew.
 */
#include "pools/PoolDataCompressor.h"

#include "codec/zstd/ZCompressor.h"
#include "tests/support/AddressSpaceCap.h"
#include "tests/support/ClaimedImages.h"
#include "tests/support/WellFormedText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using Compressor = taiv::PoolBase::DataProvider::Compressor;

// The stream keeps its own copy of the bytes (the true), so it does not depend on the output
// stream it came from. The result is a bare pointer that the tests pass straight to a read method
// and never delete themselves.
juce::MemoryInputStream* streamOf (const juce::MemoryOutputStream& out)
{
    return new juce::MemoryInputStream (out.getData(), out.getDataSize(), true);
}

// The children differ in file name and root note, so a lost or reordered sample breaks the
// comparison: 3 samples give Piano_0 to Piano_2 with roots 40, 41 and 42. With 0 the map has its
// properties but no child.
juce::ValueTree makeSampleMap (int numSamples)
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Piano", nullptr);
    map.setProperty ("SaveMode", 2, nullptr);

    for (int i = 0; i < numSamples; ++i)
    {
        juce::ValueTree s ("sample");
        s.setProperty ("FileName", "{PROJECT_FOLDER}Piano_" + juce::String (i) + ".wav", nullptr);
        s.setProperty ("Root", 40 + i, nullptr);
        map.appendChild (s, nullptr);
    }

    return map;
}

TEST (PoolDataCompressor, SampleMapsRoundTripThroughOneSharedCompressor)
{
    Compressor c;

    // One compressor serves all four sizes. The empty map comes first, and 3 after 50 would show
    // anything the larger map left behind in shared state.
    for (int n : { 0, 1, 50, 3 })
    {
        juce::MemoryOutputStream out;
        c.writeValueTree (out, makeSampleMap (n));
        EXPECT_GT (out.getDataSize(), 0u);

        juce::ValueTree restored;
        c.readValueTree (streamOf (out), restored);
        EXPECT_TRUE (restored.isEquivalentTo (makeSampleMap (n))) << n;
    }

    // A damaged item leaves the tree as it was.
    juce::MemoryOutputStream garbage;
    garbage.writeString ("not a frame");
    // The tree is filled beforehand, so a reader that cleared its target before it had decoded the
    // data would be noticed.
    auto tree = makeSampleMap (2);
    c.readValueTree (streamOf (garbage), tree);
    EXPECT_TRUE (tree.isEquivalentTo (makeSampleMap (2)));

    // So does a whole frame whose content is not a tree.
    zstd::ZCompressor<taiv::SampleMapDictionaryProvider> sampleMaps;
    juce::MemoryBlock notATree;
    // The frame is made with the sample map dictionary, so it expands without an error and only
    // the step from its content to a tree can refuse it.
    ASSERT_TRUE (sampleMaps.compress (juce::String ("no tree in here"), notATree).wasOk());
    juce::MemoryOutputStream frame;
    frame.write (notATree.getData(), notATree.getSize());
    c.readValueTree (streamOf (frame), tree);
    EXPECT_TRUE (tree.isEquivalentTo (makeSampleMap (2)));
}

TEST (PoolDataCompressor, SampleMapFramesUseTheSampleMapDictionary)
{
    Compressor c;
    juce::MemoryOutputStream out;
    c.writeValueTree (out, makeSampleMap (4));

    zstd::ZCompressor<taiv::UserPresetDictionaryProvider> other;
    juce::ValueTree tree;
    // The message is compared, not just the failure, because a damaged frame would fail as well.
    // The same bytes expand below with the right dictionary, which leaves the dictionary as the
    // only cause.
    EXPECT_EQ (other.expand (out.getMemoryBlock(), tree).getErrorMessage(), "Dictionary mismatch");

    zstd::ZCompressor<taiv::SampleMapDictionaryProvider> same;
    EXPECT_TRUE (same.expand (out.getMemoryBlock(), tree).wasOk());
}

TEST (PoolDataCompressor, AudioIsStored24BitFlacAtItsRealSampleRate)
{
    juce::AudioBuffer<float> audio (2, 3000);
    // Channel 1 runs at twice the frequency of channel 0, so swapped channels would not pass the
    // sample check below. The peak of 0.8 leaves the sample set to 1.5 as the only one beyond full
    // scale.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 3000; ++i)
            audio.setSample (ch, i, (float) std::sin (i * 0.01 * (ch + 1)) * 0.8f);
    audio.setSample (0, 10, 1.5f);   // clipped to full scale

    Compressor c;
    struct Case { double given; double stored; };
    // A rate of 0 with no source file falls back to 44100; the other two rates must come back
    // unchanged.
    const Case cases[] = { { 48000.0, 48000.0 }, { 0.0, 44100.0 }, { 96000.0, 96000.0 } };

    for (auto& k : cases)
    {
        juce::MemoryOutputStream out;
        c.writeAudioFile (out, audio, {}, k.given);
        ASSERT_GT (out.getDataSize(), 4u);
        EXPECT_EQ (juce::String ((const char*) out.getData(), 4), "fLaC");

        juce::AudioBuffer<float> restored;
        double rate = 0;
        c.readAudioFile (streamOf (out), restored, &rate);
        EXPECT_EQ (rate, k.stored);
        ASSERT_EQ (restored.getNumChannels(), 2);
        ASSERT_EQ (restored.getNumSamples(), 3000);
        // A 24-bit step is 1 / 8388608, about 1.2e-7, well inside the tolerance. Rounding to 16
        // bits could be off by about 1.5e-5 and would show here.
        EXPECT_NEAR (restored.getSample (1, 1234), audio.getSample (1, 1234), 1.0e-6);
        EXPECT_NEAR (restored.getSample (0, 10), 1.0f, 1.0e-6);
    }

    // The rate of the source file, when no rate is given.
    juce::TemporaryFile wav (".wav");
    {
        // The writer lives in a block of its own because its destructor completes the WAV file,
        // which writeAudioFile opens afterwards.
        juce::WavAudioFormat format;
        // The writer takes over the released stream and deletes it with itself.
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (wav.getFile().createOutputStream().release(),
                                                                           22050.0, 2, 16, {}, 0));
        w->writeFromAudioSampleBuffer (audio, 0, 100);
    }
    juce::MemoryOutputStream out;
    // 22050 is neither a rate used above nor the 44100 fallback, so it can only have come from the
    // file's header. The samples still come from the buffer; the file holds just 100 of them.
    c.writeAudioFile (out, audio, wav.getFile());
    juce::AudioBuffer<float> restored;
    double rate = 0;
    c.readAudioFile (streamOf (out), restored, &rate);
    EXPECT_EQ (rate, 22050.0);
}

TEST (PoolDataCompressor, AudioThatIsNotFlacLeavesTheBuffer)
{
    Compressor c;
    juce::MemoryOutputStream out;
    out.writeString ("RIFF and more");
    // The 7 samples are a mark: if either read below resized the buffer, the count would change.
    juce::AudioBuffer<float> buffer (1, 7);
    c.readAudioFile (streamOf (out), buffer);
    EXPECT_EQ (buffer.getNumSamples(), 7);

    // A FLAC header that claims far more samples than the bytes could hold.
    juce::AudioBuffer<float> audio (1, 5000);
    audio.clear();
    juce::MemoryOutputStream flac;
    c.writeAudioFile (flac, audio, {}, 44100.0);
    auto bytes = flac.getMemoryBlock();
    // STREAMINFO: total samples are the low 36 bits of bytes 21..25.
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    // The upper four bits of byte 21 belong to the bit depth and are kept, so only the sample
    // count is changed. With all 36 bits set, the header claims 68719476735 samples where 5000
    // were written.
    b[21] = (juce::uint8) ((b[21] & 0xF0) | 0x0F);
    b[22] = b[23] = b[24] = b[25] = 0xFF;
    c.readAudioFile (new juce::MemoryInputStream (bytes, true), buffer);
    EXPECT_EQ (buffer.getNumSamples(), 7);
}

// Noise compresses badly as PNG and plain red very well, which lets a test choose whether a source
// file is smaller or bigger than the PNG encoding. The fixed seed gives the same noise on each
// run.
juce::Image makeImage (int w, int h, bool noisy)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Random r (1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, noisy ? juce::Colour ((juce::uint32) r.nextInt() | 0xff000000u) : juce::Colours::red);
    return image;
}

TEST (PoolDataCompressor, ImagesKeepTheirSmallerSourceFile)
{
    Compressor c;
    const auto noisy = makeImage (64, 64, true);

    // A JPEG smaller than the PNG encoding is stored byte for byte.
    juce::TemporaryFile jpeg (".jpg");
    {
        // The stream has to be closed at the end of this block, so that the whole JPEG is on disk
        // before writeImage looks at the file.
        juce::FileOutputStream out (jpeg.getFile());
        juce::JPEGImageFormat format;
        format.setQuality (0.5f);
        format.writeImageToStream (noisy, out);
    }

    juce::MemoryOutputStream stored;
    c.writeImage (stored, noisy, jpeg.getFile());
    juce::MemoryBlock jpegBytes;
    jpeg.getFile().loadFileAsData (jpegBytes);
    EXPECT_EQ (stored.getMemoryBlock(), jpegBytes);

    juce::Image restored;
    c.readImage (streamOf (stored), restored);
    // JPEG loses detail, so the size is compared and not the pixels. The image is kept as the old
    // content for the junk read at the end.
    EXPECT_EQ (restored.getWidth(), 64);

    // A missing source and a source bigger than its PNG are stored as PNG.
    const auto plain = makeImage (40, 30, false);
    juce::TemporaryFile bigSource (".png");
    // 100000 zero bytes are far more than the PNG of a plain 40 x 30 image and are no PNG
    // themselves, so storing them by mistake would fail the canUnderstand check.
    bigSource.getFile().replaceWithData (juce::MemoryBlock (100000, true).getData(), 100000);

    for (auto source : { juce::File(), bigSource.getFile() })
    {
        juce::MemoryOutputStream png;
        c.writeImage (png, plain, source);
        // This stream reads the bytes in place without a copy. It is used for the format check
        // only; the read below gets a fresh stream that starts at the beginning.
        juce::MemoryInputStream pngIn (png.getData(), png.getDataSize(), false);
        EXPECT_TRUE (juce::PNGImageFormat().canUnderstand (pngIn));
        juce::Image back;
        c.readImage (streamOf (png), back);
        EXPECT_EQ (back.getPixelAt (5, 5), juce::Colours::red);
    }

    // Data no decoder understands leaves the image.
    juce::MemoryOutputStream junk;
    junk.writeString ("junk");
    c.readImage (streamOf (junk), restored);
    EXPECT_EQ (restored.getWidth(), 64);
}

// The embedded images of a project's or an expansion's pool are bytes from
// outside: one whose header claims more than the engine decodes is refused
// before a decoder makes room for it, and leaves no image but the reason. The
// child's address space leaves far less than any of them.
TEST (PoolDataCompressor, AnEmbeddedImagePastTheBoundsIsRefusedWithItsReason)
{
    using taiv::test::ClaimedImages;

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        int width, height;
    } cases[] = {
        { "a GIF of 35 bytes that claims 65535 x 65535", ClaimedImages::gif (65535, 65535), 65535, 65535 },
        { "a GIF that claims 30000 x 30000", ClaimedImages::gif (30000, 30000), 30000, 30000 },
        { "a JPEG whose frame claims 65500 x 8196", ClaimedImages::jpeg (65500, 8196), 65500, 8196 },
        { "a PNG that claims 23170 x 23170", ClaimedImages::png (23170, 23170), 23170, 23170 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Even at one byte a pixel the smallest claim, 65500 x 8196 = 536838000, is about four
        // times 128 << 20 = 134217728, so a decoder that made room for it first could not succeed.
        taiv::test::expectInCappedChild (128 << 20, [&c]
        {
            Compressor compressor;
            // The image starts out valid, so its being invalid afterwards shows that the refusal
            // cleared it. Data no decoder understands is treated differently: there the old image
            // stays.
            juce::Image image (juce::Image::ARGB, 2, 2, true);
            const auto r = compressor.readImage (new juce::MemoryInputStream (c.bytes, true), image);
            return ! image.isValid() && r.getErrorMessage() == ClaimedImages::pastThePixelBound (c.width, c.height);
        });
    }

    // Within the bounds the same bytes are an image of their header's size.
    juce::Image image;
    // The same GIF builder with a modest size decodes, so the refusals above come from the claimed
    // size and not from the way the test bytes are built.
    EXPECT_TRUE (Compressor().readImage (new juce::MemoryInputStream (ClaimedImages::gif (300, 200), true), image).wasOk());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
}

TEST (PoolDataCompressor, MidiAndText)
{
    Compressor c;
    taiv::SharedFileReference<juce::MidiFile> midi;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
    midi->data.setTicksPerQuarterNote (960);
    midi->data.addTrack (track);

    juce::MemoryOutputStream out;
    c.writeMidiFile (out, *midi.get());
    EXPECT_EQ (juce::String ((const char*) out.getData(), 4), "MThd");
    // The type is a big-endian 16-bit number after the four-byte tag and the four-byte length, so
    // its low byte is at index 9.
    EXPECT_EQ (static_cast<const juce::uint8*> (out.getData())[9], 1);   // type 1

    taiv::SharedFileReference<juce::MidiFile> restored;
    c.readMidiFile (streamOf (out), *restored.get());
    ASSERT_EQ (restored->data.getNumTracks(), 1);
    EXPECT_EQ (restored->data.getTrack (0)->getNumEvents(), 3);   // with the end-of-track event

    for (const juce::String& text : { juce::String(), juce::String (juce::CharPointer_UTF8 ("Content.makeFrontInterface(600, 400);\n\xc3\xbc")) })
    {
        taiv::SharedFileReference<juce::String> shared;
        shared->data = text;
        juce::MemoryOutputStream textOut;
        c.writeString (textOut, *shared.get());
        // The size counts UTF-8 bytes and one closing zero. The script text has 39 characters, the
        // last of which takes two bytes, so 41 bytes are stored; the empty text is stored as a
        // single zero.
        EXPECT_EQ (textOut.getDataSize(), text.getNumBytesAsUTF8() + 1);
        EXPECT_EQ (static_cast<const char*> (textOut.getData())[textOut.getDataSize() - 1], 0);

        taiv::SharedFileReference<juce::String> back;
        // The old text must be replaced even when the stored text is empty.
        back->data = "old";
        c.readString (streamOf (textOut), *back.get());
        EXPECT_EQ (back->data, text);
    }
}

// An embedded text (a script, a style sheet) reads as a well-formed text,
// whatever bytes the package holds; JUCE's reading kept an overlong form or a
// surrogate as its bytes, which a copy of the text wrote past its block.
TEST (PoolDataCompressor, AnEmbeddedTextReadsAsAWellFormedText)
{
    Compressor c;
    std::vector<juce::String> texts;

    for (const auto& bad : taiv::test::illFormedBytes())
    {
        juce::MemoryOutputStream out;
        // The bytes are written raw with a zero added by hand, since passing them through a
        // juce::String first could change the very sequences under test.
        out.write (bad.bytes.data(), bad.bytes.size());
        out.writeByte (0);

        taiv::SharedFileReference<juce::String> back;
        c.readString (streamOf (out), *back.get());
        EXPECT_TRUE (taiv::test::isWellFormed (back->data)) << bad.what;
        // An empty string is well-formed too, so this makes sure that the good text at the start
        // survives the repair.
        EXPECT_TRUE (back->data.startsWith ("Pad ")) << bad.what;
        texts.push_back (back->data);
    }

    taiv::test::expectCopiedSafely (texts);
}

} // namespace
