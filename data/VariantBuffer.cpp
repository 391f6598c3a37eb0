/*
 * Wraps a block of float samples as a script object that can own its memory, refer to foreign
 * memory or be a view into another buffer. Sample access is checked against size and throws a
 * String on a bad index. AudioBuffer's clear flag matters throughout: toDebugString and clone skip
 * the samples while it is set, so code that hands out or fills memory drops it. Text conversion
 * uses a "Buffer" prefix before the base-64 data, and method lookup falls back to one table shared
 * by the buffers.
 */
#include "data/VariantBuffer.h"

#include "data/Base64Text.h"
#include "data/SafeFloat.h"

#include <atomic>
#include <cstring>

namespace juce
{

namespace
{
bool hasSamples (const VariantBuffer& b) noexcept
{
    return b.size > 0 && b.buffer.getNumChannels() > 0;
}

// Holds a plain pointer without ownership: the table must outlive its use here, as getProperty
// returns references into it.
std::atomic<const NamedValueSet*> scriptMethods { nullptr };
} // namespace

VariantBuffer* VariantBuffer::fromVar (const var& v) noexcept
{
    // Null for a var that holds no object or an object of another type.
    return dynamic_cast<VariantBuffer*> (v.getObject());
}

VariantBuffer::VariantBuffer (int numSamples)
{
    if (numSamples > 0)
    {
        buffer.setSize (1, numSamples);
        buffer.clear();
        size = numSamples;
    }
}

VariantBuffer::VariantBuffer (float* dataToReferTo, int numSamples)
{
    referToData (dataToReferTo, numSamples);
}

VariantBuffer::~VariantBuffer()
{
    referencedBuffer = nullptr;
    buffer = AudioBuffer<float>();
    clear();
}

void VariantBuffer::referToData (float* dataToReferTo, int numSamples)
{
    if (dataToReferTo == nullptr || numSamples <= 0)
    {
        buffer = AudioBuffer<float>();
        size = 0;
        return;
    }

    // The samples stay the caller's and must outlive their use here. The pointer array may be
    // local, since AudioBuffer copies its entries.
    float* channels[1] = { dataToReferTo };
    buffer.setDataToReferTo (channels, 1, numSamples);
    size = numSamples;
}

var VariantBuffer::getSample (int index) const
{
    // With size 4, indices 0 to 3 pass; 4 and -1 throw.
    if (! isPositiveAndBelow (index, size))
        throw toDebugString() + " Error: Invalid get sample index: " + String (index);

    return (double) buffer.getSample (0, index);
}

void VariantBuffer::setSample (int index, float value)
{
    if (! isPositiveAndBelow (index, size))
        throw toDebugString() + " Error: Invalid set sample index: " + String (index);

    buffer.setNotClear();
    buffer.getWritePointer (0)[index] = taiv::sanitisedFloat (value);
}

float& VariantBuffer::operator[] (int index)
{
    if (! isPositiveAndBelow (index, size))
        throw toDebugString() + " Error: Invalid sample index: " + String (index);

    // The caller may write through the reference after this returns, so the flag is dropped
    // beforehand. Such writes bypass the sanitising that setSample does.
    buffer.setNotClear();
    return buffer.getWritePointer (0)[index];
}

String VariantBuffer::toDebugString() const
{
    String s ("Buffer (size: " + String (size) + ")");

    if (hasSamples (*this))
    {
        float maxLevel = 0.0f, rms = 0.0f;

        // A buffer flagged clear reports 0 for both levels without a scan.
        if (! buffer.hasBeenCleared())
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                maxLevel = jmax (maxLevel, buffer.getMagnitude (ch, 0, size));

            rms = buffer.getRMSLevel (0, 0, size);
        }

        s << ", Max: " << String (maxLevel, 3) << ", RMS: " << String (rms, 3);
    }

    return s;
}

String VariantBuffer::toBase64String() const
{
    MemoryBlock block;

    if (hasSamples (*this))
        block.append (buffer.getReadPointer (0), sizeof (float) * (size_t) size);

    return "Buffer" + block.toBase64Encoding();
}

bool VariantBuffer::fromBase64String (const String& text)
{
    if (! text.startsWith ("Buffer"))
        return false;

    MemoryBlock block;

    // 6 is the length of the prefix. A malformed text returns false and an oversized one throws,
    // both before this buffer is changed.
    switch (taiv::Base64Text::decode (text.substring (6), block, (size_t) maxBase64Bytes))
    {
        case taiv::Base64Text::Result::tooBig: throw String ("Too big");
        case taiv::Base64Text::Result::malformed: return false;
        case taiv::Base64Text::Result::ok: break;
    }

    // Leftover bytes are dropped: 10 bytes give 2 samples.
    const int count = (int) (block.getSize() / sizeof (float));

    buffer.setSize (1, count);
    size = count;
    buffer.setNotClear();

    if (count > 0)
        std::memcpy (buffer.getWritePointer (0), block.getData(), sizeof (float) * (size_t) count);

    return true;
}

DynamicObject::Ptr VariantBuffer::clone()
{
    auto* copy = new VariantBuffer (size);

    // The copy starts out zeroed, so a source flagged clear needs no copying. Cloning a view gives
    // samples in memory of their own.
    if (hasSamples (*this) && ! buffer.hasBeenCleared())
        copy->buffer.copyFrom (0, 0, buffer, 0, 0, size);

    return DynamicObject::Ptr (copy);
}

void VariantBuffer::writeAsJSON (OutputStream& out, int, bool, int)
{
    // Written as its base-64 text, which fromBase64 reads back.
    out << JSON::toString (var (toBase64String()));
}

void VariantBuffer::makeView (VariantBuffer& source, int offset, int count)
{
    referencedBuffer = &source;
    // Writes through the view land in the source's memory but cannot update its flag, so the
    // source is marked up front.
    source.buffer.setNotClear();

    if (hasSamples (source))
    {
        // The range is not checked here, so the caller must keep it inside the source: offset 4
        // with count 8 needs at least 12 samples.
        float* channels[1] = { source.buffer.getWritePointer (0) + offset };
        buffer.setDataToReferTo (channels, 1, count);
        size = count;
    }
    else
    {
        buffer = AudioBuffer<float>();
        size = 0;
    }
}

void VariantBuffer::setScriptMethods (const NamedValueSet* methods) noexcept
{
    scriptMethods.store (methods);
}

const NamedValueSet* VariantBuffer::getScriptMethods() noexcept
{
    return scriptMethods.load();
}

const var& VariantBuffer::getProperty (const Identifier& name) const
{
    // The object's own properties come first, so a script can replace a shared method on a single
    // buffer.
    if (DynamicObject::hasProperty (name))
        return DynamicObject::getProperty (name);

    if (auto* methods = scriptMethods.load())
        if (auto* method = methods->getVarPointer (name))
            return *method;

    return DynamicObject::getProperty (name);
}

var VariantBuffer::invokeMethod (Identifier method, const var::NativeFunctionArgs& args)
{
    // Finds both own functions and shared methods. A name that holds no function returns an empty
    // var instead of throwing.
    if (auto function = getProperty (method).getNativeFunction())
        return function (args);

    return {};
}

} // namespace juce
