/*
 * Checks the MPE modulator by feeding it MIDI events and reading back its attributes, voice state
 * and rendered samples. The tests that render voices send a note-on first and then start the
 * voice, so that the voice is bound to the note's channel, and later gesture events on that
 * channel move that voice. Rendering goes through a sample buffer shared by the whole fixture.
 * Bypass and connection changes are read only after the message loop has been pumped.
 */
#include "modules/MPEData.h"
#include "controller/MainController.h"
#include "modules/ModuleCatalogue.h"
#include "modules/modulators/MpeModulator.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include "tests/modules/modulators/ModulatorTestEvents.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{

// Controller 74 is the one MPE uses for the slide dimension, sent on the note's own channel.
TaivEvent slide (int channel, int value)
{
    return controller (74, value, channel);
}

struct MpeTest : public ::testing::Test
{
    // Builds an eight-voice modulator prepared for 44.1 kHz and blocks of up to 512 samples. The
    // test owns it, so it is gone before TearDown pumps the messages.
    std::unique_ptr<MPEModulator> make (Modulation::Mode m)
    {
        auto mod = std::make_unique<MPEModulator> (&mc, "MPE", 8, m);
        mod->prepareToPlay (44100.0, 512);
        return mod;
    }

    // Messages still queued are delivered here, while the controller is alive.
    void TearDown() override { pumpMessages(); }

    /** Starts a voice as the chain does: the event first, then the voice. */
    void start (MPEModulator& m, int voice, int channel, int velocity = 100)
    {
        // Each voice gets its own note number, so voice 1 plays note 61. The event must come
        // first, because starting the voice takes the channel from it.
        m.handleEvent (noteOn (60 + voice, velocity, channel));
        m.startVoice (voice);
    }

    // Renders n samples of one voice into the shared block without allocating, so it can be called
    // while heap calls are counted. n must not exceed the block's 1024 samples.
    void run (MPEModulator& m, int voice, int n)
    {
        m.setOutputBuffer (block.data(), (int) block.size());
        m.setCurrentVoice (voice);
        m.calculateBlock (0, n);
        // -1 means that no voice is being rendered, so the selection does not leak into later
        // calls.
        m.setCurrentVoice (-1);
    }

    std::vector<float> compute (MPEModulator& m, int voice, int n)
    {
        run (m, voice, n);
        // The copy keeps the result when the next render overwrites the block, but it allocates.
        return std::vector<float> (block.begin(), block.begin() + n);
    }

    MainController mc;
    std::array<float, 1024> block {};
};
} // namespace

TEST_F (MpeTest, IdentityDefaultsPerMode)
{
    auto gain = make (Modulation::GainMode);
    auto pitch = make (Modulation::PitchMode);
    auto pan = make (Modulation::PanMode);

    EXPECT_EQ (gain->getType().toString(), "MPEModulator");
    EXPECT_EQ (gain->getName(), "MPE Modulator");
    EXPECT_NE (ModuleCatalogue::findEntry ("MPEModulator")->create, nullptr);

    const char* ids[] = { "Monophonic", "Retrigger", "GestureCC", "SmoothingTime", "DefaultValue", "SmoothedIntensity" };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (gain->getAttributeId (i).toString(), ids[i]);

    // The default gesture depends on the mode: gain mode takes 1, while pitch and pan take 3, the
    // one that follows the pitch wheel in the glide tests below.
    EXPECT_EQ (gain->getAttribute (MPEModulator::GestureCC), 1.0f);
    EXPECT_EQ (pitch->getAttribute (MPEModulator::GestureCC), 3.0f);
    EXPECT_EQ (pan->getAttribute (MPEModulator::GestureCC), 3.0f);
    EXPECT_EQ (gain->getAttribute (MPEModulator::SmoothingTime), 200.0f);
    EXPECT_EQ (gain->getAttribute (MPEModulator::SmoothedIntensity), 1.0f);
    EXPECT_EQ (pitch->getAttribute (MPEModulator::SmoothedIntensity), 0.0f);
    EXPECT_EQ (pitch->getAttribute (MPEModulator::DefaultValue), 0.0f);
    // An index beyond the six attributes reads as 0.
    EXPECT_EQ (gain->getAttribute (9), 0.0f);

    // Pitch mode: 12 semitones is the top of the range.
    pitch->setAttribute (MPEModulator::DefaultValue, 12.0f, juce::dontSendNotification);
    EXPECT_EQ (pitch->getAttribute (MPEModulator::DefaultValue), 12.0f);
    // The intensity is given in semitones too, so 6 of 12 becomes a factor of 0.5.
    pitch->setAttribute (MPEModulator::SmoothedIntensity, 6.0f, juce::dontSendNotification);
    EXPECT_EQ (pitch->getIntensity(), 0.5f);

    // Switching the gesture also resets the default value, here to 0.5, and relabels the table's x
    // axis: up to 127 for a controller, up to 8192 for the wheel.
    gain->setAttribute (MPEModulator::GestureCC, (float) MPEModulator::Slide, juce::dontSendNotification);
    EXPECT_EQ (gain->getAttribute (MPEModulator::DefaultValue), 0.5f);
    EXPECT_EQ (gain->getTable (0)->getXValueText (1.0f), "127");
    gain->setAttribute (MPEModulator::GestureCC, (float) MPEModulator::Glide, juce::dontSendNotification);
    EXPECT_EQ (gain->getTable (0)->getXValueText (1.0f), "8192");

    // A negative time is clamped to 0 rather than rejected.
    gain->setAttribute (MPEModulator::SmoothingTime, -10.0f, juce::dontSendNotification);
    EXPECT_EQ (gain->getAttribute (MPEModulator::SmoothingTime), 0.0f);
}

TEST_F (MpeTest, GlideValuesAndChannelBinding)
{
    auto m = make (Modulation::PitchMode);
    m->setAttribute (MPEModulator::SmoothingTime, 0.0f, juce::dontSendNotification);

    // The raw value is (position - 8192) / 4096 + 0.5, limited to 0..1. Position 6144 gives -0.5 +
    // 0.5 = 0, 10240 gives 1, and 12000 would give about 1.43 and is cut to 1.
    for (auto [position, raw] : { std::pair { 8192, 0.5f }, std::pair { 6144, 0.0f }, std::pair { 12000, 1.0f }, std::pair { 0, 0.0f },
                                  std::pair { 10240, 1.0f } })
    {
        m->handleEvent (pitchBend (position, 2));
        EXPECT_EQ (m->getLastGestureValue(), raw) << position;
    }

    // Slide on channel 3 moves only the voice bound to it.
    auto s = make (Modulation::GainMode);
    s->setAttribute (MPEModulator::GestureCC, (float) MPEModulator::Slide, juce::dontSendNotification);
    s->setAttribute (MPEModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    start (*s, 0, 2);
    start (*s, 1, 3);
    EXPECT_EQ (s->getVoiceState (0)->midiChannel, 2);
    EXPECT_EQ (s->getVoiceState (1)->midiChannel, 3);

    s->handleEvent (slide (3, 127));
    // Voice 0 on channel 2 has received no slide, so it stays at the slide default of 0.5.
    EXPECT_EQ (compute (*s, 0, 4)[3], 0.5f);
    EXPECT_EQ (compute (*s, 1, 4)[0], 1.0f);

    // After its stop, the voice's channel no longer moves it.
    s->stopVoice (1);
    s->handleEvent (slide (3, 0));
    // The value stays at 1.0 instead of following the 0. As the output is not 0, the released
    // voice keeps playing.
    EXPECT_EQ (compute (*s, 1, 4)[0], 1.0f);
    EXPECT_TRUE (s->isPlaying (1));

    // Released with a zero target, it ends once its output reached 0.
    s->handleEvent (slide (2, 0));
    s->stopVoice (0);
    // Rendering is what ends the voice; the samples themselves are not needed.
    compute (*s, 0, 4);
    EXPECT_FALSE (s->isPlaying (0));
}

TEST_F (MpeTest, MonophonicGlideTakesTheChannelFurthestFromTheCentre)
{
    auto m = make (Modulation::PitchMode);
    m->setAttribute (MPEModulator::Monophonic, 1.0f, juce::dontSendNotification);

    // Inverts the mapping from wheel to value: 0.8 becomes position 9421. Rounding to a whole
    // position costs at most 0.5 / 4096, well inside the tolerance.
    auto glide = [&] (int channel, float value) { m->handleEvent (pitchBend (juce::roundToInt ((value - 0.5f) * 4096.0f + 8192.0f), channel)); };

    glide (2, 0.3f);
    // 0.8 lies 0.3 from the centre and 0.3 only 0.2, so channel 5 wins.
    glide (5, 0.8f);
    EXPECT_NEAR (m->getLastGestureValue(), 0.8f, 1.0e-3f);

    glide (2, 0.25f);
    // Both channels are now 0.25 from the centre, and channel 5 keeps the lead.
    glide (5, 0.75f);
    EXPECT_NEAR (m->getLastGestureValue(), 0.75f, 1.0e-3f);
    // With channel 5 back in the centre, the value remembered for channel 2 takes over without a
    // new event.
    glide (5, 0.5f);
    EXPECT_NEAR (m->getLastGestureValue(), 0.25f, 1.0e-3f);
}

TEST_F (MpeTest, PressStartsAtVelocityAndStrokeReachesTheTable)
{
    auto press = make (Modulation::GainMode);
    press->setAttribute (MPEModulator::DefaultValue, 1.0f, juce::dontSendNotification);
    start (*press, 0, 2, 64);

    // The first sample is already 64 / 127, about 0.504, although the default smoothing time of
    // 200 ms is in force: a voice starts at its value and does not ramp up to it.
    for (auto v : compute (*press, 0, 64))
        ASSERT_NEAR (v, 64.0f / 127.0f, 1.0e-6f);

    auto stroke = make (Modulation::GainMode);
    stroke->setAttribute (MPEModulator::GestureCC, (float) MPEModulator::Stroke, juce::dontSendNotification);
    stroke->setAttribute (MPEModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    // A falling line, so full velocity must come out as the last of the 512 table entries, near 0.
    stroke->getTable (0)->setGraphPoints ({ { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }, 2, true);
    start (*stroke, 0, 2, 127);
    EXPECT_NEAR (compute (*stroke, 0, 2)[0], stroke->getTable (0)->getLookupValue (511), 1.0e-6f);
}

TEST_F (MpeTest, BypassedWhileMpeIsOffOrUnconnected)
{
    auto m = make (Modulation::GainMode);
    auto& mpe = mc.getMidiControllerAutomationHandler().getMPEData();
    EXPECT_TRUE (m->isBypassed());

    mpe.setMpeMode (true);
    pumpMessages();
    // Turning MPE on is not enough; the modulator must also be connected.
    EXPECT_TRUE (m->isBypassed());

    mpe.addConnection (m.get());
    pumpMessages();
    EXPECT_FALSE (m->isBypassed());

    mpe.setMpeMode (false);
    pumpMessages();
    EXPECT_TRUE (m->isBypassed());

    mpe.setMpeMode (true);
    pumpMessages();
    // The connection outlasts the switch-off, so turning MPE on again is enough.
    EXPECT_FALSE (m->isBypassed());

    // The MPE data tells only modulators that are part of the running tree.
    m->setActiveInTree (true);
    mpe.removeConnection (m.get());
    pumpMessages();
    EXPECT_TRUE (m->isBypassed());
    mpe.setMpeMode (false);
    pumpMessages();
}

TEST_F (MpeTest, StateRoundTripAndNoAllocation)
{
    auto m = make (Modulation::PanMode);
    m->setAttribute (MPEModulator::GestureCC, (float) MPEModulator::Slide, juce::dontSendNotification);
    m->setAttribute (MPEModulator::SmoothingTime, 40.0f, juce::dontSendNotification);
    m->setAttribute (MPEModulator::DefaultValue, 50.0f, juce::dontSendNotification);
    m->setAttribute (MPEModulator::SmoothedIntensity, 80.0f, juce::dontSendNotification);

    const auto state = m->exportAsValueTree();
    EXPECT_TRUE (state.hasProperty ("Table"));
    auto r = make (Modulation::PanMode);
    r->restoreFromValueTree (state);

    // Compared with a tolerance, as the values may be converted on the way through the state.
    for (int i = 0; i < MPEModulator::numTotalParameters; ++i)
        EXPECT_NEAR (r->getAttribute (i), m->getAttribute (i), 1.0e-4f) << i;

    start (*m, 0, 2);
    start (*m, 1, 3);
    // Renders once before counting starts, so that first-use work is not counted.
    compute (*m, 0, 64);

    ScopedAllocationCounter counter;

    for (int i = 0; i < 50; ++i)
    {
        // Even rounds address channel 2 and voice 0, odd ones channel 3 and voice 1, so each
        // render follows a fresh gesture of its own voice.
        m->handleEvent (slide (2 + i % 2, i));
        run (*m, i % 2, 256);
    }

    m->stopVoice (0);
    m->reset (0);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
