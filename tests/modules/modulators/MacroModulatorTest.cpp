/*
 * Tests MacroModulator against a real root chain, which owns the eight macro slots. Setting the
 * modulator's MacroIndex adds or removes a connection in a slot, and moving that slot calls back
 * into the modulator's MacroValue, which passes through the optional table to become the target
 * that the output is smoothed towards. The link works both ways: a connection added at the root
 * changes the modulator's index. The tests therefore look at both ends, at the slots and at the
 * modulator's attributes and samples.
 */
#include "modules/ModulatorSynthChain.h"
#include "modules/modulators/MacroModulator.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** A real root chain (the macros' owner) whose gain chain holds the modulator. */
struct MacroTest : public ::testing::Test
{
    void SetUp() override
    {
        root = std::make_unique<ModulatorSynthChain> (&mc, "Master Chain", 8);
        mc.root = root.get();
        root->setActiveInTree (true);
        mc.getMacroLearnState().macroOwner = root.get();
        root->prepareToPlay (44100.0, 512);

        macro = new MacroModulator (&mc, "Macro", 1, Modulation::GainMode);
        root->getGainChain()->getHandler()->add (macro, nullptr);
        // The root was prepared before the modulator existed, so the modulator is prepared on its
        // own here.
        macro->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        // The controller must forget the root before the root and its modulators are destroyed.
        // The messages are pumped while the controller is still alive.
        mc.root = nullptr;
        root.reset();
        pumpMessages();
    }

    /** The slots listing a connection to the modulator's MacroValue. */
    juce::Array<int> slotsWithConnection()
    {
        // Adds the slot number once per matching connection, so a doubled connection in slot 2
        // gives { 2, 2 } and fails a comparison with { 2 }. The name and range of each match are
        // checked along the way.
        juce::Array<int> slots;

        for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
        {
            auto* slot = root->getMacroControlData (i);

            for (int p = 0; p < slot->getNumParameters(); ++p)
            {
                auto* c = slot->getParameter (p);

                if (c->processorId == "Macro" && c->parameterIndex == MacroModulator::MacroValue)
                {
                    EXPECT_EQ (c->parameterName, "Macro Modulator");
                    EXPECT_EQ (c->range.start, 0.0);
                    EXPECT_EQ (c->range.end, 1.0);
                    slots.add (i);
                }
            }
        }

        return slots;
    }

    // Renders one block from offset 0 and returns a copy; n can be at most 1024, the size of the
    // buffer.
    std::vector<float> compute (int n)
    {
        macro->setOutputBuffer (block.data(), (int) block.size());
        macro->calculateBlock (0, n);
        return std::vector<float> (block.begin(), block.begin() + n);
    }

    RootController mc;
    std::unique_ptr<ModulatorSynthChain> root;
    MacroModulator* macro = nullptr;
    std::array<float, 1024> block {};
};
} // namespace

TEST_F (MacroTest, IdentityAttributesAndFreshOutput)
{
    EXPECT_EQ (macro->getType().toString(), "MacroModulator");
    EXPECT_EQ (macro->getName(), "Macro Control Modulator");

    const char* ids[] = { "MacroIndex", "SmoothTime", "UseTable", "MacroValue" };
    // MacroIndex -1 means that no slot is connected. MacroValue starts at 1, so a new modulator in
    // a gain chain leaves the signal unchanged even with smoothing on.
    const float values[] = { -1.0f, 200.0f, 0.0f, 1.0f };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (macro->getAttributeId (i).toString(), ids[i]);
        EXPECT_EQ (macro->getAttribute (i), values[i]);
    }

    // Index 4 is past the last attribute. The -1 it returns is the marker for an unknown index and
    // has nothing to do with the -1 of MacroIndex.
    EXPECT_EQ (macro->getAttribute (4), -1.0f);
    EXPECT_TRUE (slotsWithConnection().isEmpty());
    EXPECT_EQ (compute (8)[7], 1.0f);
}

TEST_F (MacroTest, MacroIndexMovesTheConnection)
{
    macro->setAttribute (MacroModulator::MacroIndex, 2.0f, juce::dontSendNotification);
    EXPECT_EQ (slotsWithConnection(), juce::Array<int> ({ 2 }));

    // Setting the same index again must not add a second connection.
    macro->setAttribute (MacroModulator::MacroIndex, 2.0f, juce::dontSendNotification);
    EXPECT_EQ (slotsWithConnection(), juce::Array<int> ({ 2 }));

    macro->setAttribute (MacroModulator::MacroIndex, 5.0f, juce::dontSendNotification);
    EXPECT_EQ (slotsWithConnection(), juce::Array<int> ({ 5 }));

    macro->setAttribute (MacroModulator::MacroIndex, -1.0f, juce::dontSendNotification);
    EXPECT_TRUE (slotsWithConnection().isEmpty());

    // No ninth slot: out-of-range indexes disconnect.
    for (auto bad : { 8.0f, 12.0f, -3.0f })
    {
        // Connects a valid slot first in each round. Otherwise the modulator would already be
        // unconnected and the bad index would have nothing to remove.
        macro->setAttribute (MacroModulator::MacroIndex, 3.0f, juce::dontSendNotification);
        macro->setAttribute (MacroModulator::MacroIndex, bad, juce::dontSendNotification);
        EXPECT_EQ (macro->getAttribute (MacroModulator::MacroIndex), -1.0f) << bad;
        EXPECT_TRUE (slotsWithConnection().isEmpty()) << bad;
    }

    // A connection made elsewhere moves the index along.
    root->addControlledParameter (6, "Macro", MacroModulator::MacroValue, "Macro Modulator", { 0.0, 1.0 });
    // The connection was added at the root, not through the attribute, so the slot informs the
    // modulator, which takes over 6 as its index.
    EXPECT_EQ (macro->getAttribute (MacroModulator::MacroIndex), 6.0f);
}

TEST_F (MacroTest, MacroSlotDrivesTheValue)
{
    // With no smoothing the first sample of a block is already the target, so the output can be
    // compared exactly.
    macro->setAttribute (MacroModulator::SmoothTime, 0.0f, juce::dontSendNotification);
    macro->setAttribute (MacroModulator::MacroIndex, 2.0f, juce::dontSendNotification);

    root->setMacroControl (2, 127.0f, juce::dontSendNotification);
    // Slots run from 0 to 127 and the connection's range is 0 to 1, so 127 arrives as 1.
    EXPECT_EQ (macro->getTargetValue(), 1.0f);
    EXPECT_EQ (macro->getAttribute (MacroModulator::MacroValue), 1.0f);

    root->setMacroControl (2, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (macro->getTargetValue(), 0.0f);
    EXPECT_EQ (compute (4)[0], 0.0f);

    macro->setAttribute (MacroModulator::UseTable, 1.0f, juce::dontSendNotification);
    // A falling line that turns the value round: the input 0.25 reads 1 - 0.25 = 0.75. The
    // tolerance allows for the limited number of table entries.
    macro->getTable (0)->setGraphPoints ({ { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }, 2, true);
    macro->setAttribute (MacroModulator::MacroValue, 0.25f, juce::dontSendNotification);
    EXPECT_NEAR (macro->getTargetValue(), 0.75f, 1.0e-3f);

    // Without the table a value outside 0..1 is taken unchanged.
    macro->setAttribute (MacroModulator::UseTable, 0.0f, juce::dontSendNotification);
    macro->setAttribute (MacroModulator::MacroValue, 1.5f, juce::dontSendNotification);
    EXPECT_EQ (macro->getTargetValue(), 1.5f);
}

TEST_F (MacroTest, SmoothingAndNoAllocation)
{
    macro->setAttribute (MacroModulator::MacroValue, 0.0f, juce::dontSendNotification);
    macro->setAttribute (MacroModulator::SmoothTime, 0.0f, juce::dontSendNotification);
    // Renders with smoothing off to bring the output itself down to 0. Without this block the ramp
    // below would start from the initial 1 and show no first step.
    compute (4);
    macro->setAttribute (MacroModulator::SmoothTime, 200.0f, juce::dontSendNotification);
    macro->setAttribute (MacroModulator::MacroValue, 1.0f, juce::dontSendNotification);
    // The first smoothed sample after a jump from 0 to 1 equals 1 - exp (-2 * pi / (0.2 * 44100))
    // = 0.000712, the first step of a one-pole filter for 200 ms.
    EXPECT_NEAR (compute (2)[0], 0.000712f, 1.0e-6f);

    ScopedAllocationCounter counter;

    for (int i = 0; i < 50; ++i)
    {
        // The target flips between 0 and 1 on each pass, so smoothing is at work in the blocks.
        // The setter is inside the counted range too and must not allocate either. The helper
        // compute is avoided because its vector would be counted.
        macro->setAttribute (MacroModulator::MacroValue, (float) (i % 2), juce::dontSendNotification);
        macro->setOutputBuffer (block.data(), (int) block.size());
        macro->calculateBlock (0, 512);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST_F (MacroTest, StateRoundTripAndMissingMacroIndexConnectsSlotZero)
{
    macro->setAttribute (MacroModulator::MacroIndex, 4.0f, juce::dontSendNotification);
    macro->setAttribute (MacroModulator::SmoothTime, 50.0f, juce::dontSendNotification);
    const auto state = macro->exportAsValueTree();
    // The table is saved but the current value is not, because the value follows from the
    // connected slot.
    EXPECT_TRUE (state.hasProperty ("MacroTableData"));
    EXPECT_FALSE (state.hasProperty ("MacroValue"));

    // Disconnects first, so that the connection in slot 4 found afterwards can only come from
    // restoring the state.
    macro->setAttribute (MacroModulator::MacroIndex, -1.0f, juce::dontSendNotification);
    macro->restoreFromValueTree (state);
    EXPECT_EQ (macro->getAttribute (MacroModulator::MacroIndex), 4.0f);
    EXPECT_EQ (macro->getAttribute (MacroModulator::SmoothTime), 50.0f);
    EXPECT_EQ (slotsWithConnection(), juce::Array<int> ({ 4 }));

    auto missing = state.createCopy();
    missing.removeProperty ("MacroIndex", nullptr);
    macro->restoreFromValueTree (missing);
    // A missing MacroIndex reads as 0, and 0 is a real slot. Such a state therefore connects to
    // the first slot rather than to none, and the connection in slot 4 is removed.
    EXPECT_EQ (macro->getAttribute (MacroModulator::MacroIndex), 0.0f);
    EXPECT_EQ (slotsWithConnection(), juce::Array<int> ({ 0 }));
}
