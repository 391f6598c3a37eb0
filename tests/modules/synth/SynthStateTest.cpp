/*
 * Checks what a generator holds and reports outside of rendering: attributes and the values
 * derived from them, its four internal chains, saving and restoring, bypass and buffer
 * preparation. Most tests build their own controller and generator, set a value through the public
 * interface and read back both the stored value and what was computed from it. A saved state
 * travels as a value tree from one generator into another, so a restored value is compared against
 * a different starting point. Factors that depend on the sample rate and the buffers need
 * prepareToPlay first.
 */
#include "TestGenerator.h"

#include "tests/modules/effects_chain/TestEffects.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace taiv;
using namespace taiv::test;

TEST (SynthAttributes, FreshGeneratorIsQuieterThanItsDefault)
{
    MainController mc;
    TestGenerator g (&mc);

    EXPECT_FLOAT_EQ (g.getAttribute (ModulatorSynth::Gain), 0.25f);
    EXPECT_FLOAT_EQ (g.getDefaultValue (ModulatorSynth::Gain), 1.0f);
    EXPECT_FLOAT_EQ (g.getAttribute (ModulatorSynth::Balance), 0.0f);
    EXPECT_FLOAT_EQ (g.getAttribute (ModulatorSynth::VoiceLimit), 8.0f);
    EXPECT_FLOAT_EQ (g.getAttribute (ModulatorSynth::KillFadeTime), 20.0f);
    EXPECT_FLOAT_EQ (g.getDefaultValue (ModulatorSynth::VoiceLimit), 64.0f);
    EXPECT_FLOAT_EQ (g.getDefaultValue (ModulatorSynth::KillFadeTime), 20.0f);
    // Index 7 lies past the four parameters and answers 0 instead of failing.
    EXPECT_FLOAT_EQ (g.getAttribute (7), 0.0f);
    EXPECT_FLOAT_EQ (g.getDefaultValue (7), 0.0f);

    EXPECT_EQ (g.getNumChildProcessors(), 4);
    EXPECT_EQ (g.getNumInternalChains(), 4);
    // The chain constants double as child indices. The ids belong to the saved format as well, so
    // the space in "Midi Processor" matters.
    EXPECT_EQ (g.getChildProcessor (ModulatorSynth::MidiProcessor)->getId(), "Midi Processor");
    EXPECT_EQ (g.getChildProcessor (ModulatorSynth::GainModulation)->getId(), "GainModulation");
    EXPECT_EQ (g.getChildProcessor (ModulatorSynth::PitchModulation)->getId(), "PitchModulation");
    EXPECT_EQ (g.getChildProcessor (ModulatorSynth::EffectChain)->getId(), "FX");
    // Indices on either side of the valid range 0 to 3 give null.
    EXPECT_EQ (g.getChildProcessor (4), nullptr);
    EXPECT_EQ (g.getChildProcessor (-1), nullptr);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (g.getChildProcessor (i)->getParent(), &g) << i;

    EXPECT_EQ (g.getColour(), juce::Colour (0xFF414141));
    // 0 is fully transparent and stands for an icon colour that was never set.
    EXPECT_EQ (g.getIconColour(), 0u);

    const juce::StringArray expectedIds { "Gain", "Balance", "VoiceLimit", "KillFadeTime" };

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (g.getAttributeId (i).toString(), expectedIds[i]);

    const auto& states = g.getEditorStateIds();
    ASSERT_EQ (states.size(), 9);
    EXPECT_EQ (states[4].toString(), "OverviewFolded");
    EXPECT_EQ (states[8].toString(), "EffectChainShown");
}

// Left is sqrt(2) * cos(a) and right is sqrt(2) * sin(a) with a = (balance + 1) * pi / 4. The
// squares add up to 2 at each position, and the centre gives exactly 1.0 on both sides.
TEST (SynthAttributes, BalanceGivesConstantPowerGains)
{
    MainController mc;
    TestGenerator g (&mc);

    struct Case { float balance, left, right; };

    // A balance of 2.0 gives the gains of 1.0: the range is limited when the gains are computed.
    // For 0.5 the angle is 0.375 * pi, giving about 0.541 and 1.307.
    const Case cases[] = { { 0.0f, 1.0f, 1.0f },
                           { -1.0f, 1.4142135f, 0.0f },
                           { 1.0f, 0.0f, 1.4142135f },
                           { 2.0f, 0.0f, 1.4142135f },
                           { 0.5f, std::cos (0.375f * 3.1415927f) * 1.4142135f, std::sin (0.375f * 3.1415927f) * 1.4142135f } };

    for (const auto& c : cases)
    {
        g.setAttribute (ModulatorSynth::Balance, c.balance, juce::dontSendNotification);
        EXPECT_NEAR (g.getBalance (false), c.left, 1.0e-5f) << c.balance;
        EXPECT_NEAR (g.getBalance (true), c.right, 1.0e-5f) << c.balance;
        // The attribute returns the number as it was set, so 2.0 reads back as 2.0 although the
        // gains were limited.
        EXPECT_FLOAT_EQ (g.getAttribute (ModulatorSynth::Balance), c.balance);
    }
}

TEST (SynthAttributes, KillFadeTimeSetsTheFactorOfEveryVoice)
{
    MainController mc;
    TestGenerator g (&mc);
    g.prepareToPlay (44100.0, 512);

    // The factor is applied once per sample and brings the level to 0.001, or -60 dB, within the
    // fade time: 20 ms at 44.1 kHz is 882 samples, so it is 0.001^(1 / 882), about 0.9922.
    EXPECT_NEAR (g.getKillFadeFactor(), std::pow (0.001f, 1.0f / 882.0f), 1.0e-6f);
    EXPECT_NEAR (g.getKillFadeFactor(), 0.99220f, 1.0e-5f);

    // Voices report a factor of their own, so a change has to reach each of them and not just the
    // generator.
    for (int i = 0; i < g.getNumVoices(); ++i)
        EXPECT_FLOAT_EQ (g.voice (i)->getKillFadeFactor(), g.getKillFadeFactor());

    // Shorter than one sample: a killed voice is silent at once.
    g.setAttribute (ModulatorSynth::KillFadeTime, 0.01f, juce::dontSendNotification);
    EXPECT_EQ (g.getKillFadeFactor(), 0.0f);
    EXPECT_EQ (g.voice (3)->getKillFadeFactor(), 0.0f);

    // A negative time would make the level grow: it kills at once as well.
    g.setAttribute (ModulatorSynth::KillFadeTime, -20.0f, juce::dontSendNotification);
    EXPECT_EQ (g.getKillFadeFactor(), 0.0f);

    // A new sample rate recomputes the factor.
    g.setAttribute (ModulatorSynth::KillFadeTime, 20.0f, juce::dontSendNotification);
    // The time stays at 20 ms but is now 1764 samples, which moves the factor to about 0.9961. A
    // factor kept from the old rate would fade in half the time.
    g.prepareToPlay (88200.0, 512);
    EXPECT_NEAR (g.getKillFadeFactor(), std::pow (0.001f, 1.0f / 1764.0f), 1.0e-6f);
}

TEST (SynthAttributes, VoiceLimitIsClampedAndScaledByTheVoiceAmountSetting)
{
    MainController mc;
    TestGenerator g (&mc);

    struct Case { int multiplier; int requested; int limit; int effective; };

    // The limit is held between 2 and 256. With a multiplier of 2, 4 or 8 the effective limit is
    // the quotient but at least 8: 64 / 4 = 16, while 20 / 4 = 5 and 9 / 8 = 1 both become 8. With
    // a multiplier of 1 that lower bound does not apply, so a limit of 2 stays 2. A multiplier of
    // 3 counts as 1.
    const Case cases[] = { { 1, 1, 2, 2 },      { 1, 300, 256, 256 }, { 1, 64, 64, 64 }, { 4, 64, 64, 16 },
                           { 4, 20, 20, 8 },    { 4, 8, 8, 8 },       { 2, 64, 64, 32 }, { 8, 256, 256, 32 },
                           { 3, 64, 64, 64 },   { 8, 9, 9, 8 } };

    for (const auto& c : cases)
    {
        g.multiplier = c.multiplier;
        // The added 0.7 shows that the fraction is cut off and not rounded: 64.7 gives 64.
        g.setAttribute (ModulatorSynth::VoiceLimit, (float) c.requested + 0.7f, juce::dontSendNotification);
        EXPECT_EQ (g.getVoiceLimit(), c.limit) << c.multiplier << " " << c.requested;
        EXPECT_EQ (g.getEffectiveVoiceLimit(), c.effective) << c.multiplier << " " << c.requested;
        // The attribute reports the limit the user chose, not the effective one, so a change of
        // multiplier does not alter what is shown or saved.
        EXPECT_FLOAT_EQ (g.getAttribute (ModulatorSynth::VoiceLimit), (float) c.limit);
    }
}

TEST (SynthState, NumbersWithoutAnIntegerRestoreAsDefaultsOrClamped)
{
    MainController mc;
    TestGenerator g (&mc);
    g.prepareToPlay (44100.0, 512);

    constexpr float maxKillFadeTime = 60000.0f;   // a minute, the longest fade
    struct Case { double voiceLimit, killFadeTime; int expectedLimit; float expectedFade; };
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // Converting a number that does not fit an int is undefined in C++, so the value must be
    // limited before the cast. Finite values go to the nearest end of the range, even 1.0e300,
    // which exceeds the range of a float. NaN restores the default of 64 voices, and both NaN and
    // infinity restore the 20 ms fade.
    const Case cases[] = { { 1.0e12, inf, 256, 20.0f },     { -1.0e12, -inf, 2, 20.0f },
                           { nan, nan, 64, 20.0f },          { 1.0e300, 1.0e300, 256, maxKillFadeTime },
                           { 16.0, 1.0e9, 16, maxKillFadeTime } };

    for (const auto& c : cases)
    {
        // Starts from a complete exported state, so the two replaced properties are the only
        // unusual values in it.
        auto state = g.exportAsValueTree();
        state.setProperty ("VoiceLimit", c.voiceLimit, nullptr);
        state.setProperty ("KillFadeTime", c.killFadeTime, nullptr);

        TestGenerator restored (&mc);
        // Prepared before the restore so that the fade factor is computed from a real sample rate
        // and can be checked for being finite.
        restored.prepareToPlay (44100.0, 512);
        restored.restoreFromValueTree (state);
        EXPECT_EQ (restored.getVoiceLimit(), c.expectedLimit) << c.voiceLimit;
        EXPECT_EQ (restored.getAttribute (ModulatorSynth::KillFadeTime), c.expectedFade) << c.killFadeTime;
        EXPECT_TRUE (std::isfinite (restored.getKillFadeFactor()));
    }

    // Set directly, NaN changes nothing.
    g.setAttribute (ModulatorSynth::VoiceLimit, 32.0f, juce::dontSendNotification);
    // Unlike a restore, where NaN leads to the default of 64, a direct call keeps the value from
    // before.
    g.setAttribute (ModulatorSynth::VoiceLimit, std::numeric_limits<float>::quiet_NaN(), juce::dontSendNotification);
    EXPECT_EQ (g.getVoiceLimit(), 32);
}

TEST (SynthAttributes, HelpTextsNameEveryParameterAndChain)
{
    MainController mc;
    TestGenerator g (&mc);

    const auto doc = g.createDocumentation();
    ASSERT_NE (doc, nullptr);
    // Entries are in the order of the parameter and chain constants, so an index here means the
    // same as in getAttribute and getChildProcessor.
    ASSERT_EQ (doc->getParameters().size(), 4);
    ASSERT_EQ (doc->getChains().size(), 4);

    EXPECT_EQ (doc->getParameters()[1].id.toString(), "Balance");
    EXPECT_EQ (doc->getParameters()[1].description, "The stereo balance of the synth. The range is `-100...100`");
    // The documentation id has no space, unlike the id of the chain processor itself, which is
    // "Midi Processor".
    EXPECT_EQ (doc->getChains()[0].id.toString(), "MidiProcessor");
    EXPECT_EQ (doc->getChains()[0].label, "MIDI");
    EXPECT_EQ (doc->getChains()[3].label, "FX");
    EXPECT_EQ (doc->getChains()[3].description, "the effect chain of this module");
    EXPECT_EQ (doc->getDescription(), "a generator for tests");
}

TEST (SynthChains, PitchChainRefusesGlobalEnvelopesAndTheGainChainShowsDecibels)
{
    MainController mc;
    TestGenerator g (&mc);

    auto* pitchFactory = g.getPitchChain()->getFactoryType();
    ASSERT_NE (pitchFactory, nullptr);
    ASSERT_NE (pitchFactory->getConstrainer(), nullptr);
    // Only the global envelope is refused. The global time variant modulator passes, although the
    // description speaks of global modulators in general.
    EXPECT_FALSE (pitchFactory->getConstrainer()->allowType ("GlobalEnvelopeModulator"));
    EXPECT_TRUE (pitchFactory->getConstrainer()->allowType ("GlobalTimeVariantModulator"));
    EXPECT_EQ (pitchFactory->getConstrainer()->getDescription(), "No global modulators");
    // The factory has to consult its constrainer. Asking the constrainer alone would not show
    // that.
    EXPECT_FALSE (pitchFactory->allowType ("GlobalEnvelopeModulator"));

    auto* gainFactory = g.getGainChain()->getFactoryType();
    // The gain chain may have no constrainer at all, and that counts as allowing the type.
    EXPECT_TRUE (gainFactory->getConstrainer() == nullptr || gainFactory->getConstrainer()->allowType ("GlobalEnvelopeModulator"));

    const auto& gainText = g.getGainChain()->getModulatorHandler().tableValueConverter;
    const auto& pitchText = g.getPitchChain()->getModulatorHandler().tableValueConverter;
    // Both converters must be set before they are called below.
    ASSERT_TRUE (gainText && pitchText);

    // Gain text is 20 * log10(value), so 0.5 gives -6.02, shown as -6.0. The scale ends at -100
    // dB: 0.000001 would be -120, and 0 has no logarithm.
    EXPECT_EQ (gainText (1.0f), "0.0 dB");
    EXPECT_EQ (gainText (0.5f), "-6.0 dB");
    EXPECT_EQ (gainText (0.0f), "-100.0 dB");
    EXPECT_EQ (gainText (0.000001f), "-100.0 dB");
    // The pitch value is scaled by 12 semitones: 0.5 * 12 = 6 and -1 * 12 = -12.
    EXPECT_EQ (pitchText (0.5f), "6.00 st");
    EXPECT_EQ (pitchText (-1.0f), "-12.00 st");

    for (int bit = 0; bit < 4; ++bit)
        EXPECT_FALSE (g.isInternalChainDisabled (bit)) << bit;
}

TEST (SynthChains, DefaultEnvelopeIsAddedOnlyWhenTheGainChainHasNone)
{
    MainController mc;

    {
        TestGenerator g (&mc);
        g.addDefaultGainEnvelope();
        ASSERT_EQ (g.getGainChain()->getHandler()->getNumProcessors(), 1);
        EXPECT_EQ (g.getGainChain()->getHandler()->getProcessor (0)->getId(), "DefaultEnvelope");
        EXPECT_EQ (g.getGainChain()->getHandler()->getProcessor (0)->getType().toString(), "SimpleEnvelope");
        // Adding the envelope also unfolds the gain chain in the editor.
        EXPECT_TRUE (g.getEditorState ("GainModulationShown"));

        // The second call finds the envelope from the first and adds nothing, so calling it
        // repeatedly does no harm.
        g.addDefaultGainEnvelope();
        EXPECT_EQ (g.getGainChain()->getHandler()->getNumProcessors(), 1);
    }

    {
        TestGenerator g (&mc);
        // An envelope of another type is enough to keep the default one out, and the editor state
        // then stays as it was.
        g.addEnvelope();
        g.addDefaultGainEnvelope();
        EXPECT_EQ (g.getGainChain()->getHandler()->getNumProcessors(), 1);
        EXPECT_FALSE (g.getEditorState ("GainModulationShown"));
    }

    // Runs the message loop after both generators have been destroyed but while the controller
    // still exists.
    pumpMessages();
}

//==============================================================================
TEST (SynthState, ExportThenRestoreReproducesAttributesChainsAndRouting)
{
    MainController mc;

    // Declared outside the block so that the state outlives the generator it came from.
    juce::ValueTree saved;

    {
        TestGenerator g (&mc);
        g.setAttribute (ModulatorSynth::Gain, 0.7f, juce::dontSendNotification);
        g.setAttribute (ModulatorSynth::Balance, -0.3f, juce::dontSendNotification);
        g.setAttribute (ModulatorSynth::VoiceLimit, 12.0f, juce::dontSendNotification);
        g.setAttribute (ModulatorSynth::KillFadeTime, 35.0f, juce::dontSendNotification);
        g.setIconColour (0xFF414141);
        g.addDefaultGainEnvelope();
        // Two chains are bypassed and the gain chain is not, so a restore that treated them alike
        // would be noticed.
        g.getPitchChain()->setBypassed (true, juce::dontSendNotification);
        g.getEffectChain().setBypassed (true, juce::dontSendNotification);
        // Destination 3 exists only once there are four destination channels, so this comes before
        // the connection.
        g.getMatrix().setNumDestinationChannels (4, juce::dontSendNotification);
        g.getMatrix().addConnection (1, 3);

        saved = g.exportAsValueTree();
    }

    EXPECT_EQ (saved.getType().toString(), "Processor");
    EXPECT_EQ (saved.getProperty ("Type").toString(), "TestGenerator");
    // The colour is stored as hexadecimal text with alpha first, while the attributes are stored
    // as numbers.
    EXPECT_EQ (saved.getProperty ("IconColour").toString(), "ff414141");
    EXPECT_TRUE (saved.getProperty ("Gain").isDouble());
    // The routing matrix is the last child of the tree, after the child processors.
    EXPECT_EQ (saved.getChild (saved.getNumChildren() - 1).getType().toString(), "RoutingMatrix");

    const auto children = saved.getChildWithName ("ChildProcessors");
    ASSERT_EQ (children.getNumChildren(), 4);
    EXPECT_EQ (children.getChild (0).getProperty ("ID").toString(), "Midi Processor");
    EXPECT_EQ (children.getChild (3).getProperty ("ID").toString(), "FX");

    // A fresh generator starts with other values, such as a gain of 0.25 and 8 voices, so the
    // numbers checked below can only come from the saved state.
    TestGenerator restored (&mc);
    const auto r = Processor::restoreWithResult (restored, saved);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

    EXPECT_FLOAT_EQ (restored.getAttribute (ModulatorSynth::Gain), 0.7f);
    EXPECT_FLOAT_EQ (restored.getAttribute (ModulatorSynth::Balance), -0.3f);
    EXPECT_FLOAT_EQ (restored.getAttribute (ModulatorSynth::VoiceLimit), 12.0f);
    EXPECT_FLOAT_EQ (restored.getAttribute (ModulatorSynth::KillFadeTime), 35.0f);
    EXPECT_EQ (restored.getIconColour(), 0xFF414141u);
    EXPECT_TRUE (restored.getPitchChain()->isBypassed());
    EXPECT_TRUE (restored.getEffectChain().isBypassed());
    EXPECT_FALSE (restored.getGainChain()->isBypassed());
    ASSERT_EQ (restored.getGainChain()->getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (restored.getGainChain()->getHandler()->getProcessor (0)->getId(), "DefaultEnvelope");
    EXPECT_EQ (restored.getMatrix().getConnectionForSourceChannel (1), 3);

    // A second export must match the first property by property, so saving and loading repeatedly
    // does not make the values drift.
    const auto again = restored.exportAsValueTree();

    for (auto id : { "Gain", "Balance", "VoiceLimit", "KillFadeTime", "IconColour" })
        EXPECT_EQ (again.getProperty (id), saved.getProperty (id)) << id;

    pumpMessages();
}

TEST (SynthState, MissingPropertiesRestoreAsZeroAndTransparentIconsAsZeroText)
{
    MainController mc;
    TestGenerator g (&mc);

    EXPECT_EQ (g.exportAsValueTree().getProperty ("IconColour").toString(), "0");

    auto state = g.exportAsValueTree();
    // An absent property reads as 0 and not as the parameter's default.
    state.removeProperty ("Gain", nullptr);
    state.removeProperty ("KillFadeTime", nullptr);
    state.removeProperty ("VoiceLimit", nullptr);
    state.removeProperty ("IconColour", nullptr);

    TestGenerator restored (&mc);
    // A visible colour set beforehand proves that the restore overwrites it with 0 instead of
    // leaving it alone.
    restored.setIconColour (0xFF00FF00);
    restored.restoreFromValueTree (state);

    EXPECT_EQ (restored.getAttribute (ModulatorSynth::Gain), 0.0f);
    EXPECT_EQ (restored.getAttribute (ModulatorSynth::KillFadeTime), 0.0f);
    // The missing limit is read as 0 and then raised to the minimum of 2. The fade time of 0 is
    // accepted as it is, in contrast to a NaN, which gives 20.
    EXPECT_EQ (restored.getVoiceLimit(), 2);
    EXPECT_EQ (restored.getIconColour(), 0u);
}

//==============================================================================
TEST (SynthBypass, BypassFadesTheMasterEffectsWithATailAndSilencesTheGenerator)
{
    MainController mc;
    TestGenerator g (&mc);

    auto* fx = new GainMasterEffect (&mc, "Tail", 0.5f);
    // The flag is what makes the effect take part in the fade. With it unset the effect keeps
    // running.
    fx->withTail = true;
    g.getEffectChain().getHandler()->add (fx, nullptr);
    g.prepareToPlay (44100.0, 512);
    g.addEnvelope();

    // Starts the voice directly, without rendering a block.
    g.noteOnForEvent (makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1));
    EXPECT_TRUE (g.hasActiveVoicesOrTail());

    g.setBypassed (true, juce::dontSendNotification);
    EXPECT_TRUE (g.isBypassed());
    EXPECT_TRUE (g.isSoftBypassed()); // no audio thread yet, so the flag is set at once
    EXPECT_EQ (fx->getSoftBypassState(), MasterEffectProcessor::Fading);
    EXPECT_EQ (g.getEffectChain().getTailCountdown(), g.getEffectChain().getTailLength());
    // The countdown is at its full length and the voice still exists, as the last check of the
    // test shows, yet a bypassed generator reports itself as inactive.
    EXPECT_FALSE (g.hasActiveVoicesOrTail());

    // The same state again leaves the soft bypass alone.
    g.setSoftBypass (false);
    // The soft flag was cleared by hand and stays cleared: setBypassed acts only when the state
    // changes.
    g.setBypassed (true, juce::dontSendNotification);
    EXPECT_FALSE (g.isSoftBypassed());
    // Brings both flags back into step before the bypass is lifted.
    g.setSoftBypass (true);

    // Lifting the bypass stops the fade and cancels the countdown. With -1 there is no tail left,
    // so the activity reported at the end comes from the voice alone.
    g.setBypassed (false, juce::dontSendNotification);
    EXPECT_FALSE (g.isSoftBypassed());
    EXPECT_EQ (fx->getSoftBypassState(), MasterEffectProcessor::Running);
    EXPECT_EQ (g.getEffectChain().getTailCountdown(), -1);
    EXPECT_TRUE (g.hasActiveVoicesOrTail());
}

TEST (SynthBypass, MasterEffectsWithoutATailAreNotFaded)
{
    MainController mc;
    TestGenerator g (&mc);

    auto* fx = new GainMasterEffect (&mc, "NoTail", 0.5f);
    g.getEffectChain().getHandler()->add (fx, nullptr);
    g.prepareToPlay (44100.0, 512);

    // Calls the soft bypass on its own: it leaves the regular bypass flag untouched, and without a
    // tail to ring out no countdown starts.
    g.setSoftBypass (true);
    EXPECT_EQ (fx->getSoftBypassState(), MasterEffectProcessor::Running);
    EXPECT_EQ (g.getEffectChain().getTailCountdown(), -1);
    EXPECT_TRUE (g.isSoftBypassed());
    EXPECT_FALSE (g.isBypassed());
}

//==============================================================================
TEST (SynthPreparation, BuffersFollowTheMatrixAndOnlyGrow)
{
    MainController mc;
    TestGenerator g (&mc);

    // A rate of -1 means not prepared yet: the rate is stored, but no buffer is made.
    g.prepareToPlay (-1.0, 512);
    EXPECT_EQ (g.getInternalBuffer().getNumSamples(), 0);
    EXPECT_EQ (g.getSampleRate(), -1.0);

    g.prepareToPlay (44100.0, 512);
    EXPECT_EQ (g.getInternalBuffer().getNumSamples(), 512);
    EXPECT_EQ (g.getInternalBuffer().getNumChannels(), 2);
    EXPECT_TRUE (g.getInternalBuffer().hasBeenCleared());
    EXPECT_EQ (g.voice (0)->getVoiceBuffer().getNumSamples(), 512);
    EXPECT_EQ (g.getModulationChains()[0].blockSize, 512);

    // A smaller block keeps the 512 samples already allocated, while the largest block size
    // follows the new value of 256. Code that needs the block length must therefore not take it
    // from the buffer.
    g.prepareToPlay (48000.0, 256);
    EXPECT_EQ (g.getInternalBuffer().getNumSamples(), 512);
    EXPECT_EQ (g.getSampleRate(), 48000.0);
    EXPECT_EQ (g.getLargestBlockSize(), 256);
    // Outside a group a gain envelope is asked for.
    EXPECT_TRUE (g.isRequiringGainEnvelope());

    // More source channels: the internal buffer and every routable effect follow.
    auto* fx = new GainMasterEffect (&mc, "Fx");
    g.getEffectChain().getHandler()->add (fx, nullptr);
    // The notification carries the new channel count on to the internal buffer and to the effect's
    // own matrix, without another prepareToPlay. The length stays at 512.
    g.getMatrix().setNumSourceChannels (4, juce::sendNotification);

    EXPECT_EQ (g.getInternalBuffer().getNumChannels(), 4);
    EXPECT_EQ (g.getInternalBuffer().getNumSamples(), 512);
    EXPECT_EQ (fx->getMatrix().getNumSourceChannels(), 4);
    EXPECT_EQ (fx->getMatrix().getNumDestinationChannels(), 4);

    // Inside a group the generator never asks for a gain envelope.
    TestGenerator group (&mc, "Group");
    g.setGroup (&group);
    // Prepared again after joining the group, before the requirement is read.
    g.prepareToPlay (48000.0, 256);
    EXPECT_FALSE (g.isRequiringGainEnvelope());
    // The group was declared after g and is destroyed first, so the pointer is cleared while both
    // still exist.
    g.setGroup (nullptr);
}
