/*
 * Checks how a table turns graph points into a curve, and how that curve is read, edited, saved
 * and restored. Points enter as a list, by single edits or from a base64 text; the result is read
 * from the table's own 512 values or rendered at another size. Edits and lookups leave events with
 * the updater, which the tests see either as pending or as recorded listener calls. Each test
 * works on fresh tables, so nothing carries over between them.
 */
#include "data/Table.h"
#include "tests/data/objects/DataTestHelpers.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace taiv
{
namespace
{

using EventType = ComplexDataUIUpdaterBase::EventType;
/** A point list that can be written as a braced list in the case tables. */
struct Points : public juce::Array<Table::GraphPoint>
{
    Points() = default;
    Points (std::initializer_list<Table::GraphPoint> l) : juce::Array<Table::GraphPoint> (l) {}
    // Implicit on purpose of use: pointsOf returns the table's array directly, and the braced
    // lists in the expectations compare with it as the same type.
    Points (const juce::Array<Table::GraphPoint>& a) : juce::Array<Table::GraphPoint> (a) {}
};

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// A point is three floats, x, y and curve, thus 12 bytes; three points give the 36 before the dot.
const char* const threePointText = "36...............vO....+....9C...vO...f+.........vO";

// The size may cut the floats short or go beyond them, in which case the added bytes are zero: two
// floats are 8 bytes, and asking for 11 appends three zero bytes.
juce::String tableTextOfBytes (const std::vector<float>& values, size_t numBytes)
{
    juce::MemoryBlock b (values.data(), values.size() * sizeof (float));
    b.setSize (numBytes, true);
    return b.toBase64Encoding();
}

// Renders the curve anew at n evenly spaced positions, the first at x 0 and the last at x 1, so
// for n = 11 index 5 stands for x = 0.5. The table's own 512 values are not what is returned.
std::vector<float> sample (const Table& t, int n)
{
    std::vector<float> v ((size_t) n);
    t.fillExternalLookupTable (v.data(), n);
    return v;
}

Points pointsOf (const Table& t)
{
    return t.getGraphPoints();
}

TEST (Table, ANewTableIsTheStraightLineAndExportsNothing)
{
    SampleLookupTable t;
    EXPECT_EQ (t.getAsString(), "");
    EXPECT_EQ (t.getTableSize(), 512);

    // The divisor is 511, not 512, so that the last value lands on exactly 1.
    for (int i = 0; i < 512; ++i)
        EXPECT_NEAR (t.getReadPointer()[i], (float) i / 511.0f, 1.0e-5f) << i;

    EXPECT_EQ (t.getReadPointer()[0], 0.0f);
    EXPECT_EQ (t.getReadPointer()[511], 1.0f);
    EXPECT_EQ (t.getYValueText (0.5f), "50%");
    EXPECT_EQ (t.getXValueText (0.254f), "25%");
    EXPECT_EQ (Table::getPercentageText (std::numeric_limits<float>::quiet_NaN()), "0%");
    // 1.0e30 times 100 still fits a float but no int, so it stops at the largest int. 3.0e38 times
    // 100 overflows to infinity, which is shown as 0% like NaN.
    EXPECT_EQ (Table::getPercentageText (1.0e30f), "2147483647%");
    EXPECT_EQ (Table::getPercentageText (3.0e38f), "0%"); // beyond a float once scaled
}

TEST (Table, WritesThroughTheWritePointerReachEveryReader)
{
    SampleLookupTable t;
    Table& base = t;
    // Both pointers name the same memory, so the edit below needs no copying or refill to be seen
    // by lookups.
    ASSERT_EQ (base.getWritePointer(), base.getReadPointer());

    base.getWritePointer()[100] = 0.75f;
    EXPECT_EQ (t.getReadPointer()[100], 0.75f);
    EXPECT_EQ (t.getLookupValue (100), 0.75f);

    // A refill writes the curve over it again.
    t.fillLookUpTable();
    EXPECT_NEAR (t.getLookupValue (100), 100.0f / 511.0f, 1.0e-5f);
}

TEST (Table, InterpolatedLookup)
{
    SampleLookupTable t;
    const auto* v = t.getReadPointer();

    struct Case { double x; float expected; };

    // The position is scaled by 512: 0.5 gives index 256, and 0.25 + 0.5 / 512 gives 128.5,
    // halfway between two neighbours. 0.999 gives 511.488, whose upper neighbour would be 512, so
    // it is held at the last value. Positions below 0 and NaN read the first value, positions
    // above 1 the last.
    for (const auto& c : { Case { 0.5, v[256] }, Case { 1.0, v[511] }, Case { 0.999, v[511] }, Case { 7.0, v[511] },
                           Case { 0.0, v[0] }, Case { -0.5, v[0] }, Case { -1.0e9, v[0] },
                           Case { std::numeric_limits<double>::quiet_NaN(), v[0] },
                           Case { 0.25 + 0.5 / 512.0, 0.5f * (v[128] + v[129]) } })
        EXPECT_FLOAT_EQ (t.getInterpolatedValue (c.x), c.expected) << c.x;
}

TEST (Table, LookupsPostTheirPositionWithoutAllocating)
{
    SampleLookupTable t;
    test::EventRecorder l;
    t.getUpdater().addEventListener (&l);

    {
        // The inner scope ends the counting before the event checks, and the listener is added
        // before it starts.
        test::ScopedAllocationCounter counter;
        for (int i = 0; i < 100; ++i)
            t.getInterpolatedValue ((double) i / 100.0);
        // Lookups overwrite each other's posted position, so this last one is the value left to
        // find.
        t.getInterpolatedValue (0.3);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    }

    EXPECT_TRUE (l.calls.empty()); // posted, not sent
    EXPECT_EQ (t.getUpdater().getPendingEvent(), EventType::DisplayValue);
    EXPECT_FLOAT_EQ (t.getUpdater().getLastDisplayValue(), 0.3f);
}

TEST (Table, TheDefaultLineIsRecognisedWhateverTheFirstCurve)
{
    struct Case { Points points; bool isDefault; };

    // A curve belongs to the segment that ends at its point. The first point ends no segment, so
    // its 0.3 changes nothing, while 0.4 on the second bends the line. A point lying on the line
    // still makes the table differ from the default.
    for (const auto& c : { Case { { { 0, 0, 0.3f }, { 1, 1, 0.5f } }, true },
                           Case { { { 0, 0, 0.5f }, { 1, 1, 0.4f } }, false },
                           Case { { { 0, 0, 0.5f }, { 1, 0.9f, 0.5f } }, false },
                           Case { { { 0, 0, 0.5f }, { 0.5f, 0.5f, 0.5f }, { 1, 1, 0.5f } }, false } })
    {
        SampleLookupTable t;
        t.setGraphPoints (c.points, -1, true);
        EXPECT_EQ (t.getAsString().isEmpty(), c.isDefault) << t.getAsString();
    }
}

TEST (Table, GoldenTextBothWays)
{
    SampleLookupTable t;
    t.setGraphPoints ({ { 0, 0, 0.5f }, { 0.5f, 1, 0.5f }, { 1, 0, 0.5f } }, -1, true);
    EXPECT_EQ (t.getAsString(), threePointText);

    SampleLookupTable restored;
    EXPECT_TRUE (restored.setFromString (threePointText));
    EXPECT_EQ (pointsOf (restored), pointsOf (t));

    const auto values = sample (restored, 5);
    // The points form a triangle with its peak at x 0.5; five samples fall on x 0, 0.25, 0.5, 0.75
    // and 1.
    const std::vector<float> expected { 0, 0.5f, 1, 0.5f, 0 };

    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (values[i], expected[i], 1.0e-6f) << i;
}

TEST (Table, TextsResultStateAndEvents)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool result;
        int numPoints; // -1: unchanged (the three-point curve)
        int numEvents;
    };

    // Twelve bytes make a point: 25 bytes give two and a spare byte, 7 bytes give none. The latter
    // is accepted and empties the table, whereas a block of zero bytes is refused. Empty text is
    // valid too and brings back the two points of the default line.
    const std::vector<Case> cases {
        { "no dot", "abc", false, -1, 0 },
        { "negative count", "-5.A", false, -1, 0 },
        { "count beyond its characters", "2000000000.A", false, -1, 0 },
        { "count with letters", "3x.AAAAAAAA", false, -1, 0 },
        { "empty block", "0.", false, -1, 0 },
        { "25 bytes: two points", tableTextOfBytes ({ 0, 0.2f, 0.5f, 1, 0.8f, 0.5f, 7 }, 25), true, 2, 1 },
        { "7 bytes: no point", tableTextOfBytes ({ 0.1f, 0.2f }, 7), true, 0, 1 },
        { "empty text: the default line", "", true, 2, 1 },
    };

    for (const auto& c : cases)
    {
        SampleLookupTable t;
        // Starts from three points, so that an untouched table cannot be mistaken for one reset to
        // the two default points.
        t.setFromString (threePointText);
        // Loading the start text leaves a ContentEdit pending, which would otherwise be counted
        // for the text under test.
        t.getUpdater().sendEvent (EventType::Idle, {}, juce::sendNotificationSync, true); // clear what is pending
        const auto before = pointsOf (t);

        EXPECT_EQ (t.setFromString (c.text), c.result) << c.name;
        EXPECT_EQ (t.getUpdater().getPendingEvent() == EventType::ContentEdit ? 1 : 0, c.numEvents) << c.name;

        if (c.numPoints < 0)
        {
            EXPECT_EQ (pointsOf (t), before) << c.name;
        }
        else
        {
            EXPECT_EQ (t.getNumGraphPoints(), c.numPoints) << c.name;
        }
    }
}

TEST (Table, APointlessTableSamplesOne)
{
    SampleLookupTable t;
    // Eleven bytes are one short of a point, so the text is accepted but yields none.
    t.setFromString (tableTextOfBytes ({ 0.1f, 0.2f }, 11));
    EXPECT_EQ (t.getNumGraphPoints(), 0);

    for (int i = 0; i < 512; ++i)
        EXPECT_EQ (t.getReadPointer()[i], 1.0f);

    // The default line is what exports as empty text, so a table without points must export
    // something else, or it would come back as a line.
    EXPECT_FALSE (t.getAsString().isEmpty());
    EXPECT_EQ (t.getInterpolatedValue (0.5), 1.0f);
}

TEST (Table, NonFiniteCoordinatesBecomeZeroAndCurvesAHalf)
{
    // The neutral curve is 0.5, a straight segment, so a curve that is not finite becomes that
    // rather than 0.
    const Table::GraphPoint safe { 0, 0, 0.5f };

    SampleLookupTable fromText;
    EXPECT_TRUE (fromText.setFromString (tableTextOfBytes ({ nan, inf, nan, 1, 1, -inf }, 24)));
    EXPECT_EQ (fromText.getGraphPoint (0), safe);
    EXPECT_EQ (fromText.getGraphPoint (1), (Table::GraphPoint { 1, 1, 0.5f }));

    SampleLookupTable fromSetters;
    fromSetters.setGraphPoints ({ { nan, nan, nan }, { 1, 1, 0.5f } }, -1, true);
    EXPECT_EQ (fromSetters.getGraphPoint (0), safe);

    fromSetters.addTablePoint (inf, nan);
    fromSetters.setTablePoint (1, 0.5f, nan, inf);

    // The added point is sorted into the list, so no index is assumed for it and all points are
    // checked.
    for (int i = 0; i < fromSetters.getNumGraphPoints(); ++i)
    {
        const auto p = fromSetters.getGraphPoint (i);
        EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y) && std::isfinite (p.curve)) << i;
    }

    for (int i = 0; i < 512; ++i)
        EXPECT_TRUE (std::isfinite (fromSetters.getReadPointer()[i])) << i;
}

TEST (Table, PointsOfATextStayInsideTheSquare)
{
    SampleLookupTable far;
    // setGraphPoints keeps finite points outside the square, which makes the exported data carry
    // them; restoreData then has to limit x, y and curve to 0 to 1. For example, the curve -3
    // comes back as 0 and 7 as 1.
    far.setGraphPoints ({ { -0.5f, 2.0f, 0.5f }, { 0.3f, 1.0e30f, -3.0f }, { 1.5f, -1.0e6f, 7.0f } }, -1, false);

    SampleLookupTable t;
    ASSERT_TRUE (t.restoreData (far.exportData()));
    EXPECT_EQ (pointsOf (t), (Points { { 0, 1, 0.5f }, { 0.3f, 1, 0 }, { 1, 0, 1 } }));

    for (int i = 0; i < t.getTableSize(); ++i)
    {
        // Written as two comparisons that must hold, so NaN fails as well.
        EXPECT_TRUE (t.getReadPointer()[i] >= 0.0f && t.getReadPointer()[i] <= 1.0f) << i << ": " << t.getReadPointer()[i];
    }
}

TEST (Table, Sampling)
{
    struct Case
    {
        const char* name;
        Points points;
        int n;
        std::vector<std::pair<int, float>> expected; // index and value
        float tolerance;
    };

    // In the first case the line runs from 0.4 at x 0, not x 0.2: halfway it is 0.4 + 0.6 * 0.5 =
    // 0.7. In the second, index 4 is x 0.4, half of 0.8, hence 0.3, and after 0.8 the value stays
    // 0.6. A single sample has no spacing to divide by, so it takes the last point's value.
    const std::vector<Case> cases {
        { "the first point's x plays no part", { { 0.2f, 0.4f, 0.5f }, { 1, 1, 0.5f } }, 11,
          { { 0, 0.4f }, { 5, 0.7f }, { 10, 1.0f } }, 1.0e-5f },
        { "flat from the last point on", { { 0, 0, 0.5f }, { 0.8f, 0.6f, 0.5f } }, 11,
          { { 4, 0.3f }, { 8, 0.6f }, { 9, 0.6f }, { 10, 0.6f } }, 1.0e-5f },
        { "one value is the last point's", { { 0, 0.3f, 0.5f }, { 1, 0.7f, 0.5f } }, 1, { { 0, 0.7f } }, 0.0f },
        { "a vertical step takes the value after it", { { 0, 0, 0.5f }, { 0.5f, 0, 0.5f }, { 0.5f, 1, 0.5f }, { 1, 1, 0.5f } },
          5, { { 1, 0.0f }, { 2, 1.0f }, { 3, 1.0f } }, 1.0e-6f },
        { "points given backwards are sorted first", { { 1, 1, 0.5f }, { 0, 0, 0.5f } }, 3,
          { { 0, 0.0f }, { 1, 0.5f }, { 2, 1.0f } }, 1.0e-5f },
    };

    for (const auto& c : cases)
    {
        SampleLookupTable t;
        t.setGraphPoints (c.points, -1, true);
        const auto values = sample (t, c.n);

        for (const auto& [index, value] : c.expected)
            EXPECT_NEAR (values[(size_t) index], value, c.tolerance) << c.name << " at " << index;
    }
}

TEST (Table, CurvesBendBelowOrAboveTheLine)
{
    struct Case { float curve; int sign; };

    for (const auto& c : { Case { 0.0f, -1 }, Case { 1.0f, 1 }, Case { 0.49f, -1 }, Case { 0.5f, 0 } })
    {
        SampleLookupTable t;
        t.setGraphPoints ({ { 0, 0, 0.5f }, { 1, 1, c.curve } }, -1, true);
        // Index 255 is close to the middle; subtracting the straight line's value there leaves
        // just the bend.
        const auto mid = t.getReadPointer()[255] - 255.0f / 511.0f;

        if (c.sign == 0)
        {
            EXPECT_NEAR (mid, 0.0f, 1.0e-5f);
        }
        else
        {
            // Multiplying by the sign makes a bend in the expected direction positive, so one
            // comparison serves both.
            EXPECT_GT (mid * (float) c.sign, 1.0e-4f) << c.curve;
        }
    }
}

TEST (Table, BendsReachingFarOutsideTheSquareAreDrawnStraight)
{
    // A table text holds any floats; flattened as bends, such points took a
    // fifth of a second and hundreds of megabytes for a 36-byte text.
    struct Case { const char* name; Points points; bool bent; };

    const std::vector<Case> cases {
        { "a curve that puts the control point far out", { { 0, 0, 0.5f }, { 1, 1, -1.0e34f } }, false },
        { "an end point far out", { { 0, 0, 0.5f }, { 1, 1.0e6f, 0.0f } }, false },
        { "a start point far out", { { -1.6e29f, -1.6e29f, 0.5f }, { 1, 1, 0.2f } }, false },
        { "a control point within reach", { { 0, 0, 0.5f }, { 1, 1, 8.0f } }, true },
        { "an end point within reach", { { 0, 0, 0.5f }, { 1, 10.0f, 0.0f } }, true },
    };

    for (const auto& c : cases)
    {
        SampleLookupTable t, line;
        t.setGraphPoints (c.points, -1, true);

        auto straight = c.points;
        // The curve of the last point shapes the segment before it, so setting it to 0.5 in this
        // copy gives the same end points joined by a straight line.
        straight.getReference (straight.size() - 1).curve = 0.5f;
        line.setGraphPoints (straight, -1, true);

        // A bend that is out of reach must match the straight twin in all 512 samples; one within
        // reach must differ somewhere.
        EXPECT_EQ (sample (t, 512) != sample (line, 512), c.bent) << c.name;
    }
}

TEST (Table, PointEdits)
{
    SampleLookupTable t;
    test::EventRecorder l;
    t.getUpdater().addEventListener (&l);

    t.addTablePoint (0.5f, 1.0f);
    EXPECT_EQ (t.getUpdater().getLastValue(), juce::var (2)); // posted with its index before sorting
    EXPECT_EQ (pointsOf (t), (Points { { 0, 0, 0.5f }, { 0.5f, 1, 0.5f }, { 1, 1, 0.5f } }));
    // Index 255 is x = 0.499, just before the peak at 0.5, so the value is about 0.998 and needs
    // the wider tolerance.
    EXPECT_NEAR (t.getReadPointer()[255], 1.0f, 0.01f);

    t.setTablePoint (0, 0.3f, 0.2f, 0.5f);
    // The first point stays at x 0: the 0.3 is dropped, while y is taken.
    EXPECT_EQ (t.getGraphPoint (0), (Table::GraphPoint { 0, 0.2f, 0.5f }));
    // This is the first call the listener got at all, so addTablePoint only posted its event,
    // while setTablePoint sends at once.
    EXPECT_EQ (l.calls.front(), (std::pair<int, juce::var> { 2, 0 }));

    t.setTablePoint (1, 2, -1, 7);
    // Coordinates and curve are each limited to 0 to 1: 2 becomes 1, -1 becomes 0 and 7 becomes 1.
    EXPECT_EQ (t.getGraphPoint (1), (Table::GraphPoint { 1, 0, 1 }));

    const auto before = pointsOf (t);
    l.calls.clear();
    t.setTablePoint (9, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ (pointsOf (t), before);
    // Index 9 does not exist, so no point changes, but the event is still sent and carries the 9.
    EXPECT_EQ (l.calls.front(), (std::pair<int, juce::var> { 2, 9 }));
}

TEST (Table, ResetRestoresTheLineAndPostsOneEvent)
{
    SampleLookupTable t;
    t.setFromString (threePointText);
    t.reset();
    EXPECT_EQ (t.getAsString(), "");
    EXPECT_EQ (t.getUpdater().getPendingEvent(), EventType::ContentEdit);
    // The -1 stands for no single point, as the whole curve has changed.
    EXPECT_EQ (t.getUpdater().getLastValue(), juce::var (-1));
    EXPECT_NEAR (t.getReadPointer()[300], 300.0f / 511.0f, 1.0e-5f);
}

TEST (Table, ListenersGetPositionsAndChangedPoints)
{
    struct Recorder : public Table::Listener
    {
        void displayedIndexChanged (float p) override { positions.add (p); }
        void graphHasChanged (int i) override { changed.add (i); }
        juce::Array<float> positions;
        juce::Array<int> changed;
    };

    SampleLookupTable t;
    Recorder r;
    t.getUpdater().addEventListener (&r);
    t.setTablePoint (1, 1, 0.5f, 0.5f);
    t.getUpdater().sendEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync, true);

    // The edit reports point 1; the replacement sent after it adds no changed point. Over both
    // steps the position callback runs twice, each time with 1.0.
    EXPECT_EQ (r.changed, juce::Array<int> { 1 });
    EXPECT_EQ (r.positions, (juce::Array<float> { 1.0f, 1.0f }));
}

} // namespace
} // namespace taiv
