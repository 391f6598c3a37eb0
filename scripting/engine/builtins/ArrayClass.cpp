#include "scripting/engine/builtins/BuiltinClasses.h"
#include "core/util/NumberText.h"
#include "scripting/engine/builtins/NativeArgs.h"

namespace taiv
{

using RO = TaivJavascriptEngine::RootObject;
using Args = const juce::var::NativeFunctionArgs&;
using namespace builtins;

namespace
{
/** A generous bound for `reserve`, so a script cannot ask for all memory at once. */
constexpr int MaxReserve = 1 << 24;

juce::Array<juce::var>* array (Args a) { return a.thisObject.getArray(); }

juce::var arrayContains (Args a)
{
    if (auto* arr = array (a))
    {
        const auto value = arg (a, 0);

        for (auto& e : *arr)
            if (value == e)
                return true;
    }

    return false;
}

juce::var remove (Args a)
{
    if (auto* arr = array (a))
    {
        const auto value = arg (a, 0);

        for (int i = arr->size(); --i >= 0;)
            if (value == arr->getReference (i))
                arr->remove (i);
    }

    return {};
}

juce::var join (Args a)
{
    auto* arr = array (a);

    if (arr == nullptr)
        return juce::String();

    juce::StringArray texts;

    for (auto& e : *arr)
        texts.add (numberText::toText (e));

    return texts.joinIntoString (argText (a, 0));
}

juce::var push (Args a)
{
    auto* arr = array (a);

    if (arr == nullptr)
        return {};

    for (int i = 0; i < a.numArguments; ++i)
        arr->add (a.arguments[i]);

    return arr->size();
}

juce::var pop (Args a)
{
    auto* arr = array (a);

    if (arr == nullptr || arr->isEmpty())
        return {};

    return arr->removeAndReturn (arr->size() - 1);
}

bool isNumeric (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isBool() || v.isDouble() || v.isUndefined();
}

int toWrappedInt (const juce::var& v)
{
    if (v.isUndefined())
        return 0;

    if (v.isInt64())
        return (int) (juce::uint32) (juce::uint64) (juce::int64) v;

    return (int) v;
}

/** A bottom-up merge sort that stays within the array and ends whatever the
    comparison answers, so an inconsistent order cannot lose or duplicate
    elements (std::sort may do either). Throws what the comparison throws. */
template <typename Less>
void robustSort (juce::Array<juce::var>& items, Less less)
{
    const int n = items.size();

    if (n < 2)
        return;

    juce::Array<juce::var> scratch;
    scratch.resize (n);

    for (int width = 1; width < n; width *= 2)
    {
        for (int left = 0; left < n; left += 2 * width)
        {
            const int mid = juce::jmin (left + width, n);
            const int right = juce::jmin (left + 2 * width, n);
            int i = left, j = mid, k = left;

            while (i < mid && j < right)
                scratch.getReference (k++) = less (items.getReference (j), items.getReference (i)) ? items.getReference (j++)
                                                                                                 : items.getReference (i++);

            while (i < mid)
                scratch.getReference (k++) = items.getReference (i++);

            while (j < right)
                scratch.getReference (k++) = items.getReference (j++);
        }

        items.swapWith (scratch);
    }
}

juce::var sort (Args a)
{
    auto* arr = array (a);

    if (arr == nullptr || arr->size() < 2)
        return {};

    // Sorted on a copy: a comparison that throws leaves the array as it was.
    juce::Array<juce::var> copy (*arr);
    robustSort (copy, [] (const juce::var& x, const juce::var& y) { return RO::ArrayClass::compareElements (x, y) < 0; });
    arr->swapWith (copy);
    return {};
}

juce::var sortNatural (Args a)
{
    auto* arr = array (a);

    if (arr == nullptr || arr->size() < 2)
        return {};

    juce::Array<juce::var> copy (*arr);
    robustSort (copy, [] (const juce::var& x, const juce::var& y) { return numberText::toText (x).compareNatural (numberText::toText (y), false) < 0; });
    arr->swapWith (copy);
    return {};
}

juce::var insert (Args a)
{
    auto* arr = array (a);

    if (arr == nullptr)
        return {};

    const int index = argInt (a, 0);

    for (int k = 1; k < a.numArguments; ++k)
    {
        const auto position = (juce::int64) index + (k - 1);

        if (position >= 0 && position < arr->size())
            arr->insert ((int) position, a.arguments[k]);
        else
            arr->add (a.arguments[k]);
    }

    return {};
}

juce::var arrayConcat (Args a)
{
    auto* arr = array (a);

    if (arr == nullptr)
        return {};

    // Each argument is read as it was before anything was appended, so
    // concatenating an array with itself doubles it once.
    juce::Array<juce::var> toAppend;

    for (int i = 0; i < a.numArguments; ++i)
        if (auto* other = a.arguments[i].getArray())
            toAppend.addArray (*other);

    arr->addArray (toAppend);
    return {};
}

/** JUCE compares a number with a text as texts, and its text of a NaN or an
    infinity is undefined: such a number equals only the same number. */
bool sameForIndexOf (const juce::var& element, const juce::var& value)
{
    if (value.isDouble() && ! std::isfinite ((double) value))
        return element.isDouble() && (double) element == (double) value;

    if (element.isDouble() && ! std::isfinite ((double) element))
        return value.isDouble() && (double) element == (double) value;

    return element == value;
}

juce::var arrayIndexOf (Args a)
{
    auto* arr = array (a);

    if (arr == nullptr)
        return -1;

    const auto value = arg (a, 0);
    const int start = juce::jmax (0, argInt (a, 1)); // a negative start searches from the first element
    const bool strict = argInt (a, 2) != 0;

    for (int i = start; i < arr->size(); ++i)
    {
        const auto& e = arr->getReference (i);

        if (sameForIndexOf (e, value) && (! strict || e.hasSameTypeAs (value)))
            return i;
    }

    return -1;
}

juce::var isArray (Args a) { return arg (a, 0).isArray(); }

juce::var reverse (Args a)
{
    if (auto* arr = array (a))
        for (int i = 0, j = arr->size() - 1; i < j; ++i, --j)
            arr->swap (i, j);

    return {};
}

juce::var reserve (Args a)
{
    if (auto* arr = array (a))
        arr->ensureStorageAllocated (juce::jlimit (0, MaxReserve, argInt (a, 0)));

    return {};
}

juce::var clearArray (Args a)
{
    if (auto* arr = array (a))
        arr->clear();

    return {};
}

} // namespace

int RO::ArrayClass::compareElements (const juce::var& a, const juce::var& b)
{
    if (isNumeric (a) && isNumeric (b))
    {
        if (a.isDouble() || b.isDouble())
        {
            const double x = a.isUndefined() ? 0.0 : (double) a;
            const double y = b.isUndefined() ? 0.0 : (double) b;
            return x == y ? 0 : (x > y ? 1 : -1);
        }

        const int x = toWrappedInt (a), y = toWrappedInt (b);
        return x == y ? 0 : (x > y ? 1 : -1);
    }

    if (a.isArray() || a.isObject())
        throw juce::String ("Can't compare arrays or objects");

    return 0;
}

RO::ArrayClass::ArrayClass()
{
    setMethod ("contains", arrayContains);
    setMethod ("remove", remove);
    setMethod ("join", join);
    setMethod ("push", push);
    setMethod ("pop", pop);
    setMethod ("sort", sort);
    setMethod ("sortNatural", sortNatural);
    setMethod ("insert", insert);
    setMethod ("concat", arrayConcat);
    setMethod ("indexOf", arrayIndexOf);
    setMethod ("isArray", isArray);
    setMethod ("reverse", reverse);
    setMethod ("reserve", reserve);
    setMethod ("clear", clearArray);
}

} // namespace taiv
