#include "BrikTestHelpers.h"

namespace
{

using brik::NormalisedRange;

TEST (HybridSampleBuffer, RemoveNormalisedRange)
{
    struct Case
    {
        const char* name;
        std::vector<NormalisedRange> before;
        juce::Range<int> removed;
        std::vector<NormalisedRange> after;
    };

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
    for (int i = 0; i < 8192; ++i)
        audio.setSample (0, i, (float) std::sin (i * 0.05) * (i < 2048 ? 0.9f : 0.001f));

    const auto bytes = brik::test::encode (audio, 44100.0, 0, &settings);
    brik::TaivLosslessAudioFormatReader reader (new juce::MemoryInputStream (bytes.getData(), bytes.getSize(), true));

    juce::AudioBuffer<float> target (1, 8192);
    brik::HybridSampleBuffer buffer (target);
    juce::MemoryInputStream in (bytes.getData(), bytes.getSize(), false);
    in.setPosition (reader.getCore().header.headerSize);
    brik::BrikDecoder decoder;
    decoder.setupBuffers();
    decoder.version = 3;
    decoder.decode (buffer, false, in, 0, 8192);

    ASSERT_TRUE (buffer.usesNormalisation());
    ASSERT_EQ (buffer.getNormalisedRanges().size(), 1);
    EXPECT_EQ (buffer.getNormalisedRanges()[0].start, 2048);
    EXPECT_EQ (buffer.getNormalisedRanges()[0].end, 8192);
    EXPECT_EQ (buffer.getNormalisedRanges()[0].left, 8);

    for (int i = 0; i < 8192; i += 97)
        ASSERT_NEAR (target.getSample (0, i), audio.getSample (0, i), 1.0 / 32767.0) << i;
}

} // namespace
