#pragma once

#include "data/ComplexDataUIBase.h"

#include <functional>

namespace taiv
{

/** A curve of graph points that modules read through its lookup values. The
    points, their text form and the editors grow here; so far it holds the
    lookup storage and the text function of its y values. Edited on the message
    or script thread; the audio thread only reads the lookup values. */
class Table : public ComplexDataUIBase
{
public:
    using ValueTextConverter = std::function<juce::String (float)>;

    ~Table() override = default;

    bool setFromString (const juce::String&) override { return false; }
    juce::String getAsString() const override { return {}; }

    void setYTextConverter (const ValueTextConverter& f) { yConverter = f; }
    juce::String getYValueText (float v) const { return yConverter ? yConverter (v) : juce::String (v); }

    /** Computes the lookup values from the graph points (a straight ramp so far). */
    void fillLookUpTable()
    {
        const auto n = getTableSize();

        for (int i = 0; i < n; ++i)
            lookupValues[i] = n > 1 ? (float) i / (float) (n - 1) : 0.0f;
    }

    int getTableSize() const noexcept { return tableSize; }
    const float* getReadPointer() const noexcept { return lookupValues; }

protected:
    void setLengthFromDerived (float* storage, int size) noexcept
    {
        lookupValues = storage;
        tableSize = size;
    }

private:
    float* lookupValues = nullptr;
    int tableSize = 0;
    ValueTextConverter yConverter;
};

/** A table with 512 stored lookup values. */
class SampleLookupTable : public Table
{
public:
    static constexpr int numValues = 512;

    SampleLookupTable()
    {
        setLengthFromDerived (data, numValues);
        fillLookUpTable();
    }

private:
    float data[numValues] = {};
};

} // namespace taiv
