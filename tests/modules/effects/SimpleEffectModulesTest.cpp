/*
 * Calls five effect modules directly and pins their attribute tables, state restore and sample
 * output. Tests build a MainController first and then the effects that point to it, so the
 * controller is destroyed last. Render calls work in place, so expected audio comes from an
 * untouched copy of the input, a separately run juce::Reverb or constants worked out by hand.
 * Where allocations are counted, the buffers are made before the counter starts, since building
 * them would be counted too.
 */
#include "controller/MainController.h"
#include "modules/effects/EmptyFX.h"
#include "modules/effects/RouteEffect.h"
#include "modules/effects/SimpleReverbEffect.h"
#include "modules/effects/StereoEffect.h"
#include "modules/effects/Transposer.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "tests/modules/effects_chain/TestEffects.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
// The frequency grows with the channel number, so a channel mix-up shows as a wrong value. The
// phase starts at i + 1 because a sine at 0 would make the first sample of all channels equal:
// here channel 0 starts at 0.5 * sin (0.05) and channel 1 at 0.5 * sin (0.1).
juce::AudioBuffer<float> makeSines (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.5f * std::sin (0.05f * (float) (i + 1) * (float) (c + 1)));

    return b;
}

// One expected row: the attribute index, its exact id and its value before anything was set.
struct AttributeCase
{
    int index;
    const char* id;
    float value;
};

// Ids must match exactly, values within 1.0e-6. The processor type is added to the message because
// a failure is reported at the helper's own line, which does not tell which effect was checked.
void expectAttributes (const Processor& p, std::initializer_list<AttributeCase> cases)
{
    for (auto& c : cases)
    {
        EXPECT_EQ (p.getAttributeId (c.index).toString(), c.id) << p.getType().toString();
        EXPECT_NEAR (p.getAttribute (c.index), c.value, 1.0e-6f) << p.getType().toString() << " " << c.id;
    }
}
} // namespace

//==============================================================================
TEST (SimpleReverb, AttributesAndTheDryLevelFollowingTheWetLevel)
{
    MainController mc;
    SimpleReverbEffect r (&mc, "rev");

    EXPECT_EQ (r.getName(), "Simple Reverb");
    EXPECT_TRUE (r.hasTail());
    // The dry level of 0.8 is not independent: it is 1 minus the wet level of 0.2.
    expectAttributes (r, { { 0, "RoomSize", 0.8f }, { 1, "Damping", 0.6f }, { 2, "WetLevel", 0.2f },
                           { 3, "DryLevel", 0.8f }, { 4, "Width", 0.8f }, { 5, "FreezeMode", 0.1f } });
    // An index past the six attributes reads 1 instead of failing.
    EXPECT_EQ (r.getAttribute (9), 1.0f);

    r.setAttribute (SimpleReverbEffect::WetLevel, 0.3f, juce::dontSendNotification);
    EXPECT_NEAR (r.getAttribute (SimpleReverbEffect::DryLevel), 0.7f, 1.0e-6f);

    // The dry setter is kept for states but changes nothing.
    r.setAttribute (SimpleReverbEffect::DryLevel, 0.1f, juce::dontSendNotification);
    EXPECT_NEAR (r.getAttribute (SimpleReverbEffect::DryLevel), 0.7f, 1.0e-6f);
}

// Runs a plain juce::Reverb beside the effect with the same settings. The effect's output has to
// be exactly half of it, also when the block arrives in two ranges.
TEST (SimpleReverb, OutputIsTheReverbHalvedInEveryRange)
{
    MainController mc;
    SimpleReverbEffect effect (&mc, "rev");
    effect.prepareToPlay (44100.0, 512);

    juce::Reverb reference;
    juce::Reverb::Parameters p;
    // These are the effect's own starting values from the attribute test above. If a default
    // changes there, this line has to change with it.
    p.roomSize = 0.8f; p.damping = 0.6f; p.wetLevel = 0.2f; p.dryLevel = 0.8f; p.width = 0.8f; p.freezeMode = 0.1f;
    reference.setParameters (p);
    // Setting the sample rate restarts the reverb's smoothed values at their targets, so the
    // parameters go in first and the reference begins without a ramp.
    reference.setSampleRate (44100.0);
    reference.reset();

    auto a = makeSines (2, 512);
    auto b = a;

    // The split at 100 checks two things at once: the start offset is honoured, and the reverb's
    // internal state carries over from the first range to the second. The reference gets the same
    // 512 samples in one call.
    effect.applyEffect (a, 0, 100);
    effect.applyEffect (a, 100, 412);
    reference.processStereo (b.getWritePointer (0), b.getWritePointer (1), 512);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ (a.getSample (c, i), 0.5f * b.getSample (c, i)) << c << " " << i;
}

// A property missing from the state becomes 0. It neither keeps the current value nor falls back
// to the default.
TEST (SimpleReverb, RestoreWithMissingPropertiesAppliesZero)
{
    MainController mc;
    SimpleReverbEffect a (&mc, "rev");
    a.setAttribute (SimpleReverbEffect::RoomSize, 0.3f, juce::dontSendNotification);
    a.setAttribute (SimpleReverbEffect::WetLevel, 0.4f, juce::dontSendNotification);

    SimpleReverbEffect b (&mc, "rev");
    b.restoreFromValueTree (a.exportAsValueTree());
    EXPECT_FLOAT_EQ (b.getAttribute (SimpleReverbEffect::RoomSize), 0.3f);
    EXPECT_FLOAT_EQ (b.getAttribute (SimpleReverbEffect::DryLevel), 0.6f);

    auto v = a.exportAsValueTree();
    v.removeProperty ("WetLevel", nullptr);
    v.removeProperty ("Damping", nullptr);
    // Before this call b holds a wet level of 0.4 and a damping of 0.6, so the zeros below can
    // only come from the restore. The dry level follows as 1 - 0 = 1.
    b.restoreFromValueTree (v);
    EXPECT_EQ (b.getAttribute (SimpleReverbEffect::WetLevel), 0.0f);
    EXPECT_EQ (b.getAttribute (SimpleReverbEffect::DryLevel), 1.0f);
    EXPECT_EQ (b.getAttribute (SimpleReverbEffect::Damping), 0.0f);
}

//==============================================================================
TEST (Transposer, TruncatesAndShiftsNoteOnsOnly)
{
    MainController mc;
    Transposer t (&mc, "t");
    EXPECT_EQ (t.getAttributeId (0).toString(), "TransposeAmount");

    struct Case { float set; float stored; };

    // The amount is cut towards zero, so -2.7 gives -2 and not -3. The row with 12 comes last
    // because the events below are shifted by the amount it leaves behind.
    for (auto c : { Case { 2.7f, 2.0f }, Case { -2.7f, -2.0f }, Case { 12.0f, 12.0f } })
    {
        t.setAttribute (0, c.set, juce::dontSendNotification);
        EXPECT_EQ (t.getAttribute (0), c.stored) << c.set;
        // Reading ignores the index: attribute 5 gives the same amount as attribute 0.
        EXPECT_EQ (t.getAttribute (5), c.stored);
    }

    TaivEvent on (TaivEvent::Type::NoteOn, 1, 60, 100);
    TaivEvent off (TaivEvent::Type::NoteOff, 1, 60, 0);
    t.processEvent (on);
    t.processEvent (off);
    EXPECT_EQ (on.getTransposeAmount(), 12);
    // The shift is kept in a field of its own and the note number stays 60. Code that needs the
    // sounding pitch has to add the two.
    EXPECT_EQ (on.getNoteNumber(), 60);
    EXPECT_EQ (off.getTransposeAmount(), 0);

    // The field is a signed byte: 120 + 12 wraps.
    TaivEvent high (TaivEvent::Type::NoteOn, 1, 60, 100);
    high.setTransposeAmount (120);
    t.processEvent (high);
    // 120 + 12 = 132, and 132 - 256 = -124. This also shows that the amount is added to an earlier
    // shift and does not replace it.
    EXPECT_EQ (high.getTransposeAmount(), -124);

    t.setAttribute (0, 0.0f, juce::dontSendNotification);
    TaivEvent same (TaivEvent::Type::NoteOn, 1, 64, 90);
    t.processEvent (same);
    EXPECT_EQ (same.getTransposeAmount(), 0);
}

TEST (Transposer, StateRoundTripAndMissingAmount)
{
    MainController mc;
    Transposer a (&mc, "t");
    a.setAttribute (0, -5.0f, juce::dontSendNotification);

    Transposer b (&mc, "t");
    b.restoreFromValueTree (a.exportAsValueTree());
    EXPECT_EQ (b.getAttribute (0), -5.0f);

    auto v = a.exportAsValueTree();
    // Without the property the restore sets 0, although b holds -5 from the round trip above.
    v.removeProperty ("TransposeAmount", nullptr);
    b.restoreFromValueTree (v);
    EXPECT_EQ (b.getAttribute (0), 0.0f);
}

//==============================================================================
TEST (StereoFX, AttributesTextsAndRestore)
{
    MainController mc;
    // Held through a smart pointer so that the effect can be destroyed midway, while the weak
    // reference to it lives on.
    auto* fx = new StereoEffect (&mc, "st", 4);
    std::unique_ptr<StereoEffect> owner (fx);

    expectAttributes (*fx, { { 0, "Pan", 100.0f }, { 1, "Width", 100.0f } });
    EXPECT_EQ (fx->getAttribute (3), 1.0f);
    EXPECT_EQ (fx->getDefaultValue (0), 100.0f);
    EXPECT_EQ (fx->getDefaultValue (4), 1.0f);
    EXPECT_EQ (fx->getNumChildProcessors(), 1);
    EXPECT_EQ (fx->getModulationChains()[0].mode, (int) ModulationChainList::PanMode);

    fx->setAttribute (StereoEffect::Pan, 50.0f, juce::dontSendNotification);
    juce::WeakReference<Processor> ref (fx);
    // The text multiplies the modulation value by the Pan attribute: 0.5 * 50 = 25, with the sign
    // choosing L or R and 0 giving C.
    EXPECT_EQ (StereoEffect::getPanText (ref, -0.5f), "25 L");
    EXPECT_EQ (StereoEffect::getPanText (ref, 0.5f), "25 R");
    EXPECT_EQ (StereoEffect::getPanText (ref, 0.0f), "C");

    StereoEffect restored (&mc, "st2", 4);
    auto v = fx->exportAsValueTree();
    v.removeProperty ("Width", nullptr);
    restored.restoreFromValueTree (v);
    EXPECT_EQ (restored.getAttribute (StereoEffect::Pan), 50.0f);
    EXPECT_EQ (restored.getAttribute (StereoEffect::Width), 0.0f);

    // Once the effect is gone the weak reference is null, so there is no Pan value to scale with
    // and the text falls back to a plain percentage.
    owner.reset();
    EXPECT_EQ (StereoEffect::getPanText (ref, 0.5f), "50%");
}

TEST (StereoFX, PansVoicesOnlyWithAnActiveChain)
{
    MainController mc;
    StereoEffect fx (&mc, "st", 4);
    fx.prepareToPlay (44100.0, 128);

    auto b = makeConstantBuffer (2, 128, 1.0f);
    // The pan chain has no modulator yet, so the voice must pass at exactly 1, with no rounding
    // from a pan calculation.
    fx.renderVoice (0, b, 0, 128);
    EXPECT_EQ (b.getSample (0, 10), 1.0f);
    EXPECT_EQ (b.getSample (1, 10), 1.0f);

    struct Case { float intensity; float left; float right; };
    // Full pan silences one side and raises the other to the square root of 2, while the centre
    // leaves both at 1. The power stays equal: 1 + 1 = 2 in the centre and 0 + 2 at either end.
    const Case cases[] = { { 1.0f, 0.0f, juce::MathConstants<float>::sqrt2 },
                           { -1.0f, juce::MathConstants<float>::sqrt2, 0.0f },
                           { 0.0f, 1.0f, 1.0f } };

    for (auto& c : cases)
    {
        // A new effect for each row keeps the modulators of earlier rows from adding up in one
        // chain.
        StereoEffect voiceFx (&mc, "st", 4);
        auto* chain = dynamic_cast<Chain*> (voiceFx.getChildProcessor (0));
        ASSERT_NE (chain, nullptr);
        auto* constant = new ConstantModulator (&mc, "c", 4, Modulation::PanMode);
        constant->setIntensity (c.intensity);
        chain->getHandler()->add (constant, nullptr);
        voiceFx.prepareToPlay (44100.0, 128);

        voiceFx.startVoice (0, TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
        auto voice = makeConstantBuffer (2, 128, 1.0f);

        // Counting begins after the voice was started and its buffer made, so only the render
        // itself has to be free of allocations.
        ScopedAllocationCounter count;
        voiceFx.renderVoice (0, voice, 0, 128);
        EXPECT_EQ (count.getNumAllocations(), 0u);
        EXPECT_NEAR (voice.getSample (0, 100), c.left, 1.0e-5f) << c.intensity;
        EXPECT_NEAR (voice.getSample (1, 100), c.right, 1.0e-5f) << c.intensity;
    }
}

TEST (StereoFX, WidthOfTheSummedSignal)
{
    MainController mc;
    StereoEffect fx (&mc, "st", 4);

    // Width scales the side part only. At 200 the side becomes -1, so left is 0.5 + 1 = 1.5 and
    // right is 0.5 - 1 = -0.5. At 0 both channels carry the mid of 0.5.
    struct Case { float width; float left; float right; };
    // Input L = 1, R = 0: mid 0.5, side -0.5.
    const Case cases[] = { { 100.0f, 1.0f, 0.0f }, { 0.0f, 0.5f, 0.5f }, { 200.0f, 1.5f, -0.5f } };

    for (auto& c : cases)
    {
        fx.setAttribute (StereoEffect::Width, c.width, juce::dontSendNotification);
        juce::AudioBuffer<float> b (2, 16);
        // A new AudioBuffer has undefined contents, and the right channel must really be 0 for the
        // expected values to hold.
        b.clear();
        juce::FloatVectorOperations::fill (b.getWritePointer (0), 1.0f, 16);
        fx.renderAllChains (b, 0, 16);
        EXPECT_FLOAT_EQ (b.getSample (0, 7), c.left) << c.width;
        EXPECT_FLOAT_EQ (b.getSample (1, 7), c.right) << c.width;
    }
}

//==============================================================================
TEST (RouteFX, SendsAddChannelsIntoOthers)
{
    MainController mc;
    RouteEffect fx (&mc, "route");
    auto& m = fx.getMatrix();
    m.setNumSourceChannels (4, juce::dontSendNotification);
    m.setNumDestinationChannels (4, juce::dontSendNotification);

    EXPECT_EQ (fx.getAttribute (0), 1.0f);
    EXPECT_EQ (fx.getNumChildProcessors(), 0);

    const auto input = makeSines (4, 64);

    {
        auto b = input;
        fx.renderWholeBuffer (b);

        for (int c = 0; c < 4; ++c)
            EXPECT_EQ (b.getSample (c, 33), input.getSample (c, 33)) << "all sends -1 pass";
    }

    ASSERT_TRUE (m.addSendConnection (0, 2));
    {
        auto b = input;
        fx.renderWholeBuffer (b);
        EXPECT_EQ (b.getSample (0, 33), input.getSample (0, 33));
        // A send adds to the target channel instead of replacing it, and the source channel keeps
        // its own signal, as the line above checks.
        EXPECT_FLOAT_EQ (b.getSample (2, 33), input.getSample (2, 33) + input.getSample (0, 33));
    }

    // A destination outside the matrix is ignored.
    m.setNumDestinationChannels (2, juce::dontSendNotification);
    {
        auto b = input;
        fx.renderWholeBuffer (b);
        EXPECT_EQ (b.getSample (2, 33), input.getSample (2, 33));
    }
}

TEST (RouteFX, WritesPeakLevelsWhileShownAndNeverAllocates)
{
    MainController mc;
    RouteEffect fx (&mc, "route");
    auto& m = fx.getMatrix();
    m.setNumSourceChannels (4, juce::dontSendNotification);
    m.setNumDestinationChannels (4, juce::dontSendNotification);
    ASSERT_TRUE (m.addSendConnection (0, 2));
    m.setEditorShown (true);

    auto b = makeConstantBuffer (4, 64, 0.25f);

    {
        ScopedAllocationCounter count;
        fx.renderWholeBuffer (b);
        EXPECT_EQ (count.getNumAllocations(), 0u);
    }

    // The source level is taken before the sends are added, so channel 2 still shows 0.25. The
    // destination level is taken after them: 0.25 + 0.25 = 0.5.
    EXPECT_FLOAT_EQ (m.getSourceLevel (2), 0.25f);
    EXPECT_FLOAT_EQ (m.getDestinationLevel (2), 0.5f);

    // While another thread writes the matrix, the block's levels are dropped.
    b = makeConstantBuffer (4, 64, 0.1f);
    // The two flags order the threads: held tells that the write lock is taken, release lets the
    // writer drop it. The block therefore runs entirely while the lock is held.
    std::atomic<bool> held { false }, release { false };
    std::thread writer ([&]
    {
        ReadWriteSpinLock::ScopedWriteLock sl (m.getLock());
        held = true;

        while (! release)
            std::this_thread::yield();
    });

    while (! held)
        std::this_thread::yield();

    // The render must not wait for the lock. If it did, release would never be set and the test
    // would hang here.
    fx.renderWholeBuffer (b);
    release = true;
    writer.join();
    // Still the level of the first block, not 0.1. The audio is routed all the same: 0.1 + 0.1 =
    // 0.2 on channel 2.
    EXPECT_FLOAT_EQ (m.getSourceLevel (0), 0.25f);
    EXPECT_FLOAT_EQ (b.getSample (2, 0), 0.2f);
}

//==============================================================================
TEST (EmptyFX, PassesAudioAndReportsZero)
{
    MainController mc;
    EmptyFX e (&mc, "e");
    EXPECT_EQ (e.getAttribute (0), 0.0f);
    EXPECT_EQ (e.getAttribute (7), 0.0f);
    EXPECT_FALSE (e.hasTail());
    EXPECT_EQ (e.getName(), "Empty");

    e.prepareToPlay (44100.0, 64);
    const auto input = makeSines (2, 64);
    auto b = input;
    e.renderWholeBuffer (b);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (b.getSample (1, i), input.getSample (1, i));
}

// Converting a float outside the int range, or a NaN, to int is undefined in C++, so the amount
// has to be limited before the cast.
TEST (Transposer, HugeAmountsAreClampedNotUndefined)
{
    MainController mc;
    Transposer t (&mc, "t");
    t.setAttribute (0, 1.0e30f, juce::dontSendNotification);
    // The largest int has no exact float form and rounds up to 2147483648, so the comparison is
    // made between floats.
    EXPECT_EQ (t.getAttribute (0), (float) std::numeric_limits<int>::max());
    t.setAttribute (0, std::numeric_limits<float>::quiet_NaN(), juce::dontSendNotification);
    EXPECT_EQ (t.getAttribute (0), 0.0f);
}
