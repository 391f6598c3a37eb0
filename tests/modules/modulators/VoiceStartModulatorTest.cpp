/*
 * Checks the modulators that compute one value per note-on: velocity, constant, key number, random
 * and array. Most tests ask a modulator for its value directly, without starting a voice, and
 * compare it with one worked out from the note. States are exported, altered by removing or adding
 * properties, and restored, to pin down what a missing property means. The last two tests use the
 * full path of event and voice start, alone and inside the attack chain of an envelope.
 */
#include "controller/MainController.h"
#include "modules/ModuleCatalogue.h"
#include "modules/ModulatorChain.h"
#include "modules/SimpleEnvelope.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include "tests/modules/modulators/ModulatorTestEvents.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace taiv;
using namespace taiv::test;

namespace
{
struct VoiceStartTest : public ::testing::Test
{
    // Delivers what the modulators have posted while the controller is still alive.
    void TearDown() override { pumpMessages(); }

    // Asks for the bare voice-start value of a note-on. It skips handleEvent and startVoice, so
    // intensity and voice handling do not enter the expected numbers.
    float valueFor (VoiceStartModulator& m, int note, int velocity = 100) { return m.calculateVoiceStartValue (noteOn (note, velocity)); }

    MainController mc;
};
} // namespace

TEST_F (VoiceStartTest, IdentitiesMatchTheirCatalogueRows)
{
    struct Case
    {
        const char* type;
        const char* name;
    };

    for (const auto& c : { Case { "Velocity", "Velocity Modulator" }, Case { "Constant", "Constant" },
                           Case { "KeyNumber", "Notenumber Modulator" }, Case { "Random", "Random Modulator" },
                           Case { "ArrayModulator", "Array Modulator" } })
    {
        // Both checks stop the test on failure, because the row and its create function are used
        // right below.
        auto* row = ModuleCatalogue::findEntry (c.type);
        ASSERT_NE (row, nullptr) << c.type;
        ASSERT_NE (row->create, nullptr) << c.type;

        ModuleCatalogue::CreationContext ctx;
        ctx.mainController = &mc;
        ctx.id = "m";
        ctx.numVoices = 4;
        // The create function returns a raw pointer, which the test takes over and frees after
        // each round.
        std::unique_ptr<Processor> p (row->create (ctx));

        EXPECT_EQ (p->getType().toString(), c.type);
        EXPECT_EQ (p->getName(), c.name);
        EXPECT_EQ (p->getDescription(), row->description);
        EXPECT_NE (dynamic_cast<VoiceStartModulator*> (p.get()), nullptr);
    }
}

TEST_F (VoiceStartTest, VelocityValuesFollowInversionTableAndDecibelCurve)
{
    VelocityModulator v (&mc, "v", 4, Modulation::GainMode);

    struct Case
    {
        float inverted, useTable, decibel;
        int velocity;
        float expected;
    };

    // Velocity is laid over a range from -100 to 0 dB. For 64 this is 100 * 64 / 127 - 100, about
    // -49.6 dB, or a gain of about 0.0033.
    const auto db64 = std::pow (10.0f, 0.05f * (100.0f * 64.0f / 127.0f - 100.0f));

    // The columns are inverted, table, decibel, velocity and expected value. Velocity 0 in decibel
    // mode must be a true 0: -100 dB would be 0.00001, ten times the tolerance. Full velocity
    // through the table reads the last entry, 511.
    for (const auto& c : { Case { 0, 0, 0, 127, 1.0f }, Case { 0, 0, 0, 0, 0.0f }, Case { 1, 0, 0, 127, 0.0f },
                           Case { 1, 0, 0, 0, 1.0f }, Case { 0, 0, 1, 0, 0.0f }, Case { 0, 0, 1, 127, 1.0f },
                           Case { 0, 0, 1, 64, db64 }, Case { 0, 1, 0, 127, v.getTable (0)->getLookupValue (511) },
                           Case { 0, 1, 0, 0, 0.0f } })
    {
        // All three flags are written in each round, because the same modulator serves every case
        // and would otherwise keep the flags of the one before.
        v.setAttribute (VelocityModulator::Inverted, c.inverted, juce::dontSendNotification);
        v.setAttribute (VelocityModulator::UseTable, c.useTable, juce::dontSendNotification);
        v.setAttribute (VelocityModulator::DecibelMode, c.decibel, juce::dontSendNotification);
        EXPECT_NEAR (valueFor (v, 60, c.velocity), c.expected, 1.0e-6f) << c.velocity << " " << c.inverted << c.useTable << c.decibel;
    }

    EXPECT_NEAR (db64, 0.00331f, 0.00001f);
}

TEST_F (VoiceStartTest, VelocityAttributesAndSettingRules)
{
    VelocityModulator v (&mc, "v", 4, Modulation::GainMode);

    EXPECT_EQ (v.getAttributeId (0).toString(), "Inverted");
    EXPECT_EQ (v.getAttributeId (1).toString(), "UseTable");
    EXPECT_EQ (v.getAttributeId (2).toString(), "DecibelMode");
    EXPECT_EQ (v.getAttribute (5), 0.0f);
    EXPECT_EQ (v.getDefaultValue (0), 1.0f);

    // The switches do not share a threshold: 0.99 still counts as off for the table and the
    // inversion, while 0.5 already turns the decibel mode on.
    v.setAttribute (VelocityModulator::UseTable, 0.99f, juce::dontSendNotification);
    v.setAttribute (VelocityModulator::Inverted, 0.99f, juce::dontSendNotification);
    v.setAttribute (VelocityModulator::DecibelMode, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (v.getAttribute (VelocityModulator::UseTable), 0.0f);
    EXPECT_EQ (v.getAttribute (VelocityModulator::Inverted), 0.0f);
    EXPECT_EQ (v.getAttribute (VelocityModulator::DecibelMode), 1.0f);

    EXPECT_EQ (v.getTable (0)->getXValueText (1.0f), "127");
    // 0.25 * 127 is 31.75 and is shown rounded.
    EXPECT_EQ (v.getTable (0)->getXValueText (0.25f), "32");
}

TEST_F (VoiceStartTest, VelocityStateRoundTripWritesTheTableOnlyWhileUsed)
{
    VelocityModulator v (&mc, "v", 4, Modulation::PitchMode);
    // With the table off, the state carries no table text, only the flags and the bipolar setting
    // that is checked for pitch mode.
    auto off = v.exportAsValueTree();
    EXPECT_FALSE (off.hasProperty ("VelocityTableData"));
    EXPECT_TRUE (off.hasProperty ("Bipolar"));

    v.setAttribute (VelocityModulator::UseTable, 1.0f, juce::dontSendNotification);
    v.setAttribute (VelocityModulator::Inverted, 1.0f, juce::dontSendNotification);
    // A falling line differs from the default table, so the comparison after the restore can only
    // hold if the text was really read.
    v.getTable (0)->setGraphPoints ({ { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }, 2, true);
    const auto on = v.exportAsValueTree();
    EXPECT_TRUE (on.hasProperty ("VelocityTableData"));

    VelocityModulator restored (&mc, "r", 4, Modulation::PitchMode);
    restored.restoreFromValueTree (on);
    EXPECT_EQ (restored.getAttribute (VelocityModulator::UseTable), 1.0f);
    EXPECT_EQ (restored.getAttribute (VelocityModulator::Inverted), 1.0f);
    EXPECT_EQ (restored.getTable (0)->exportData(), v.getTable (0)->exportData());

    // A table text beside UseTable off is ignored; missing flags read as off.
    auto withTable = off.createCopy();
    // Builds a combination that the export does not write: table text present, table switched off.
    withTable.setProperty ("VelocityTableData", on["VelocityTableData"], nullptr);
    withTable.removeProperty ("Inverted", nullptr);
    VelocityModulator ignoring (&mc, "i", 4, Modulation::PitchMode);
    ignoring.restoreFromValueTree (withTable);
    EXPECT_EQ (ignoring.getTable (0)->exportData(), "");
    EXPECT_EQ (ignoring.getAttribute (VelocityModulator::Inverted), 0.0f);

    // UseTable on without a text resets the table.
    auto noText = on.createCopy();
    noText.removeProperty ("VelocityTableData", nullptr);
    restored.restoreFromValueTree (noText);
    EXPECT_EQ (restored.getTable (0)->exportData(), "");
}

TEST_F (VoiceStartTest, ConstantDependsOnTheChainMode)
{
    // The constant is 0 in a gain chain and 1 in pitch and pan chains, whatever the note.
    for (auto [mode, expected] : { std::pair { Modulation::GainMode, 0.0f }, std::pair { Modulation::PitchMode, 1.0f },
                                   std::pair { Modulation::PanMode, 1.0f } })
    {
        ConstantModulator c (&mc, "c", 2, mode);
        EXPECT_EQ (valueFor (c, 60), expected);
        EXPECT_EQ (c.getAttribute (0), 0.0f);
        EXPECT_EQ (c.getNumAttributes(), 0);
    }
}

TEST_F (VoiceStartTest, KeyReadsTheTableAndNamesNotes)
{
    KeyModulator k (&mc, "k", 2, Modulation::GainMode);
    auto* t = k.getTable (0);

    // The 128 notes are spread over the 512 table entries, so note 0 reads the first and note 127
    // the last.
    EXPECT_EQ (valueFor (k, 0), t->getLookupValue (0));
    EXPECT_EQ (valueFor (k, 127), t->getLookupValue (511));
    // One table entry is about 0.002 wide, which the tolerance has to cover.
    EXPECT_NEAR (valueFor (k, 64), 64.0f / 127.0f, 0.003f);

    // Note 60 is named C3 here, which makes note 0 C-2 and note 127 G8.
    EXPECT_EQ (t->getXValueText (60.0f / 127.0f), "C3");
    EXPECT_EQ (t->getXValueText (0.0f), "C-2");
    EXPECT_EQ (t->getXValueText (1.0f), "G8");
    // Beyond the end of the axis there is no note to name.
    EXPECT_EQ (t->getXValueText (1.5f), "");
    EXPECT_EQ (k.getAttribute (0), 0.0f);

    t->setGraphPoints ({ { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }, 2, true);
    const auto state = k.exportAsValueTree();
    KeyModulator r (&mc, "r", 2, Modulation::GainMode);
    r.restoreFromValueTree (state);
    EXPECT_EQ (r.getTable (0)->exportData(), t->exportData());

    auto missing = state.createCopy();
    missing.removeProperty ("MidiTableData", nullptr);
    // The restore goes into a modulator that already holds the falling table, which shows that a
    // missing text resets it instead of leaving it alone.
    r.restoreFromValueTree (missing);
    EXPECT_EQ (r.getTable (0)->exportData(), "");
}

TEST_F (VoiceStartTest, RandomStaysInsideTheUnitRangeAndRepeatsForOneSeed)
{
    RandomModulator a (&mc, "a", 2, Modulation::GainMode), b (&mc, "b", 2, Modulation::GainMode);
    // Equal seeds make both generators yield the same series.
    a.setSeed (42);
    b.setSeed (42);

    for (int i = 0; i < 10000; ++i)
    {
        const auto x = valueFor (a, 60);
        ASSERT_GE (x, 0.0f);
        ASSERT_LT (x, 1.0f);
        // Draws from b once for each draw from a, which keeps the two in step. The notes differ on
        // purpose: 60 and 61 must not influence the value.
        ASSERT_EQ (x, valueFor (b, 61));
    }

    // Any half-way value must read back as a plain switch, so 0.5 becomes 1.
    a.setAttribute (0, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (a.getAttribute (0), 1.0f);
    EXPECT_EQ (a.getAttribute (1), -1.0f);
    // Not-a-number must not end up in the attribute, which still reads 1.
    a.setAttribute (0, std::nanf (""), juce::dontSendNotification);
    EXPECT_EQ (a.getAttribute (0), 1.0f);

    // Through a falling table the value is mirrored.
    a.getTable (0)->setGraphPoints ({ { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }, 2, true);
    // Both are seeded again so that their next draws are equal. b has no table in use and delivers
    // the raw value against which a is measured.
    b.setSeed (7);
    a.setSeed (7);
    const auto raw = valueFor (b, 60);
    // The tolerance covers the table's resolution of about 0.002 per entry.
    EXPECT_NEAR (valueFor (a, 60), 1.0f - raw, 0.003f);

    const auto state = a.exportAsValueTree();
    EXPECT_TRUE (state.hasProperty ("RandomTableData"));
    RandomModulator r (&mc, "r", 2, Modulation::GainMode);
    r.restoreFromValueTree (state);
    EXPECT_EQ (r.getAttribute (0), 1.0f);
    EXPECT_EQ (r.getTable (0)->exportData(), a.getTable (0)->exportData());
}

TEST_F (VoiceStartTest, ArrayValuesPerNoteAndRestoreOfAShorterPack)
{
    ArrayModulator a (&mc, "a", 2, Modulation::GainMode);
    // The values are reached by note number through setAttribute, yet they are not counted as
    // attributes.
    EXPECT_EQ (a.getNumAttributes(), 0);

    for (int n : { 0, 60, 127 })
        EXPECT_EQ (valueFor (a, n), 1.0f);

    a.setAttribute (60, 0.25f, juce::dontSendNotification);
    EXPECT_EQ (valueFor (a, 60), 0.25f);
    EXPECT_EQ (valueFor (a, 61), 1.0f);
    // The display follows the last note asked for, here 61.
    EXPECT_EQ (a.getSliderPack (0)->getDisplayedIndex(), 61);

    // There is no note 200: the write has no effect and the read gives 0.
    a.setAttribute (200, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (a.getAttribute (200), 0.0f);
    a.setAttribute (3, std::nanf (""), juce::dontSendNotification);
    // Not-a-number is stored as 0, replacing the 1.0 that was there.
    EXPECT_EQ (a.getAttribute (3), 0.0f);

    // A 64-value pack leaves the upper notes at 0.
    juce::MemoryBlock mb;
    // The pack is stored as raw floats in JUCE's own Base64 form, so 64 values make a text half as
    // long as the usual one.
    for (int i = 0; i < 64; ++i)
    {
        const auto v = 0.5f;
        mb.append (&v, sizeof (float));
    }

    auto state = a.exportAsValueTree();
    state.setProperty ("SliderPackData", mb.toBase64Encoding(), nullptr);
    a.restoreFromValueTree (state);
    EXPECT_EQ (valueFor (a, 10), 0.5f);
    // Notes past the end of the pack give 0, not the default of 1.0.
    EXPECT_EQ (valueFor (a, 64), 0.0f);
    EXPECT_EQ (valueFor (a, 127), 0.0f);

    // A restore without the text keeps the values.
    state.removeProperty ("SliderPackData", nullptr);
    a.restoreFromValueTree (state);
    EXPECT_EQ (valueFor (a, 10), 0.5f);

    // Linking brings back 128 values; the added ones take the default 1.0.
    a.linkedDataChanged (snex::ExternalData::DataType::SliderPack, 0);
    // Only the missing upper half is filled in; the restored lower half keeps its 0.5, as the
    // round trip below confirms.
    EXPECT_EQ (a.getSliderPack (0)->getNumSliders(), 128);
    EXPECT_EQ (valueFor (a, 100), 1.0f);

    ArrayModulator r (&mc, "r", 2, Modulation::GainMode);
    r.restoreFromValueTree (a.exportAsValueTree());
    EXPECT_EQ (r.getAttribute (10), 0.5f);
}

TEST_F (VoiceStartTest, NoteOnValuesDoNotAllocate)
{
    VelocityModulator v (&mc, "v", 4, Modulation::GainMode);
    KeyModulator k (&mc, "k", 4, Modulation::GainMode);
    RandomModulator r (&mc, "r", 4, Modulation::GainMode);
    ArrayModulator a (&mc, "a", 4, Modulation::GainMode);
    // The tables of the velocity and random modulators are switched on so that their lookups are
    // part of what is counted.
    v.setAttribute (VelocityModulator::UseTable, 1.0f, juce::dontSendNotification);
    r.setAttribute (0, 1.0f, juce::dontSendNotification);

    const auto e = noteOn (64, 90);
    std::array<VoiceStartModulator*, 4> mods { &v, &k, &r, &a };

    // The first display posts may set up their updater; the steady state must not allocate.
    for (auto* m : mods)
        m->handleEvent (e);

    ScopedAllocationCounter counter;

    for (int i = 0; i < 100; ++i)
        for (auto* m : mods)
        {
            // The event is handled first, because the start uses the value it produced. The voices
            // cycle through 0 to 3, all that were created.
            m->handleEvent (e);
            m->startVoice (i % 4);
        }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST_F (VoiceStartTest, SimpleEnvelopeAttackScaledByARealVelocityModulator)
{
    SimpleEnvelope env (&mc, "env", 4, Modulation::GainMode);
    env.prepareToPlay (44100.0, 512);

    auto* velocity = new VelocityModulator (&mc, "Velocity", 4, Modulation::GainMode);
    // The test does not delete the modulator; it is left to the chain it joins.
    env.getAttackChain().getHandler()->add (velocity, nullptr);
    env.setAttribute (SimpleEnvelope::Attack, 10.0f, juce::dontSendNotification);

    std::array<float, 2048> block {};
    env.setOutputBuffer (block.data(), (int) block.size());

    // Plays one note on voice 1 and returns the index of the first sample at exactly 1.0, or 2048
    // if the top is not reached. The event comes before the start so that the chain knows the
    // velocity when the attack time is scaled. The whole block is rendered anew each time, and the
    // reset leaves the voice free for the next call.
    auto samplesToTop = [&] (int velocityByte)
    {
        const auto e = noteOn (60, velocityByte);
        env.handleEvent (e);
        env.startVoice (1);
        env.setCurrentVoice (1);
        env.calculateBlock (0, 2048);
        env.setCurrentVoice (-1);
        env.reset (1);
        return (int) (std::find (block.begin(), block.end(), 1.0f) - block.begin());
    };

    // Velocity 127 keeps the full 10 ms (441 samples); 64 scales it by 64 / 127.
    EXPECT_EQ (samplesToTop (127), 440);
    // 441 * 64 / 127 is about 222.2, so the index may be off by one through rounding.
    EXPECT_NEAR (samplesToTop (64), 441.0 * 64.0 / 127.0, 1.0);

    // Velocity 0 makes the attack time 0: the voice starts at the top.
    env.handleEvent (noteOn (60, 0));
    EXPECT_EQ (env.startVoice (2), 1.0f);
}
