/*
 * Checks an effect that leaves audio untouched while copying it into a ring buffer for displays.
 * Most tests build one AnalyserRig, change an attribute or push a block through applyEffect, then
 * look at the buffer: its length, its property object or the samples read() returns. PreviewType
 * decides which property object the buffer carries, and that object in turn limits what BufferSize
 * accepts, so the order of the two calls matters. The last two tests cover the audio path's
 * demands: no heap use, and writing while another thread resizes and reads.
 */
#include "controller/MainController.h"
#include "modules/ModuleCatalogue.h"
#include "modules/effects/AnalyserEffect.h"
#include "tests/modules/effects/EffectTestHelpers.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
// A prepared analyser with the controller it depends on. The constructor body runs after both
// members exist, so each test starts at 44100 Hz with blocks of 512.
struct AnalyserRig
{
    AnalyserRig() { fx.prepareToPlay (44100.0, 512); }

    // Must stay above fx: members are built in this order and destroyed in reverse, and fx is
    // handed a pointer to mc.
    MainController mc;
    AnalyserEffect fx { &mc, "Analyser1" };

    SimpleRingBuffer& buffer() { return *fx.getRingBuffer(); }
    // Identifies the installed display kind by number, so tests can compare kinds without knowing
    // the property classes.
    int classIndex() { return buffer().getPropertyObject()->getClassIndex(); }
};
} // namespace

TEST (AnalyserEffect, NewAnalyserHasItsAttributesAndAStereoBuffer)
{
    AnalyserRig rig;

    EXPECT_EQ (rig.fx.getType().toString(), "Analyser");
    EXPECT_EQ (rig.fx.getName(), "Analyser");
    EXPECT_EQ (rig.fx.getDescription(), "A audio analysis module");
    ASSERT_EQ (rig.fx.getNumAttributes(), 2);
    EXPECT_EQ (rig.fx.getAttributeId (0).toString(), "PreviewType");
    EXPECT_EQ (rig.fx.getAttributeId (1).toString(), "BufferSize");
    EXPECT_FLOAT_EQ (rig.fx.getAttribute (AnalyserEffect::PreviewType), 1.0f);
    EXPECT_FLOAT_EQ (rig.fx.getAttribute (AnalyserEffect::BufferSize), 8192.0f);
    // An index outside the two attributes, above or below, reads as -1 and does not fall back to a
    // real attribute.
    EXPECT_FLOAT_EQ (rig.fx.getAttribute (5), -1.0f);
    EXPECT_FLOAT_EQ (rig.fx.getAttribute (-1), -1.0f);

    EXPECT_EQ (rig.buffer().getNumChannels(), 2);
    EXPECT_EQ (rig.buffer().getBufferLength(), 8192);
    EXPECT_DOUBLE_EQ (rig.buffer().getSamplerate(), 44100.0);
    EXPECT_EQ (rig.fx.getNumDataObjects (snex::ExternalData::DataType::DisplayBuffer), 1);
    EXPECT_EQ (rig.fx.getNumChildProcessors(), 0);
    EXPECT_FALSE (rig.fx.hasTail());
}

TEST (AnalyserEffect, CatalogueCreatesTheAnalyser)
{
    MainController mc;
    const auto* entry = ModuleCatalogue::findEntry ("Analyser");
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (entry->create, nullptr);

    ModuleCatalogue::CreationContext c;
    c.mainController = &mc;
    c.id = "A";
    std::unique_ptr<Processor> p (entry->create (c));

    ASSERT_NE (p, nullptr);
    EXPECT_NE (dynamic_cast<AnalyserEffect*> (p.get()), nullptr);
    EXPECT_EQ (p->getId(), "A");
}

TEST (AnalyserEffect, AudioPassesUnchangedAndFillsTheBuffer)
{
    AnalyserRig rig;
    rig.buffer().materialise(); // shown: its 2 x 8192 samples are kept from here
    auto b = stereoSine (440.0, 44100.0, 1024);
    const auto original = b;

    rig.fx.applyEffect (b, 0, 1024);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (b.getSample (c, i), original.getSample (c, i));

    juce::AudioBuffer<float> target (2, 8192);
    // read() returns how many samples arrived since the previous read, not the buffer length: 1024
    // here, then 16 after the second block.
    EXPECT_EQ (rig.buffer().read (target), 1024);
    ASSERT_EQ (target.getNumChannels(), 2);

    // Oldest first: the block sits at the end of the 8192 samples.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i)
            ASSERT_FLOAT_EQ (target.getSample (c, 8192 - 1024 + i), original.getSample (c, i)) << c << " " << i;

    // A sub-range writes only that range.
    auto ramp = constantBuffer (0.25f, -0.5f, 64);
    // Takes samples 32 to 47 of the 64. The newest sample always lands at index 8191, so that is
    // where the constants 0.25 and -0.5 must show up, one per channel.
    rig.fx.applyEffect (ramp, 32, 16);
    EXPECT_EQ (rig.buffer().read (target), 16);
    EXPECT_FLOAT_EQ (target.getSample (0, 8191), 0.25f);
    EXPECT_FLOAT_EQ (target.getSample (1, 8191), -0.5f);
}

TEST (AnalyserEffect, InactiveBufferIsNotWritten)
{
    AnalyserRig rig;
    rig.buffer().setActive (false);

    auto b = constantBuffer (1.0f, 1.0f, 256);
    rig.fx.applyEffect (b, 0, 256);

    juce::AudioBuffer<float> target (2, 8192);
    // The size is still 8192, but no sample counts as new because the inactive buffer took none.
    EXPECT_EQ (rig.buffer().read (target), 0);
}

TEST (AnalyserEffect, PreviewTypeRequestsTheDisplayKind)
{
    // One step of a sequence. 2, 3 and 4 select 3003, 3002 and 3001; 1, 0 and 7 select nothing and
    // leave the class of the row before.
    struct Row
    {
        float previewType;
        int expectedClass;
    };

    // Each row follows the previous one on the same analyser.
    const Row rows[] = { { 2.0f, 3003 }, { 3.0f, 3002 }, { 4.0f, 3001 }, { 4.0f, 3001 }, { 1.0f, 3001 },
                         { 0.0f, 3001 }, { 7.0f, 3001 }, { 2.9f, 3003 }, { 3.0f, 3002 } };

    AnalyserRig rig;

    for (const auto& r : rows)
    {
        rig.fx.setAttribute (AnalyserEffect::PreviewType, r.previewType, juce::dontSendNotification);
        // The value is cut to a whole number before it is used: 2.9 reads back as 2 and selects
        // 3003. 7 is stored as 7 although it changes no display.
        EXPECT_FLOAT_EQ (rig.fx.getAttribute (AnalyserEffect::PreviewType), (float) (int) r.previewType);
        EXPECT_EQ (rig.classIndex(), r.expectedClass) << r.previewType;
    }
}

TEST (AnalyserEffect, SamePreviewTypeKeepsThePropertyObject)
{
    AnalyserRig rig;
    rig.fx.setAttribute (AnalyserEffect::PreviewType, 4.0f, juce::dontSendNotification);
    // Kept only for comparing addresses. An equal pointer later means the object was left in
    // place, so a display holding it would not lose its settings.
    auto* spectrum = rig.buffer().getPropertyObject().get();

    rig.fx.setAttribute (AnalyserEffect::PreviewType, 4.0f, juce::dontSendNotification);
    EXPECT_EQ (rig.buffer().getPropertyObject().get(), spectrum);

    rig.fx.setAttribute (AnalyserEffect::PreviewType, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (rig.buffer().getPropertyObject().get(), spectrum);
}

TEST (AnalyserEffect, BufferSizeGoesThroughTheSizeRule)
{
    struct Row
    {
        float requested;
        int expectedLength;
    };

    // Without a display kind the plain rule holds: 512 to 65536. Values that
    // are no number leave the size as it was (the previous row's).
    const Row rows[] = { { 4096.0f, 4096 },
                         { 0.0f, 512 },
                         { -20.0f, 512 },
                         { 1.0e12f, 65536 },
                         { 2000.7f, 2000 },
                         { std::numeric_limits<float>::quiet_NaN(), 2000 },
                         { std::numeric_limits<float>::infinity(), 2000 },
                         { -std::numeric_limits<float>::infinity(), 2000 } };

    AnalyserRig rig;

    for (const auto& r : rows)
    {
        rig.fx.setAttribute (AnalyserEffect::BufferSize, r.requested, juce::dontSendNotification);
        // Sizes are cut, not rounded to a power of two: 2000.7 gives 2000. 1.0e12 does not fit in
        // an int, so it has to be limited to 65536 before it is converted.
        EXPECT_EQ (rig.buffer().getBufferLength(), r.expectedLength) << r.requested;
        EXPECT_EQ (rig.buffer().getNumChannels(), 2);
        EXPECT_FLOAT_EQ (rig.fx.getAttribute (AnalyserEffect::BufferSize), (float) r.expectedLength);
    }

    // The goniometer allows 512 to 32768.
    rig.fx.setAttribute (AnalyserEffect::PreviewType, 2.0f, juce::dontSendNotification);
    // PreviewType has to be set first. With the plain rule 100000 would end at 65536; with the
    // goniometer's object installed it ends at 32768.
    rig.fx.setAttribute (AnalyserEffect::BufferSize, 100000.0f, juce::dontSendNotification);
    EXPECT_EQ (rig.buffer().getBufferLength(), 32768);
}

TEST (AnalyserEffect, StateRoundTripsAndMissingValuesReadAsZero)
{
    AnalyserRig rig;
    rig.fx.setAttribute (AnalyserEffect::BufferSize, 4096.0f, juce::dontSendNotification);
    rig.fx.setAttribute (AnalyserEffect::PreviewType, 3.0f, juce::dontSendNotification);

    const auto v = rig.fx.exportAsValueTree();
    EXPECT_DOUBLE_EQ ((double) v.getProperty ("BufferSize"), 4096.0);
    EXPECT_DOUBLE_EQ ((double) v.getProperty ("PreviewType"), 3.0);

    // A new rig starts with size 8192 and type 1, so reading 4096 and 3 proves that the values
    // came from the tree.
    AnalyserRig other;
    other.fx.restoreFromValueTree (v);
    EXPECT_FLOAT_EQ (other.fx.getAttribute (AnalyserEffect::BufferSize), 4096.0f);
    EXPECT_FLOAT_EQ (other.fx.getAttribute (AnalyserEffect::PreviewType), 3.0f);
    EXPECT_EQ (other.classIndex(), 3002);

    // A ValueTree is a reference to shared data, so removing properties without a copy would also
    // strip v.
    auto stripped = v.createCopy();
    stripped.removeProperty ("BufferSize", nullptr);
    stripped.removeProperty ("PreviewType", nullptr);

    AnalyserRig third;
    third.fx.restoreFromValueTree (stripped);
    // A missing property does not bring back the default of 1.
    EXPECT_FLOAT_EQ (third.fx.getAttribute (AnalyserEffect::PreviewType), 0.0f);
    // 0 goes through the size rule like any size.
    EXPECT_EQ (third.buffer().getBufferLength(), 512);
}

TEST (AnalyserEffect, ApplyEffectAllocatesNothing)
{
    AnalyserRig rig;
    auto b = stereoSine (440.0, 44100.0, 2048);
    // One block runs before counting starts, so that set-up done on first use is not charged to
    // the later calls.
    rig.fx.applyEffect (b, 0, 512);

    ScopedAllocationCounter counter;

    for (int i = 0; i < 4; ++i)
        rig.fx.applyEffect (b, i * 512, 512);

    // 2048 samples are four times the prepared block of 512, and even this must not make the
    // effect grow a buffer.
    rig.fx.applyEffect (b, 0, 2048);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST (AnalyserEffect, WritesWhileTheSizeChangesAndDisplaysRead)
{
    AnalyserRig rig;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        auto b = stereoSine (220.0, 44100.0, 512);

        // The second condition guarantees one block even if the main thread sets stop before this
        // thread gets going; the check on blocks at the end relies on it.
        while (! stop.load() || blocks.load() < 1)
        {
            rig.fx.applyEffect (b, 0, 512);
            ++blocks;
        }
    });

    // Sized for the largest entry in sizes, so one target serves every round.
    juce::AudioBuffer<float> target (2, 65536);
    const float sizes[] = { 1024.0f, 8192.0f, 600.0f, 65536.0f, 2048.0f };

    for (int round = 0; round < 40; ++round)
    {
        // The five sizes and three preview types have no common factor, so within 40 rounds each
        // size meets each type.
        rig.fx.setAttribute (AnalyserEffect::BufferSize, sizes[round % 5], juce::dontSendNotification);
        rig.buffer().read (target);
        rig.fx.setAttribute (AnalyserEffect::PreviewType, (float) (2 + round % 3), juce::dontSendNotification);
    }

    stop = true;
    // The thread uses rig, stop and blocks by reference, so it has to end before they go out of
    // scope.
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (rig.buffer().getNumChannels() > 0, true);
}
