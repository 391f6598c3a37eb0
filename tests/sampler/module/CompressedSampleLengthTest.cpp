#include "SamplerFixture.h"

#include "core/audio/AudioFormats.h"
#include "data/AudioFileLength.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/TestAudioFiles.h"

using namespace taiv;
using namespace taiv::test;

using CompressedSampleLength = SamplerFixture;

namespace
{

struct LengthCase
{
    const char* what;
    int hiKey;
    bool reversed, loop;
};

// Keys far above the root load a sample whole; a reversed sound starts at the
// sample's end; a loop left without its end loops to it.
const LengthCase lengthCases[] {
    { "loaded whole", 127, false, false },
    { "reversed", 62, true, false },
    { "loaded whole with a loop and its crossfade to the end", 127, false, true },
    { "reversed with a loop to the end", 62, true, true },
};

/** What a sound of a sample map is and plays: its ranges, its preload and the
    blocks of a note. */
struct Played
{
    bool whole = false;
    int sampleLength = 0, loopEnd = 0, preloadSize = 0;
    juce::int64 fileLength = 0;
    juce::Range<int> crossfade;
    juce::Array<float> preload, blocks;
    int sounding = 0;
};

// A compressed file's header claims its length: a sample map's sound takes
// room for what the file holds, and its length, which its preload, loop,
// crossfade and voices share, ends where the audio does, as a sound of a file
// that holds just that audio.
TEST_F (CompressedSampleLength, ASampleTakesRoomForWhatItsFileHoldsAndPlaysAsAFileOfJustThat)
{
    juce::AudioFormatManager formats;
    audioformats::registerBasicFormats (formats);

    const auto play = [this] (const juce::File& file, const LengthCase& l, size_t& largestAllocation)
    {
        auto entry = sample (file, 1, 0, l.hiKey, 60);

        if (l.loop)
            entry.setProperty ("LoopEnabled", 1, nullptr).setProperty ("LoopStart", 10000, nullptr).setProperty ("LoopXFade", 500, nullptr);

        sampler->setReversed (l.reversed);

        {
            ScopedAllocationCounter counter;
            loadSingleSample (entry);
            largestAllocation = counter.getLargestAllocation();
        }

        Played p;
        auto* sound = soundAt (*sampler, 0)->getSampleForMicPosition (0);

        if (sound == nullptr)
            return p;

        p.whole = sound->isEntireSampleLoaded();
        p.sampleLength = sound->getSampleLength();
        p.loopEnd = sound->getLoopEnd();
        p.fileLength = sound->getFileLength();
        p.crossfade = sound->getCrossfadeArea();

        auto& preload = sound->getPreloadBuffer();
        p.preloadSize = preload.size();

        for (int i = 0; i < juce::jmin (preload.size(), 2 * heldClaimSamples); ++i)
            p.preload.add (preload.isFloatingPoint() ? preload.getFloatBuffer().getSample (0, i) : -2.0f);

        noteOn (60);

        for (int b = 0; b < 2 * heldClaimSamples / blockSize; ++b)
        {
            const auto out = renderBlock();
            p.blocks.addArray (out.getReadPointer (0), blockSize);
            p.sounding += countSoundingVoices (60);
            waitForLoadingThread (*mc->getSampleThreadPool());
        }

        sampler->resetAllVoices();
        renderBlock();
        return p;
    };

    for (const auto& c : compressedLongClaims)
    {
        const auto bytes = c.bytes();
        const auto file = samples.getChildFile (juce::String ("claims") + c.extension);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        // The audio the file holds, as a reader of it reads it whole, and a
        // file of just that audio.
        juce::AudioBuffer<float> held;
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            ASSERT_NE (reader, nullptr);
            ASSERT_GT (reader->lengthInSamples, (juce::int64) 1 << 30);
            audioFile::readHeld (*reader, file.getSize(), 1, held);
        }

        const int length = held.getNumSamples();
        ASSERT_GT (length, heldClaimSamples / 2);
        ASSERT_LE (length, heldClaimSamples + 4096);

        const auto twin = samples.getChildFile (juce::String ("holds") + c.extension + ".wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (twin.createOutputStream().release(), 44100.0, 1, 32, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (held, 0, length);
        }

        for (const auto& l : lengthCases)
        {
            SCOPED_TRACE (juce::String (c.what) + ", " + l.what);
            size_t largest = 0, twinLargest = 0;
            const auto claims = play (file, l, largest);
            const auto holds = play (twin, l, twinLargest);

            EXPECT_LE (largest, roomForHeldClaims);
            EXPECT_EQ (claims.whole, l.hiKey == 127);
            EXPECT_EQ (claims.sampleLength, length);
            EXPECT_EQ (claims.fileLength, length);
            EXPECT_GT (claims.sounding, 0);

            EXPECT_EQ (claims.whole, holds.whole);
            EXPECT_EQ (claims.sampleLength, holds.sampleLength);
            EXPECT_EQ (claims.loopEnd, holds.loopEnd);
            EXPECT_EQ (claims.crossfade, holds.crossfade);
            EXPECT_EQ (claims.sounding, holds.sounding);
            EXPECT_EQ (claims.preloadSize, holds.preloadSize);
            EXPECT_TRUE (claims.preload == holds.preload);
            EXPECT_TRUE (claims.blocks == holds.blocks);
            EXPECT_GT (juce::FloatVectorOperations::findMaximum (claims.blocks.getRawDataPointer(), claims.blocks.size()), 0.0f);
        }
    }
}

// A sound streamed from a compressed file keeps the header's length until a
// read finds its end: its envelope's values, one for every 32 samples, take
// no more room than the file's size makes plausible.
TEST_F (CompressedSampleLength, AStreamedSamplesEnvelopeTakesRoomForWhatItsFileCanHold)
{
    SampleLookupTable::Ptr curve (new SampleLookupTable());
    curve->setGraphPoints ({ { 0.0f, 0.25f, 0.5f }, { 1.0f, 0.75f, 0.5f } }, -1, true);

    for (const auto& c : compressedLongClaims)
    {
        SCOPED_TRACE (c.what);
        const auto bytes = c.bytes();
        const auto file = samples.getChildFile (juce::String ("claims") + c.extension);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        auto entry = sample (file, 1, 0, 62, 60);
        entry.setProperty ("GainTable", curve->exportData(), nullptr);

        ScopedAllocationCounter counter;
        loadSingleSample (entry);
        const auto plausible = (size_t) (file.getSize() * 1024 / 32 + 1) * sizeof (float);
        EXPECT_LE (counter.getLargestAllocation(), juce::jmax (roomForHeldClaims, plausible));

        ASSERT_EQ (sampler->getNumSounds(), 1);
        const ModulatorSamplerSound::ScopedEnvelopeRead read (*soundAt (*sampler, 0));
        EXPECT_NE (read.get (ModulatorSamplerSound::EnvelopeTable::Gain), nullptr);
    }
}

} // namespace
