/*
 * Exercises the attack/release envelope, the voice manager and the silent killer through a node
 * harness, in mono and polyphonic form. Gains are read by rendering a constant 1, so the output
 * samples are the envelope itself. Voice handling depends on scope: events and in-block parameter
 * calls made while a ScopedVoice exists go to that voice, while setParameter addresses the node as
 * a whole. Requests to end a voice arrive at a CountingResetter, which is installed on the holder
 * before prepare and whose counters the tests clear or add up.
 */
#include "tests/dsp_network/envelope/EnvelopeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
using MonoAr = envelope::simple_ar<1>;
using PolyAr = envelope::simple_ar<256>;
using PolyKiller = envelope::silent_killer_impl<256>;
using MonoKiller = envelope::silent_killer_impl<1>;
} // namespace

TEST (SimpleArNode, ParametersAndTheirCoefficients)
{
    NodeHarness h ("envelope.simple_ar");
    auto specs = h.node()->getParameterDescriptions();
    ASSERT_EQ (specs.size(), 4);
    EXPECT_EQ (specs[0].getId(), "Attack");
    EXPECT_EQ (specs[1].getId(), "Release");
    EXPECT_EQ (specs[2].getId(), "Gate");
    EXPECT_EQ (specs[3].getId(), "AttackCurve");
    // By JUCE's skew formula, log (0.5) / log (0.1) = 0.30103, which puts the middle of the
    // control at a tenth of its range.
    EXPECT_NEAR (specs[0].skew, 0.30103f, 1e-5f);
    EXPECT_EQ (specs[0].defaultValue, 10.0f);
    EXPECT_EQ (specs[1].end, 1000.0f);
    EXPECT_EQ (specs[3].defaultValue, 0.0f);

    struct Case { double rate; double coefficient; int samples; };
    // The default 10 ms are 441 samples at 44100 Hz and 480 at 48000 Hz. The coefficient is the
    // per-sample factor that leaves 1 % of the distance after that time: 0.98961177 to the power
    // 441 is 0.01.
    const Case cases[] = { { 44100.0, 0.98961177, 441 }, { 48000.0, std::exp (std::log (0.01) / 480.0), 480 } };

    for (auto& c : cases)
    {
        // The same node is prepared again for the second rate, so the coefficients must be derived
        // anew and not kept from the first.
        h.prepare (c.rate, 64, 2);
        const auto& s = h.object<MonoAr>()->getVoiceState (0);
        EXPECT_NEAR (s.attackCoefficient, c.coefficient, 1e-8) << c.rate;
        EXPECT_NEAR (s.releaseCoefficient, c.coefficient, 1e-8) << c.rate;
        EXPECT_DOUBLE_EQ (s.rampRise, 1.0 / c.samples);
        // The falling ramp covers only 0.9 in the release time, unlike the rising one, which
        // covers the full 1.
        EXPECT_DOUBLE_EQ (s.rampFall, 0.9 / c.samples);
    }
}

TEST (SimpleArNode, CurvesAndGates)
{
    {
        // Curve 0.5: the attack rises linearly over the attack time.
        NodeHarness h ("envelope.simple_ar");
        h.prepare (44100.0, 512, 1);
        h.setParameter ("AttackCurve", 0.5);
        h.setParameter ("Gate", 1.0);
        auto g = renderGains (h, 441);

        // The ramp advances before the gain is applied: the first sample is already 1 / 441 and
        // the last one, index 440, is exactly 1.
        for (int i : { 0, 99, 220, 440 })
            EXPECT_NEAR (g[(size_t) i], (i + 1) / 441.0, 1e-6) << i;
    }

    {
        // Curve 0: after the attack time the follower is 99 % of the way.
        NodeHarness h ("envelope.simple_ar");
        h.prepare (44100.0, 512, 1);
        h.setParameter ("Gate", 1.0);
        auto g = renderGains (h, 441);
        EXPECT_NEAR (g.back(), 0.99, 1e-4);
    }

    {
        // Attack 0: the target in one step; "Gate" 1 while open does not retrigger.
        NodeHarness h ("envelope.simple_ar");
        h.prepare (44100.0, 512, 1);
        h.setParameter ("Attack", 0.0);
        h.setParameter ("Gate", 1.0);
        EXPECT_EQ (renderGains (h, 1)[0], 1.0f);
        h.setParameter ("Gate", 1.0);
        EXPECT_EQ (renderGains (h, 1)[0], 1.0f);

        // Closing and opening during the release rises again from where it was.
        h.setParameter ("Gate", 0.0);
        // The release is still 10 ms, or 441 samples, so after 100 samples the envelope is on its
        // way down and has not reached 0.
        const float released = renderGains (h, 100).back();
        h.setParameter ("Gate", 1.0);
        auto again = renderGains (h, 2);
        EXPECT_GT (again[0], released);
        EXPECT_LT (released, 1.0f);
    }

    {
        // Curve 1: the ramp to the power pi.
        NodeHarness h ("envelope.simple_ar");
        h.prepare (44100.0, 512, 1);
        h.setParameter ("AttackCurve", 1.0);
        h.setParameter ("Gate", 1.0);
        auto g = renderGains (h, 441);
        // Index 219 is the 220th step, about half way up. The power bends 0.499 down to about
        // 0.11, far from the linear value.
        EXPECT_NEAR (g[219], std::pow (220.0f / 441.0f, 3.1415927f), 1e-5);
    }

    {
        // A three-channel block: channel 2 passes unchanged.
        NodeHarness h ("envelope.simple_ar");
        h.prepare (44100.0, 64, 3);
        h.setParameter ("Gate", 1.0);
        auto b = constantBuffer (3, 64, 1.0f);
        h.process (b);
        EXPECT_LT (b.getSample (0, 10), 1.0f);
        // The first two channels must get the same gain per sample, so the envelope may advance
        // only once per frame and not once per channel.
        EXPECT_EQ (b.getSample (0, 10), b.getSample (1, 10));
        EXPECT_EQ (b.getSample (2, 10), 1.0f);
    }
}

TEST (SimpleArNode, NotesOutputsAndVoices)
{
    NodeHarness h ("envelope.simple_ar");
    h.prepare (44100.0, 64, 1);
    auto& e = *h.object<MonoAr>();
    OutputLog log;
    log.connect (e.getParameter());

    // The starting block ends with GT 1 and CV 0; the next sends the follower.
    sendEvent (h, noteOn (60));
    renderGains (h, 64);
    ASSERT_GE (log.entries.size(), 2u);
    // Output 0 is CV and output 1 is GT. Only the last two entries are checked, which leaves room
    // for earlier sends in the same block.
    EXPECT_EQ (log.entries[log.entries.size() - 2], (OutputLog::Entry { 1, 1.0 }));
    EXPECT_EQ (log.entries.back(), (OutputLog::Entry { 0, 0.0 }));
    log.entries.clear();
    renderGains (h, 64);
    // One send per block is expected here: GT did not change, so only CV goes out, carrying the
    // follower value reached at the end of the block.
    ASSERT_EQ (log.entries.size(), 1u);
    EXPECT_EQ (log.entries[0].value, (double) e.getVoiceState (0).followerAsFloat);

    // Overlapping notes and the pedal: closes with the last release only.
    sendEvent (h, noteOn (62));
    // Both notes carry the default event id 0, yet this note-off releases just one of them and 62
    // keeps the envelope open. The silent killer behaves differently: there one note-off removes
    // all notes with its id.
    sendEvent (h, noteOff (60));
    EXPECT_EQ (e.getVoiceState (0).target, 1.0f);
    sendEvent (h, pedal (127));
    // No key is down any more, but the pedal holds the target at 1 until its value of 0 arrives.
    sendEvent (h, noteOff (62));
    EXPECT_EQ (e.getVoiceState (0).target, 1.0f);
    sendEvent (h, pedal (0));
    EXPECT_EQ (e.getVoiceState (0).target, 0.0f);

    // Reset: GT 0 and CV 0, the voice idle.
    log.entries.clear();
    h.node()->reset();
    const std::vector<OutputLog::Entry> resetSends = { { 1, 0.0 }, { 0, 0.0 } };
    EXPECT_EQ (log.entries, resetSends);
    EXPECT_FALSE (e.getVoiceState (0).active);

    // The polyphonic form: a note inside a voice opens that voice only.
    NodeHarness p ("envelope.simple_ar", true);
    p.prepare (44100.0, 64, 1);
    auto& pe = *p.object<PolyAr>();

    {
        NodeHarness::ScopedVoice v (p, 17);
        sendEvent (p, noteOn (60));
        renderGains (p, 64);
    }

    EXPECT_TRUE (pe.getVoiceState (17).active);
    EXPECT_FALSE (pe.getVoiceState (16).active);

    {
        NodeHarness::ScopedVoice v (p, 17);
        // Called as from inside a block, so the new release time is meant for voice 17 alone.
        callParameter (p, "Release", 500.0);
    }

    // A parameter call only leaves the value to be picked up. No block is rendered after it, so
    // the test has both voices take their settings before it reads them; voice 16 must still show
    // the default of 10 ms.
    pe.takeSettingsForVoice (17);
    pe.takeSettingsForVoice (16);
    EXPECT_EQ (pe.getVoiceState (17).releaseTime, 500.0f);
    EXPECT_EQ (pe.getVoiceState (16).releaseTime, 10.0f);
}

TEST (VoiceManager, KillVoiceSendsInsideAVoiceOnly)
{
    NodeHarness h ("envelope.voice_manager", true);
    CountingResetter resetter;
    h.holder.setVoiceResetter (&resetter);

    // Before prepare there is no handler: nothing.
    {
        NodeHarness::ScopedVoice v (h, 4);
        callParameter (h, "Kill Voice", 0.0);
    }

    EXPECT_EQ (resetter.numVoiceResets.load(), 0);
    h.prepare (44100.0, 64, 2);

    struct Case { int voice; double value; int expectedResets; };
    // Values below 0.5 end the voice and 0.5 itself does not, hence the pair 0.5 and 0.49. Voice
    // -1 means there is no current voice to end, and 255 is the last index of the 256 voices.
    const Case cases[] = { { 4, 0.5, 0 }, { 4, 0.49, 1 }, { 4, 0.0, 1 }, { -1, 0.0, 0 }, { 255, 0.2, 1 }, { 6, 1.0, 0 } };

    for (auto& c : cases)
    {
        resetter.numVoiceResets = 0;
        // -2 is neither a voice index nor the -1 used for no voice, so a value left over from the
        // previous case can't pass for a fresh reset.
        resetter.lastVoice = -2;
        NodeHarness::ScopedVoice v (h, c.voice);
        callParameter (h, "Kill Voice", c.value);
        EXPECT_EQ (resetter.numVoiceResets.load(), c.expectedResets) << c.voice << " " << c.value;

        if (c.expectedResets > 0)
        {
            EXPECT_EQ (resetter.lastVoice.load(), c.voice);
        }
    }

    // On the all-voices thread: nothing.
    {
        resetter.numVoiceResets = 0;
        NodeHarness::ScopedVoice v (h, 4);
        // The all-voices scope must win over the voice selected one line above; otherwise a
        // parameter change meant for all voices would end voice 4.
        NodeHarness::ScopedAllVoices all (&h.voices());
        callParameter (h, "Kill Voice", 0.0);
        EXPECT_EQ (resetter.numVoiceResets.load(), 0);
    }

    EXPECT_EQ (envelope::voice_manager_base::getStatusText (true, 1), "1 active voice");
    EXPECT_EQ (envelope::voice_manager_base::getStatusText (true, 0), "0 active voices");
    // Without a voice killer the count is ignored and the hint is shown in its place.
    EXPECT_EQ (envelope::voice_manager_base::getStatusText (false, 3), "    Add a ScriptnodeVoiceKillerEnvelope.");
}

TEST (SilentKiller, ThresholdsAndSilence)
{
    NodeHarness h ("envelope.silent_killer", true);
    auto specs = h.node()->getParameterDescriptions();
    ASSERT_EQ (specs.size(), 2);
    EXPECT_EQ (specs[0].getId(), "Threshold");
    EXPECT_EQ (specs[0].start, -120.0f);
    EXPECT_EQ (specs[0].end, -60.0f);
    EXPECT_EQ (specs[0].defaultValue, -100.0f);
    EXPECT_EQ (specs[1].getId(), "Active");

    auto& k = *h.object<PolyKiller>();
    // The default of -100 dB maps to a gain of exactly 0, not to 0.00001. Above that the usual
    // conversion holds: -60 dB is 10^(-60 / 20) = 0.001.
    EXPECT_EQ (k.getThresholdGain(), 0.0);
    h.setParameter ("Threshold", -60.0);
    EXPECT_NEAR (k.getThresholdGain(), 0.001, 1e-15);
    h.setParameter ("Threshold", -100.0);
    EXPECT_EQ (k.getThresholdGain(), 0.0);

    CountingResetter resetter;
    h.holder.setVoiceResetter (&resetter);
    h.prepare (44100.0, 64, 1);

    // A block at a level for voice 5 after its note ended: reset (or not), once.
    struct Case { double thresholdDb; float positive, negative; bool expectReset; };
    // The largest magnitude in the block is compared with the threshold gain. At -80 dB the gain
    // is 0.0001, so swings of 0.00005 and -0.00009 both count as silence, while at -60 dB a level
    // of 0.002 is above 0.001. With a gain of 0 even a block of zeros fails, so the magnitude has
    // to be strictly below the threshold.
    const Case cases[] = {
        { -60.0, 0.0005f, -0.0005f, true },
        { -60.0, 0.0005f, -0.5f, false },  // a loud negative swing is no silence
        { -60.0, 0.002f, 0.0f, false },
        { -100.0, 0.0f, 0.0f, false },      // -100 dB and below: a threshold of 0 passes nothing
        { -100.0, -0.1f, -0.2f, false },
        { -80.0, 0.00005f, -0.00009f, true },
    };

    for (auto& c : cases)
    {
        h.setParameter ("Threshold", c.thresholdDb);
        resetter.numVoiceResets = 0;
        NodeHarness::ScopedVoice v (h, 5);
        sendEvent (h, noteOn (60, 11));
        // The note must have ended before the blocks run, as a held note would keep the voice
        // alive whatever the level. Each case plays its own note and so arms voice 5 afresh.
        sendEvent (h, noteOff (60, 11));

        // The second block proves that a reset is asked for once: the first clears the armed flag,
        // so equal silence afterwards adds nothing to the count.
        for (int block = 0; block < 2; ++block)
        {
            auto b = constantBuffer (1, 64, c.positive);
            // A single sample of the 64 differs, so the detection has to look at the whole block
            // and at both signs.
            b.setSample (0, 31, c.negative);
            h.process (b);
        }

        EXPECT_EQ (resetter.numVoiceResets.load(), c.expectReset ? 1 : 0) << c.thresholdDb << " " << c.negative;
        EXPECT_EQ (k.isArmed (5), ! c.expectReset);

        if (c.expectReset)
        {
            EXPECT_EQ (resetter.lastVoice.load(), 5);
        }
    }
}

TEST (SilentKiller, HeldNotesAndActiveFlag)
{
    NodeHarness h ("envelope.silent_killer", true);
    auto& k = *h.object<PolyKiller>();
    CountingResetter resetter;
    h.holder.setVoiceResetter (&resetter);
    h.prepare (44100.0, 64, 1);
    // Needed for any reset in this test: at the default threshold gain of 0 the silent blocks
    // below would not count as silent.
    h.setParameter ("Threshold", -60.0);

    auto silentBlock = [&h] (int voice)
    {
        NodeHarness::ScopedVoice v (h, voice);
        auto b = constantBuffer (1, 64, 0.0f);
        h.process (b);
    };

    // While any note is held on the node, no voice ends.
    {
        NodeHarness::ScopedVoice v (h, 1);
        sendEvent (h, noteOn (60, 1));
    }

    {
        NodeHarness::ScopedVoice v (h, 2);
        sendEvent (h, noteOn (62, 2));
        sendEvent (h, noteOff (62, 2));
    }

    // Voice 2 is silent and its own note is over, but note 1 is still held in voice 1. The held
    // notes are counted for the whole node, so this blocks the reset.
    silentBlock (2);
    EXPECT_EQ (resetter.numVoiceResets.load(), 0);

    // A note-off of an unknown id changes nothing.
    sendEvent (h, noteOff (60, 99));
    EXPECT_EQ (k.getNumHeldNotes(), 1);

    // "Active" 0 keeps the flags armed; back to 1 they are tested again.
    sendEvent (h, noteOff (60, 1));
    h.setParameter ("Active", 0.0);
    silentBlock (2);
    EXPECT_EQ (resetter.numVoiceResets.load(), 0);
    EXPECT_TRUE (k.isArmed (2));
    h.setParameter ("Active", 1.0);
    silentBlock (2);
    silentBlock (1);
    // The counter has not been cleared since the start, so this is the total: one reset each for
    // voices 2 and 1. Voice 1 ends too, although its note-off was sent outside any voice.
    EXPECT_EQ (resetter.numVoiceResets.load(), 2);

    // 256 note-ons without note-offs count 255.
    for (int i = 0; i < 256; ++i)
        sendEvent (h, noteOn (60, (uint16_t) (1000 + i)));

    EXPECT_EQ (k.getNumHeldNotes(), 255);

    // Duplicate ids go in one pass.
    NodeHarness d ("envelope.silent_killer");
    auto& dk = *d.object<MonoKiller>();
    sendEvent (d, noteOn (60, 7));
    sendEvent (d, noteOn (60, 7));
    sendEvent (d, noteOn (61, 8));
    // Two entries carry id 7 and both go with this one note-off, which leaves only id 8: 3 - 2 =
    // 1.
    sendEvent (d, noteOff (60, 7));
    EXPECT_EQ (dk.getNumHeldNotes(), 1);

    // Mono network: no resetter, the flag still clears.
    d.prepare (44100.0, 64, 1);
    d.setParameter ("Threshold", -60.0);
    // Ends the last held note; without it the silent block would leave the flag armed.
    sendEvent (d, noteOff (61, 8));
    auto b = constantBuffer (1, 64, 0.0f);
    d.process (b);
    EXPECT_FALSE (dk.isArmed (0));
}
