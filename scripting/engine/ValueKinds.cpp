#include "scripting/engine/ValueKinds.h"

namespace taiv::valuekinds::detail
{

bool decodeSlowly (const juce::var& v, Number& n) noexcept
{
    if (v.isInt())            { n.kind = Kind::Int;    n.i = (int) v; }
    else if (v.isInt64())     { n.kind = Kind::Int64;  n.i = (juce::int64) v; }
    else if (v.isDouble())    { n.kind = Kind::Double; n.d = (double) v; }
    else if (v.isBool())      { n.kind = Kind::Bool;   n.i = (bool) v ? 1 : 0; }
    else if (v.isVoid())      { n.kind = Kind::Void;   n.i = 0; }
    else if (v.isUndefined()) { n.kind = Kind::Undefined; n.i = 0; }
    else                      return false;

    return true;
}

static TypeTags learnTypeTags()
{
    TypeTags t;

    if (sizeof (juce::var) != 2 * sizeof (void*))
        return t;

    const juce::var i (0x12345678), i64 ((juce::int64) 0x123456789abcdefLL), d (1234.5), bTrue (true), bFalse (false),
                    v, u (juce::var::undefined()), s ("text"), a { juce::Array<juce::var>() };
    const juce::DynamicObject::Ptr sampleObject (new juce::DynamicObject());
    const juce::var o (sampleObject.get());

    t.intTag = tagOf (i);
    t.int64Tag = tagOf (i64);
    t.doubleTag = tagOf (d);
    t.boolTag = tagOf (bTrue);
    t.voidTag = tagOf (v);
    t.undefinedTag = tagOf (u);
    t.objectTag = tagOf (o);

    const void* tags[] = { t.intTag, t.int64Tag, t.doubleTag, t.boolTag, t.voidTag, t.undefinedTag, t.objectTag, tagOf (s), tagOf (a) };

    for (size_t x = 0; x < std::size (tags); ++x)
        for (size_t y = x + 1; y < std::size (tags); ++y)
            if (tags[x] == tags[y] || tags[x] == nullptr)
                return t;

    // Each kind must be recognised and its payload read where we expect it.
    t.valid = i.isInt() && i64.isInt64() && d.isDouble() && bTrue.isBool() && v.isVoid() && u.isUndefined()
           && tagOf (bFalse) == t.boolTag
           && payloadOf<int> (i) == 0x12345678
           && payloadOf<juce::int64> (i64) == 0x123456789abcdefLL
           && payloadOf<double> (d) == 1234.5
           && payloadOf<bool> (bTrue) && ! payloadOf<bool> (bFalse)
           && payloadOf<juce::ReferenceCountedObject*> (o) == static_cast<juce::ReferenceCountedObject*> (sampleObject.get())
           && o.getObject() == sampleObject.get();

    return t;
}

TypeTags typeTags = learnTypeTags();

} // namespace taiv::valuekinds::detail
