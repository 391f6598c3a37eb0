/*
 * Implements the methods that scripts call on texts. Each native function converts the value it
 * was called on to text, reads its arguments through the shared helpers and returns a new value,
 * leaving the original text as it is. The constructor binds these functions to their script names.
 * encrypt and decrypt form a pair: they must agree on key bytes, byte order, padding and the zero
 * byte that ends the text.
 */
#include "scripting/engine/builtins/BuiltinClasses.h"
#include "core/util/NumberText.h"
#include "core/util/TextRewrite.h"
#include "scripting/engine/builtins/NativeArgs.h"

#include "core/util/Base64.h"
#include "core/util/Utf8.h"
#include "scripting/api/ScriptErrorReport.h"

#include <juce_cryptography/juce_cryptography.h>

namespace taiv
{

using RO = TaivJavascriptEngine::RootObject;
using Args = const juce::var::NativeFunctionArgs&;
using namespace builtins;

namespace
{
juce::String text (Args a) { return numberText::toText (a.thisObject); }

juce::var substring (Args a) { return text (a).substring (argInt (a, 0), argInt (a, 1)); }
juce::var indexOf (Args a) { return text (a).indexOf (argText (a, 0)); }

// A position before the start or past the end gives an empty text.
juce::var charAt (Args a)
{
    // One below the top, so that the end index stays an int.
    const int i = checkedInt (arg (a, 0), 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() - 1);
    return text (a).substring (i, i + 1);
}

// Returns the full code point, so a character outside the basic plane gives one number above 65535
// rather than a surrogate pair.
juce::var charCodeAt (Args a)
{
    const auto t = text (a);
    const int i = argInt (a, 0);

    // Outside the text there is no character to read: 0, like the index
    // just past the end.
    if (! juce::isPositiveAndBelow (i, t.length()))
        return 0;

    return (int) t[i];
}

// Uses only its argument, never the text it is called on: 65 gives "A". Zero is excluded because
// it would end the text, and 0xd800 to 0xdfff because surrogates are not characters by themselves.
juce::var fromCharCode (Args a)
{
    const int code = argInt (a, 0);

    // Only real code points make a character; anything else gives no text.
    if (code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return juce::String();

    return juce::String::charToString ((juce::juce_wchar) code);
}

juce::var replace (Args a)
{
    const auto t = text (a);
    const auto search = argText (a, 0);

    // An empty search text has no definite place to match, so the text goes back unchanged.
    if (search.isEmpty())
        return t;

    return textRewrite::replaceAll (t, search, argText (a, 1));
}

// The result turns into an array with the first append. An empty text appends nothing, so the
// result stays void.
juce::var split (Args a)
{
    const auto t = text (a);
    const auto separator = argText (a, 0);
    juce::var result;

    if (separator.isEmpty())
    {
        for (auto p = t.getCharPointer(); ! p.isEmpty();)
            result.append (juce::String::charToString (p.getAndAdvance()));

        return result;
    }

    juce::StringArray pieces;
    // addTokens treats each character of its second argument as a separator of its own, so only
    // the first one is passed: splitting "a, b" at ", " gives "a" and " b". Adjacent separators
    // leave an empty piece between them.
    pieces.addTokens (t, juce::String::charToString (separator[0]), {});

    for (auto& s : pieces)
        result.append (s);

    return result;
}

juce::var lastIndexOf (Args a)
{
    const auto search = argText (a, 0);
    // An empty search text is answered with -1 before any search.
    return search.isEmpty() ? -1 : text (a).lastIndexOf (search);
}

juce::var toLowerCase (Args a) { return text (a).toLowerCase(); }
juce::var toUpperCase (Args a) { return text (a).toUpperCase(); }

// Splits at single spaces and joins with the same, so runs of spaces survive as empty words: "big
// world" becomes "Big  World". Letters after the first of each word keep their case.
juce::var capitalize (Args a)
{
    juce::StringArray words;
    words.addTokens (text (a), " ", {});

    for (auto& w : words)
        w = w.substring (0, 1).toUpperCase() + w.substring (1);

    return words.joinIntoString (" ");
}

juce::var parseAsJSON (Args a)
{
    juce::var result;

    // A failed parse is reported as a script error, and the function still returns normally.
    if (const auto r = utf8::parseJson (text (a), result); r.failed())
        ScriptingApi::reportScriptError ("parseAsJSON: " + r.getErrorMessage());

    return result;
}

juce::var trim (Args a) { return text (a).trim(); }

juce::var concat (Args a)
{
    auto t = text (a);

    for (int i = 0; i < a.numArguments; ++i)
        t << numberText::toText (a.arguments[i]);

    return t;
}

/** The key bytes: as many leading UTF-8 bytes as the key has characters,
    at most 72. An empty key stands for the single zero byte that follows
    every text, so it still encrypts and decrypts. */
juce::MemoryBlock keyBytes (const juce::String& key)
{
    const auto numBytes = (size_t) juce::jlimit (0, 72, key.length());

    if (numBytes == 0)
        return juce::MemoryBlock (1, true);

    return juce::MemoryBlock (key.toRawUTF8(), numBytes);
}

// Bytes are combined in a fixed order, here and in writeLE, so an encrypted text can be read on a
// machine of either byte order.
juce::uint32 readLE (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }

void writeLE (juce::uint8* p, juce::uint32 v)
{
    p[0] = (juce::uint8) v;
    p[1] = (juce::uint8) (v >> 8);
    p[2] = (juce::uint8) (v >> 16);
    p[3] = (juce::uint8) (v >> 24);
}

juce::var encrypt (Args a)
{
    const auto key = keyBytes (argText (a, 0));
    juce::BlowFish bf (key.getData(), (int) key.getSize());

    juce::MemoryOutputStream mos;
    // writeString adds a zero byte after the UTF-8 text; decrypt stops reading at it.
    mos.writeString (text (a));
    juce::MemoryBlock data (mos.getData(), mos.getDataSize());

    // Padding is always added, 1 to 8 bytes. "hello" takes 6 bytes with its zero and gets 2; a
    // 7-letter ASCII text takes 8 and gets 8 more.
    const auto numPadding = 8 - (data.getSize() % 8);
    data.setSize (data.getSize() + numPadding, false);

    auto* bytes = static_cast<juce::uint8*> (data.getData());

    // setSize leaves the new bytes unset. Each is given the padding count, which decrypt uses to
    // recognise and remove them.
    for (size_t i = data.getSize() - numPadding; i < data.getSize(); ++i)
        bytes[i] = (juce::uint8) numPadding;

    for (size_t i = 0; i < data.getSize(); i += 8)
    {
        // The cipher works on two 32-bit halves and changes both in place.
        auto l = readLE (bytes + i), r = readLE (bytes + i + 4);
        bf.encrypt (l, r);
        writeLE (bytes + i, l);
        writeLE (bytes + i + 4, r);
    }

    return data.toBase64Encoding();
}

juce::var decrypt (Args a)
{
    const auto key = keyBytes (argText (a, 0));
    juce::BlowFish bf (key.getData(), (int) key.getSize());

    juce::MemoryBlock data;

    // The count in front of the characters is checked first: a forged one
    // would have JUCE ask for any amount of memory.
    if (! base64::decode (text (a), data, std::numeric_limits<size_t>::max()))
        return juce::String();

    auto* bytes = static_cast<juce::uint8*> (data.getData());
    auto size = data.getSize();

    // Data that is empty or not a whole number of 8-byte blocks skips decryption and goes straight
    // to the text step below.
    if (size > 0 && size % 8 == 0)
    {
        for (size_t i = 0; i < size; i += 8)
        {
            auto l = readLE (bytes + i), r = readLE (bytes + i + 4);
            bf.decrypt (l, r);
            writeLE (bytes + i, l);
            writeLE (bytes + i + 4, r);
        }

        // The last byte states how many padding bytes there are. They are removed only if the
        // count is 1 to 8 and each of them repeats it; otherwise the full size is kept.
        const auto pad = (size_t) bytes[size - 1];

        if (pad >= 1 && pad <= 8 && pad <= size)
        {
            bool valid = true;

            for (size_t i = size - pad; i < size; ++i)
                valid = valid && bytes[i] == pad;

            if (valid)
                size -= pad;
        }
    }

    size_t length = 0;

    // The size bounds the search, because decrypted data need not contain a zero byte.
    while (length < size && bytes[length] != 0)
        ++length;

    auto* chars = reinterpret_cast<const char*> (bytes);

    if (utf8::isValid (chars, length))
        return juce::String::fromUTF8 (chars, (int) length);

    // A wrong key gives bytes that are no UTF-8: they are read one character
    // per byte rather than handed to the UTF-8 reader.
    juce::String result;

    for (size_t i = 0; i < length; ++i)
        result << juce::String::charToString ((juce::juce_wchar) bytes[i]);

    return result;
}

juce::var contains (Args a) { return text (a).contains (argText (a, 0)); }

} // namespace

// The functions are local to this file, so a new one can be reached from scripts only once it is
// bound here.
RO::StringClass::StringClass()
{
    setMethod ("substring", substring);
    setMethod ("indexOf", indexOf);
    setMethod ("charAt", charAt);
    setMethod ("charCodeAt", charCodeAt);
    setMethod ("fromCharCode", fromCharCode);
    setMethod ("replace", replace);
    setMethod ("split", split);
    setMethod ("lastIndexOf", lastIndexOf);
    setMethod ("toLowerCase", toLowerCase);
    setMethod ("toUpperCase", toUpperCase);
    setMethod ("capitalize", capitalize);
    setMethod ("parseAsJSON", parseAsJSON);
    setMethod ("trim", trim);
    setMethod ("concat", concat);
    setMethod ("encrypt", encrypt);
    setMethod ("decrypt", decrypt);
    setMethod ("contains", contains);
}

} // namespace taiv
