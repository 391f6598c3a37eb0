#pragma once

#include "core/util/CheckedNumber.h"
#include "scripting/VariantBuffer.h"

#include <cstring>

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

//==============================================================================
/** A number-like value outside a var, so that arithmetic runs without the
    calls a var makes for every question and copy. Holds the var's kind, so
    converting back gives exactly the var the value came from. */
struct Number
{
    Kind kind = Kind::Void;

    union
    {
        juce::int64 i;  // Int, Int64, Bool (0 or 1); 0 for void and undefined
        double d;       // Double
    };

    Number() noexcept : i (0) {}

    static Number fromInt (int v) noexcept            { Number n; n.kind = Kind::Int; n.i = v; return n; }
    static Number fromInt64 (juce::int64 v) noexcept  { Number n; n.kind = Kind::Int64; n.i = v; return n; }
    static Number fromBool (bool v) noexcept          { Number n; n.kind = Kind::Bool; n.i = v ? 1 : 0; return n; }
    static Number fromDouble (double v) noexcept      { Number n; n.kind = Kind::Double; n.d = v; return n; }
    static Number undefined() noexcept                { Number n; n.kind = Kind::Undefined; return n; }

    bool isDouble() const noexcept { return kind == Kind::Double; }

    // The conversions of juce::var for these kinds.
    double toDouble() const noexcept       { return kind == Kind::Double ? d : (double) i; }
    juce::int64 toInt64() const noexcept   { return kind == Kind::Double ? checkedInt64 (juce::var (d), 0) : i; }
    bool toBool() const noexcept           { return kind == Kind::Double ? d != 0.0 : i != 0; }

    juce::var toVar() const
    {
        switch (kind)
        {
            case Kind::Int:       return (int) i;
            case Kind::Int64:     return i;
            case Kind::Bool:      return i != 0;
            case Kind::Double:    return d;
            case Kind::Undefined: return juce::var::undefined();
            default:              return {};
        }
    }
};

namespace detail
{
    /** The kind tags that juce::var keeps in front of its payload, learned
        from sample values when the library loads. `valid` stays false (and
        the slow path is used) unless every sample decoded as expected. */
    struct TypeTags
    {
        const void* voidTag = nullptr;
        const void* undefinedTag = nullptr;
        const void* intTag = nullptr;
        const void* int64Tag = nullptr;
        const void* boolTag = nullptr;
        const void* doubleTag = nullptr;
        const void* objectTag = nullptr;   // a reference-counted object
        bool valid = false;
    };

    extern TypeTags typeTags;

    static constexpr size_t payloadOffset = sizeof (void*);

    inline const void* tagOf (const juce::var& v) noexcept
    {
        const void* t;
        std::memcpy (&t, &v, sizeof (t));
        return t;
    }

    template <typename T>
    T payloadOf (const juce::var& v) noexcept
    {
        T t;
        std::memcpy (&t, reinterpret_cast<const char*> (&v) + payloadOffset, sizeof (T));
        return t;
    }

    bool decodeSlowly (const juce::var& v, Number& n) noexcept;
}

/** Reads a number-like var into `n`; false (and `n` unchanged) for any other kind. */
forcedinline bool decodeNumber (const juce::var& v, Number& n) noexcept
{
    const auto& tags = detail::typeTags;

    if (! tags.valid)
        return detail::decodeSlowly (v, n);

    const auto* tag = detail::tagOf (v);

    if (tag == tags.intTag)       { n.kind = Kind::Int;    n.i = detail::payloadOf<int> (v); return true; }
    if (tag == tags.int64Tag)     { n.kind = Kind::Int64;  n.i = detail::payloadOf<juce::int64> (v); return true; }
    if (tag == tags.doubleTag)    { n.kind = Kind::Double; n.d = detail::payloadOf<double> (v); return true; }
    if (tag == tags.boolTag)      { n.kind = Kind::Bool;   n.i = detail::payloadOf<bool> (v) ? 1 : 0; return true; }
    if (tag == tags.voidTag)      { n.kind = Kind::Void;   n.i = 0; return true; }
    if (tag == tags.undefinedTag) { n.kind = Kind::Undefined; n.i = 0; return true; }

    return false;
}

/** True when the var holds a number-like value, which owns nothing. */
inline bool holdsNumber (const juce::var& v) noexcept
{
    const auto& tags = detail::typeTags;

    if (! tags.valid)
        return isNumberLike (v);

    const auto* t = detail::tagOf (v);
    return t == tags.intTag || t == tags.int64Tag || t == tags.doubleTag || t == tags.boolTag
        || t == tags.voidTag || t == tags.undefinedTag;
}

/** The reference-counted object a var holds, null for any other kind (as
    juce::var::getObject gives it, without the call for the usual kinds). */
inline juce::ReferenceCountedObject* objectOf (const juce::var& v) noexcept
{
    const auto& tags = detail::typeTags;

    if (! tags.valid)
        return v.getObject();

    const auto* t = detail::tagOf (v);

    if (t == tags.objectTag)
        return detail::payloadOf<juce::ReferenceCountedObject*> (v);

    if (t == tags.intTag || t == tags.int64Tag || t == tags.doubleTag || t == tags.boolTag || t == tags.voidTag || t == tags.undefinedTag)
        return nullptr;

    return v.getObject();
}

/** Stores a number into a var that already holds a number of the same kind
    by replacing only the payload; false (nothing changed) otherwise. */
forcedinline bool overwriteNumber (juce::var& v, const Number& n) noexcept
{
    const auto& tags = detail::typeTags;

    if (! tags.valid)
        return false;

    auto* payload = reinterpret_cast<char*> (&v) + detail::payloadOffset;
    const auto* tag = detail::tagOf (v);

    switch (n.kind)
    {
        case Kind::Int64:  if (tag != tags.int64Tag)  return false; std::memcpy (payload, &n.i, sizeof (juce::int64)); return true;
        case Kind::Double: if (tag != tags.doubleTag) return false; std::memcpy (payload, &n.d, sizeof (double)); return true;
        case Kind::Int:
        {
            if (tag != tags.intTag)
                return false;

            const auto i = (int) n.i;
            std::memcpy (payload, &i, sizeof (int));
            return true;
        }
        default: return false;
    }
}

/** The truth of a var as juce::var gives it, without a call for numbers. */
inline bool isTrue (const juce::var& v) noexcept
{
    Number n;
    return decodeNumber (v, n) ? n.toBool() : (bool) v;
}

} // namespace taiv::valuekinds
