/*
 * Checks a synth group that plays its child synths as one instrument, with unison, FM and rules on
 * which children it accepts. GroupRig builds the group and its sine children; a note starts a
 * group voice, which in turn starts voices in the children and records them. Tests read those
 * records, or measure pitch and level in the rendered sound. Children are numbered from 1 in the
 * carrier and modulator attributes, while the rig's own child accessor counts from 0. The unison
 * count is fixed at a note's start, so it is set before the note.
 */
#include "GeneratorRig.h"

#include "core/threads/KillStateHandler.h"
#include "modules/EffectProcessor.h"
#include "modules/generators/ModulatorSynthGroup.h"
#include "modules/generators/SineSynth.h"
#include "tests/support/CountingAllocator.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
// Leaves the sound alone; its presence in a synth's effect chain is all that the tests on refusing
// and stripping effects need.
struct DummyEffect : public VoiceEffectProcessor
{
    explicit DummyEffect (MainController* mc) : VoiceEffectProcessor (mc, "Fx", 256) {}
    juce::Identifier getType() const override { return "DummyEffect"; }
    bool hasTail() const override { return false; }
    void renderAllChains (juce::AudioBuffer<float>&, int, int) override {}
    void applyEffect (int, juce::AudioBuffer<float>&, int, int) override {}
};

/** A group with sine children, each with a flat envelope. */
struct GroupRig : public GeneratorRig
{
    explicit GroupRig (int numChildren = 1, int numVoices = 256) : GeneratorRig ("SynthGroup", 44100.0, 512, numVoices)
    {
        addFlatEnvelope();

        for (int i = 0; i < numChildren; ++i)
            addSine ("Sine" + juce::String (i + 1));
    }

    ModulatorSynthGroup& group() { return as<ModulatorSynthGroup>(); }
    ModulatorSynthGroupVoice& voice (int i) { return *static_cast<ModulatorSynthGroupVoice*> (synth->getVoiceAt (i)); }
    void set (int index, float value) { group().setAttribute (index, value, juce::dontSendNotification); }

    // The child gets as many voices as the group, full gain and an envelope before it is added.
    // The group's handler takes ownership, so the returned pointer is valid only while the group
    // keeps the child.
    SineSynth* addSine (const juce::String& id)
    {
        auto* s = new SineSynth (&mc, id, group().getNumVoices());
        s->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        s->getGainChain()->getHandler()->add (new HoldEnvelope (&mc, "Env", s->getVoiceAmount()), nullptr);
        group().getHandler()->add (s, nullptr);
        return s;
    }

    // The group's child index starts at 1, so child (0) is the one that CarrierIndex 1 selects.
    // The cast is unchecked: i must name an existing sine child.
    SineSynth& child (int i) { return *static_cast<SineSynth*> (group().getChildByIndex (i + 1)); }
};
} // namespace

TEST (SynthGroup, AttributesChainsAndTheMisspeltName)
{
    GroupRig r (0, 16);
    auto& g = r.group();

    EXPECT_EQ (g.getName(), "Syntesizer Group");
    const char* ids[] = { "EnableFM", "CarrierIndex", "ModulatorIndex", "UnisonoVoiceAmount", "UnisonoDetune", "UnisonoSpread", "ForceMono", "KillSecondVoices" };
    const float defaults[] = { 0, -1, -1, 1, 0, 1, 0, 0 };
    const float initial[] = { 0, -1, -1, 1, 0, 1, 0, 1 }; // KillSecondVoices starts on

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (g.getAttributeId (4 + i), juce::Identifier (ids[i]));
        EXPECT_EQ (g.getDefaultValue (4 + i), defaults[i]) << ids[i];
        EXPECT_EQ (g.getAttribute (4 + i), initial[i]) << ids[i];
    }

    EXPECT_EQ (g.getAttribute (12), -1.0f);
    EXPECT_EQ (g.getChildProcessor (4)->getId(), "Detune Mod");
    EXPECT_EQ (g.getChildProcessor (5)->getId(), "Spread Mod");
    EXPECT_EQ (g.getNumInternalChains(), 6);
    // A new group has a unison amount of 1 but its detune chain is not bypassed yet. Setting the
    // amount applies the bypass, even when the value set is 1, as the next test shows.
    EXPECT_FALSE (g.getChildProcessor (4)->isBypassed());

    // The group refuses containers.
    EXPECT_FALSE (g.getFactoryType()->allowType ("SynthChain"));
    EXPECT_FALSE (g.getFactoryType()->allowType ("SynthGroup"));
    EXPECT_TRUE (g.getFactoryType()->allowType ("SineSynth"));
}

TEST (SynthGroup, UnisonAmountSetsTheVoiceLimitAndTheChainBypass)
{
    struct Case { float value; int stored, limit; bool chainsBypassed; };
    // Amounts below 1 are stored as 1. The voice limit is 256 divided by the amount with the
    // remainder dropped, so 3 gives 85 and 4 gives 64. The detune and spread chains are bypassed
    // while there is only one unison voice.
    const Case cases[] = { { 0, 1, 256, true }, { -3, 1, 256, true }, { 1, 1, 256, true }, { 3, 3, 85, false }, { 4, 4, 64, false } };

    for (const auto& c : cases)
    {
        GroupRig r (0);
        r.set (ModulatorSynthGroup::UnisonoVoiceAmount, c.value);
        EXPECT_EQ (r.group().getAttribute (ModulatorSynthGroup::UnisonoVoiceAmount), (float) c.stored);
        EXPECT_EQ (r.group().getVoiceLimit(), c.limit);
        EXPECT_EQ (r.group().getChildProcessor (4)->isBypassed(), c.chainsBypassed);
        EXPECT_EQ (r.group().getChildProcessor (5)->isBypassed(), c.chainsBypassed);
    }
}

TEST (SynthGroup, UnisonValuesDetuneAndSpread)
{
    GroupRig r (0);
    r.set (ModulatorSynthGroup::UnisonoVoiceAmount, 3.0f);
    r.set (ModulatorSynthGroup::UnisonoDetune, 0.5f);
    r.set (ModulatorSynthGroup::UnisonoSpread, 1.0f);

    // The unison count is taken at a note's start.
    r.noteOn (60);
    r.renderBlock();
    auto& v = r.voice (0);

    // The three unison voices sit at -1, 0 and 1. Detune is in semitones, so 0.5 moves the outer
    // two by half a semitone each way. In the pan gains, left squared plus right squared stays 2:
    // the middle has 1 and 1, the edges 1.414 and 0. The unison gain of 1 / sqrt (3) balances the
    // summed power.
    const float detunes[] = { std::pow (2.0f, -0.5f / 12.0f), 1.0f, std::pow (2.0f, 0.5f / 12.0f) };
    const float lefts[] = { 1.4142135f, 1.0f, 0.0f };
    const float rights[] = { 0.0f, 1.0f, 1.4142135f };

    for (int u = 0; u < 3; ++u)
    {
        v.updateUnisonValues (u);
        EXPECT_FLOAT_EQ (v.getDetuneFactor(), detunes[u]) << u;
        EXPECT_FLOAT_EQ (v.getUnisonGain(), 1.0f / std::sqrt (3.0f));
        EXPECT_NEAR (v.getLeftGain(), lefts[u], 1e-6f);
        EXPECT_NEAR (v.getRightGain(), rights[u], 1e-6f);
    }

    // No new note is played here: unlike the unison count, the spread is read again when the
    // unison values are updated.
    r.set (ModulatorSynthGroup::UnisonoSpread, 0.0f);
    v.updateUnisonValues (0);
    EXPECT_EQ (v.getLeftGain(), 1.0f);
    EXPECT_EQ (v.getRightGain(), 1.0f);
}

TEST (SynthGroup, UnisonVoicesAreMeasuredDetunedAndPanned)
{
    GroupRig r (1);
    r.set (ModulatorSynthGroup::UnisonoVoiceAmount, 3.0f);
    r.set (ModulatorSynthGroup::UnisonoDetune, 1.0f);
    r.set (ModulatorSynthGroup::UnisonoSpread, 1.0f);
    r.noteOn (69);
    auto out = r.render (16384);

    EXPECT_EQ (r.child (0).getNumActiveVoices(), 3);

    // Left holds the lowest and the middle voice, right the middle and the highest.
    auto spectrumPeak = [&] (int channel, double f)
    {
        // Correlates the channel with a cosine and a sine at f. Dividing by 8192, half the number
        // of samples, turns the sum into the amplitude of a sine at that frequency.
        double re = 0, im = 0;

        for (int i = 0; i < 16384; ++i)
        {
            const auto w = 2.0 * 3.141592653589793 * f * i / 44100.0;
            re += out.getSample (channel, i) * std::cos (w);
            im += out.getSample (channel, i) * std::sin (w);
        }

        return std::sqrt (re * re + im * im) / 8192.0;
    };

    // One semitone either way gives 415.3 and 466.2 Hz. An outer voice should reach 1.414 / sqrt
    // (3) = 0.82 in its own channel and nothing in the other; the limits 0.5 and 0.05 leave room
    // for leakage from the neighbouring frequencies.
    const auto low = 440.0 * std::pow (2.0, -1.0 / 12.0), high = 440.0 * std::pow (2.0, 1.0 / 12.0);
    EXPECT_GT (spectrumPeak (0, low), 0.5);
    EXPECT_LT (spectrumPeak (1, low), 0.05);
    EXPECT_GT (spectrumPeak (1, high), 0.5);
    EXPECT_LT (spectrumPeak (0, high), 0.05);
    EXPECT_NEAR (spectrumPeak (0, 440.0), 1.0 / std::sqrt (3.0), 0.05);
}

TEST (SynthGroup, ChildVoicesPast255AreNotStarted)
{
    GroupRig r (1);
    r.set (ModulatorSynthGroup::UnisonoVoiceAmount, 3.0f);
    // Must follow the unison amount, which sets the limit to 85. With that limit the 86th note
    // would take over a playing voice and never reach group voice 85.
    r.set (ModulatorSynth::VoiceLimit, 256.0f); // no stealing in the way

    // Play voices 0 .. 84 of the group with other notes, then one more.
    for (int i = 0; i < 85; ++i)
        r.noteOn (20 + (i % 80), i);

    r.renderBlock();
    r.noteOn (110);
    r.renderBlock();

    auto& v85 = r.voice (85);
    // With three unison voices, group voice n uses child voices 3n to 3n + 2. Voice 85 therefore
    // wants 255, 256 and 257, but the child ends at 255, so only one is started and recorded.
    EXPECT_TRUE (v85.isChildVoiceStarted (255));
    EXPECT_EQ (v85.getNumRecordedChildVoices(), 1);
}

TEST (SynthGroup, WithoutFmTheCarrierIndexChoosesTheOnlyChild)
{
    GroupRig r (2);
    r.child (0).setAttribute (SineSynth::OctaveTranspose, 1.0f, juce::dontSendNotification);

    r.noteOn (69);
    r.render (1024);
    EXPECT_EQ (r.child (0).getNumActiveVoices(), 1);
    EXPECT_EQ (r.child (1).getNumActiveVoices(), 1);

    GroupRig only (2);
    // The carrier index starts at -1, which lets both children play in the rig above. Index 2
    // selects the second child even though FM is off.
    only.set (ModulatorSynthGroup::CarrierIndex, 2.0f);
    only.noteOn (69);
    only.render (1024);
    EXPECT_EQ (only.child (0).getNumActiveVoices(), 0);
    EXPECT_EQ (only.child (1).getNumActiveVoices(), 1);
}

TEST (SynthGroup, FmReadyOnlyForTwoDifferentExistingChildren)
{
    struct Case { bool enabled; float carrier, modulator; bool ready; };
    // FM needs the switch on and two different children that exist. With two children the valid
    // indices are 1 and 2, so 0, 3 and -1 each make it not ready.
    const Case cases[] = {
        { true, 1, 2, true }, { false, 1, 2, false }, { true, 1, 1, false }, { true, 0, 2, false },
        { true, 1, 3, false }, { true, -1, 2, false },
    };

    for (const auto& c : cases)
    {
        GroupRig r (2);
        r.set (ModulatorSynthGroup::CarrierIndex, c.carrier);
        r.set (ModulatorSynthGroup::ModulatorIndex, c.modulator);
        r.set (ModulatorSynthGroup::EnableFM, c.enabled ? 1.0f : 0.0f);
        EXPECT_EQ (r.group().isFmReady(), c.ready) << c.carrier << "/" << c.modulator;
    }
}

TEST (SynthGroup, FmModulatesTheCarrierPitchByOnePlusTheModulatorOutput)
{
    GroupRig r (2);
    r.child (1).setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    r.child (1).setAttribute (SineSynth::UseFreqRatio, 1.0f, juce::dontSendNotification);
    r.child (1).setAttribute (SineSynth::CoarseFreqRatio, 0.0f, juce::dontSendNotification);
    r.child (1).setAttribute (SineSynth::FineFreqRatio, -0.5f, juce::dontSendNotification); // ratio 0: a constant 0 output
    r.set (ModulatorSynthGroup::CarrierIndex, 1.0f);
    r.set (ModulatorSynthGroup::ModulatorIndex, 2.0f);
    r.set (ModulatorSynthGroup::EnableFM, 1.0f);
    ASSERT_TRUE (r.group().isFmReady());

    r.noteOn (69);
    auto out = r.render (16384);

    // The modulator's output is sin(0) = 0: the carrier keeps its pitch.
    EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 0, 16384, 44100.0), 440.0, 0.2);

    // A modulator that holds 1 at gain 0.5 multiplies the carrier's pitch by 1.5.
    GroupRig held (2);
    auto& mod = held.child (1);
    mod.setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    mod.setAttribute (SineSynth::UseFreqRatio, 1.0f, juce::dontSendNotification);
    mod.setAttribute (SineSynth::CoarseFreqRatio, 0.0f, juce::dontSendNotification);
    mod.setAttribute (SineSynth::FineFreqRatio, -0.5f, juce::dontSendNotification);
    mod.setAttribute (SineSynth::SaturationAmount, 1.0f, juce::dontSendNotification);
    held.set (ModulatorSynthGroup::CarrierIndex, 1.0f);
    held.set (ModulatorSynthGroup::ModulatorIndex, 2.0f);
    held.set (ModulatorSynthGroup::EnableFM, 1.0f);

    // Start the modulator at a quarter period: sin = 1 for the whole note.
    TaivEvent e (TaivEvent::Type::NoteOn, 1, 69, 100);
    e.setEventId (1);
    // 512 is a quarter of the 2048-step table, where the sine is 1. The modulator's ratio is 0.5 -
    // 0.5 = 0, so its phase never moves, and full saturation leaves 1 at 199 / 199 = 1. At gain
    // 0.5 the carrier runs at 440 * (1 + 0.5) = 660 Hz.
    e.setStartOffset (512);
    held.pending.addEvent (e);
    auto fm = held.render (16384);
    EXPECT_NEAR (measureFrequency (fm.getReadPointer (0), 0, 16384, 44100.0), 660.0, 0.5);
}

TEST (SynthGroup, KillSecondVoicesLeavesTheTwoNewestOfANote)
{
    GroupRig r (1, 16);

    for (int i = 0; i < 3; ++i)
    {
        // Moving the clock on gives each note a later start time, so the newest two can be told
        // apart from the oldest. When the third note starts, the first is killed but is still in
        // the active list while it fades.
        r.mc.getAudioRoad().uptime += 0.1;
        r.noteOn (60);
        r.renderBlock();
    }

    int killed = 0, playing = 0;

    for (auto* v : r.group().getActiveVoices())
        (v->isBeingKilled() ? killed : playing)++;

    EXPECT_EQ (killed, 1);
    EXPECT_EQ (playing, 2);
}

TEST (SynthGroup, RestoreReadsMissingAsZeroAndNeverStoresForceMono)
{
    GroupRig r (2);
    r.set (ModulatorSynthGroup::ForceMono, 1.0f);
    r.set (ModulatorSynthGroup::UnisonoVoiceAmount, 4.0f);
    r.set (ModulatorSynthGroup::UnisonoDetune, 0.25f);
    r.set (ModulatorSynthGroup::CarrierIndex, 2.0f);

    const auto tree = r.group().exportAsValueTree();
    EXPECT_FALSE (tree.hasProperty ("ForceMono"));
    EXPECT_EQ ((double) tree.getProperty ("UnisonoVoiceAmount"), 4.0);

    GroupRig other (0);
    // Set to 1 beforehand so that the restore can be seen to leave it alone. ForceMono is not
    // stored, and reading it as missing would have turned it to 0.
    other.set (ModulatorSynthGroup::ForceMono, 1.0f);
    other.group().restoreFromValueTree (tree);
    EXPECT_EQ (other.group().getNumChildren(), 2);
    EXPECT_EQ (other.group().getAttribute (ModulatorSynthGroup::UnisonoVoiceAmount), 4.0f);
    EXPECT_FLOAT_EQ (other.group().getAttribute (ModulatorSynthGroup::UnisonoDetune), 0.25f);
    EXPECT_EQ (other.group().getAttribute (ModulatorSynthGroup::ForceMono), 1.0f);

    auto partial = tree.createCopy();
    partial.removeProperty ("CarrierIndex", nullptr);
    // The missing index becomes 0, neither the 2 restored before nor the default of -1.
    other.group().restoreFromValueTree (partial);
    EXPECT_EQ (other.group().getAttribute (ModulatorSynthGroup::CarrierIndex), 0.0f);
}

TEST (SynthGroup, PrepareWithoutARateChangesNothing)
{
    GroupRig r (1);
    // A negative rate makes the whole call have no effect: the block size of 128 is not taken over
    // either, and the child keeps 512.
    r.group().prepareToPlay (-1.0, 128);
    EXPECT_EQ (r.group().getSampleRate(), 44100.0);
    EXPECT_EQ (r.child (0).getSampleRate(), 44100.0);
    EXPECT_EQ (r.child (0).getLargestBlockSize(), 512);
}

TEST (SynthGroup, AChildWithEffectsIsAskedAboutAndDeletedWhenRefused)
{
    GroupRig r (0, 16);
    juce::StringArray asked;
    bool answer = false;
    r.group().setQuestionHandler ([&] (const juce::String& title, const juce::String& text)
    {
        asked.add (title);
        EXPECT_TRUE (text.startsWith ("Synths that are added to a SynthGroup are not allowed to have effects.\n Press OK"));
        // Returning false refuses the synth, true accepts it without its effects. The variable is
        // captured by reference, so the test can change the answer later.
        return answer;
    });

    struct Watched : public SineSynth
    {
        // The destructor reports through a flag outside the object, so the test can check the
        // deletion without touching the deleted synth.
        Watched (MainController* mc, bool& d) : SineSynth (mc, "Watched", 16), deleted (d) {}
        ~Watched() override { deleted = true; }
        bool& deleted;
    };

    bool deleted = false;
    auto* refused = new Watched (&r.mc, deleted);
    refused->getEffectChain().getHandler()->add (new DummyEffect (&r.mc), nullptr);
    r.group().getHandler()->add (refused, nullptr);

    EXPECT_EQ (asked, juce::StringArray ("Effects detected"));
    EXPECT_EQ (r.group().getNumChildren(), 0);
    EXPECT_TRUE (deleted); // not leaked

    answer = true;
    auto* accepted = new SineSynth (&r.mc, "Accepted", 16);
    // The effect has to be in the chain before the synth is added, because adding is what triggers
    // the question. After acceptance the chain is empty and disabled.
    accepted->getEffectChain().getHandler()->add (new DummyEffect (&r.mc), nullptr);
    r.group().getHandler()->add (accepted, nullptr);
    EXPECT_EQ (r.group().getNumChildren(), 1);
    EXPECT_EQ (accepted->getEffectChain().getNumChildProcessors(), 0);
    EXPECT_EQ (accepted->getGroup(), &r.group());
    EXPECT_TRUE (accepted->isInternalChainDisabled (ModulatorSynth::EffectChain));
}

TEST (SynthGroup, DuringARestoreNothingIsAskedAndEffectsAreStripped)
{
    GroupRig r (0, 16);
    bool asked = false;
    // The comma expression notes the call and returns false. A question would thus also refuse the
    // synth and fail the child count below.
    r.group().setQuestionHandler ([&] (const juce::String&, const juce::String&) { return asked = true, false; });

    r.mc.getKillStateHandler().setRestoringState (true);
    auto* s = new SineSynth (&r.mc, "Restored", 16);
    s->getEffectChain().getHandler()->add (new DummyEffect (&r.mc), nullptr);
    r.group().getHandler()->add (s, nullptr);
    r.mc.getKillStateHandler().setRestoringState (false);

    EXPECT_FALSE (asked);
    EXPECT_EQ (r.group().getNumChildren(), 1);
    EXPECT_EQ (s->getEffectChain().getNumChildProcessors(), 0);
}

TEST (SynthGroup, RemovingAChildWhileItPlaysLeavesNoVoiceBehind)
{
    GroupRig r (2);
    r.noteOn (60);
    r.render (1024);
    EXPECT_EQ (r.voice (0).getNumRecordedChildVoices(), 2);

    r.group().getHandler()->remove (&r.child (0));
    // Both records go, not just the removed child's, although one child remains in the list. The
    // blocks rendered afterwards would run into any voice still tied to a removed child.
    EXPECT_EQ (r.voice (0).getNumRecordedChildVoices(), 0);
    EXPECT_EQ (r.voice (0).getChildList().size(), 1);

    r.render (1024);
    r.group().getHandler()->clear();
    EXPECT_EQ (r.group().getNumChildren(), 0);
    r.render (1024);
}

TEST (SynthGroup, LongBlocksRenderInPiecesOfTheFmBuffer)
{
    // Built by hand because GroupRig fixes the block at 512 samples, and this test needs one of
    // 5000.
    GeneratorRig r ("SynthGroup", 44100.0, 5000, 16);
    r.addFlatEnvelope();
    auto& g = r.as<ModulatorSynthGroup>();

    for (auto* id : { "Carrier", "Modulator" })
    {
        auto* s = new SineSynth (&r.mc, id, 16);
        s->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        s->getGainChain()->getHandler()->add (new HoldEnvelope (&r.mc, "Env", 16), nullptr);
        g.getHandler()->add (s, nullptr);
    }

    g.getChildByIndex (2)->setAttribute (ModulatorSynth::Gain, 0.0f, juce::dontSendNotification);
    g.setAttribute (ModulatorSynthGroup::CarrierIndex, 1.0f, juce::dontSendNotification);
    g.setAttribute (ModulatorSynthGroup::ModulatorIndex, 2.0f, juce::dontSendNotification);
    g.setAttribute (ModulatorSynthGroup::EnableFM, 1.0f, juce::dontSendNotification);

    r.noteOn (69);
    auto out = r.renderBlock();
    EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 0, 5000, 44100.0), 440.0, 0.5);
    // With the modulator's gain at 0 the pitch factor is 1, so the carrier should sound as a plain
    // 440 Hz sine. Looking from sample 4000 on shows that the end of the long block is filled at
    // full level too.
    EXPECT_NEAR (peakOf (out, 0, 4000, 1000), 1.0f, 0.01f);
}

TEST (SynthGroup, RendersWithoutTouchingTheHeap)
{
    GroupRig r (2, 64);
    r.set (ModulatorSynthGroup::UnisonoVoiceAmount, 2.0f);
    r.set (ModulatorSynthGroup::UnisonoDetune, 0.3f);
    juce::AudioBuffer<float> out (2, r.blockSize);
    r.noteOn (60);
    r.renderBlockInto (out);

    // Two children with two unison voices make four child voices for a note. The first block is
    // rendered before counting, while the loop adds the start of a second note and the release of
    // the first.
    ScopedAllocationCounter counter;

    for (int i = 0; i < 20; ++i)
    {
        if (i == 4)
            r.noteOn (64, 20);

        if (i == 8)
            r.noteOff (60);

        r.renderBlockInto (out);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
