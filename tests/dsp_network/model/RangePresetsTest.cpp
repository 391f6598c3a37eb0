/*
 * Checks how a RangePresets list and the RangePresets.xml in its folder keep in step: creating the
 * built-ins, reading them back, appending saved presets and leaving a file alone that cannot be
 * parsed. The fixture gives a folder, and a test builds its list from it, often after writing the
 * file by hand, because the constructor does the reading. Lists share no state but the file, so a
 * second list built on the same folder shows what really reached the disk.
 */
#include "dsp_network/RangePresets.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

using namespace scriptnode;

namespace
{
struct RangePresetsTest : public ::testing::Test
{
    // Must name the same file that RangePresets opens in the folder, or the tests would prepare a
    // file the list never reads; the first test compares it with fileName.
    juce::File file() const { return folder.getChildFile ("RangePresets.xml"); }

    // GoogleTest builds a new fixture object for each test, so no test sees the presets another
    // one saved.
    taiv::test::PrivateTempFolder folder { "taiv_rangepresets" };
};

struct Expected
{
    const char* name;
    double start, end, step, skew;
    bool inverted;
};

// The order counts, as expectBuiltIns compares by position. The inverted row keeps start 0 below
// end 1 and sets the flag, while the file says the same with MinValue 1.0 and MaxValue 0.0.
const Expected builtIns[] = {
    { "0-1", 0.0, 1.0, 0.0, 1.0, false },
    { "Inverted 0-1", 0.0, 1.0, 0.0, 1.0, true },
    { "Decibel Gain", -100.0, 0.0, 0.1, 5.422270979580217, false },
    { "1-16 steps", 1.0, 16.0, 1.0, 1.0, false },
    { "Osc LFO", 0.0, 10.0, 0.0, 1.0, false },
    { "Osc Freq", 20.0, 20000.0, 0.0, 0.22990455846863825, false },
    { "Linear 0-20k Hz", 0.0, 20000.0, 0.0, 1.0, false },
    { "Freq Ratio Harmonics", 1.0, 16.0, 1.0, 1.0, false },
    { "Freq Ratio Detune Coarse", 0.5, 2.0, 0.0, 0.6309297535714574, false },
    { "Freq Ratio Detune Fine", 1.0 / 1.1, 1.1, 0.0, 0.9342395088803239, false },
};

// The tolerance depends on where the skew came from: 1e-15 for built-ins made in memory, 1e-9
// after a trip through the file, whose text holds 0.2299045584686382 for 0.22990455846863825.
void expectBuiltIns (const RangePresets& list, double skewTolerance)
{
    // A failed ASSERT leaves this helper only, not the calling test; it keeps the loop from
    // reaching past a shorter list.
    ASSERT_EQ (list.presets.size(), 10);

    for (int i = 0; i < 10; ++i)
    {
        const auto& p = list.presets.getReference (i);
        const auto& e = builtIns[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (p.id, e.name);
        EXPECT_EQ (p.index, i + 1);
        EXPECT_NEAR (p.range.rng.start, e.start, 1e-12);
        EXPECT_NEAR (p.range.rng.end, e.end, 1e-12);
        EXPECT_NEAR (p.range.rng.interval, e.step, 1e-12);
        EXPECT_NEAR (p.range.rng.skew, e.skew, skewTolerance);
        EXPECT_EQ (p.range.inverted, e.inverted);
    }
}

// Written once from the built-in list and checked by hand against the table
// of built-ins: the inverted preset carries its larger end first; JUCE's
// writer wraps long elements.
const char* goldenFile = R"(<?xml version="1.0" encoding="UTF-8"?>

<Ranges>
  <Range ID="0-1" MinValue="0.0" MaxValue="1.0" StepSize="0.0" SkewFactor="1.0"/>
  <Range ID="Inverted 0-1" MaxValue="0.0" MinValue="1.0" StepSize="0.0"
         SkewFactor="1.0"/>
  <Range ID="Decibel Gain" MinValue="-100.0" MaxValue="0.0" StepSize="0.1"
         SkewFactor="5.422270979580217"/>
  <Range ID="1-16 steps" MinValue="1.0" MaxValue="16.0" StepSize="1.0"
         SkewFactor="1.0"/>
  <Range ID="Osc LFO" MinValue="0.0" MaxValue="10.0" StepSize="0.0" SkewFactor="1.0"/>
  <Range ID="Osc Freq" MinValue="20.0" MaxValue="20000.0" StepSize="0.0"
         SkewFactor="0.2299045584686382"/>
  <Range ID="Linear 0-20k Hz" MinValue="0.0" MaxValue="20000.0" StepSize="0.0"
         SkewFactor="1.0"/>
  <Range ID="Freq Ratio Harmonics" MinValue="1.0" MaxValue="16.0" StepSize="1.0"
         SkewFactor="1.0"/>
  <Range ID="Freq Ratio Detune Coarse" MinValue="0.5" MaxValue="2.0" StepSize="0.0"
         SkewFactor="0.6309297535714574"/>
  <Range ID="Freq Ratio Detune Fine" MinValue="0.9090909090909091" MaxValue="1.1"
         StepSize="0.0" SkewFactor="0.9342395088803239"/>
</Ranges>
)";
} // namespace

TEST_F (RangePresetsTest, WithoutAFileTheBuiltInsAreCreatedAndReadBack)
{
    {
        // Lives in its own block, so it is gone before the file is checked and read by the second
        // list.
        RangePresets first (folder.get());
        expectBuiltIns (first, 1e-15);
        EXPECT_TRUE (first.wasFileReadable());
        EXPECT_EQ (first.fileName, file());
    }

    ASSERT_TRUE (file().existsAsFile());
    // Compares the whole text, so a change of attribute order, number format or wrapping fails
    // here even if the values still read back the same.
    EXPECT_EQ (file().loadFileAsString(), juce::String (goldenFile));

    RangePresets second (folder.get());
    expectBuiltIns (second, 1e-9);
}

// Range presets their reader would refuse (a name of a number JUCE's
// readers fault on) are not written over the file, and say why.
TEST_F (RangePresetsTest, PresetsAreWrittenOnlyWhereTheyAreReadBack)
{
    RangePresets list (folder.get());
    const auto before = file().loadFileAsString();
    ASSERT_TRUE (before.isNotEmpty());

    const auto r = list.savePreset ("-2147483648 dB", {});
    EXPECT_TRUE (r.getErrorMessage().startsWith ("The range presets could not be written to " + file().getFullPathName()
                                                 + ", the engine would not read them back: The XML attribute "))
        << r.getErrorMessage();
    EXPECT_EQ (file().loadFileAsString(), before);
    EXPECT_TRUE (RangePresets (folder.get()).wasFileReadable());
}

TEST_F (RangePresetsTest, ElementsAreReadWithDefaultsAndLimits)
{
    struct Case
    {
        const char* element;
        double start, end, step, skew;
        bool inverted;
        const char* name;
    };

    // Attributes left out fall back to 0, 1, step 0, skew 1 and an empty name, and nan and inf
    // give the same defaults. An empty span is widened by 0.01 (5 to 5 becomes 5 to 5.01), a step
    // of 2 over a span of 1 is cut to 1, and the skew is held within 0.001 to 100. Bounds of 8 and
    // 2 are swapped and marked inverted. The element's tag plays no part, as the Other row shows.
    const Case cases[] = {
        { "<Range ID=\"same\" MinValue=\"5\" MaxValue=\"5\"/>", 5.0, 5.01, 0.0, 1.0, false, "same" },
        { "<Range MinValue=\"0\" MaxValue=\"1\" StepSize=\"2\"/>", 0.0, 1.0, 1.0, 1.0, false, "" },
        { "<Range SkewFactor=\"0\"/>", 0.0, 1.0, 0.0, 0.001, false, "" },
        { "<Range SkewFactor=\"1000\"/>", 0.0, 1.0, 0.0, 100.0, false, "" },
        { "<Range MinValue=\"8\" MaxValue=\"2\"/>", 2.0, 8.0, 0.0, 1.0, true, "" },
        { "<Other ID=\"x\" MinValue=\"-1\" MaxValue=\"3\"/>", -1.0, 3.0, 0.0, 1.0, false, "x" },
        { "<Range MinValue=\"nan\" MaxValue=\"inf\" SkewFactor=\"-inf\"/>", 0.0, 1.0, 0.0, 1.0, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.element);
        // The root's name must not matter either. The file is written before the list is built, as
        // the constructor reads it.
        ASSERT_TRUE (file().replaceWithText (juce::String ("<Whatever>") + c.element + "</Whatever>"));
        RangePresets list (folder.get());
        ASSERT_EQ (list.presets.size(), 1);
        const auto& p = list.presets.getReference (0);
        EXPECT_EQ (p.index, 1);
        EXPECT_EQ (p.id, c.name);
        EXPECT_DOUBLE_EQ (p.range.rng.start, c.start);
        EXPECT_DOUBLE_EQ (p.range.rng.end, c.end);
        EXPECT_DOUBLE_EQ (p.range.rng.interval, c.step);
        EXPECT_DOUBLE_EQ (p.range.rng.skew, c.skew);
        EXPECT_EQ (p.range.inverted, c.inverted);
    }
}

TEST_F (RangePresetsTest, AnEmptyRootGivesNoPresetsAndIsKept)
{
    // A root without children is a valid, empty list, unlike a file of zero length, which gets the
    // built-ins.
    ASSERT_TRUE (file().replaceWithText ("<Ranges/>"));
    RangePresets list (folder.get());
    EXPECT_TRUE (list.presets.isEmpty());
    EXPECT_EQ (file().loadFileAsString(), "<Ranges/>");
}

TEST_F (RangePresetsTest, AFileThatIsNoXmlIsLeftAloneAndTheBuiltInsLiveInMemory)
{
    // Besides plain garbage, texts JUCE's parser never finishes or reads past.
    for (const juce::String text : { "<Ranges><?x?>text</Ranges>", "<Ranges>&#", "<Ranges name=\"?\"/>" })
    {
        // Raw bytes, since the third text gets a 0xff that is not valid in a String. Position 14
        // is its question mark: the characters up to and including the opening quote take 0 to 13.
        juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

        // Not UTF-8 inside a name.
        if (text.contains ("name"))
            bytes[14] = (char) 0xff;

        ASSERT_TRUE (file().replaceWithData (bytes.getData(), bytes.getSize()));
        RangePresets list (folder.get());
        EXPECT_FALSE (list.wasFileReadable()) << text;
        juce::MemoryBlock after;
        file().loadFileAsData (after);
        EXPECT_EQ (after, bytes) << text;
    }

    const juce::String content ("not <xml at all");
    ASSERT_TRUE (file().replaceWithText (content));

    RangePresets list (folder.get());
    expectBuiltIns (list, 1e-15);
    EXPECT_FALSE (list.wasFileReadable());
    EXPECT_EQ (file().loadFileAsString(), content);

    auto r = list.savePreset ("Mine", ParameterRange (0.0, 2.0));
    EXPECT_TRUE (r.failed());
    // Ten built-ins and the new one: the save adds to the list even though it reports failure.
    EXPECT_EQ (list.presets.size(), 11) << "kept in memory";
    EXPECT_EQ (file().loadFileAsString(), content);
}

TEST_F (RangePresetsTest, AnEmptyFileIsFilledWithTheBuiltIns)
{
    // A file of zero length is treated like a missing one, not like an unreadable one.
    ASSERT_TRUE (file().create());
    RangePresets list (folder.get());
    expectBuiltIns (list, 1e-15);
    EXPECT_EQ (file().loadFileAsString(), juce::String (goldenFile));
}

TEST_F (RangePresetsTest, SavedPresetsAreAppendedToTheFileAsItIsNow)
{
    RangePresets a (folder.get());
    // Both lists are built before either saves, so b holds only the ten built-ins and does not
    // hear of a's preset.
    RangePresets b (folder.get());

    ASSERT_TRUE (a.savePreset ("From A", ParameterRange (1.0, 5.0, 0.5, 2.0)).wasOk());
    ASSERT_TRUE (b.savePreset ("From B", ParameterRange (0.0, 4.0, 0.0, 1.0, true)).wasOk());
    // In b's memory its preset is the eleventh, though the file already holds From A and makes it
    // the twelfth, as c finds below. Had b written out just its own list, From A would be lost.
    EXPECT_EQ (b.presets.getLast().index, 11);

    RangePresets c (folder.get());
    ASSERT_EQ (c.presets.size(), 12);
    EXPECT_EQ (c.presets[10].id, "From A");
    EXPECT_DOUBLE_EQ (c.presets[10].range.rng.interval, 0.5);
    EXPECT_DOUBLE_EQ (c.presets[10].range.rng.skew, 2.0);
    EXPECT_EQ (c.presets[11].id, "From B");
    EXPECT_TRUE (c.presets[11].range.inverted);
    EXPECT_EQ (c.presets[11].index, 12);

    juce::Array<juce::File> leftovers;
    folder.get().findChildFiles (leftovers, juce::File::findFiles, false);
    EXPECT_EQ (leftovers.size(), 1) << "no temporary file stays behind";
}

TEST_F (RangePresetsTest, TheMiddleValueSetsTheSkewOnlyInsideTheRange)
{
    RangePresets list (folder.get());
    const ParameterRange r (0.0, 10.0, 0.0, 3.0);

    struct Case { double middle; double skew; };
    // With the middle inside the range the skew is log 0.5 / log p, where p is the middle's place
    // between start and end: 5 gives p 0.5 and skew 1, 2.5 gives p 0.25 and skew 0.5. At the start
    // p is 0, the result falls to 0 and is raised to the limit 0.001. The end does not count as
    // inside, so 10 keeps the range's own skew of 3, as NoMiddle does.
    const Case cases[] = {
        { RangePresets::NoMiddle, 3.0 },
        { 10.0, 3.0 },
        { 5.0, 1.0 },
        { 2.5, 0.5 },
        { 0.0, 0.001 },
    };

    for (const auto& c : cases)
    {
        // Adds to the same list each round, so the new preset is the last one and its index equals
        // the size.
        list.createDefaultRange ("x", r, c.middle);
        EXPECT_NEAR (list.presets.getLast().range.rng.skew, c.skew, 1e-12) << c.middle;
        EXPECT_EQ (list.presets.getLast().index, list.presets.size());
    }
}
