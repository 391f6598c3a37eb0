/*
 * Exercises a sample buffer that stores either 16-bit integers or floats together with a list of
 * ranges whose samples were shifted up to keep precision. An entry gives a left shift, a right
 * shift, a start and an exclusive end. The stored samples stay shifted until a conversion or a
 * flush divides them back, so operations that move, overwrite or clear samples must keep the list
 * in step. The tests therefore check sample values and list together, including at chunk borders
 * and past the end of the buffer.
 */
#include "BrikTestHelpers.h"
#include "tests/support/CountingAllocator.h"

namespace
{

using brik::NormalisedRange;

TEST (HybridSampleBuffer, RemoveNormalisedRange)
{
    // Entries read as left shift, right shift, start, end. Pieces left over after a removal must
    // keep both shifts of the entry they came from.
    struct Case
    {
        const char* name;
        std::vector<NormalisedRange> before;
        juce::Range<int> removed;
        std::vector<NormalisedRange> after;
    };

    // Removing 100..200 from 0..1000 leaves 0..100 and 200..1000. A default, empty range is a
    // special case: it empties the list instead of removing nothing.
    const Case cases[] = {
        { "hole in the middle", { { 3, 0, 0, 1000 } }, { 100, 200 }, { { 3, 0, 0, 100 }, { 3, 0, 200, 1000 } } },
        { "empty range clears", { { 3, 0, 0, 1000 }, { 1, 2, 2000, 3000 } }, {}, {} },
        { "covers an entry", { { 3, 0, 100, 200 }, { 1, 0, 500, 600 } }, { 50, 300 }, { { 1, 0, 500, 600 } } },
        { "cuts the front", { { 2, 2, 100, 400 } }, { 0, 200 }, { { 2, 2, 200, 400 } } },
        { "cuts the back", { { 2, 2, 100, 400 } }, { 300, 500 }, { { 2, 2, 100, 300 } } },
    };

    for (auto& c : cases)
    {
        juce::AudioBuffer<float> channels (2, 4096);
        brik::HybridSampleBuffer buffer (channels);
        buffer.prepareNormalisation (0);

        for (auto& r : c.before)
            buffer.addNormalisedRange (r);

        buffer.removeNormalisedRange (c.removed);
        std::vector<NormalisedRange> result (buffer.getNormalisedRanges().begin(), buffer.getNormalisedRanges().end());
        // The order of the list is not part of what is tested. The expected entries never overlap,
        // so the start alone gives one definite order.
        std::sort (result.begin(), result.end(), [] (auto& a, auto& b) { return a.start < b.start; });
        EXPECT_EQ (result, c.after) << c.name;
    }
}

TEST (HybridSampleBuffer, DecodeListsTheNormalisedStretches)
{
    brik::EncoderSettings settings;
    settings.cycleLength = 1024;
    settings.normalisation = 2;
    settings.plainBlockDepthLimit = 4;
    settings.downsampledCycles = true;

    // Loud first half-block, quiet rest: chunks 2.. get shifts.
    juce::AudioBuffer<float> audio (1, 8192);
    // The quiet part peaks near 0.001 * 32767, about 33 steps of a 16-bit sample. A shift of 8
    // multiplies by 256 and brings that to about 8400, which still fits.
    for (int i = 0; i < 8192; ++i)
        audio.setSample (0, i, (float) std::sin (i * 0.05) * (i < 2048 ? 0.9f : 0.001f));

    const auto bytes = brik::test::encode (audio, 44100.0, 0, &settings);
    // This reader only supplies the header size. It owns its stream, which keeps its own copy of
    // the bytes.
    brik::TaivLosslessAudioFormatReader reader (new juce::MemoryInputStream (bytes.getData(), bytes.getSize(), true));

    juce::AudioBuffer<float> target (1, 8192);
    brik::HybridSampleBuffer buffer (target);
    juce::MemoryInputStream in (bytes.getData(), bytes.getSize(), false);
    // The decoder is driven directly here, so the stream has to be placed behind the header by
    // hand.
    in.setPosition (reader.getCore().header.headerSize);
    brik::BrikDecoder decoder;
    decoder.setupBuffers();
    decoder.version = 3;
    decoder.decode (buffer, false, in, 0, 8192);

    ASSERT_TRUE (buffer.usesNormalisation());
    // The quiet stretch spans several chunks with equal shifts, and they must come out as one
    // entry. The assertion also guards the index accesses below.
    ASSERT_EQ (buffer.getNormalisedRanges().size(), 1);
    EXPECT_EQ (buffer.getNormalisedRanges()[0].start, 2048);
    EXPECT_EQ (buffer.getNormalisedRanges()[0].end, 8192);
    EXPECT_EQ (buffer.getNormalisedRanges()[0].left, 8);

    // The float target already holds samples at their original level, although the list still
    // names the range. The step of 97 lands on varying offsets within the chunks, and the
    // tolerance is one 16-bit step.
    for (int i = 0; i < 8192; i += 97)
        ASSERT_NEAR (target.getSample (0, i), audio.getSample (0, i), 1.0 / 32767.0) << i;
}

} // namespace

namespace
{
// Copies the list into a vector sorted by start, so that tests can compare it with a literal
// whatever order the buffer keeps it in.
std::vector<NormalisedRange> sortedHybridRanges (const brik::HybridSampleBuffer& b)
{
    std::vector<NormalisedRange> result (b.getNormalisedRanges().begin(), b.getNormalisedRanges().end());
    std::sort (result.begin(), result.end(), [] (auto& x, auto& y) { return x.start < y.start; });
    return result;
}
} // namespace

TEST (HybridSampleBuffer, ConversionAppliesTheShiftsPerChannel)
{
    // The outputs start at -7, so an expected -7 means that the channel was not written. A stored
    // 32767 converts to 1.0, and a left shift of 2 divides it by 4, giving 0.25.
    struct Case
    {
        const char* name;
        int channels, destChannels;
        float expectedLeft, expectedRight;
    };

    // One entry (left 2, right 0) over 0..1023; a stored 32767 everywhere.
    const Case cases[] = {
        { "stereo: left only", 2, 2, 0.25f, 1.0f },
        { "mono into two outputs copies the left", 1, 2, 0.25f, 0.25f },
        { "stereo into one output", 2, 1, 0.25f, -7.0f },
    };

    for (auto& c : cases)
    {
        brik::HybridSampleBuffer buffer (false, c.channels, 2048);

        for (int ch = 0; ch < c.channels; ++ch)
            std::fill_n (buffer.getChannel (ch).getData(), 2048, (juce::int16) 32767);

        // The end is exclusive: sample 1023 is still scaled down, while sample 1024 comes out at
        // full level.
        buffer.addNormalisedRange ({ 2, 0, 0, 1024 });

        std::vector<float> l (2048, -7.0f), r (2048, -7.0f);
        float* dest[] = { l.data(), r.data() };
        buffer.convertToFloatWithNormalisation (dest, c.destChannels, 0, 2048);

        EXPECT_FLOAT_EQ (l[0], c.expectedLeft) << c.name;
        EXPECT_FLOAT_EQ (l[1023], c.expectedLeft) << c.name;
        EXPECT_FLOAT_EQ (l[1024], 1.0f) << c.name;
        EXPECT_FLOAT_EQ (r[0], c.expectedRight) << c.name;
    }
}

TEST (HybridSampleBuffer, ConversionWidensInPlaceAndClipsTheRange)
{
    brik::HybridSampleBuffer buffer (false, 1, 256);
    auto* data = buffer.getChannel (0).getData();

    for (int i = 0; i < 256; ++i)
        data[i] = (juce::int16) (i * 100);

    // The storage holds 256 int16s = room for 128 floats.
    float* self[] = { reinterpret_cast<float*> (data) };
    // Source and destination share memory. Float 0 covers the bytes of integers 0 and 1, so a
    // plain front-to-back loop would destroy samples before reading them.
    buffer.convertToFloatWithNormalisation (self, 1, 0, 128);

    for (int i = 0; i < 128; ++i)
        ASSERT_FLOAT_EQ (self[0][i], (float) (i * 100) * 3.0518509e-05f) << i;

    std::vector<float> out (16, -1.0f);
    float* dest[] = { out.data() };
    // Only samples 250..255 exist, so at most out[0] to out[5] may be written and out[6] keeps its
    // marker. The written values are not checked, because the in-place conversion above has
    // overwritten that storage.
    buffer.convertToFloatWithNormalisation (dest, 1, 250, 16); // runs past the end
    EXPECT_EQ (out[6], -1.0f);
    std::fill (out.begin(), out.end(), -1.0f);
    buffer.convertToFloatWithNormalisation (dest, 1, 400, 16);
    EXPECT_EQ (out[0], -1.0f);
}

TEST (HybridSampleBuffer, ClearRangeSplitsTheMapAndClipsAtTheEnd)
{
    brik::HybridSampleBuffer buffer (false, 2, 1024);
    std::fill_n (buffer.getChannel (0).getData(), 1024, (juce::int16) 5);
    std::fill_n (buffer.getChannel (1).getData(), 1024, (juce::int16) 5);
    buffer.addNormalisedRange ({ 3, 1, 0, 1024 });

    // The arguments are a start and a length: samples 100..149 become zero and the entry splits
    // into 0..100 and 150..1024.
    buffer.clearRange (100, 50);
    EXPECT_EQ (sortedHybridRanges (buffer), (std::vector<NormalisedRange> { { 3, 1, 0, 100 }, { 3, 1, 150, 1024 } }));
    EXPECT_EQ (buffer.getChannel (0).getData()[99], 5);
    EXPECT_EQ (buffer.getChannel (1).getData()[100], 0);
    EXPECT_EQ (buffer.getChannel (0).getData()[149], 0);
    EXPECT_EQ (buffer.getChannel (0).getData()[150], 5);

    buffer.clearRange (1000, 5000); // would run far past the channel
    EXPECT_EQ (buffer.getChannel (0).getData()[999], 5);
    EXPECT_EQ (buffer.getChannel (0).getData()[1023], 0);
    EXPECT_EQ (sortedHybridRanges (buffer).back().end, 1000);

    // A start past the end and a length of zero must both change nothing. The second matters
    // because an empty range passed to removeNormalisedRange would empty the whole list.
    buffer.clearRange (2000, 10);
    buffer.clearRange (0, 0);
    EXPECT_EQ (sortedHybridRanges (buffer).size(), 2u);

    brik::HybridSampleBuffer f (true, 2, 64);
    f.clear();
    f.getFloatBuffer().setSample (1, 63, 1.0f);
    f.clearRange (60, 100);
    EXPECT_EQ (f.getFloatBuffer().getSample (1, 63), 0.0f);
}

TEST (HybridSampleBuffer, CopyFromMovesAndMergesTheMap)
{
    brik::HybridSampleBuffer source (false, 2, 2048);
    source.addNormalisedRange ({ 2, 1, 0, 2048 });
    source.getChannel (0).getData()[10] = 123;
    source.getChannel (1).getData()[10] = -45;

    brik::HybridSampleBuffer dest (false, 2, 8192);
    // The arguments after the source are destination start, source start and length. The source
    // entry is cut to the copied part and moved by 2048, so it covers 2048..3072.
    dest.copyFrom (source, 2048, 0, 1024);
    EXPECT_EQ (sortedHybridRanges (dest), (std::vector<NormalisedRange> { { 2, 1, 2048, 3072 } }));
    // This piece touches the previous one and has the same shifts, so the two entries merge.
    // Samples are copied as stored, and only the list records their shifts.
    dest.copyFrom (source, 3072, 1024, 1024);
    EXPECT_EQ (sortedHybridRanges (dest), (std::vector<NormalisedRange> { { 2, 1, 2048, 4096 } }));
    EXPECT_EQ (dest.getChannel (0).getData()[2058], 123);
    EXPECT_EQ (dest.getChannel (1).getData()[2058], -45);

    // Copying over the middle of an entry splits it around the new data.
    brik::HybridSampleBuffer plain (false, 2, 2048);
    // The plain source has no entries, so the old shifts must not remain over 2500..2600, or its
    // samples would be scaled down later.
    dest.copyFrom (plain, 2500, 0, 100);
    EXPECT_EQ (sortedHybridRanges (dest), (std::vector<NormalisedRange> { { 2, 1, 2048, 2500 }, { 2, 1, 2600, 4096 } }));

    // Different kinds and ranges past the end.
    brik::HybridSampleBuffer floats (true, 2, 2048);
    dest.copyFrom (floats, 0, 0, 100);
    EXPECT_EQ (dest.getChannel (0).getData()[0], 0);
    // Only 192 samples fit behind position 8000. The copy is shortened rather than refused, and
    // source sample 10 lands at 8010.
    dest.copyFrom (source, 8000, 0, 2048);
    EXPECT_EQ (dest.getChannel (0).getData()[8010], 123);

    // A mono source feeds both channels.
    brik::HybridSampleBuffer mono (false, 1, 16);
    mono.getChannel (0).getData()[3] = 77;
    brik::HybridSampleBuffer two (false, 2, 16);
    two.copyFrom (mono, 0, 0, 16);
    EXPECT_EQ (two.getChannel (1).getData()[3], 77);
}

TEST (HybridSampleBuffer, GainRampDiffersBetweenTheKinds)
{
    brik::HybridSampleBuffer ints (false, 1, 5);
    std::fill_n (ints.getChannel (0).getData(), 5, (juce::int16) 10000);
    ints.applyGainRamp (0, 5, 0.0f, 1.0f);
    // The integer ramp reaches its end gain on the last sample: the step is 1/4 for five samples.
    const juce::int16 expectedInts[] = { 0, 2500, 5000, 7500, 10000 };

    brik::HybridSampleBuffer floats (true, 1, 5);
    floats.clear();
    for (int i = 0; i < 5; ++i)
        floats.getFloatBuffer().setSample (0, i, 1.0f);

    floats.applyGainRamp (0, 5, 0.0f, 1.0f);
    // The float ramp steps by 1/5 and stops one step short of the end gain, at 0.8.
    const float expectedFloats[] = { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (ints.getChannel (0).getData()[i], expectedInts[i]) << i;
        EXPECT_FLOAT_EQ (floats.getFloatBuffer().getSample (0, i), expectedFloats[i]) << i;
    }

    // A constant gain of 1 leaves the samples alone, so the last one is still 0.8.
    floats.applyGainRamp (0, 5, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ (floats.getFloatBuffer().getSample (0, 4), 0.8f);
    floats.applyGainRamp (0, 5, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (floats.getFloatBuffer().getSample (0, 4), 0.0f);
}

TEST (HybridSampleBuffer, FlushBakesTheShiftsIn)
{
    brik::HybridSampleBuffer buffer (false, 2, 2048);
    std::fill_n (buffer.getChannel (0).getData(), 2048, (juce::int16) 32767);
    std::fill_n (buffer.getChannel (1).getData(), 2048, (juce::int16) 32767);
    buffer.addNormalisedRange ({ 1, 2, 1024, 2048 });
    // Flushing shifts the stored samples down, 32767 to 16383 on the left and to 8191 on the
    // right. The list must be empty afterwards, or a later conversion would apply the shifts
    // twice.
    buffer.flushNormalisationInfo();

    EXPECT_TRUE (buffer.getNormalisedRanges().isEmpty());
    EXPECT_EQ (buffer.getChannel (0).getData()[0], 32767);
    EXPECT_EQ (buffer.getChannel (0).getData()[1024], 16383);
    EXPECT_EQ (buffer.getChannel (1).getData()[1024], 8191);

    brik::HybridSampleBuffer floats (true, 2, 16);
    floats.flushNormalisationInfo();
    EXPECT_EQ (floats.getNumChannels(), 2);
}

TEST (HybridSampleBuffer, SetSizeKeepsTheMonoFlag)
{
    brik::HybridSampleBuffer buffer (false, 1, 100);
    // The mono flag stays as set by the one-channel construction, even though a second channel of
    // full length now exists.
    buffer.setSize (2, 300);
    EXPECT_TRUE (buffer.isMono());
    EXPECT_EQ (buffer.size(), 300);
    EXPECT_EQ (buffer.getChannel (1).size(), 300);
    EXPECT_EQ (buffer.getBytesPerSample(), 2);

    brik::HybridSampleBuffer floats (true, 2, 100);
    floats.setSize (2, 50);
    EXPECT_EQ (floats.getFloatBuffer().getNumSamples(), 50);
    EXPECT_EQ (floats.getBytesPerSample(), 4);
}

TEST (HybridSampleBuffer, ConversionAndClearsDoNotAllocate)
{
    brik::HybridSampleBuffer buffer (false, 2, 4096);
    buffer.addNormalisedRange ({ 2, 1, 0, 1024 });
    std::vector<float> l (4096), r (4096);
    float* dest[] = { l.data(), r.data() };
    brik::HybridSampleBuffer other (false, 2, 4096);

    // Everything that needs the heap is created before the counter starts.
    taiv::test::ScopedAllocationCounter counter;
    buffer.convertToFloatWithNormalisation (dest, 2, 0, 4096);
    // This splits the entry in two, so the list has to grow without allocating. The copy below
    // then brings both entries into the other buffer.
    buffer.clearRange (10, 20);
    other.copyFrom (buffer, 0, 0, 4096);
    buffer.applyGainRamp (1, 100, 0.0f, 1.0f);
    buffer.clear();
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
