#include "scripting/engine/Operators.h"
#include "scripting/engine/ValueKinds.h"

#include <cstring>
#include <limits>

namespace taiv
{

using namespace valuekinds;

namespace
{
float sanitise (float f) noexcept
{
    juce::uint32 bits;
    std::memcpy (&bits, &f, sizeof (bits));
    const auto exponent = bits & 0x7f800000u;
    return (exponent == 0 || exponent == 0x7f800000u) ? 0.0f : f;
}

/** The nearest float; beyond the float range an infinity (a plain cast
    would be undefined there). */
float toFloat (const juce::var& v) noexcept
{
    const double d = v;

    if (d > (double) std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();

    if (d < -(double) std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();

    return (float) d;
}

float toSanitisedFloat (const juce::var& v) noexcept
{
    return sanitise (toFloat (v));
}

void sanitiseAll (juce::VariantBuffer& b) noexcept
{
    auto* d = b.getWritePointer();

    for (int i = 0; i < b.size; ++i)
        d[i] = sanitise (d[i]);
}

enum class Op { Add, Subtract, Multiply, LeftShift, RightShift, Other };

Op getOp (const char* token) noexcept
{
    if (std::strcmp (token, "+") == 0)  return Op::Add;
    if (std::strcmp (token, "-") == 0)  return Op::Subtract;
    if (std::strcmp (token, "*") == 0)  return Op::Multiply;
    if (std::strcmp (token, "<<") == 0) return Op::LeftShift;
    if (std::strcmp (token, ">>") == 0) return Op::RightShift;
    return Op::Other;
}

juce::String tooSmall (const char* what, int size)
{
    return juce::String (what) + juce::String (size);
}

using FVO = juce::FloatVectorOperations;
} // namespace

juce::var TaivJavascriptEngine::RootObject::BinaryOperator::evaluateBufferOperands (const juce::var& a, const juce::var& b) const
{
    const auto op = getOp (operation);
    auto* ba = juce::VariantBuffer::fromVar (a);
    auto* bb = juce::VariantBuffer::fromVar (b);

    switch (op)
    {
        case Op::Add:
        case Op::Subtract:
        case Op::Multiply:
        {
            if (ba == nullptr)
                break;

            const int n = ba->size;

            if (bb != nullptr)
            {
                if (bb->size < n)
                    throw tooSmall ("second buffer too small: ", op == Op::Multiply ? bb->size : n);

                if (n > 0)
                {
                    if (op == Op::Add)           FVO::add (ba->getWritePointer(), bb->getReadPointer(), n);
                    else if (op == Op::Subtract) FVO::subtract (ba->getWritePointer(), bb->getReadPointer(), n);
                    else                         FVO::multiply (ba->getWritePointer(), bb->getReadPointer(), n);
                }

                return a;
            }

            const auto x = toSanitisedFloat (b);

            if (n > 0)
            {
                if (op == Op::Add)
                    FVO::add (ba->getWritePointer(), x, n);
                else if (op == Op::Subtract)
                    FVO::add (ba->getWritePointer(), -x, n);
                else if (x == 0.0f)
                    FVO::clear (ba->getWritePointer(), n);
                else if (x != 1.0f)
                    FVO::multiply (ba->getWritePointer(), x, n);
            }

            return a;
        }

        case Op::RightShift:
        {
            if (isNumberLike (a) && bb != nullptr)
            {
                if (bb->size > 0)
                    FVO::fill (bb->getWritePointer(), toFloat (a), bb->size);

                return a;
            }

            if (ba != nullptr && bb != nullptr)
            {
                if (bb->size < ba->size)
                    throw tooSmall ("destination buffer too small: ", ba->size);

                if (ba->size > 0)
                    FVO::copy (bb->getWritePointer(), ba->getReadPointer(), ba->size);

                sanitiseAll (*bb);
            }

            // DSP modules that process buffers arrive with the DSP layer.
            return a;
        }

        case Op::LeftShift:
        {
            if (ba != nullptr && isNumberLike (b))
            {
                if (ba->size > 0)
                    FVO::fill (ba->getWritePointer(), toSanitisedFloat (b), ba->size);

                return a;
            }

            if (ba != nullptr && bb != nullptr)
            {
                if (bb->size < ba->size)
                    throw tooSmall ("second buffer too small: ", ba->size);

                if (ba->size > 0)
                    FVO::copy (ba->getWritePointer(), bb->getReadPointer(), ba->size);

                sanitiseAll (*ba);
            }

            return a;
        }

        case Op::Other:
            break;
    }

    return unsupportedOperation (a.isArray() ? "Array" : "Object");
}

} // namespace taiv
