/*
 * Turns graph points into a curve and samples it into lookup values that can be read without a
 * lock. Edits change graphPoints under pointsLock; fillLookUpTable then sorts them, has createPath
 * draw them and fillExternalLookupTable sample the path, and stores the result under lookupLock.
 * pointsLock must be released before a refill, because the refill takes it again and a JUCE
 * SpinLock is not re-entrant. The lookup storage comes from a derived class, and refills do
 * nothing until it is set.
 */
#include "data/Table.h"

#include "data/Base64Text.h"
#include "data/RelaxedFloat.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace taiv
{

using EventType = ComplexDataUIUpdaterBase::EventType;

namespace
{
/** Points the engine sets itself are taken as they are, also far outside the
    unit square. A bend that reaches far out is drawn straight: flattening it
    to the table's tolerance took a fifth of a second and hundreds of megabytes
    for a 36-byte table text. */
bool isNearUnitSquare (std::initializer_list<float> coordinates) noexcept
{
    // Coordinates from -16 to 17 pass. The test below is negated so that a NaN, which fails both
    // comparisons, counts as too far out.
    constexpr float reach = 16.0f;

    for (auto v : coordinates)
        if (! (v >= -reach && v <= 1.0f + reach))
            return false;

    return true;
}
} // namespace

void Table::Listener::onComplexDataEvent (EventType t, const juce::var& value)
{
    // An index of -1 stands for a change of the whole point set, as reset, restoreData and
    // setGraphPoints send it.
    if (t == EventType::ContentEdit)
        graphHasChanged (checkedInt (value, -1));
    else if (t == EventType::DisplayValue)
        displayedIndexChanged (checkedFloat (value, 0.0f));
}

juce::String Table::getPercentageText (float v)
{
    return juce::String (checkedRoundToInt (v * 100.0f, 0)) + "%";
}

Table::Table()
{
    // The points are set without a refill, as there is no lookup storage yet; the derived
    // constructor hands it over and fills it.
    graphPoints.add ({ 0.0f, 0.0f, 0.5f });
    graphPoints.add ({ 1.0f, 1.0f, 0.5f });
}

Table::GraphPoint Table::sanitised (GraphPoint p) noexcept
{
    // A NaN would break the sort and the segment search.
    if (! std::isfinite (p.x))
        p.x = 0.0f;

    if (! std::isfinite (p.y))
        p.y = 0.0f;

    if (! std::isfinite (p.curve))
        p.curve = 0.5f;

    return p;
}

Table::GraphPoint Table::insideTheSquare (GraphPoint p) noexcept
{
    // A text holds any floats, and every reader of the lookup values takes them
    // as 0 to 1: a sample's pitch envelope of such a table was infinite.
    p = sanitised (p);
    return { juce::jlimit (0.0f, 1.0f, p.x), juce::jlimit (0.0f, 1.0f, p.y), juce::jlimit (0.0f, 1.0f, p.curve) };
}

void Table::postContentEdit (int index)
{
    internalUpdater.sendEvent (EventType::ContentEdit, index, juce::sendNotificationAsync);
}

//==============================================================================
juce::String Table::exportData() const
{
    juce::Array<GraphPoint> points;

    {
        // Held just for the copy, so encoding the text does not keep an editing thread waiting.
        const juce::SpinLock::ScopedLockType sl (pointsLock);
        points = graphPoints;
    }

    if (points.size() == 2)
    {
        const auto& a = points.getReference (0);
        const auto& b = points.getReference (1);

        // The first point's curve is not compared: a bend belongs to the segment ending at its
        // point, and no segment ends at the first.
        if (a.x == 0.0f && a.y == 0.0f && b.x == 1.0f && b.y == 1.0f && b.curve == 0.5f)
            return {};
    }

    juce::MemoryBlock block;

    for (const auto& p : points)
    {
        const float values[3] = { juce::ByteOrder::swapIfBigEndian (p.x), juce::ByteOrder::swapIfBigEndian (p.y),
                                  juce::ByteOrder::swapIfBigEndian (p.curve) };
        block.append (values, sizeof (values));
    }

    return block.toBase64Encoding();
}

bool Table::restoreData (const juce::String& text)
{
    if (text.isEmpty())
    {
        reset();
        return true;
    }

    juce::MemoryBlock block;

    if (Base64Text::decode (text, block) != Base64Text::Result::ok || block.isEmpty())
        return false;

    // A point takes three floats, 12 bytes, and an incomplete point at the end is dropped: 28
    // bytes give 2 points.
    const auto numPoints = (int) (block.getSize() / 12);
    const auto* floats = static_cast<const float*> (block.getData());
    juce::Array<GraphPoint> points;

    for (int i = 0; i < numPoints; ++i)
    {
        GraphPoint p { juce::ByteOrder::swapIfBigEndian (floats[i * 3]),
                       juce::ByteOrder::swapIfBigEndian (floats[i * 3 + 1]),
                       juce::ByteOrder::swapIfBigEndian (floats[i * 3 + 2]) };
        points.add (insideTheSquare (p));
    }

    {
        const juce::SpinLock::ScopedLockType sl (pointsLock);
        // The new points are complete before the swap, so another thread copies either the old set
        // or the new one. The old array is freed after the lock is released.
        graphPoints.swapWith (points);
    }

    fillLookUpTable();
    postContentEdit (-1);
    return true;
}

void Table::reset()
{
    {
        const juce::SpinLock::ScopedLockType sl (pointsLock);
        graphPoints.clearQuick();
        graphPoints.add ({ 0.0f, 0.0f, 0.5f });
        graphPoints.add ({ 1.0f, 1.0f, 0.5f });
    }

    postContentEdit (-1);
    fillLookUpTable();
}

void Table::addTablePoint (float x, float y)
{
    int index = 0;

    {
        const juce::SpinLock::ScopedLockType sl (pointsLock);
        // The index before sorting: added to the default line, a point at x = 0.3 is posted as 2,
        // and the refill then moves it to 1.
        index = graphPoints.size();
        graphPoints.add (sanitised ({ x, y, 0.5f }));
    }

    postContentEdit (index);
    fillLookUpTable();
}

void Table::setTablePoint (int index, float x, float y, float curve)
{
    if (juce::isPositiveAndBelow (index, graphPoints.size()))
    {
        const auto safe = sanitised ({ x, y, curve });
        const juce::SpinLock::ScopedLockType sl (pointsLock);
        auto& p = graphPoints.getReference (index);
        // Edge points keep their x, so dragging an end of the curve changes its height and bend
        // but not its position.
        const bool isEdge = index == 0 || index == graphPoints.size() - 1;

        if (! isEdge)
            p.x = juce::jlimit (0.0f, 1.0f, safe.x);

        p.y = juce::jlimit (0.0f, 1.0f, safe.y);
        p.curve = juce::jlimit (0.0f, 1.0f, safe.curve);
    }

    // Refilled before the synchronous event, so listeners already read the new curve. Both steps
    // also run for an index outside the points.
    fillLookUpTable();
    internalUpdater.sendEvent (EventType::ContentEdit, index, juce::sendNotificationSync, true);
}

void Table::setGraphPoints (const juce::Array<GraphPoint>& points, int numPoints, bool refill)
{
    // A negative or too large count takes the whole array, while 0 leaves the table without
    // points.
    const auto n = (numPoints < 0 || numPoints >= points.size()) ? points.size() : numPoints;
    juce::Array<GraphPoint> sanitisedPoints;

    for (int i = 0; i < n; ++i)
        sanitisedPoints.add (sanitised (points.getReference (i)));

    {
        const juce::SpinLock::ScopedLockType sl (pointsLock);
        graphPoints.swapWith (sanitisedPoints);
    }

    // Without a refill the points stay unsorted and the lookup values keep the previous curve
    // until fillLookUpTable is called.
    if (refill)
        fillLookUpTable();

    internalUpdater.sendEvent (EventType::ContentEdit, -1, juce::sendNotificationSync, true);
}

//==============================================================================
void Table::createPath (juce::Path& p, bool close, bool baseline) const
{
    p.clear();

    // Empty sub-paths that make the bounds the unit square whatever the points are.
    p.startNewSubPath (0.0f, 0.0f);
    p.startNewSubPath (1.0f, 1.0f);
    p.startNewSubPath (0.0f, 1.0f);
    p.startNewSubPath (1.0f, 0.0f);

    // The curve starts at x = 0 with the first point's height, whatever that point's x is. A table
    // without points has height 1.
    const float y0 = graphPoints.isEmpty() ? 1.0f : graphPoints.getReference (0).y;

    if (baseline)
    {
        p.startNewSubPath (0.0f, 1.0f);
        p.lineTo (0.0f, 1.0f - y0);
    }
    else
    {
        p.startNewSubPath (0.0f, 1.0f - y0);
    }

    for (int i = 1; i < graphPoints.size(); ++i)
    {
        const auto& prev = graphPoints.getReference (i - 1);
        const auto& pt = graphPoints.getReference (i);
        const float c = pt.curve;
        // The bend moves the control point between two corners of the segment. From (0, 0) to (1,
        // 1), a curve of 0.25 puts it at x = 0.75 and path y = 0.75, a value of 0.25, so the curve
        // rises late; 0.75 makes it rise early.
        const float controlX = pt.x * (1.0f - c) + c * prev.x;
        const float controlY = c * (1.0f - pt.y) + (1.0f - c) * (1.0f - prev.y);

        // At 0.5 the control point is the middle of the segment, so a line gives the same shape
        // without curve flattening.
        if (c == 0.5f || ! isNearUnitSquare ({ prev.x, 1.0f - prev.y, controlX, controlY, pt.x, 1.0f - pt.y }))
            p.lineTo (pt.x, 1.0f - pt.y);
        else
            p.quadraticTo (controlX, controlY, pt.x, 1.0f - pt.y);
    }

    // Drops to value 0 at the right edge, so that a closed path encloses the area under the curve.
    if (baseline)
        p.lineTo (1.0f, 1.0f);

    if (close)
        p.closeSubPath();
}

void Table::fillExternalLookupTable (float* values, int numValues) const
{
    if (values == nullptr || numValues <= 0)
        return;

    juce::Path path;
    // Open and without baseline, because the extra edges would otherwise be sampled as parts of
    // the curve.
    createPath (path, false, false);

    struct Segment
    {
        float x1, y1, x2, y2;
    };

    std::vector<Segment> segments;
    juce::PathFlatteningIterator it (path, juce::AffineTransform(), 0.001f);

    while (it.next())
        segments.push_back ({ it.x1, it.y1, it.x2, it.y2 });

    // Without segments (no points, or one) the curve is its start height.
    const float endValue = segments.empty() ? (graphPoints.isEmpty() ? 1.0f : graphPoints.getReference (0).y)
                                            : 1.0f - segments.back().y2;

    size_t s = 0;

    for (int i = 0; i < numValues; ++i)
    {
        const float x = numValues > 1 ? (float) i / (float) (numValues - 1)
                                      : std::numeric_limits<float>::quiet_NaN(); // 0 / 0 matches no segment

        // x rises from sample to sample, so the search goes on from the last segment instead of
        // starting over. The upper bound is exclusive, which skips vertical segments; at x = 1 a
        // curve ending there has no match left and the sample takes endValue.
        while (s < segments.size() && ! (segments[s].x1 <= x && x < std::max (segments[s].x1, segments[s].x2)))
            ++s;

        if (s < segments.size())
        {
            const auto& seg = segments[s];
            // A match implies x2 > x1, so the divisor is not zero. On a segment from (0.25, 1) to
            // (0.75, 0.5), x = 0.5 gives y = 0.75 and a value of 0.25.
            const float y = seg.y1 + (seg.y2 - seg.y1) * (x - seg.x1) / (seg.x2 - seg.x1);
            values[i] = 1.0f - y;
        }
        else
        {
            values[i] = endValue;
        }
    }
}

void Table::fillLookUpTable()
{
    if (lookupValues == nullptr || tableSize <= 0)
        return;

    std::vector<float> scratch ((size_t) tableSize, 0.0f);

    // Equal x keep their order, so a vertical step stays a step.
    if (graphPoints.size() > 1)
    {
        // Sorted in place because createPath joins the points in array order. The lock keeps
        // exportData on another thread from copying a half-sorted array.
        const juce::SpinLock::ScopedLockType sl (pointsLock);
        std::stable_sort (graphPoints.begin(), graphPoints.end(),
                          [] (const GraphPoint& a, const GraphPoint& b) { return a.x < b.x; });
    }

    // Computed into scratch first, so a reader meets old or new values but no intermediate
    // results, and lookupLock is held just for the copy.
    fillExternalLookupTable (scratch.data(), tableSize);

    const juce::ScopedLock sl (lookupLock);
    auto* values = getWritePointer();

    for (int i = 0; i < tableSize; ++i)
        storeRelaxed (values + i, scratch[(size_t) i]);
}

float Table::getLookupValue (int index) const noexcept
{
    // Before the storage is set tableSize is 0, so the null pointer is not read.
    if (! juce::isPositiveAndBelow (index, tableSize))
        return 0.0f;

    return loadRelaxed (lookupValues + index);
}

} // namespace taiv
