#include "controller/MainController.h"
#include "core/audio/AudioFormats.h"
#include "data/MultiChannelAudioBuffer.h"
#include "pools/PoolHelpers.h"
#include "tests/support/AddressSpaceCap.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/TestAudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <optional>

using namespace taiv;
using namespace taiv::test;

// An audio file's header claims its length and its chunks' sizes: a reader
// that makes room for the claim before it reads holds what a few kilobytes
// of a file make it claim. Each file here holds a little and claims a lot.
namespace
{
/** A WAV of a few samples whose chunk of the given id claims 1.6 GB. */
juce::MemoryBlock wavWithAChunkClaiming (const char* id)
{
    juce::MemoryOutputStream out;
    const auto word = [&] (juce::uint32 v) { out.writeInt ((int) v); };

    out.write ("RIFF", 4);
    word (0); // set below
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    word (16);
    out.writeShort (1);
    out.writeShort (1);
    word (44100);
    word (88200);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    word (200);

    for (int i = 0; i < 100; ++i)
        out.writeShort ((short) (i * 100));

    out.write (id, 4);
    word (1600u * 1000u * 1000u);

    for (int i = 0; i < 1600; ++i)
        out.writeByte ((char) ('a' + i % 26));

    auto bytes = out.getMemoryBlock();
    const auto riff = (juce::uint32) bytes.getSize() - 8;
    std::memcpy (static_cast<char*> (bytes.getData()) + 4, &riff, 4);
    return bytes;
}

} // namespace

TEST (AudioFileRoom, ACompressedFileTakesRoomForTheAudioItHoldsOnEveryRoad)
{
    juce::AudioFormatManager formats;
    audioformats::registerBasicFormats (formats);
    PrivateTempFolder folder;

    for (const auto& c : compressedLongClaims)
    {
        SCOPED_TRACE (c.what);
        const auto bytes = c.bytes();
        const auto file = folder.get().getChildFile (juce::String ("claims") + c.extension);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        {
            // A pool's audio file or impulse response.
            juce::AudioBuffer<float> buffer;
            juce::var metadata;
            ScopedAllocationCounter counter;
            PoolHelpers::loadData (formats, std::make_unique<juce::MemoryInputStream> (bytes, false), buffer, metadata);
            EXPECT_LE (counter.getLargestAllocation(), roomForHeldClaims);
            EXPECT_GT (buffer.getNumSamples(), heldClaimSamples / 2);
            EXPECT_LE (buffer.getNumSamples(), heldClaimSamples + 4096);
        }

        {
            // A data slot's file.
            ScopedAllocationCounter counter;
            auto r = MultiChannelAudioBuffer::DataProvider::loadAbsoluteFile (formats, file, file.getFullPathName());
            EXPECT_LE (counter.getLargestAllocation(), roomForHeldClaims);
            ASSERT_NE (r, nullptr);
            EXPECT_GT (r->buffer.getNumSamples(), heldClaimSamples / 2);
            EXPECT_LE (r->buffer.getNumSamples(), heldClaimSamples + 4096);
        }
    }
}

TEST (AudioFileRoom, APreviewedFileTakesRoomForTheAudioItHolds)
{
    PrivateTempFolder folder;
    MainController mc;

    for (const auto& c : compressedLongClaims)
    {
        SCOPED_TRACE (c.what);
        const auto bytes = c.bytes();
        const auto file = folder.get().getChildFile (juce::String ("preview") + c.extension);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        // The claim's room would be taken before the read touched it (a
        // sanitizer reserves more than a cap leaves).
        std::optional<ScopedAddressSpaceCap> cap;

        if (! underASanitizer)
            cap.emplace (512 << 20);

        ScopedAllocationCounter counter;
        EXPECT_TRUE (mc.previewFile (file).wasOk());
        EXPECT_LE (counter.getLargestAllocation(), roomForHeldClaims);
    }
}

TEST (AudioFileRoom, AWavChunkClaimingGigabytesTakesRoomForWhatItHolds)
{
    // JUCE's own reader, which every road's guarded format ends in: in a
    // child whose address space ends where the claim would have it fail.
    for (const auto* id : { "bext", "smpl", "cue ", "inst" })
    {
        SCOPED_TRACE (id);
        const auto bytes = wavWithAChunkClaiming (id);

        expectInCappedChild (256 << 20, [&bytes]
        {
            ScopedAllocationCounter counter;
            std::unique_ptr<juce::AudioFormatReader> reader (
                juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));
            return reader != nullptr && reader->lengthInSamples == 100 && counter.getLargestAllocation() <= 64 * 1024;
        });
    }

    // What the chunk holds is read as before.
    const auto bytes = wavWithAChunkClaiming ("bext");
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (reader->metadataValues[juce::WavAudioFormat::bwavDescription].startsWith ("abcdefghijklmnopqrstuvwxyz"));
}
