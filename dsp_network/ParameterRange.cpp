/*
 * Maps parameter values between real units and 0..1, and converts ranges between the form used for
 * the maths, the properties of a tree and the float fields of a ParameterSpec. In memory the ends
 * ascend and a flag carries the inversion; a tree shows it by the order of its ends, so
 * getDoubleRange and storeDoubleRange swap them on the way in and out. Both conversions test the
 * cached identity flag first, so code that writes the range fields directly has to refresh it.
 */
#include "dsp_network/ParameterRange.h"
#include "core/util/CheckedNumber.h"

#include "core/ids/NetworkTreeIds.h"

#include <cmath>
#include <cstring>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

ParameterRange::ParameterRange (double start, double end, double interval, double skew, bool shouldBeInverted)
{
    rng.start = start;
    rng.end = end;
    rng.interval = interval;
    rng.skew = skew;
    inverted = shouldBeInverted;
    updateIdentityFlag();
}

void ParameterRange::updateIdentityFlag() noexcept
{
    identity = rng.start == 0.0 && rng.end == 1.0 && rng.skew == 1.0 && ! inverted;
}

double ParameterRange::convertFrom0to1 (double v) const noexcept
{
    if (identity)
        return v;

    if (inverted)
        v = 1.0 - v;

    // With stored ends of 10 and 2 and no skew, rng is 2..10 and inverted: 0.25 becomes 0.75 and
    // gives 8, which convertTo0to1 turns back into 0.25.
    return rng.snapToLegalValue (rng.convertFrom0to1 (juce::jlimit (0.0, 1.0, v)));
}

double ParameterRange::convertTo0to1 (double v) const noexcept
{
    if (identity)
        return v;

    auto n = rng.convertTo0to1 (juce::jlimit (rng.start, rng.end, v));
    return inverted ? 1.0 - n : n;
}

bool ParameterRange::operator== (const ParameterRange& o) const noexcept
{
    // The identity flag is left out because it is only a cache: a range fresh from getDoubleRange
    // equals the same range with the flag computed.
    return rng.start == o.rng.start && rng.end == o.rng.end && rng.interval == o.rng.interval
        && rng.skew == o.rng.skew && inverted == o.inverted;
}

namespace RangeHelpers
{

juce::Array<juce::Identifier> getRangePropertyIds (bool withValue)
{
    juce::Array<juce::Identifier> list { ids::MinValue, ids::MaxValue, ids::StepSize, ids::SkewFactor };

    // Value goes last, so a PropertyWatcher reporting this list at setup delivers the range before
    // the value.
    if (withValue)
        list.add (ids::Value);

    return list;
}

bool isInvertedRange (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return false;

    return taiv::checkedDouble (tree.getProperty (ids::MinValue, 0.0), 0.0) > taiv::checkedDouble (tree.getProperty (ids::MaxValue, 0.0), 0.0);
}

void storeDoubleRange (juce::ValueTree tree, const ParameterRange& r, juce::UndoManager* um)
{
    auto lo = r.rng.start, hi = r.rng.end;

    if (r.inverted)
        std::swap (lo, hi);

    tree.setProperty (ids::MinValue, lo, um);
    tree.setProperty (ids::MaxValue, hi, um);
    tree.setProperty (ids::StepSize, r.rng.interval, um);
    tree.setProperty (ids::SkewFactor, r.rng.skew, um);
}

ParameterRange getDoubleRange (const juce::ValueTree& tree)
{
    ParameterRange r;

    // A stored network's numbers: one that is no number takes the default.
    auto mn = taiv::checkedDouble (tree.getProperty (ids::MinValue, 0.0), 0.0);
    auto mx = taiv::checkedDouble (tree.getProperty (ids::MaxValue, 1.0), 1.0);

    // Equal ends would make convertTo0to1 divide by zero; 5 and 5 become 5..5.01.
    if (mn == mx)
        mx = mn + 0.01;

    if (mn > mx)
    {
        r.inverted = true;
        std::swap (mn, mx);
    }

    // Set both ends at once: JUCE's range checks start < end on each assignment.
    r.rng = juce::NormalisableRange<double> (mn, mx);
    r.rng.interval = taiv::checkedDouble (tree.getProperty (ids::StepSize, 0.0), 0.0, 0.0, 1.0);
    r.rng.skew = taiv::checkedDouble (tree.getProperty (ids::SkewFactor, 1.0), 1.0, 0.001, 100.0);
    // Even a plain 0..1 range takes the full conversion until the caller runs updateIdentityFlag.
    r.identity = false;
    return r;
}

} // namespace RangeHelpers

ParameterSpec::ParameterSpec (int i, const juce::String& newId, float s, float e, float def, float sk, float iv, bool inv)
    : index (i), start (s), end (e), defaultValue (def), skew (sk), interval (iv), inverted (inv)
{
    setId (newId);
}

void ParameterSpec::setId (const juce::String& newId) noexcept
{
    // Cleared first, so a refused id leaves an empty string, not the previous one. The limit
    // counts UTF-8 bytes, not characters, and leaves room for the terminating zero.
    std::memset (id, 0, sizeof (id));

    // A cut id would name another parameter than the one asked for.
    if (newId.getNumBytesAsUTF8() <= (size_t) MaxIdLength)
        newId.copyToUTF8 (id, sizeof (id));
}

ParameterRange ParameterSpec::getRange() const
{
    ParameterRange r;
    r.rng = juce::NormalisableRange<double> ((double) start, (double) end);
    r.rng.interval = (double) interval;
    r.rng.skew = (double) skew;
    r.inverted = inverted;
    r.updateIdentityFlag();
    return r;
}

void ParameterSpec::setSkewForCentre (float centre) noexcept
{
    // The logarithm needs the centre strictly inside the range; a linear range otherwise.
    if (! ((double) centre > (double) start && (double) centre < (double) end))
    {
        skew = 1.0f;
        return;
    }

    // Solves p^skew = 0.5, where p is the centre's share of the range. For 20..20000 with centre
    // 1000, p is about 0.049 and the skew about 0.23.
    skew = (float) (std::log (0.5) / std::log (((double) centre - start) / ((double) end - start)));
}

juce::ValueTree ParameterSpec::createValueTree() const
{
    juce::ValueTree p (ids::Parameter);
    RangeHelpers::storeDoubleRange (p, getRange(), nullptr);
    p.setProperty (ids::ID, getId(), nullptr);
    p.setProperty (ids::Value, (double) defaultValue, nullptr);
    return p;
}

} // namespace scriptnode
