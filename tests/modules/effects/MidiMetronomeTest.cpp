#include "controller/MainController.h"
#include "modules/effects/MidiMetronome.h"
#include "modules/effects/SimpleReverbEffect.h"
#include "tests/modules/effects_chain/TestEffects.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** A followed module whose position and signature a test sets. */
struct FakePlayer : public Processor,
                    public MetronomeSource
{
    FakePlayer (MainController* mc, const juce::String& id) : Processor (mc, id, 1) {}
    juce::Identifier getType() const override { return "FakePlayer"; }

    // Hands out the info as the test set it. Without a sequence it reports a stopped state too, so
    // a caller that looks only at the playing flag and one that checks the return value agree.
    bool getMetronomeInfo (PlaybackInfo& i) const noexcept override
    {
        i = info;

        if (! hasSequence)
            i.playing = false;

        return hasSequence;
    }

    PlaybackInfo info;
    bool hasSequence = true;
};

// A root with a player and a metronome that is already connected, enabled and prepared, so a test
// only has to name a beat.
struct MetronomeRig
{
    MetronomeRig()
    {
        player = root.addChild (new FakePlayer (&mc, "Player"));
        metronome = root.addChild (new MidiMetronome (&mc, "Metronome"));
        metronome->connectTo (player);
        metronome->setAttribute (MidiMetronome::Enabled, 1.0f, juce::dontSendNotification);
        metronome->prepareToPlay (44100.0, 256);
        player->info.lengthInQuarters = 16.0;
    }

    /** One block of silence at a beat of the sequence; returns the block. */
    juce::AudioBuffer<float> blockAtBeat (double beat, bool playing = true)
    {
        juce::AudioBuffer<float> b (2, 256);
        renderAtBeat (b, beat, playing);
        return b;
    }

    /** Renders into a host block made beforehand, as the audio thread does. */
    void renderAtBeat (juce::AudioBuffer<float>& b, double beat, bool playing = true)
    {
        // The info has to be set before applyEffect, which reads it during the call.
        player->info.playing = playing;
        // The position is a fraction of the whole sequence, and a beat is one note of the
        // denominator. Beat 1 of 16 quarters with denominator 4 gives 1 / 16 = 0.0625; with
        // denominator 8 the beat is half as long and gives half of that.
        player->info.position = beat / player->info.lengthInQuarters * (4.0 / player->info.denominator);
        // Starting from silence leaves nothing but the click in the buffer, also when a test
        // passes the same one again.
        b.clear();
        metronome->applyEffect (b, 0, 256);
    }

    // Has to stay above root, which takes its address: members are built in this order and
    // destroyed in reverse.
    MainController mc;
    TestRoot root { &mc };
    FakePlayer* player = nullptr;
    MidiMetronome* metronome = nullptr;
};
} // namespace

TEST (MidiMetronome, AttributesAndDefaults)
{
    MainController mc;
    MidiMetronome m (&mc, "m");

    EXPECT_EQ (m.getAttribute (MidiMetronome::Enabled), 0.0f);
    // The constructed volume is a linear gain of 0.25, which is -12.04 dB and not quite the
    // default of -12.
    EXPECT_NEAR (m.getAttribute (MidiMetronome::Volume), -12.04f, 0.01f);
    EXPECT_EQ (m.getDefaultValue (MidiMetronome::Volume), -12.0f);
    EXPECT_EQ (m.getAttribute (MidiMetronome::NoiseAmount), 0.5f);
    EXPECT_EQ (m.getAttribute (5), 0.0f);
    EXPECT_FALSE (m.hasTail());

    m.setAttribute (MidiMetronome::Volume, -120.0f, juce::dontSendNotification);
    EXPECT_EQ (m.getAttribute (MidiMetronome::Volume), -100.0f);
    m.setAttribute (MidiMetronome::Enabled, 0.6f, juce::dontSendNotification);
    // Any value that counts as on reads back as exactly 1.
    EXPECT_EQ (m.getAttribute (MidiMetronome::Enabled), 1.0f);
}

TEST (MidiMetronome, SilentWhileDisabledUnconnectedOrStopped)
{
    MetronomeRig rig;

    // One condition is broken at a time, while the others would allow a click; beat 0 would click
    // otherwise.
    auto b = rig.blockAtBeat (0.0, false);
    EXPECT_EQ (b.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (rig.metronome->getLastBeat(), -1);

    rig.metronome->setAttribute (MidiMetronome::Enabled, 0.0f, juce::dontSendNotification);
    b = rig.blockAtBeat (0.0);
    EXPECT_EQ (b.getMagnitude (0, 256), 0.0f);

    rig.metronome->setAttribute (MidiMetronome::Enabled, 1.0f, juce::dontSendNotification);
    rig.player->hasSequence = false;
    b = rig.blockAtBeat (0.0);
    EXPECT_EQ (b.getMagnitude (0, 256), 0.0f);

    rig.metronome->connectTo (nullptr);
    // The player has its sequence again, so the lost connection is the only reason left for
    // silence.
    rig.player->hasSequence = true;
    b = rig.blockAtBeat (0.0);
    EXPECT_EQ (b.getMagnitude (0, 256), 0.0f);
}

TEST (MidiMetronome, StartingAtZeroClicksAccentedAndOtherBeatsPlain)
{
    MetronomeRig rig;
    // Without noise the click is a pure decaying sine whose samples can be calculated.
    rig.metronome->setAttribute (MidiMetronome::NoiseAmount, 0.0f, juce::dontSendNotification);

    juce::AudioBuffer<float> b (2, 256);

    {
        ScopedAllocationCounter count;
        rig.renderAtBeat (b, 0.0);
        // The count is stored first because the check itself may allocate.
        const auto heapCalls = count.getNumHeapCalls();
        EXPECT_EQ (heapCalls, 0u);
    }

    // 0.2 per sample marks an accent and 0.1 a plain beat, so the accent sounds an octave higher.
    EXPECT_EQ (rig.metronome->getPhaseIncrement(), 0.2);
    EXPECT_EQ (b.getSample (0, 0), 0.0f) << "sin (0) on the first sample";
    // The second sample is the volume 0.25 times two decay steps of 0.9988 times sin (0.2), about
    // 0.0496. The decay runs once per sample, the first included.
    EXPECT_NEAR (b.getSample (0, 1), 0.25f * std::pow (0.9988f, 2.0f) * std::sin (0.2f), 1.0e-5f);
    EXPECT_EQ (b.getSample (1, 1), b.getSample (0, 1));

    rig.blockAtBeat (1.0);
    EXPECT_EQ (rig.metronome->getPhaseIncrement(), 0.1);
    EXPECT_EQ (rig.metronome->getLastBeat(), 1);

    // Stopping resets the beat, so the next start clicks at once.
    rig.blockAtBeat (1.0, false);
    EXPECT_EQ (rig.metronome->getLastBeat(), -1);
    // Beat 1.2 still belongs to beat 1. Had the stop not reset the beat, it would count as already
    // played and no click would start.
    rig.blockAtBeat (1.2);
    EXPECT_EQ (rig.metronome->getLastBeat(), 1);
}

TEST (MidiMetronome, AccentsFollowTheNumerator)
{
    struct Case { double numerator; std::vector<int> accented; };
    // A numerator of 0 or less cannot divide the beats into bars, so every beat is accented.
    const Case cases[] = { { 3.0, { 0, 3, 6 } }, { 4.0, { 0, 4, 8 } }, { 0.0, { 0, 1, 2, 3, 4, 5, 6, 7, 8 } },
                           { -2.0, { 0, 1, 2, 3, 4, 5, 6, 7, 8 } } };

    for (auto& c : cases)
    {
        // Built anew for each case so that the last beat of one does not suppress the first click
        // of the next.
        MetronomeRig rig;
        rig.player->info.nominator = c.numerator;
        rig.player->info.lengthInQuarters = 12.0;

        for (int beat = 0; beat < 9; ++beat)
        {
            // A quarter beat past the boundary keeps rounding in the position from falling back
            // into the beat before.
            rig.blockAtBeat (beat + 0.25);
            const auto accented = std::find (c.accented.begin(), c.accented.end(), beat) != c.accented.end();
            EXPECT_EQ (rig.metronome->getPhaseIncrement(), accented ? 0.2 : 0.1) << c.numerator << " beat " << beat;
        }
    }
}

TEST (MidiMetronome, NoiseLiesBelowZeroAndZeroVolumeSilences)
{
    MetronomeRig rig;
    rig.metronome->setAttribute (MidiMetronome::NoiseAmount, 1.0f, juce::dontSendNotification);
    // 0 dB is a gain of 1, so the limits below apply to the noise itself.
    rig.metronome->setAttribute (MidiMetronome::Volume, 0.0f, juce::dontSendNotification);

    auto b = rig.blockAtBeat (0.0);

    for (int i = 0; i < 256; ++i)
    {
        // The noise is one-sided: it runs from -0.5 to 0 and is not centred on zero.
        ASSERT_LE (b.getSample (0, i), 0.0f);
        ASSERT_GE (b.getSample (0, i), -0.5f);
    }

    // Silence would also pass the limits above, so this makes sure that a click sounded.
    EXPECT_GT (b.getMagnitude (0, 0, 256), 0.0f);

    MetronomeRig quiet;
    quiet.metronome->setAttribute (MidiMetronome::Volume, -100.0f, juce::dontSendNotification);
    // The lowest volume gives exact zeros, not a very quiet click.
    EXPECT_EQ (quiet.blockAtBeat (0.0).getMagnitude (0, 256), 0.0f);
}

TEST (MidiMetronome, RestoreConnectsOnlyToAFollowableModule)
{
    MetronomeRig rig;
    // An ordinary effect under the same root, so that its id can be found although it offers no
    // position to follow.
    auto* other = rig.root.addChild (new SimpleReverbEffect (&rig.mc, "Reverb"));
    juce::ignoreUnused (other);

    auto v = rig.metronome->exportAsValueTree();
    EXPECT_EQ (v.getProperty ("PlayerID").toString(), "Player");
    EXPECT_EQ ((double) v.getProperty ("Enabled"), 1.0);

    // Has to join the same root, because the saved state names the player only by its id.
    MidiMetronome* restored = rig.root.addChild (new MidiMetronome (&rig.mc, "Restored"));
    restored->restoreFromValueTree (v);
    EXPECT_EQ (restored->getConnectedPlayer(), rig.player);
    EXPECT_EQ (restored->getAttribute (MidiMetronome::Enabled), 1.0f);

    v.setProperty ("PlayerID", "Reverb", nullptr);
    v.removeProperty ("NoiseAmount", nullptr);
    restored->restoreFromValueTree (v);
    // The id now names a module that cannot be followed. The restore also drops the earlier
    // connection instead of keeping it.
    EXPECT_EQ (restored->getConnectedPlayer(), nullptr);
    // A missing amount reads as 0, not as the constructed 0.5.
    EXPECT_EQ (restored->getAttribute (MidiMetronome::NoiseAmount), 0.0f);
}
