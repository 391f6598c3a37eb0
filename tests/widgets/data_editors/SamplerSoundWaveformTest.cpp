/*
 * Checks how the waveform display turns a sampler sound's properties into four sample ranges, a
 * display gain and playback markers. Each test starts with showSound(), which writes a wav file,
 * loads it through the sampler's sample map and gives the resulting sound to a new display. Areas
 * are read by index: 0 is the played range, 1 the start modulation, 2 the loop and 3 the loop
 * crossfade. Later steps change the sound, the sampler's display values or the preview, then call
 * setSoundToDisplay() or timerCallback() by hand so that the display reads the new state.
 */
#include "widgets/data_editors/SamplerSoundWaveform.h"

#include "sampler/SampleMap.h"
#include "tests/sampler/module/SamplerFixture.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

namespace taiv::test
{
namespace
{

struct SamplerWaveformFixture : public SamplerFixture
{
    /** Loads one sound with the properties given and shows it. */
    ModulatorSamplerSound::Ptr showSound (std::initializer_list<std::pair<const char*, juce::var>> props, double gamma = 1.0)
    {
        const auto f = writeWav ("w.wav", 1000);
        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", "Map", nullptr);
        auto s = sample (f);

        for (const auto& p : props)
            s.setProperty (p.first, p.second, nullptr);

        map.appendChild (s, nullptr);
        sampler->getSampleMap()->loadFromValueTree (map);
        pumpMessages();
        // A juce::ValueTree is a handle to shared data, so setting the property on this temporary
        // changes the map's own tree. It is set after the load and before the display exists, so
        // the display meets the final gamma.
        juce::ValueTree (sampler->getSampleMap()->getValueTree()).setProperty ("CrossfadeGamma", gamma, nullptr);

        auto sound = soundAt (*sampler, 0);
        waveform = std::make_unique<SamplerSoundWaveform> (sampler.get());
        // One pixel per sample for the 1000-sample file, so pixel positions can be compared with
        // sample positions directly.
        waveform->setSize (1000, 100);
        waveform->setSoundToDisplay (sound.get());
        pumpMessages();
        // The thumbnail must be complete before a test reads it; the pump after it handles
        // messages posted in the meantime.
        waveform->getThumbnail().waitForBuild();
        pumpMessages();
        return sound;
    }

    ~SamplerWaveformFixture() override
    {
        // Dropped here rather than with the members, so that the pump runs with the display gone
        // but the sampler still alive.
        waveform = nullptr;
        pumpMessages();
    }

    std::unique_ptr<SamplerSoundWaveform> waveform;
};

TEST_F (SamplerWaveformFixture, FourAreasFollowTheSoundsRanges)
{
    showSound ({ { "SampleStart", 100 }, { "SampleEnd", 900 }, { "SampleStartMod", 200 }, { "LoopStart", 400 },
                 { "LoopEnd", 800 }, { "LoopXFade", 100 }, { "LoopEnabled", true } });

    ASSERT_EQ (waveform->getNumAreas(), 4);
    EXPECT_EQ (waveform->getSampleArea (0)->getSampleRange(), juce::Range<int> (100, 900));
    // The modulation range starts at SampleStart: 100 + 200 = 300.
    EXPECT_EQ (waveform->getSampleArea (1)->getSampleRange(), juce::Range<int> (100, 300));
    EXPECT_EQ (waveform->getSampleArea (2)->getSampleRange(), juce::Range<int> (400, 800));
    // The crossfade lies just before the loop start: 400 - 100 = 300.
    EXPECT_EQ (waveform->getSampleArea (3)->getSampleRange(), juce::Range<int> (300, 400));
    EXPECT_TRUE (waveform->getSampleArea (2)->isVisible());
    EXPECT_EQ (waveform->getSampleArea (1)->getParentComponent(), waveform->getSampleArea (0));
    EXPECT_DOUBLE_EQ (waveform->getSampleRate(), 44100.0);
    EXPECT_EQ (waveform->getSampleArea (0)->getBounds().getX(), 100);
}

TEST_F (SamplerWaveformFixture, LoopOffHidesTheLoopArea)
{
    showSound ({ { "LoopStart", 400 }, { "LoopEnd", 800 }, { "LoopEnabled", false } });
    EXPECT_FALSE (waveform->getSampleArea (2)->isVisible());
    EXPECT_EQ (waveform->getSampleArea (2)->getSampleRange(), juce::Range<int> (400, 800)) << "still updated";
}

TEST_F (SamplerWaveformFixture, CrossfadeGammaIsLimited)
{
    // Gamma is held between 0.125 and 16: 0.01 is raised, 40 is lowered and 2 passes unchanged.
    for (auto [gamma, shown] : { std::pair<double, float> { 0.01, 0.125f }, { 40.0, 16.0f }, { 2.0, 2.0f } })
    {
        showSound ({}, gamma);
        EXPECT_FLOAT_EQ (waveform->getSampleArea (3)->gamma, shown) << gamma;
    }
}

TEST_F (SamplerWaveformFixture, VolumeAndNormalisationSetTheDisplayGain)
{
    // -100 dB counts as silence and gives exactly 0, while -6 dB further down gives 10^(-6/20),
    // about 0.501.
    auto quiet = showSound ({ { "Volume", -100.0 } });
    EXPECT_FLOAT_EQ (SamplerSoundWaveform::getDisplayGain (*quiet), 0.0f);
    EXPECT_FLOAT_EQ (waveform->getThumbnail().getRenderOptions().displayGain, 0.0f);

    auto half = showSound ({ { "Volume", -6.0 } });
    EXPECT_NEAR (SamplerSoundWaveform::getDisplayGain (*half), 0.501f, 0.001f);
}

TEST_F (SamplerWaveformFixture, NoSoundCollapsesEveryArea)
{
    showSound ({ { "SampleEnd", 900 } });
    waveform->setSoundToDisplay (nullptr);
    EXPECT_EQ (waveform->getCurrentSound(), nullptr);

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (waveform->getSampleArea (i)->getBounds().isEmpty()) << i;

    EXPECT_TRUE (waveform->getThumbnail().isEmpty());
    // Without a sound the rate reads -1, which no real file can have.
    EXPECT_DOUBLE_EQ (waveform->getSampleRate(), -1.0);
}

TEST_F (SamplerWaveformFixture, AReversedSampleMovesStartModulationToTheEnd)
{
    auto sound = showSound ({ { "SampleStart", 0 }, { "SampleEnd", 1000 }, { "SampleStartMod", 200 },
                              { "LoopStart", 400 }, { "LoopEnd", 800 }, { "LoopXFade", 100 } });
    sound->applyStreamingProperty ("Reversed", 1);
    waveform->setSoundToDisplay (sound.get());
    pumpMessages();

    // Reversed playback begins at the sample's end, so the 200 modulated samples become 1000 - 200
    // = 800 to 1000.
    EXPECT_EQ (waveform->getSampleArea (1)->getSampleRange(), juce::Range<int> (800, 1000));
    // The crossfade now follows the loop end instead of preceding the loop start: 800 to 800 + 100
    // = 900.
    EXPECT_EQ (waveform->getSampleArea (3)->getSampleRange(), juce::Range<int> (800, 900));
    EXPECT_TRUE (waveform->getSampleArea (3)->fadesOut);
    EXPECT_TRUE (waveform->getSampleArea (1)->getLeftEdge().isVisible());
    EXPECT_FALSE (waveform->getSampleArea (1)->getRightEdge().isVisible());
    EXPECT_TRUE (waveform->getSampleArea (3)->getRightEdge().isVisible());

    // A start position of 0.25 sits at three quarters of area 1.
    sampler->getDisplayValues().sampleStartPosition = 0.25;
    noteOn (60);
    renderBlock();
    // Set again because rendering the block may have written this value; the timer must read 0.25,
    // which is shown mirrored as 1 - 0.25 = 0.75.
    sampler->getDisplayValues().sampleStartPosition = 0.25;
    waveform->timerCallback();
    EXPECT_DOUBLE_EQ (waveform->getStartMarkerPosition(), 0.75);
    pumpMessages();
}

TEST_F (SamplerWaveformFixture, APlayingPreviewIsFollowedWithoutAStartedVoice)
{
    showSound ({ { "SampleStart", 0 }, { "SampleEnd", 1000 } });
    // Stays at 0.4 throughout, so the reported position shows whether the display took it.
    sampler->getDisplayValues().playbackPosition = 0.4;

    EXPECT_EQ (mc->getPreviewIndex(), -1);
    waveform->timerCallback();
    EXPECT_FALSE (waveform->isPreviewPlaying());
    EXPECT_DOUBLE_EQ (waveform->getPlaybackPosition(), 0.0) << "no voice sounds and nothing is previewed";

    // A silent preview of 4000 samples, played on in blocks of these lengths.
    juce::AudioBuffer<float> preview (1, 4000);
    preview.clear();
    mc->previewBuffer (preview, 0.0);

    struct Case
    {
        int blockLength, previewIndex;
        bool playing;
    };

    // The index adds up over the blocks: 0, then 1, then 1 + 2999 = 3000, and the last 1000 reach
    // the end at 4000, where it returns to -1. Index 0 does not yet count as playing.
    for (const auto& c : { Case { 0, 0, false }, Case { 1, 1, true }, Case { 2999, 3000, true }, Case { 1000, -1, false } })
    {
        juce::AudioBuffer<float> out (2, c.blockLength);
        out.clear();
        mc->getPreviewPlayer().process (out, 44100.0);
        EXPECT_EQ (mc->getPreviewIndex(), c.previewIndex);

        waveform->timerCallback();
        EXPECT_EQ (waveform->isPreviewPlaying(), c.playing) << c.previewIndex;
    }

    EXPECT_DOUBLE_EQ (waveform->getPlaybackPosition(), 0.4) << "taken while the preview played";
    pumpMessages();
}

} // namespace
} // namespace taiv::test
