/*
 * Encodes generated signals and checks that decoding returns the same samples, for several
 * lengths, write sizes, read positions and encoder settings. Most tests go from makeSignal through
 * toFloatBuffer and encode to openReader, then compare the result with the original integers or
 * floats. Others look into the encoded bytes to see which kind of sub-block the encoder chose, or
 * compare the sizes that two settings produce. The normalisation tests compare within a tolerance
 * where float input does not fall on 16-bit steps.
 */
#include "BrikTestHelpers.h"

namespace
{

using namespace brik::test;

struct RoundTripCase
{
    Signal signal;
    int numChannels;
    int numSamples;
};

// The class adds no state; it exists so that TEST_P can run its body once for each listed case.
class BrikRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Every stored value comes back exactly, as 16-bit values and as floats, at
// and around every block boundary.
TEST_P (BrikRoundTrip, IsBitExact)
{
    const auto c = GetParam();
    const auto original = makeSignal (c.signal, c.numChannels, c.numSamples);
    const auto audio = toFloatBuffer (original);
    const auto bytes = encode (audio);

    auto reader = openReader (bytes);
    ASSERT_EQ ((int) reader->numChannels, c.numChannels);
    // Rounds up to whole blocks: 4096 samples give 1 block, 4097 give 2, and a single sample still
    // takes a full block.
    const int numBlocks = (c.numSamples + 4095) / 4096;
    ASSERT_EQ (reader->lengthInSamples, (juce::int64) numBlocks * 4096);

    auto asInt = readInt16 (*reader, 0, c.numSamples, c.numChannels);
    EXPECT_EQ (asInt, original);

    const auto whole = readFloat (*reader, 0, c.numSamples);
    EXPECT_TRUE (equalSamples (whole, 0, audio, 0, c.numSamples));

    // Padding after the end reads as zeros.
    const auto padded = readFloat (*reader, 0, (int) reader->lengthInSamples);
    // For 9000 samples the file holds 12288, so 3288 zeros are checked. When the length is a
    // multiple of 4096 the range is empty and its magnitude is 0.
    EXPECT_EQ (padded.getMagnitude (c.numSamples, (int) reader->lengthInSamples - c.numSamples), 0.0f);

    // Pieces of 1000 samples, then reads starting around each boundary.
    auto fresh = openReader (bytes);

    // A new reader is used so that nothing kept from the earlier whole-file reads can help the
    // piecewise ones.
    for (int start = 0; start < c.numSamples; start += 1000)
    {
        const int n = juce::jmin (1000, c.numSamples - start);
        EXPECT_TRUE (equalSamples (readFloat (*fresh, start, n), 0, audio, start, n)) << "piece at " << start;
    }

    for (int boundary = 4096; boundary < c.numSamples; boundary += 4096)
        for (int start : { boundary - 1, boundary, boundary + 1 })
        {
            // With 4097 samples, boundary + 1 is already the end of the signal, so that start is
            // left out.
            if (start >= c.numSamples)
                continue;

            const int n = juce::jmin (700, c.numSamples - start);
            EXPECT_TRUE (equalSamples (readFloat (*fresh, start, n), 0, audio, start, n)) << "read at " << start;
            // This switches the same reader to 16-bit output and back between float reads, so it
            // also checks that changing the target type does not disturb later reads.
            EXPECT_EQ (readInt16 (*fresh, start, 1, c.numChannels)[0][0], original[0][(size_t) start]);
        }
}

// The lengths sit on, one below and one above a multiple of 4096; 12289 is 3 * 4096 + 1. The 30000
// mixed samples run through all four sections of that signal more than twice, and the last case
// stores a single sample.
INSTANTIATE_TEST_SUITE_P (Signals, BrikRoundTrip, ::testing::Values (
    RoundTripCase { Signal::silence, 1, 4096 },
    RoundTripCase { Signal::quietSine, 1, 4095 },
    RoundTripCase { Signal::quietSine, 2, 4097 },
    RoundTripCase { Signal::loudSine, 1, 12289 },
    RoundTripCase { Signal::loudSine, 2, 8192 },
    RoundTripCase { Signal::noise, 2, 5000 },
    RoundTripCase { Signal::ramp, 1, 9000 },
    RoundTripCase { Signal::mixed, 2, 30000 },
    RoundTripCase { Signal::mixed, 1, 1 }));

// Splitting the input changes the stored length but not the samples. Pieces of 1000 take one block
// each, so 20000 samples become 20 blocks, while pieces of 5000 take two blocks each and give 8.
TEST (BrikWriter, WritesInPiecesGiveTheSameSamples)
{
    const auto original = makeSignal (Signal::mixed, 2, 20000);
    const auto audio = toFloatBuffer (original);

    for (int piece : { 1000, 4096, 5000 })
    {
        const auto bytes = encode (audio, 44100.0, piece);
        auto reader = openReader (bytes);

        // Each write ends on a block boundary, padded with zeros.
        const int full = 20000 / piece, rest = 20000 % piece;
        const int blocksPerPiece = (piece + 4095) / 4096;
        // The last, shorter piece is counted separately: with pieces of 4096 there are 4 full ones
        // and 3616 samples left, which need a fifth block.
        EXPECT_EQ (reader->lengthInSamples, (juce::int64) 4096 * (full * blocksPerPiece + (rest > 0 ? (rest + 4095) / 4096 : 0)));

        auto samples = readInt16 (*reader, 0, (int) reader->lengthInSamples, 2);

        // start counts samples of the input and stored counts positions in the file. With pieces
        // of 5000 the second piece begins at input sample 5000 but at file position 8192.
        for (int start = 0, stored = 0; start < 20000; start += piece, stored += blocksPerPiece * 4096)
            for (int i = 0; i < juce::jmin (piece, 20000 - start); ++i)
                ASSERT_EQ (samples[1][(size_t) (stored + i)], original[1][(size_t) (start + i)]) << piece << " " << start + i;
    }
}

TEST (BrikWriter, DownsampledCyclesAreLosslessAndSmaller)
{
    // A smooth, moderately loud signal makes the writer prefer outlines.
    Channels smooth (1, std::vector<juce::int16> (16384));
    // Neighbouring samples differ by at most about 15, so most of the curve can be rebuilt from a
    // few points with small corrections.
    for (int i = 0; i < 16384; ++i)
        smooth[0][(size_t) i] = (juce::int16) std::lround (3000.0 * std::sin (i * 0.005));

    const auto bytes = encode (toFloatBuffer (smooth));
    auto reader = openReader (bytes);
    EXPECT_EQ (readInt16 (*reader, 0, 16384, 1), smooth);

    // The first sub-block of the first block is a downsampled cycle.
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    // The file header is 11 bytes plus 4 bytes for each of the 4 blocks, so block data starts at
    // 27. Eight more bytes precede the first sub-block, whose header byte has its two top bits set
    // for a downsampled cycle.
    const int headerSize = 11 + 4 * 4;
    EXPECT_GE (b[headerSize + 8], 0xC0);
    // The bound is half the size of the raw 16-bit data, 16384 bytes.
    EXPECT_LT (bytes.getSize(), (size_t) 16384 * 2 / 2);
}

TEST (BrikWriter, NormalisationKeepsQuietPassagesPrecise)
{
    brik::EncoderSettings settings;
    settings.cycleLength = 1024;
    settings.normalisation = 2;
    settings.minimumShift = 4;
    settings.plainBlockDepthLimit = 4;
    settings.downsampledCycles = true;

    juce::AudioBuffer<float> audio (1, 8192);
    // The first block peaks at 0.001, about 33 steps of a 16-bit value, and the second is 100
    // times louder. Only the quiet one has room for a large shift.
    for (int i = 0; i < 8192; ++i)
        audio.setSample (0, i, (float) (0.001 * std::sin (i * 0.01)) * (i < 4096 ? 1.0f : 100.0f));

    const auto bytes = encode (audio, 44100.0, 0, &settings);
    auto reader = openReader (bytes);
    const auto decoded = readFloat (*reader, 0, 8192);

    // At a shift of 8 one step is 1 / (32767 * 256), just inside this tolerance, while an
    // unshifted step would be 200 times too coarse.
    for (int i = 0; i < 4096; ++i)
        ASSERT_NEAR (decoded.getSample (0, i), audio.getSample (0, i), 1.0 / (32767.0 * 200.0)) << i;

    // The louder block only has to be within one ordinary 16-bit step.
    for (int i = 4096; i < 8192; ++i)
        ASSERT_NEAR (decoded.getSample (0, i), audio.getSample (0, i), 1.0 / 32767.0) << i;

    // The 16-bit view holds the shifted values; the first chunk was shifted by 8.
    const auto stored = readInt16 (*reader, 0, 1024, 1);
    // Unshifted, the peak would be about 33. Multiplied by 256 it is about 8388, above the bound
    // of 4095.
    EXPECT_GT (*std::max_element (stored[0].begin(), stored[0].end()), 32767 / 2 / 4);
}

// The shift is the number of spare bits. 2047 * 16 still fits 16 bits, giving 4; 4095 leaves room
// for only 3, which counts as no shift; 1 would leave 14 but is held at 8. A silent chunk gets 0.
TEST (BrikWriter, NormalisationShiftFollowsTheChunkDepth)
{
    struct Case { int peak, shift; };
    const Case cases[] = { { 2047, 4 }, { 4095, 0 }, { 1, 8 }, { 0, 0 }, { 100, 8 } };

    for (auto& c : cases)
    {
        std::vector<float> x (1024);
        // The sign alternates so that the chunk reaches the peak in both directions.
        for (int i = 0; i < 1024; ++i)
            x[(size_t) i] = (float) ((i % 2 == 0 ? c.peak : -c.peak) / 32767.0);

        brik::Int16Block block;
        block.allocate (4096);
        block.fromFloat (x.data(), 1024, 2, 4);
        EXPECT_EQ (block.getNormalisation().getAmounts()[0], c.shift) << c.peak;
    }
}

TEST (BrikReader, ReadsFromAnyStartInAnyOrder)
{
    const auto original = makeSignal (Signal::loudSine, 2, 20000, 3);
    const auto audio = toFloatBuffer (original);
    const auto bytes = encode (audio);
    auto reader = openReader (bytes);
    juce::Random random (5);

    for (int i = 0; i < 60; ++i)
    {
        const int start = random.nextInt (20000);
        // nextInt (m) returns 0 to m - 1, so n runs from 1 to m and start + n never passes 20000.
        // As start is at most 19999, m is at least 1.
        const int n = 1 + random.nextInt (juce::jmin (6000, 20000 - start));
        ASSERT_TRUE (equalSamples (readFloat (*reader, start, n), 0, audio, start, n)) << start << " " << n;
    }
}

// Only one destination pointer exists, so the reader must not touch a second one. The result has
// to be the left channel itself, not a mix of both.
TEST (BrikReader, StereoFileIntoOneDestinationChannel)
{
    const auto original = makeSignal (Signal::loudSine, 2, 9000);
    const auto bytes = encode (toFloatBuffer (original));
    auto reader = openReader (bytes);

    std::vector<float> left (9000);
    int* pointers[1] = { reinterpret_cast<int*> (left.data()) };
    ASSERT_TRUE (reader->readSamples (pointers, 1, 0, 0, 9000));

    for (int i = 0; i < 9000; ++i)
        ASSERT_EQ (left[(size_t) i], toFloat (original[0][(size_t) i])) << i;
}

TEST (BrikFormat, WorksThroughTheFormatManager)
{
    const auto original = makeSignal (Signal::mixed, 2, 10000);
    const auto audio = toFloatBuffer (original);
    // Declared before the reader, so the reader closes the file before the temporary file is
    // deleted.
    juce::TemporaryFile file (".brik");
    {
        juce::MemoryBlock bytes = encode (audio, 48000.0);
        ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
    }

    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    // The manager takes ownership of the format; false means it is not made the default one.
    manager.registerFormat (new brik::TaivLosslessAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file.getFile()));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "BRIK");
    EXPECT_EQ (reader->sampleRate, 48000.0);

    juce::AudioBuffer<float> decoded (2, 10000);
    ASSERT_TRUE (reader->read (&decoded, 0, 10000, 0, true, true));
    EXPECT_TRUE (equalSamples (decoded, 0, audio, 0, 10000));
}

} // namespace

namespace
{

using namespace brik::test;

// Both variants differ in adaptiveCycles alone, so a difference in size comes from the choice of
// cycle lengths.
brik::EncoderSettings writerSettings (bool adaptive)
{
    brik::EncoderSettings s;
    s.cycleLength = 1024;
    s.plainBlockDepthLimit = 4;
    s.downsampledCycles = true;
    s.adaptiveCycles = adaptive;
    return s;
}

// Size is compared first, then both files must decode to the original, so a smaller file cannot
// come from lost samples.
TEST (BrikWriter, AdaptiveCyclesAreNeverLargerThanFixedCycles)
{
    for (auto signal : { Signal::loudSine, Signal::mixed, Signal::ramp })
    {
        const auto original = makeSignal (signal, 2, 20000, 9);
        const auto audio = toFloatBuffer (original);
        const auto fixedSettings = writerSettings (false), adaptiveSettings = writerSettings (true);
        const auto fixed = encode (audio, 44100.0, 0, &fixedSettings);
        const auto adaptive = encode (audio, 44100.0, 0, &adaptiveSettings);

        EXPECT_LE (adaptive.getSize(), fixed.getSize()) << (int) signal;

        for (auto* bytes : { &fixed, &adaptive })
        {
            auto reader = openReader (*bytes);
            EXPECT_EQ (readInt16 (*reader, 0, 20000, 2), original) << (int) signal;
        }
    }
}

TEST (BrikWriter, FixedCyclesCutLoudBlocksIntoFourCycles)
{
    const auto original = makeSignal (Signal::loudSine, 1, 4096);
    const auto settings = writerSettings (false);
    const auto bytes = encode (toFloatBuffer (original), 44100.0, 0, &settings);
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());

    // Walk the sub-blocks of the one channel-block: four cycles of 1024.
    size_t pos = 15 + 8;
    brik::BitCompressors::Collection packers;

    for (int cycle = 0; cycle < 4; ++cycle)
    {
        ASSERT_LT (pos + 3, bytes.getSize());
        // Each sub-block starts with one header byte and a 16-bit little-endian word, followed by
        // its packed values.
        const int h = b[pos], w = b[pos + 1] | (b[pos + 2] << 8);
        pos += 3;

        if (h >= 0x40)
        {
            // For a downsampled cycle the low five bits hold the length as a power of two: 2^10 =
            // 1024. It stores 257 and 767 values, together 1024, each group packed at its own
            // depth.
            EXPECT_EQ (w & 31, 10);
            pos += (size_t) packers[h & 31]->packedSize (257) + (size_t) packers[(w >> 8) & 31]->packedSize (767);
        }
        else
        {
            // For a plain cycle the word is the sample count itself, and the low five bits of the
            // header byte select the packer.
            EXPECT_EQ (w, 1024);
            pos += (size_t) packers[h & 31]->packedSize (1024);
        }
    }

    // Ending exactly on the last byte shows that the sizes add up and that nothing follows the
    // fourth cycle.
    EXPECT_EQ (pos, bytes.getSize());
}

} // namespace
