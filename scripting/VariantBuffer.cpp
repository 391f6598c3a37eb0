/*
 * Implements the methods scripts call on a buffer, and the factory that creates buffers or lends
 * out views from a fixed pool. Each buffer method takes its buffer from thisObject and answers
 * zero when there is none; those that measure a part of it get their limits from getRange. Refused
 * arguments are thrown as a String. The factory's constructor registers the method table, which
 * all buffers share, before it fills the pool.
 */
#include "scripting/VariantBuffer.h"

#include "core/util/CheckedNumber.h"
#include "modules/effects/dsp/PitchDetection.h"

#include <cmath>

namespace juce
{

namespace
{
/** The part of the buffer that a measuring method reads: the arguments from firstIndex
    on are (start, number), each optional, clamped so that no sample outside is read. */
struct SampleRange
{
    int start = 0;
    int number = 0;
};

// The count is settled before the start, because the start is clamped against it. A range that
// runs past the end is therefore moved back, not shortened: with 100 samples, (90, 30) reads 30
// samples from 70.
SampleRange getRange (const VariantBuffer& b, const var::NativeFunctionArgs& args, int firstIndex)
{
    SampleRange r;
    r.number = b.size;

    if (args.numArguments > firstIndex + 1)
    {
        // What is no number is refused as a negative count is.
        const int n = taiv::checkedInt (args.arguments[firstIndex + 1], -1);

        if (n < 0)
            throw String ("number of samples must be 0 or more");

        r.number = jmin (r.number, n);
    }

    if (args.numArguments > firstIndex)
    {
        const int s = taiv::checkedInt (args.arguments[firstIndex], -1);

        if (s < 0)
            throw String ("start must be 0 or more");

        // r.number is at most b.size here, so the start cannot become negative.
        r.start = jmin (s, b.size - r.number);
    }

    return r;
}

// Tested before channel 0 is read, since a buffer may have a size of 0 or no channel to point
// into.
bool hasSamples (const VariantBuffer& b) noexcept
{
    return b.size > 0 && b.buffer.getNumChannels() > 0;
}

var normalise (const var::NativeFunctionArgs& args)
{
    auto* b = VariantBuffer::fromVar (args.thisObject);

    if (b == nullptr)
        return 0;

    // Drops the cleared flag, so getMagnitude, getRMSLevel and getPeakRange can no longer answer 0
    // from the flag alone.
    b->buffer.setNotClear();

    float peak = 0.0f;

    if (hasSamples (*b))
    {
        for (int ch = 0; ch < b->buffer.getNumChannels(); ++ch)
        {
            auto r = FloatVectorOperations::findMinAndMax (b->buffer.getReadPointer (ch), b->size);
            peak = jmax (peak, std::abs (r.getStart()), std::abs (r.getEnd()));
        }

        // Silence keeps a gain of 1 instead of dividing by zero. Samples between -0.5 and 0.25
        // have a peak of 0.5, so the gain is 2.
        const float gain = peak > 0.0f ? 1.0f / peak : 1.0f;
        FloatVectorOperations::multiply (b->buffer.getWritePointer (0), gain, b->size);
    }

    return 0;
}

var detectPitch (const var::NativeFunctionArgs& args)
{
    auto* b = VariantBuffer::fromVar (args.thisObject);

    if (b == nullptr)
        return 0;

    if (args.numArguments == 0)
        throw String ("samplerate expected as first argument");

    const double sampleRate = taiv::checkedDouble (args.arguments[0], 0.0);
    // The range follows the sample rate, hence index 1. It is read before the test for samples, so
    // a bad range throws even on an empty buffer.
    const auto r = getRange (*b, args, 1);

    if (! hasSamples (*b))
        return 0.0;

    return taiv::detectPitch (b->buffer, r.start, r.number, sampleRate);
}

var indexOfPeak (const var::NativeFunctionArgs& args)
{
    auto* b = VariantBuffer::fromVar (args.thisObject);

    if (b == nullptr)
        return 0;

    const auto r = getRange (*b, args, 0);

    // With nothing to search, the answer is the clamped start, not -1.
    if (r.number < 1 || ! hasSamples (*b))
        return r.start;

    const float* data = b->buffer.getReadPointer (0, r.start);
    float peak = 0.0f;
    int offset = 0;

    for (int i = 0; i < r.number; ++i)
    {
        // The strict comparison keeps the first of several equal peaks, and a silent range answers
        // its own start.
        if (std::abs (data[i]) > peak)
        {
            peak = std::abs (data[i]);
            offset = i;
        }
    }

    // The index counts from the start of the buffer, not of the range: with start 10 and samples
    // 0.1, -0.8, 0.8 the result is 11.
    return r.start + offset;
}

var toBase64 (const var::NativeFunctionArgs& args)
{
    auto* b = VariantBuffer::fromVar (args.thisObject);
    return b != nullptr ? var (b->toBase64String()) : var (0);
}

var fromBase64 (const var::NativeFunctionArgs& args)
{
    auto* b = VariantBuffer::fromVar (args.thisObject);

    if (b == nullptr)
        return 0;

    if (args.numArguments == 0)
        throw String ("expected string");

    return b->fromBase64String (taiv::numberText::toText (args.arguments[0]));
}

var getMagnitude (const var::NativeFunctionArgs& args)
{
    auto* b = VariantBuffer::fromVar (args.thisObject);

    if (b == nullptr)
        return 0;

    const auto r = getRange (*b, args, 0);

    // A buffer flagged as cleared is known to be silent, so its samples need no scan.
    if (b->buffer.hasBeenCleared() || r.number <= 0 || ! hasSamples (*b))
        return 0.0;

    auto m = FloatVectorOperations::findMinAndMax (b->buffer.getReadPointer (0, r.start), r.number);
    return (double) jmax (std::abs (m.getStart()), std::abs (m.getEnd()));
}

var getRMSLevel (const var::NativeFunctionArgs& args)
{
    auto* b = VariantBuffer::fromVar (args.thisObject);

    if (b == nullptr)
        return 0;

    const auto r = getRange (*b, args, 0);

    if (r.number <= 0 || ! hasSamples (*b) || b->buffer.hasBeenCleared())
        return 0.0;

    const float* data = b->buffer.getReadPointer (0, r.start);
    double sum = 0.0;

    for (int i = 0; i < r.number; ++i)
        sum += (double) (data[i] * data[i]);

    // The test above keeps the divisor over 0. Samples 0.5, -0.5, 0.5, -0.5 sum to 1.0 when
    // squared, which gives sqrt (1.0 / 4) = 0.5. The detour through float rounds the result to
    // single precision.
    return (double) (float) std::sqrt (sum / (double) r.number);
}

var getPeakRange (const var::NativeFunctionArgs& args)
{
    auto* b = VariantBuffer::fromVar (args.thisObject);

    // The failure answer is a pair as well, so a script can index both elements in every case.
    if (b == nullptr)
        return Array<var> { var (0), var (0) };

    const auto r = getRange (*b, args, 0);

    if (b->buffer.hasBeenCleared() || r.number <= 0 || ! hasSamples (*b))
        return Array<var> { var (0.0), var (0.0) };

    auto m = FloatVectorOperations::findMinAndMax (b->buffer.getReadPointer (0, r.start), r.number);
    // The signs are kept: samples between -0.5 and 0.25 give [-0.5, 0.25], where getMagnitude
    // gives 0.5.
    return Array<var> { var ((double) m.getStart()), var ((double) m.getEnd()) };
}
} // namespace

//==============================================================================
//==============================================================================

VariantBuffer::Factory::Factory()
{
    taiv::registerBufferScriptMethods();

    // Made now, not at the first view: a script may first ask for one in an
    // audio callback, by a name the parser never sees.
    bufferStack.ensureStorageAllocated (stackSize);

    // The pool holds one reference to each buffer, so a reference count of 1 marks a buffer as
    // free.
    for (int i = 0; i < stackSize; ++i)
        bufferStack.add (new VariantBuffer (0));

    setMethod ("create", create);
    setMethod ("referTo", referToMethod);
}

VariantBuffer::Factory::~Factory()
{
    bufferStack.clear();
}

// Points a free pool buffer at a part of the source. The returned var adds a reference, which
// keeps the buffer taken until the last var holding it lets go. A source that is itself a pool
// view has a count above 1 and so cannot be picked as its own target.
var VariantBuffer::Factory::referTo (const var& source, int offset, int numSamples)
{
    auto* src = VariantBuffer::fromVar (source);

    if (src == nullptr)
        throw String ("Referenced object is not a buffer");

    if (offset < 0)
        throw String ("offset must be 0 or more");

    VariantBuffer* target = nullptr;

    for (int i = 0; i < stackSize; ++i)
    {
        if (bufferStack.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
        {
            target = bufferStack.getObjectPointerUnchecked (i);
            break;
        }
    }

    if (target == nullptr)
        throw String ("Buffer stack size reached!");

    // Unlike getRange, this shortens a view that runs past the end. With 100 samples, offset 80
    // and count 50 give 20 samples from 80, and offset 120 gives an empty view. A negative count
    // means all that is left.
    const int start = jmin (offset, src->size);
    const int available = src->size - start;
    const int count = numSamples < 0 ? available : jmin (numSamples, available);

    target->makeView (*src, start, count);
    return var (target);
}

var VariantBuffer::Factory::create (const var::NativeFunctionArgs& args)
{
    // A count of 0 or less (or no number) gives an empty buffer; one whose
    // samples would take more than 2 GB is refused before anything is allocated.
    constexpr int64 maxSamples = ((int64) 1 << 31) / (int64) sizeof (float);
    // The count stays 64 bits wide until it has passed the limit of 536870912 samples, so the cast
    // to int below cannot overflow.
    const auto numSamples = args.numArguments == 1 ? taiv::checkedInt64 (args.arguments[0], 0) : 0;

    if (numSamples > maxSamples)
        throw String ("Buffer size must be at most " + String (maxSamples) + " samples");

    return var (new VariantBuffer ((int) jmax ((int64) 0, numSamples)));
}

var VariantBuffer::Factory::referToMethod (const var::NativeFunctionArgs& args)
{
    auto* factory = dynamic_cast<Factory*> (args.thisObject.getDynamicObject());

    if (factory == nullptr)
        throw String ("Factory Object is wrong");

    // A call without arguments leaves this void, which is refused as not being a buffer.
    const var source = args.numArguments > 0 ? args.arguments[0] : var();

    if (args.numArguments > 3)
    {
        // More arguments than a view takes: hand out a free buffer untouched.
        if (! isBuffer (source))
            throw String ("Referenced object is not a buffer");

        for (auto* b : factory->bufferStack)
            if (b->getReferenceCount() == 1)
                return var (b);

        throw String ("Buffer stack size reached!");
    }

    // What is no number is refused as a negative offset or count is.
    const int offset = args.numArguments >= 2 ? taiv::checkedInt (args.arguments[1], -1) : 0;
    // Stays -1 only when no count was passed, which referTo takes as "up to the end". A negative
    // count from the script throws below and never gets that meaning.
    int numSamples = -1;

    if (args.numArguments >= 3)
    {
        numSamples = taiv::checkedInt (args.arguments[2], -1);

        if (numSamples < 0)
            throw String ("number of samples must be 0 or more");
    }

    // The offset goes on unchecked, because referTo itself throws on a negative one.
    return factory->referTo (source, offset, numSamples);
}

} // namespace juce

namespace taiv
{

namespace
{
const juce::NamedValueSet* makeBufferMethods()
{
    // One set for every buffer of the process: a view or a new buffer takes
    // no copy of it, so a factory's stack of views costs only the views.
    static const juce::NamedValueSet methods = []
    {
        static const juce::Identifier normalise ("normalise"), detectPitch ("detectPitch"),
            indexOfPeak ("indexOfPeak"), toBase64 ("toBase64"), fromBase64 ("fromBase64"),
            getMagnitude ("getMagnitude"), getRMSLevel ("getRMSLevel"), getPeakRange ("getPeakRange");

        // setMethod stores a function as a property, so the table's property set is the complete
        // method list.
        juce::DynamicObject table;
        table.setMethod (normalise, juce::normalise);
        table.setMethod (detectPitch, juce::detectPitch);
        table.setMethod (indexOfPeak, juce::indexOfPeak);
        table.setMethod (toBase64, juce::toBase64);
        table.setMethod (fromBase64, juce::fromBase64);
        table.setMethod (getMagnitude, juce::getMagnitude);
        table.setMethod (getRMSLevel, juce::getRMSLevel);
        table.setMethod (getPeakRange, juce::getPeakRange);
        // The lambda returns a copy of the set, which must outlive the local table.
        return table.getProperties();
    }();

    return &methods;
}
} // namespace

bool registerBufferScriptMethods()
{
    // Repeated calls are harmless: each factory hands over the same pointer to the static set.
    juce::VariantBuffer::setScriptMethods (makeBufferMethods());
    return true;
}

} // namespace taiv
