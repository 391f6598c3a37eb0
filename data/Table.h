#pragma once

#include "data/ComplexDataUIBase.h"
#include "data/RelaxedFloat.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace taiv
{

/** A curve of graph points over the unit square that modules, nodes and scripts
    read through its lookup values. Points are edited on the message or script
    thread (one at a time); the audio thread only reads the lookup values, which
    are relaxed atomics refilled as a whole, so a lookup never waits or allocates. */
class Table : public ComplexDataUIBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Table>;
    using ValueTextConverter = std::function<juce::String (float)>;

    /** One point: position, value and the bend of the segment ending here (0.5 = straight). */
    struct GraphPoint
    {
        float x = 0.0f;
        float y = 0.0f;
        float curve = 0.5f;

        bool operator== (const GraphPoint& o) const noexcept { return x == o.x && y == o.y && curve == o.curve; }
        bool operator!= (const GraphPoint& o) const noexcept { return ! (*this == o); }
    };

    /** Follows a table: its display position and its edited points. */
    class Listener : public ComplexDataUIUpdaterBase::EventListener
    {
    public:
        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& value) override;

        virtual void displayedIndexChanged (float /*position*/) {}
        virtual void graphHasChanged (int pointIndex) = 0;
    };

    /** "50%" for 0.5: the default text of positions and values. */
    static juce::String getPercentageText (float v);

    ~Table() override { masterReference.clear(); }

    /** Restores the text form; false (and no change, no event) for a text that is
        not one. The empty text is the default line; the points of a text are kept
        inside the unit square. */
    bool setFromString (const juce::String& text) override { return restoreData (text); }
    juce::String getAsString() const override { return exportData(); }

    /** "" for the default line, else the base-64 text of x, y, curve per point. Any thread. */
    juce::String exportData() const;
    bool restoreData (const juce::String& text);

    /** The default line (0, 0) to (1, 1); posts a ContentEdit of -1 and refills. */
    void reset();

    /** Appends (x, y, 0.5); posts a ContentEdit with its index before sorting; refills. */
    void addTablePoint (float x, float y);

    /** y and curve clamped to 0..1, x too except for the first and last point, which
        keep theirs; refills and sends a ContentEdit of the index at once. */
    void setTablePoint (int index, float x, float y, float curve);

    /** The first n points (all for n < 0), refilled on request; ContentEdit -1 at once. */
    void setGraphPoints (const juce::Array<GraphPoint>& points, int numPoints, bool refill);

    void setGraphPoints (std::initializer_list<GraphPoint> points, int numPoints, bool refill)
    {
        setGraphPoints (juce::Array<GraphPoint> (points), numPoints, refill);
    }

    int getNumGraphPoints() const noexcept { return graphPoints.size(); }
    GraphPoint getGraphPoint (int index) const { return graphPoints[index]; }
    juce::Array<GraphPoint> getGraphPoints() const { return graphPoints; }

    /** The curve in the unit square, value v at path y = 1 - v. */
    void createPath (juce::Path& p, bool close, bool baseline) const;

    /** Samples the curve into n values at x = i / (n - 1). Allocates: never on the audio thread. */
    void fillExternalLookupTable (float* values, int numValues) const;

    /** Sorts the points by x and recomputes the lookup values. */
    void fillLookUpTable();

    int getTableSize() const noexcept { return tableSize; }

    /** The lookup values; readers on other threads than the editing one use getLookupValue. */
    const float* getReadPointer() const noexcept { return lookupValues; }

    /** The same values for writing: a writer that fills them itself (a script or
        a loader on the editing thread) stores each value relaxed, as a refill does. */
    float* getWritePointer() noexcept { return lookupValues; }

    /** One lookup value, read without a lock (a refill may be half-way). */
    float getLookupValue (int index) const noexcept;

    void setXTextConverter (const ValueTextConverter& f) { xConverter = f; }
    void setYTextConverter (const ValueTextConverter& f) { yConverter = f; }
    bool hasXTextConverter() const noexcept { return xConverter != nullptr; }
    bool hasYTextConverter() const noexcept { return yConverter != nullptr; }
    juce::String getXValueText (float v) const { return xConverter ? xConverter (v) : getPercentageText (v); }
    juce::String getYValueText (float v) const { return yConverter ? yConverter (v) : getPercentageText (v); }

protected:
    Table();

    void setLengthFromDerived (float* storage, int size) noexcept
    {
        lookupValues = storage;
        tableSize = size;
    }

private:
    static GraphPoint sanitised (GraphPoint p) noexcept;

    /** Sanitised, then clamped into the unit square with a curve in 0..1, as a table
        editor makes them: for points read from a text. */
    static GraphPoint insideTheSquare (GraphPoint p) noexcept;

    void postContentEdit (int index);

    // Edited on one thread at a time; others (a host saving the state) copy
    // them under this lock.
    juce::Array<GraphPoint> graphPoints;
    mutable juce::SpinLock pointsLock;
    juce::CriticalSection lookupLock;
    float* lookupValues = nullptr;
    int tableSize = 0;
    ValueTextConverter xConverter, yConverter;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Table)
};

/** A table with 512 stored lookup values: the one table kind the engine makes. */
class SampleLookupTable : public Table
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SampleLookupTable>;

    static constexpr int numValues = 512;

    SampleLookupTable()
    {
        setLengthFromDerived (data, numValues);
        fillLookUpTable();
    }

    ~SampleLookupTable() override { masterReference.clear(); }

    /** The value at a normalised position, read as x · 512 between two stored values
        (value[511] from 511 on; value[0] below 0 or for NaN). Posts x as the display
        value. Audio thread: no lock, no allocation. */
    float getInterpolatedValue (double x) noexcept
    {
        internalUpdater.postDisplayValue ((float) x);

        // Negative positions and NaN read the first value, never memory before it.
        if (! (x > 0.0))
            return loadRelaxed (data);

        const double index = x * (double) numValues;

        if (index >= (double) (numValues - 1))
            return loadRelaxed (data + numValues - 1);

        const int i = (int) index;
        const float f = (float) (index - (double) i);
        return (1.0f - f) * loadRelaxed (data + i) + f * loadRelaxed (data + i + 1);
    }

private:
    float data[numValues] = {};

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleLookupTable)
};

} // namespace taiv
