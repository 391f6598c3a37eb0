#pragma once

#include "scripting/VariantBuffer.h"

namespace taiv::valuekinds
{

/** Void, undefined, the integers, booleans and doubles: the kinds the
    operators compute with as numbers. */
inline bool isNumberLike (const juce::var& v) noexcept
{
    return v.isVoid() || v.isUndefined() || v.isInt() || v.isInt64() || v.isBool() || v.isDouble();
}

/** True for a var holding the script Buffer type. */
inline bool isBuffer (const juce::var& v) noexcept
{
    return juce::VariantBuffer::isBuffer (v);
}

enum class Kind
{
    Void, Undefined, Int, Int64, Bool, Double, String, Object, Array, BinaryData, Method, Buffer
};

inline Kind getKind (const juce::var& v) noexcept
{
    if (v.isVoid())       return Kind::Void;
    if (v.isUndefined())  return Kind::Undefined;
    if (v.isInt())        return Kind::Int;
    if (v.isInt64())      return Kind::Int64;
    if (v.isBool())       return Kind::Bool;
    if (v.isDouble())     return Kind::Double;
    if (v.isString())     return Kind::String;
    if (v.isArray())      return Kind::Array;
    if (v.isBinaryData()) return Kind::BinaryData;
    if (v.isMethod())     return Kind::Method;
    if (isBuffer (v))     return Kind::Buffer;
    return Kind::Object;
}

} // namespace taiv::valuekinds
