/*
 * Holds the display side of the analyser nodes: property objects that decide which sizes a ring
 * buffer may have, process its samples and draw them as paths. For the spectrum,
 * transformReadBuffer replaces time samples with smoothed magnitudes, and createPath later maps
 * these to the screen. The oscilloscope draws the samples directly. A lock in FFT keeps a window
 * change, a transform and a drawing from overlapping. The objects are created through factories
 * registered under each type's class index.
 */
#include "dsp_network/analyse/AnalyserBuffers.h"
#include "core/util/CheckedNumber.h"

#include <cmath>

namespace scriptnode::analyse::Helpers
{

namespace
{
using Buffer = taiv::SimpleRingBuffer;
using EventType = taiv::ComplexDataUIUpdaterBase::EventType;

const juce::Identifier WindowTypeId ("WindowType");
const juce::Identifier DecibelRangeId ("DecibelRange");
const juce::Identifier UsePeakDecayId ("UsePeakDecay");
const juce::Identifier UseDecibelScaleId ("UseDecibelScale");
const juce::Identifier YGammaId ("YGamma");
const juce::Identifier DecayId ("Decay");
const juce::Identifier UseLogarithmicFreqAxisId ("UseLogarithmicFreqAxis");

/** The oscilloscope's kind of answer: true when the value was valid as it came. */
bool rangeRule (int& v, int low, int high)
{
    const int clamped = juce::jlimit (low, high, v);
    const bool ok = clamped == v;
    v = clamped;
    return ok;
}

// Answers the opposite way to rangeRule: true means that v had to be changed.
bool forceRule (int& v, int forced)
{
    const bool changed = v != forced;
    v = forced;
    return changed;
}
} // namespace

// Multiplies the samples in place. A rectangular window leaves them as they are, and a type
// without a case of its own gets Blackman-Harris.
void applyWindow (int windowType, float* data, int numSamples)
{
    using W = juce::dsp::WindowingFunction<float>;

    if (numSamples <= 0 || windowType == FFT::Rectangle)
        return;

    auto method = W::blackmanHarris;

    switch (windowType)
    {
        case FFT::Triangle: method = W::triangular; break;
        case FFT::Hamming: method = W::hamming; break;
        case FFT::Hann: method = W::hann; break;
        case FFT::Kaiser: method = W::kaiser; break;
        case FFT::FlatTop: method = W::flatTop; break;
        default: break;
    }

    juce::HeapBlock<float> table ((size_t) numSamples);
    // The table is normalised to a mean of 1, so the choice of window does not shift the overall
    // level. The 15 is the Kaiser beta and has no effect on the other shapes.
    W::fillWindowingTables (table.get(), (size_t) numSamples, method, true, 15.0f);
    juce::FloatVectorOperations::multiply (data, table.get(), numSamples);
}

//==============================================================================
juce::String FFT::getWindowName (int index)
{
    // The order has to match the window type enum, because the same index selects the name here
    // and the shape in applyWindow. The text matters too: setProperty finds a window by comparing
    // names.
    static const char* names[] = { "Rectangle", "Triangle", "Hamming", "Hann", "Blackman Harris", "Kaiser", "FlatTop" };
    return juce::isPositiveAndBelow (index, (int) numWindowTypes) ? juce::String (names[index]) : juce::String();
}

FFT::FFT (Buffer::WriterBase* w) : PropertyObject (w)
{
    // Seeds the property set with the member defaults, so that setRingBuffer finds a buffer length
    // even if none was ever set.
    for (auto& id : getPropertyIds())
        properties.set (id, getProperty (id));
}

juce::Array<juce::Identifier> FFT::getPropertyIds() const
{
    return { Buffer::BufferLength, WindowTypeId, DecibelRangeId, UsePeakDecayId,
             UseDecibelScaleId, YGammaId, DecayId, UseLogarithmicFreqAxisId };
}

bool FFT::validateInt (const juce::Identifier& id, int& v) const
{
    if (id == Buffer::NumChannels)
        return forceRule (v, 1);

    if (id == Buffer::BufferLength)
    {
        const int before = v;
        // Clamping comes first. As 32768 is itself a power of two, rounding up cannot leave the
        // range: 5000 becomes 8192 and 40000 becomes 32768. True means the value was changed.
        v = juce::nextPowerOfTwo (juce::jlimit (1024, 32768, v));
        return v != before;
    }

    return false;
}

void FFT::setRingBuffer (Buffer* b)
{
    PropertyObject::setRingBuffer (b);

    // Reads the stored length and not getProperty, which would answer with the current length of
    // the buffer just attached.
    if (b != nullptr)
        b->resizeBuffer (1, taiv::checkedInt (properties.getWithDefault (Buffer::BufferLength, 0), 0), true);
}

juce::var FFT::getProperty (const juce::Identifier& id) const
{
    if (id == Buffer::BufferLength)
    {
        // An attached buffer is the authority on the length; 8192 stands in until there is one.
        if (auto* b = getRingBuffer())
            return b->getBufferLength();

        return 8192;
    }

    if (id == DecayId) return (double) decay;
    if (id == YGammaId) return (double) gamma;
    if (id == UsePeakDecayId) return peakDecay;
    if (id == UseLogarithmicFreqAxisId) return logarithmicAxis;
    if (id == UseDecibelScaleId) return decibelScale;
    if (id == WindowTypeId) return getWindowName (windowType);

    if (id == DecibelRangeId)
    {
        juce::Array<juce::var> range;
        range.add ((double) lower);
        range.add ((double) upper);
        return range;
    }

    return PropertyObject::getProperty (id);
}

void FFT::postContentChange()
{
    if (auto* b = getRingBuffer())
        b->getUpdater().sendEvent (EventType::ContentEdit, -1, juce::sendNotificationAsync);
}

// Updates the member that the transform or the drawing uses, then passes the value to the base as
// it came, even if the member was clamped or left alone. An unknown window name or a range with
// fewer than two entries changes no member.
void FFT::setProperty (const juce::Identifier& id, const juce::var& newValue)
{
    if (id == WindowTypeId)
    {
        const auto name = newValue.toString();

        for (int i = 0; i < numWindowTypes; ++i)
        {
            if (getWindowName (i) == name && i != windowType)
            {
                // transformReadBuffer reads the type and the table under this same lock, which can
                // be taken again by a thread that already holds it.
                const juce::ScopedLock sl (lock);
                windowType = i;
                postContentChange();

                // transformReadBuffer rebuilds the table only when the size changes, so a new type
                // at the same size must be applied here. The table is twice the window's length,
                // hence the division; an empty one is built by the first transform.
                if (windowTable.getNumSamples() > 0)
                    rebuildWindow (windowTable.getNumSamples() / 2);
            }
        }
    }
    else if (id == DecibelRangeId)
    {
        if (auto* a = newValue.getArray(); a != nullptr && a->size() >= 2)
        {
            const float newLower = (float) (*a)[0];
            // The upper end is never below the lower one: -20 and -50 become -20 and -20, and
            // createPath skips the decibel scaling for such an empty range.
            const float newUpper = juce::jmax ((float) (*a)[1], newLower);

            if (newLower != lower || newUpper != upper)
            {
                lower = newLower;
                upper = newUpper;
                postContentChange();
            }
        }
    }
    else if (id == UsePeakDecayId)
    {
        // Posts no content event, and neither do gamma and decay: the next transform or drawing
        // picks the values up.
        peakDecay = (bool) newValue;
    }
    else if (id == UseDecibelScaleId)
    {
        if ((bool) newValue != decibelScale)
        {
            decibelScale = (bool) newValue;
            postContentChange();
        }
    }
    else if (id == YGammaId)
    {
        gamma = juce::jlimit (0.1f, 32.0f, (float) newValue);
    }
    else if (id == DecayId)
    {
        // Stays below 1, because at 1 the average would ignore new input and a held peak would
        // never fall.
        decay = juce::jlimit (0.0f, 0.99999f, (float) newValue);
    }
    else if (id == UseLogarithmicFreqAxisId)
    {
        if ((bool) newValue != logarithmicAxis)
        {
            logarithmicAxis = (bool) newValue;
            postContentChange();
        }
    }

    PropertyObject::setProperty (id, newValue);
}

void FFT::rebuildWindow (int n)
{
    // Only the first n of the 2n samples are written below, so readers must stop at n. Filling
    // with ones first makes the table equal to the window itself, and a rectangular window leaves
    // the ones.
    windowTable.setSize (1, 2 * n, false, false, true);

    if (windowTable.getNumSamples() > 0)
    {
        juce::FloatVectorOperations::fill (windowTable.getWritePointer (0), 1.0f, n);
        applyWindow (windowType, windowTable.getWritePointer (0), n);
    }
}

// Works in place on the first channel, under the lock. Buffers that are empty, shorter than 2 or
// not a power of two long are returned untouched.
void FFT::transformReadBuffer (juce::AudioBuffer<float>& b)
{
    const juce::ScopedLock sl (lock);
    const int n = b.getNumSamples();

    if (n < 2 || b.getNumChannels() == 0 || ! juce::isPowerOfTwo (n))
        return;

    if (lastValues.getNumSamples() != n)
    {
        // The history belongs to one transform size; after a change the slots stand for other
        // frequencies, so smoothing starts again from zero.
        lastValues.setSize (1, n);
        lastValues.clear();
    }

    if (windowTable.getNumSamples() / 2 != n)
        rebuildWindow (n);

    const int order = juce::roundToInt (std::log2 ((double) n));

    if (fft == nullptr || fft->getSize() != n)
        fft = std::make_unique<juce::dsp::FFT> (order);

    // The real-only transform works in place and needs room for 2n floats: n samples go in and
    // interleaved real and imaginary pairs come out.
    if (scratchSize != 2 * n)
    {
        scratch.allocate ((size_t) (2 * n), true);
        scratchSize = 2 * n;
    }

    auto* s = scratch.get();
    juce::FloatVectorOperations::clear (s, 2 * n);
    juce::FloatVectorOperations::copy (s, b.getReadPointer (0), n);
    juce::FloatVectorOperations::multiply (s, windowTable.getReadPointer (0), n);
    fft->performRealOnlyForwardTransform (s, true);

    auto* out = b.getWritePointer (0);

    // Bin k + 1 goes to slot k, so the DC bin is left out. With n = 8, k runs from 0 to 2 and
    // takes bins 1, 2 and 3.
    for (int k = 0; k <= (n - 3) / 2; ++k)
    {
        const float re = s[2 * (k + 1)];
        const float im = s[2 * (k + 1) + 1];
        out[k] = std::sqrt (re * re + im * im);
    }

    juce::FloatVectorOperations::multiply (out, 1.0f / (float) n, n);

    auto* last = lastValues.getWritePointer (0);
    const float d = decay;

    for (int i = 0; i < n; ++i)
    {
        // With a decay of 0.5, a last value of 1.0 and a new one of 0.2, peak mode gives 0.5 and
        // averaging gives 0.6. Peak mode takes a rise at once and slows only the fall.
        const float v = peakDecay ? (out[i] > last[i] ? out[i] : last[i] * d)
                                  : (1.0f - d) * out[i] + d * last[i];
        // The result is also the history for the next call, so the speed of the decay depends on
        // how often the transform runs.
        out[i] = last[i] = v;
    }
}

juce::Path FFT::createPath (juce::Range<int>, juce::Range<float>, juce::Rectangle<float> area) const
{
    const juce::ScopedLock sl (lock);
    juce::Path p;
    auto* b = getRingBuffer();

    if (b == nullptr)
        return p;

    const auto& rb = b->getReadBuffer();
    const int n = rb.getNumChannels() > 0 ? rb.getNumSamples() : 0;
    const float* values = n > 0 ? rb.getReadPointer (0) : nullptr;
    // The fallback rate avoids a division by zero before the buffer knows its rate.
    const double sr = b->getSamplerate() > 0.0 ? b->getSamplerate() : 44100.0;
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // These two empty sub-paths stretch the path's bounds over the full height, whatever the
    // values are.
    p.startNewSubPath (0.0f, y);
    p.startNewSubPath (0.0f, h);

    for (float px = x; px < w; px += 2.0f)
    {
        // Logarithmic from 20 Hz at 2.5 pixels to 20 kHz at 2.5 pixels before the right edge;
        // halfway lies at about 632 Hz. Each step covers two pixels.
        const auto fLow = (float) (20.0 * std::pow (1000.0, ((double) px - 2.5) / ((double) w - 5.0)));
        const auto fHigh = (float) (20.0 * std::pow (1000.0, ((double) px + 2.0 - 2.5) / ((double) w - 5.0)));
        float v = 0.0f;

        if (n > 0)
        {
            const int i0 = juce::jlimit (0, n - 1, juce::roundToInt (fLow / sr * n));
            // Includes at least one slot, since two pixels at the low end often span less than a
            // bin. A wider span shows its largest value, so narrow peaks are not lost.
            const int i1 = juce::jlimit (i0 + 1, n, juce::jmax (i0 + 1, juce::roundToInt (fHigh / sr * n)));

            for (int i = i0; i < i1; ++i)
                v = juce::jmax (v, values[i]);
        }

        if (decibelScale && lower != upper)
        {
            // Silence is set to -100 dB without taking its logarithm. With a range of -50 to 0, a
            // value of 0.1 is -20 dB and maps to 0.6.
            float db = v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f;
            v = (juce::jlimit (lower, upper, db) - lower) / (upper - lower);
        }

        p.lineTo (px, (1.0f - std::pow (v, gamma)) * h);
    }

    p.lineTo (w, h);
    p.closeSubPath();
    return p;
}

//==============================================================================
Oscilloscope::Oscilloscope (Buffer::WriterBase* w) : PropertyObject (w)
{
    // Calls the base version by name, giving a new oscilloscope a length of 8192 and one channel.
    PropertyObject::setProperty (Buffer::BufferLength, 8192);
    PropertyObject::setProperty (Buffer::NumChannels, 1);
}

bool Oscilloscope::validateInt (const juce::Identifier& id, int& v) const
{
    if (id == Buffer::BufferLength)
        return rangeRule (v, 128, 65536);

    if (id == Buffer::NumChannels)
        return rangeRule (v, 1, 2);

    return false;
}

void Oscilloscope::setRingBuffer (Buffer* b)
{
    PropertyObject::setRingBuffer (b);

    if (b == nullptr)
        return;

    const int length = taiv::checkedInt (getProperty (Buffer::BufferLength), 0);
    const int channels = taiv::checkedInt (getProperty (Buffer::NumChannels), 0);
    // A length or channel count that reads as 0 is replaced by the default.
    b->resizeBuffer (channels == 0 ? 1 : channels, length == 0 ? 8192 : length, true);
}

// Draws with the sample index as x and the negated value as y, because screen coordinates grow
// downwards, and fits the result into the area at the end.
juce::Path Oscilloscope::createTrace (const float* data, int n, juce::Rectangle<float> area)
{
    juce::Path p;

    if (n <= 0)
        return p;

    // The points at 1 and -1 make the bounds span at least full scale. Without them the final fit
    // would enlarge a quiet signal to the full height.
    p.startNewSubPath (0.0f, 1.0f);
    p.startNewSubPath (0.0f, -1.0f);
    p.startNewSubPath (0.0f, 0.0f);

    // About one point for every two pixels: 8192 samples over 396 pixels give 2 * 21 = 42. With
    // few samples the rounding gives 0, and the loops below would not advance without the minimum
    // of 1.
    int stride = 2 * juce::roundToInt ((float) n / (float) (int) area.getWidth());

    if (stride <= 0)
        stride = 1;

    auto blockRange = [&] (int i)
    {
        // The last block may be shorter, so its length is cut at the end of the data.
        return juce::FloatVectorOperations::findMinAndMax (data + i, juce::jmin (stride, n - i));
    };

    int lastX = 0;

    // Up to 100 samples per point, a single line through the block maxima is drawn. Above that the
    // trace becomes an outline: the positive peaks from left to right, then the negative ones back
    // again.
    if (stride <= 100)
    {
        for (int i = 0; i < n; i += stride)
        {
            p.lineTo ((float) i, -blockRange (i).getEnd());
            lastX = i;
        }
    }
    else
    {
        for (int i = 0; i < n; i += stride)
        {
            p.lineTo ((float) i, -juce::jmax (blockRange (i).getEnd(), 0.0f));
            lastX = i;
        }

        for (int i = n - 1; i >= 0; i -= stride)
        {
            p.lineTo ((float) i, -juce::jmin (blockRange (i).getStart(), 0.0f));
            lastX = i;
        }
    }

    p.lineTo ((float) lastX, 0.0f);

    const auto bounds = p.getBounds();

    // A single sample gives a path without width, which cannot be mapped onto the area, so it is
    // returned unscaled.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        p.applyTransform (juce::AffineTransform::fromTargetPoints (bounds.getTopLeft(), area.getTopLeft(),
                                                                   bounds.getTopRight(), area.getTopRight(),
                                                                   bounds.getBottomLeft(), area.getBottomLeft()));

    return p;
}

juce::Path Oscilloscope::createPath (juce::Range<int>, juce::Range<float>, juce::Rectangle<float> area) const
{
    juce::Path p;
    auto* b = getRingBuffer();

    if (b == nullptr)
        return p;

    const auto& rb = b->getReadBuffer();
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (rb.getNumChannels() == 0)
        return p;

    // Two channels are stacked; any other count shows only the first one over the full area.
    if (rb.getNumChannels() != 2)
        return createTrace (rb.getReadPointer (0), rb.getNumSamples(),
                            { x + 2.0f, y + 2.0f, juce::jmax (0.0f, w - 4.0f), juce::jmax (0.0f, h - 4.0f) });

    // At a height of 100 each trace is 46 high, starting 2 and 52 pixels below the top. The limits
    // at 0 keep small areas from getting a negative size.
    const float half = juce::jmin (h, h / 2.0f);
    p.addPath (createTrace (rb.getReadPointer (0), rb.getNumSamples(),
                            { x + 2.0f, y + 2.0f, juce::jmax (0.0f, w - 4.0f), juce::jmax (0.0f, half - 4.0f) }));
    p.addPath (createTrace (rb.getReadPointer (1), rb.getNumSamples(),
                            { x + 2.0f, y + half + 2.0f, juce::jmax (0.0f, w - 4.0f), juce::jmax (0.0f, h - half - 4.0f) }));
    return p;
}

//==============================================================================
bool GonioMeter::validateInt (const juce::Identifier& id, int& v) const
{
    // The length is clamped to 512..32768, while the channel count is forced to 2.
    if (id == Buffer::BufferLength)
        return rangeRule (v, 512, 32768);

    if (id == Buffer::NumChannels)
        return forceRule (v, 2);

    return false;
}

void registerPropertyObjects()
{
    // The class index links the two sides: an analyser node requests it on its buffer, and the
    // factory stored under it makes the matching property object.
    Buffer::registerPropertyObjectType (FFT::ClassIndex, [] (Buffer::WriterBase* w) -> Buffer::PropertyObject* { return new FFT (w); });
    Buffer::registerPropertyObjectType (Oscilloscope::ClassIndex, [] (Buffer::WriterBase* w) -> Buffer::PropertyObject* { return new Oscilloscope (w); });
    Buffer::registerPropertyObjectType (GonioMeter::ClassIndex, [] (Buffer::WriterBase* w) -> Buffer::PropertyObject* { return new GonioMeter (w); });
}

namespace
{
// Modules ask for these displays without any network (an EQ's spectrum, an
// analyser): they are known from the start of the process, not from the
// first network's node factory.
[[maybe_unused]] const bool registeredAtStart = (registerPropertyObjects(), true);
} // namespace

} // namespace scriptnode::analyse::Helpers
