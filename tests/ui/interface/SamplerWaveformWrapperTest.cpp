/*
 * Tests how a sampler waveform keeps in step with its sampler: which sound it displays when the
 * sample set changes or a note plays, and what moving a range edge does to the sample and loop
 * properties. The fixture loads a map of five sounds, then builds the waveform and the listener
 * that links it to the sampler. Tests either call the listener's callbacks by hand or drag an
 * edge, and run the message loop where a result arrives later.
 */
#include "tests/sampler/module/SamplerFixture.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "ui/interface/ComplexDataWrappers.h"

namespace taiv::test
{
namespace
{

using SamplerListener = ScriptCreatedComponentWrappers::AudioWaveformWrapper::SamplerListener;

/** Five sounds of 1000 samples with a loop, a sampler waveform and its listener. */
struct SamplerListenerFixture : public SamplerFixture
{
    SamplerListenerFixture()
    {
        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", "Five", nullptr);

        for (int i = 0; i < 5; ++i)
        {
            // Sound i covers the keys i * 10 to i * 10 + 9. The ranges don't overlap, so a note
            // picks exactly one sound: note 31 lies in 30 to 39 and plays sound 3.
            auto s = sample (writeWav ("s" + juce::String (i) + ".wav", 1000), 1, i * 10, i * 10 + 9, i * 10);
            s.setProperty ("SampleEnd", 1000, nullptr).setProperty ("LoopStart", 300, nullptr);
            s.setProperty ("LoopEnd", 700, nullptr).setProperty ("LoopEnabled", true, nullptr);
            map.appendChild (s, nullptr);
        }

        sampler->getSampleMap()->loadFromValueTree (map);
        pumpMessages();

        waveform = std::make_unique<SamplerSoundWaveform> (sampler.get());
        waveform->setSize (1000, 100);
        waveform->getSampleArea (0)->setEditable (true);
        listener = std::make_unique<SamplerListener> (sampler.get(), waveform.get());
    }

    // The listener holds a plain pointer to the waveform, so it goes first. Messages still queued
    // then run while the sampler exists.
    ~SamplerListenerFixture() override
    {
        listener = nullptr;
        waveform = nullptr;
        pumpMessages();
    }

    // The first run delivers pending changes before the wait for the thumbnail, the second what
    // was posted during it.
    void settle()
    {
        pumpMessages();
        waveform->getThumbnail().waitForBuild();
        pumpMessages();
    }

    /** Moves an edge of area 0 to x as a drag would and releases it. */
    void dragEdge (bool left, int x)
    {
        auto* area = waveform->getSampleArea (0);
        dragEdgeTo (*area, left, x);
    }

    std::unique_ptr<SamplerSoundWaveform> waveform;
    std::unique_ptr<SamplerListener> listener;
};

TEST_F (SamplerListenerFixture, AFixedIndexShowsThatSoundAndOutOfRangeShowsNone)
{
    listener->fixedIndex = 2;
    listener->followLastPlayed = false;
    listener->sampleCountChanged();
    settle();
    EXPECT_EQ (waveform->getCurrentSound(), soundAt (*sampler, 2).get());

    // Valid indices here are 0 to 4. An index of 7 has to clear the display, not leave sound 2 in
    // it.
    listener->fixedIndex = 7;
    listener->sampleCountChanged();
    EXPECT_EQ (waveform->getCurrentSound(), nullptr);
}

TEST_F (SamplerListenerFixture, FollowingShowsTheSoundPlayedLast)
{
    noteOn (31);
    renderBlock();
    listener->changeListenerCallback (nullptr);
    settle();
    EXPECT_EQ (waveform->getCurrentSound(), soundAt (*sampler, 3).get());

    listener->followLastPlayed = false;
    // Note 11 belongs to sound 1, so the display would change if notes were still followed.
    noteOn (11);
    renderBlock();
    listener->changeListenerCallback (nullptr);
    EXPECT_EQ (waveform->getCurrentSound(), soundAt (*sampler, 3).get()) << "a fixed index ignores notes";
}

TEST_F (SamplerListenerFixture, DraggedRangesPushTheLoopOnlyWhenTheyCrossIt)
{
    auto sound = soundAt (*sampler, 0);
    waveform->setSoundToDisplay (sound.get());
    settle();

    struct Case
    {
        bool left;
        int x;
        juce::Range<int> sample, loop;
        const char* what;
    };

    // The rows run in order on one sound and build on each other: the start of 400 from the second
    // row still holds in the third, which gives 400 to 600. The waveform is 1000 pixels wide for
    // 1000 samples, so x equals the sample position.
    const Case cases[] = {
        { true, 100, { 100, 1000 }, { 300, 700 }, "start before the loop: loop stays" },
        { true, 400, { 400, 1000 }, { 400, 700 }, "start past the loop start moves it" },
        { false, 600, { 400, 600 }, { 400, 600 }, "end before the loop end moves it" },
    };

    for (const auto& c : cases)
    {
        dragEdge (c.left, c.x);
        const juce::Range<int> s ((int) sound->getSampleProperty ("SampleStart"), (int) sound->getSampleProperty ("SampleEnd"));
        const juce::Range<int> l ((int) sound->getSampleProperty ("LoopStart"), (int) sound->getSampleProperty ("LoopEnd"));
        EXPECT_EQ (s, c.sample) << c.what;
        EXPECT_EQ (l, c.loop) << c.what;
    }
}

TEST_F (SamplerListenerFixture, RangePropertiesOfTheShownSoundReadTheAreasAgain)
{
    auto sound = soundAt (*sampler, 1);
    waveform->setSoundToDisplay (sound.get());
    settle();

    sound->setSampleProperty ("LoopStart", 200, false);
    listener->samplePropertyChanged (sound.get(), "LoopStart", 200);
    EXPECT_EQ (waveform->getSampleArea (2)->getSampleRange().getStart(), 200);
}

} // namespace
} // namespace taiv::test
