/*
 * Pins down how parameter ranges, parameter specs and network errors behave, together with the
 * defaults used for tree properties. Range tests go from ValueTree properties to a range object
 * and back, so the stored form and the in-memory form are checked against each other. Several
 * tests loop over a local table of inputs and expected results and label failures with the row's
 * name or value. The tests share no mutable state and can run in any order.
 */
#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/NetworkError.h"
#include "dsp_network/OpaqueNode.h"
#include "dsp_network/ParameterRange.h"

#include <gtest/gtest.h>

using namespace scriptnode;
namespace ids = scriptnode::NetworkTreeIds;

namespace
{
// One row pairs the properties to store with the range expected back. The stored values are vars,
// so a row can hold a number, text or nothing at all.
struct RangeCase
{
    const char* name;
    juce::var minValue, maxValue, stepSize, skew;
    double start, end, interval, expectedSkew;
    bool inverted;
};

// Leaves out a property whose var is void, which keeps "missing" distinct from "stored as zero": a
// void skew reads back as 1.0, a stored 0.0 as 0.001.
juce::ValueTree makeRangeTree (const RangeCase& c)
{
    juce::ValueTree t (ids::Parameter);

    if (! c.minValue.isVoid()) t.setProperty (ids::MinValue, c.minValue, nullptr);
    if (! c.maxValue.isVoid()) t.setProperty (ids::MaxValue, c.maxValue, nullptr);
    if (! c.stepSize.isVoid()) t.setProperty (ids::StepSize, c.stepSize, nullptr);
    if (! c.skew.isVoid()) t.setProperty (ids::SkewFactor, c.skew, nullptr);

    return t;
}
} // namespace

TEST (ParameterRanges, ReadFromTreeAsStored)
{
    const juce::var none;
    // Ends come back in ascending order with the direction moved into the flag: 20000..20 reads as
    // 20..20000, inverted. Equal ends 5..5 are widened to 5..5.01 so the range never has zero
    // length. A step of 10 on 0..1 becomes 1 and a step of -1 becomes 0, while skew is held
    // between 0.001 and 100.
    const RangeCase cases[] = {
        { "no properties", none, none, none, none, 0.0, 1.0, 0.0, 1.0, false },
        { "inverted 1..0", 1.0, 0.0, none, none, 0.0, 1.0, 0.0, 1.0, true },
        { "equal ends", 5.0, 5.0, none, none, 5.0, 5.01, 0.0, 1.0, false },
        { "step kept", 0.0, 1.0, 0.1, none, 0.0, 1.0, 0.1, 1.0, false },
        { "step above 1", 0.0, 1.0, 10.0, none, 0.0, 1.0, 1.0, 1.0, false },
        { "negative step", 0.0, 1.0, -1.0, none, 0.0, 1.0, 0.0, 1.0, false },
        { "skew 0", 0.0, 1.0, none, 0.0, 0.0, 1.0, 0.0, 0.001, false },
        { "skew 500", 0.0, 1.0, none, 500.0, 0.0, 1.0, 0.0, 100.0, false },
        { "text numbers", "0", "1.0", "0.0", "1", 0.0, 1.0, 0.0, 1.0, false },
        { "wide inverted", 20000.0, 20.0, none, none, 20.0, 20000.0, 0.0, 1.0, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto r = RangeHelpers::getDoubleRange (makeRangeTree (c));
        EXPECT_DOUBLE_EQ (r.rng.start, c.start);
        EXPECT_NEAR (r.rng.end, c.end, 1e-9);
        EXPECT_DOUBLE_EQ (r.rng.interval, c.interval);
        EXPECT_DOUBLE_EQ (r.rng.skew, c.expectedSkew);
        EXPECT_EQ (r.inverted, c.inverted);
        // Holds even for the plain 0..1 rows: a range read from a tree does not get the identity
        // flag, unlike one built through the constructor.
        EXPECT_FALSE (r.identity);
    }
}

TEST (ParameterRanges, StoringAnInvertedRangeSwapsTheEnds)
{
    juce::ValueTree t (ids::Parameter);
    t.setProperty (ids::MinValue, 1.0, nullptr);
    t.setProperty (ids::MaxValue, 0.0, nullptr);

    auto r = RangeHelpers::getDoubleRange (t);
    EXPECT_TRUE (RangeHelpers::isInvertedRange (t));

    // A second, empty tree shows that all four properties are written, including the step and skew
    // that the source tree lacked.
    juce::ValueTree stored (ids::Parameter);
    RangeHelpers::storeDoubleRange (stored, r, nullptr);
    EXPECT_EQ ((double) stored[ids::MinValue], 1.0);
    EXPECT_EQ ((double) stored[ids::MaxValue], 0.0);
    EXPECT_EQ ((double) stored[ids::StepSize], 0.0);
    EXPECT_EQ ((double) stored[ids::SkewFactor], 1.0);
    // Reading back must give an equal range. This works because the swapped ends 1 and 0 are the
    // only record of the inversion in the tree.
    EXPECT_EQ (RangeHelpers::getDoubleRange (stored), r);
    // An invalid tree has no properties to compare and counts as not inverted.
    EXPECT_FALSE (RangeHelpers::isInvertedRange (juce::ValueTree()));
}

TEST (ParameterRanges, IdentityFlagFollowsRangeAndInversion)
{
    // The ends are 0 and 1, but inversion maps 0.25 to 1 - 0.25 = 0.75, so input and output differ
    // and the flag must be false.
    ParameterRange inverted (0.0, 1.0, 0.0, 1.0, true);
    EXPECT_FALSE (inverted.identity);

    ParameterRange stepped (0.0, 1.0, 0.5, 1.0, false);
    EXPECT_TRUE (stepped.identity);
    // Identity takes precedence over the step: 0.3 is returned exactly, whereas snapping to steps
    // of 0.5 would give 0.5.
    EXPECT_EQ (stepped.convertFrom0to1 (0.3), 0.3);

    ParameterRange scaled (0.0, 10.0);
    EXPECT_DOUBLE_EQ (scaled.convertFrom0to1 (0.25), 2.5);
    EXPECT_DOUBLE_EQ (inverted.convertFrom0to1 (0.25), 0.75);

    EXPECT_EQ (RangeHelpers::getRangePropertyIds (false).size(), 4);
    EXPECT_EQ (RangeHelpers::getRangePropertyIds (true).getLast(), ids::Value);
}

// An id that does not fit is dropped whole, not truncated: 31 ASCII characters survive, 32 yield
// an empty string.
TEST (ParameterSpecs, FreshRecordHasNoIndexAndTooLongIdsAreEmpty)
{
    EXPECT_EQ (ParameterSpec().index, -1);
    EXPECT_EQ (ParameterSpec().getId(), "");

    const struct
    {
        juce::String id, expected;
    } cases[] = {
        { "Gain", "Gain" },
        { juce::String::repeatedString ("a", 31), juce::String::repeatedString ("a", 31) },
        { juce::String::repeatedString ("a", 32), "" },
        { "AVeryLongParameterNameThatGoesOnAndOn", "" },
        // 16 characters, 32 bytes: more than the field holds.
        { juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa4")), 16), "" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (ParameterSpec (0, c.id, 0.0f, 1.0f, 0.0f).getId(), c.expected) << c.id;

        // Starting from a valid id proves that a too long one clears the old name instead of
        // leaving "Old" in place.
        ParameterSpec renamed (0, "Old", 0.0f, 1.0f, 0.0f);
        renamed.setId (c.id);
        EXPECT_EQ (renamed.getId(), c.expected) << c.id;
    }
}

TEST (ParameterSpecs, ValueTreeCarriesRangeAndDefault)
{
    // The last three arguments are skew, step and inversion. Inversion makes the tree hold 10 as
    // minimum and -10 as maximum, but the default of 2.5 is stored unchanged. The numbers are
    // exact in float, so the comparisons below need no tolerance.
    ParameterSpec p (3, "Depth", -10.0f, 10.0f, 2.5f, 1.0f, 0.5f, true);

    auto t = p.createValueTree();
    EXPECT_TRUE (t.hasType (ids::Parameter));
    EXPECT_EQ (t[ids::ID].toString(), p.getId());
    EXPECT_EQ ((double) t[ids::Value], 2.5);
    EXPECT_EQ ((double) t[ids::MinValue], 10.0);
    EXPECT_EQ ((double) t[ids::MaxValue], -10.0);
    EXPECT_EQ ((double) t[ids::StepSize], 0.5);

    ParameterSpec centred (0, "Freq", 20.0f, 20000.0f, 1000.0f);
    // Without this skew, 0.5 would map to the linear midpoint 10010 instead of 1000.
    centred.setSkewForCentre (1000.0f);
    EXPECT_NEAR (centred.getRange().convertFrom0to1 (0.5), 1000.0, 1.0);
}

TEST (ParameterSpecs, FillParameterListSortsByIndex)
{
    OpaqueNode n;
    juce::Array<ParameterSpec> list;
    list.add (ParameterSpec (2, "C", 0, 1, 0));
    list.add (ParameterSpec (0, "A", 0, 1, 0));
    list.add (ParameterSpec (1, "B", 0, 1, 0));
    // The labels are attached to "C" while it is first in the list, so finding them at position 2
    // shows that sorting moves whole records.
    list.getReference (0).valueNames = { "x", "y" };

    n.fillParameterList (list);
    // Must be an ASSERT, since the lines below index three entries.
    ASSERT_EQ (n.getNumParameters(), 3);
    EXPECT_EQ (n.getParameterList()[0].getId(), "A");
    EXPECT_EQ (n.getParameterList()[1].getId(), "B");
    EXPECT_EQ (n.getParameterList()[2].getId(), "C");
    EXPECT_EQ (n.getParameterList()[2].valueNames, juce::StringArray ({ "x", "y" }));
}

TEST (NetworkErrors, TextOfEveryKind)
{
    // Takes the actual value first, whereas Error holds kind, expected, actual, so { 0, 3, 4 }
    // pairs with tail (4, 3). The leading asterisks close the bold title, which is why kinds
    // without a title start with four of them.
    const auto tail = [] (int actual, int expected)
    {
        return juce::String ("**:  \n`") + juce::String (actual) + "` (expected: `" + juce::String (expected) + "`)";
    };

    // The two numbers change meaning with the kind: for 8 they are channels and child nodes, for 9
    // line and column. For 12 the last one selects the text, and 0 or 3 gives an empty message.
    // Kinds such as 17, 19 and -3 fall back to the untitled generic form.
    const struct
    {
        Error e;
        juce::String text;
    } cases[] = {
        { { 0, 3, 4 }, "**" + tail (4, 3) },
        { { 1, 0, 0 }, "Can't find suitable parent node" },
        { { 2, 2, 1 }, "**Channel amount mismatch" + tail (1, 2) },
        { { 3, 512, 64 }, "**Blocksize mismatch" + tail (64, 512) },
        { { 4, 0, 0 }, "**Can't be used in frame processing context" },
        { { 5, 0, -1 }, "**Illegal block size: -1" },
        { { 6, 44100, 48000 }, "**Samplerate mismatch" + tail (48000, 44100) },
        { { 7, 0, 0 }, "Initialisation error" },
        { { 8, 2, 3 }, "**Number of child nodes (3) exceed channels (2)." },
        { { 9, 12, 5 }, "**Compilation error** at Line 12, Column 5" },
        { { 10, 0, 0 }, "Node is being debugged" },
        { { 11, 0, 0 }, "Buffer used multiple times" },
        { { 12, 0, 0 }, "" },
        { { 12, 0, 1 }, "The OpType is not SetValue\n(use control.pma instead)" },
        { { 12, 0, 2 }, "The Converter is not identity\n(use the control.xfader instead)" },
        { { 12, 0, 3 }, "" },
        { { 13, 0, 0 }, "Can't use this node in a polyphonic network" },
        { { 14, 0, 0 }, "Use a `container.soft_bypass` node" },
        { { 15, 0, 0 }, "Can't compile networks with this node. Uncheck the `AllowCompilation` flag to remove the error." },
        { { 16, 0, 0 }, "Clone container must have equal child nodes" },
        { { 17, 1, 2 }, "**" + tail (2, 1) },
        { { 18, 0, 0 }, "**Unscaled mod range mismatch.  \n> Copy range to source" },
        { { 19, 7, 8 }, "**" + tail (8, 7) },
        { { -3, -1, -2 }, "**" + tail (-2, -1) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.e.kind);
        EXPECT_EQ (Error::getMessage (c.e), c.text);
    }
}

TEST (NetworkErrors, GenericTailClosesTheBoldTitle)
{
    // Written out literally so that a mistake in the tail helper above cannot hide a wrong format.
    EXPECT_EQ (Error::getMessage ({ 6, 44100, 48000 }), "**Samplerate mismatch**:  \n`48000` (expected: `44100`)");
    EXPECT_EQ (Error::getMessage ({ 0, 3, 4 }), "****:  \n`4` (expected: `3`)");
}

TEST (NetworkErrors, ThrownByValue)
{
    try
    {
        Error::throwError (Error::SampleRateMismatch, 44100, 48000);
        // Reached only if throwError returns normally.
        FAIL();
    }
    catch (Error& e)
    {
        // The extra parentheses stop the macro from splitting the braced list at its commas.
        EXPECT_EQ (e, (Error { 6, 44100, 48000 }));
    }
}

TEST (NetworkErrors, ListKeepsOneCustomMessageAndClearsByKind)
{
    NetworkErrorList list;
    EXPECT_TRUE (list.isEmpty());

    list.reportError (nullptr, { Error::UnsupportedMode, 0, 1 });
    list.reportError (nullptr, { Error::SoftBypassRequired, 0, 0 }, "custom");
    EXPECT_EQ (list.getNumErrors(), 1); // one entry per node: the null node's entry was replaced
    EXPECT_EQ (list.getCustomMessage(), "custom");
    // With a null node nothing precedes the dash.
    EXPECT_EQ (list.getErrorText (0), " - custom");

    // The remaining entry is SoftBypassRequired; this call removes it, and the custom message goes
    // with it.
    list.clearError (nullptr, Error::ClearAllButModeAndBypass);
    EXPECT_EQ (list.getCustomMessage(), "");
    EXPECT_TRUE (list.isEmpty());
}

TEST (NetworkTreeDefaults, FlagsAndCountsOfMissingProperties)
{
    const struct
    {
        juce::Identifier id;
        juce::var expected;
    } cases[] = {
        { ids::Inverted, false }, { ids::Automated, false }, { ids::AllowCompilation, false },
        { ids::AllowPolyphonic, false }, { ids::HasTail, true }, { ids::StepSize, 0.0 },
        { ids::EmbeddedData, -1 }, { ids::CompileChannelAmount, 2 }, { ids::SkewFactor, 1.0 },
    };

    for (auto& c : cases)
    {
        auto v = ids::getDefaultValue (c.id);
        // Comparing vars converts between types, so false would equal 0. The type check catches a
        // default of the right value but the wrong type.
        EXPECT_TRUE (v.hasSameTypeAs (c.expected)) << c.id.toString();
        EXPECT_EQ (v, c.expected) << c.id.toString();
    }
}
