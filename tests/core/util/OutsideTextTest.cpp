#include "core/util/Base64.h"
#include "core/util/Utf8.h"
#include "tests/support/WellFormedText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace utf8 = taiv::utf8;
namespace base64 = taiv::base64;

TEST (Utf8, ValidatesEverySequenceKind)
{
    struct Case { std::vector<uint8_t> bytes; bool valid; };
    const Case cases[] = {
        { {}, true },
        { { 'a', 0, 'b' }, true },
        { { 0xc3, 0xa9 }, true },                   // é
        { { 0xe2, 0x82, 0xac }, true },             // €
        { { 0xf0, 0x9f, 0x8e, 0xb5 }, true },       // a note above the first plane
        { { 0xf4, 0x8f, 0xbf, 0xbf }, true },       // U+10FFFF
        { { 0xc3 }, false },                        // cut short
        { { 0xe2, 0x82 }, false },
        { { 0x80 }, false },                        // lone continuation
        { { 0xc0, 0xaf }, false },                  // overlong '/'
        { { 0xe0, 0x80, 0xaf }, false },
        { { 0xed, 0xa0, 0x80 }, false },            // surrogate
        { { 0xf4, 0x90, 0x80, 0x80 }, false },      // above U+10FFFF
        { { 0xf5, 0x80, 0x80, 0x80 }, false },
        { { 0xff }, false },
        { { 'a', 0xc3, 'b' }, false },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (utf8::isValid (c.bytes.data(), c.bytes.size()), c.valid) << ::testing::PrintToString (c.bytes);

        // The same inside runs of ASCII of every length around it (runs are read eight bytes at a time).
        for (size_t before = 0; before <= 17; ++before)
        {
            for (size_t after = 0; after <= 17; after += 3)
            {
                std::vector<uint8_t> framed (before, 'x');
                framed.insert (framed.end(), c.bytes.begin(), c.bytes.end());
                framed.insert (framed.end(), after, 'y');
                EXPECT_EQ (utf8::isValid (framed.data(), framed.size()), c.valid)
                    << ::testing::PrintToString (c.bytes) << " after " << before << " before " << after;
            }
        }

        juce::String text ("untouched");
        EXPECT_EQ (utf8::toString (c.bytes.data(), c.bytes.size(), text), c.valid);

        if (! c.valid)
        {
            EXPECT_EQ (text, "untouched");
        }
    }
}

// Bytes taken as text are the text JUCE makes of them where that is
// well-formed, byte for byte, and else each piece of no well-formed sequence
// is one U+FFFD: the longest start of a sequence that could still have been
// one (a sequence cut short is one, each byte of a surrogate or an overlong
// form one).
TEST (Utf8, BytesBecomeAWellFormedTextEachIllFormedPieceOneReplacement)
{
    const struct { std::string bytes; std::u32string text; } cases[] = {
        { "", U"" },
        { "plain", U"plain" },
        { std::string ("a\0b", 3), U"a" },
        { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5 \xf4\x8f\xbf\xbf", U"caf\u00e9 \u20ac \U0001f3b5 \U0010ffff" },
        { "a\xc0\x80z", U"a\ufffd\ufffdz" },
        { "a\xc1\xbfz", U"a\ufffd\ufffdz" },
        { "a\xe0\x80\x80z", U"a\ufffd\ufffd\ufffdz" },
        { "a\xe0\x9f\xbfz", U"a\ufffd\ufffd\ufffdz" },
        { "a\xed\xa0\x80z", U"a\ufffd\ufffd\ufffdz" },
        { "a\xed\xbf\xbfz", U"a\ufffd\ufffd\ufffdz" },
        { "a\xf0\x80\x80\x80z", U"a\ufffd\ufffd\ufffd\ufffdz" },
        { "a\xf4\x90\x80\x80z", U"a\ufffd\ufffd\ufffd\ufffdz" },
        { "a\xf5\x80z", U"a\ufffd\ufffdz" },
        { "a\xe2\x82z", U"a\ufffdz" },                         // cut short
        { "a\xf0\x9f\x8ez", U"a\ufffdz" },
        { "a\xf0\x9f\x8e", U"a\ufffd" },                      // cut by the end
        { "a\xe2", U"a\ufffd" },
        { "\x80\xbf\xfe\xff", U"\ufffd\ufffd\ufffd\ufffd" },
        { "\xe2\x82\xe2\x82\xac", U"\ufffd\u20ac" },
        { "\xc3\xc3\xa9", U"\ufffd\u00e9" },
    };

    std::vector<juce::String> texts;

    for (const auto& c : cases)
    {
        const auto text = utf8::withReplacements (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (text, taiv::test::textOfCharacters (c.text)) << ::testing::PrintToString (c.bytes);
        EXPECT_TRUE (taiv::test::isWellFormed (text)) << ::testing::PrintToString (c.bytes);
        EXPECT_EQ (utf8::wellFormed (taiv::test::textAsJuceMakesIt (c.bytes)), text)
            << ::testing::PrintToString (c.bytes);

        if (utf8::isValid (c.bytes.data(), c.bytes.size()))
        {
            const auto juces = juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size());
            EXPECT_EQ (std::string (text.toRawUTF8()), std::string (juces.toRawUTF8()));
            EXPECT_EQ (utf8::wellFormed (juces).getCharPointer(), juces.getCharPointer()) << "the same text, not a copy";
        }

        texts.push_back (text);
    }

    taiv::test::expectCopiedSafely (texts);
}

// Every way JUCE makes a text of bytes taken as UTF-8 makes it well-formed,
// as the engine's own reading does: JUCE counted the characters it decoded and
// then copied every byte, so a Latin-1 name's "\xe0" wrote past the text's
// block, and its other ways kept bytes of no UTF-8 as they were, which the
// next such copy wrote past.
TEST (Utf8, EveryWayJuceMakesATextOfBytesMakesItWellFormed)
{
    using Bytes = std::string;

    struct Way
    {
        const char* what;
        std::function<juce::String (const Bytes&)> make;
    };

    const Way ways[] = {
        { "String (CharPointer_UTF8)", [] (const Bytes& b) { return juce::String (juce::CharPointer_UTF8 (b.c_str())); } },
        { "String (CharPointer_UTF8, CharPointer_UTF8)",
          [] (const Bytes& b) { return juce::String (juce::CharPointer_UTF8 (b.data()), juce::CharPointer_UTF8 (b.data() + b.size())); } },
        { "String (CharPointer_UTF8, maxChars)", [] (const Bytes& b) { return juce::String (juce::CharPointer_UTF8 (b.c_str()), b.size()); } },
        { "String::fromUTF8 (bytes, size)", [] (const Bytes& b) { return juce::String::fromUTF8 (b.data(), (int) b.size()); } },
        { "String::fromUTF8 (bytes)", [] (const Bytes& b) { return juce::String::fromUTF8 (b.c_str()); } },
        { "String (std::string)", [] (const Bytes& b) { return juce::String (b); } },
        { "String (StringRef)", [] (const Bytes& b) { return juce::String (juce::StringRef (b.c_str())); } },
        { "MemoryBlock::toString", [] (const Bytes& b) { return juce::MemoryBlock (b.data(), b.size()).toString(); } },
        { "String += bytes", [] (const Bytes& b) { juce::String s; s += b.c_str(); return s; } },
        { "String << bytes", [] (const Bytes& b) { juce::String s ("<"); s << b.c_str(); return s.substring (1); } },
        { "URL::removeEscapeChars of their escapes",
          [] (const Bytes& b)
          {
              juce::String escaped;

              for (const auto c : b)
                  escaped << "%" << juce::String::toHexString ((int) (uint8_t) c).paddedLeft ('0', 2);

              return juce::URL::removeEscapeChars (escaped);
          } },
    };

    auto cases = taiv::test::illFormedBytes();
    const std::string tail (100, 'x');
    cases.push_back ({ "a Latin-1 name", "Voil\xe0 - Warm Pad" });
    cases.push_back ({ "a lead byte before a letter", "\xe0" "bc" + tail });
    cases.push_back ({ "a lone continuation", "Pad \x80\xbf" + tail });
    cases.push_back ({ "above the last character", "Pad \xf4\x90\x80\x80\xf8\xff" + tail });
    cases.push_back ({ "well-formed", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5 \xf4\x8f\xbf\xbf" });
    cases.push_back ({ "empty", "" });

    std::vector<juce::String> texts;

    for (const auto& c : cases)
    {
        const auto expected = utf8::withReplacements (c.bytes.data(), c.bytes.size());

        for (const auto& way : ways)
        {
            const auto text = way.make (c.bytes);
            EXPECT_TRUE (taiv::test::isWellFormed (text)) << way.what << ", " << c.what;
            EXPECT_EQ (text.getNumBytesAsUTF8(), std::strlen (text.toRawUTF8())) << way.what << ", " << c.what;
            EXPECT_EQ (std::string (text.toRawUTF8()), std::string (expected.toRawUTF8())) << way.what << ", " << c.what;
            texts.push_back (text);
        }

        // JUCE's reading of a file's bytes: UTF-8 where it takes them as such.
        const auto data = juce::String::createStringFromData (c.bytes.c_str(), (int) c.bytes.size());
        EXPECT_TRUE (taiv::test::isWellFormed (data)) << c.what;
        texts.push_back (data);
    }

    // A piece replaced is one character of a count.
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 ("a\xe0z\xc3\xa9"), 3), taiv::test::textOfCharacters (U"a\ufffdz"));
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 ("a\xc3\xa9z"), 2), taiv::test::textOfCharacters (U"a\u00e9"));

    taiv::test::expectCopiedSafely (texts);
}

TEST (Utf8, ReadsZeroTerminatedTextsFromStreams)
{
    struct Case { std::vector<uint8_t> bytes; bool ok; const char* text; };
    const Case cases[] = {
        { { 'a', 'b', 0, 'c' }, true, "ab" },
        { { 0 }, true, "" },
        { { 'a', 'b' }, false, "" },                // no terminator
        { { 'a', 0xc3, 0 }, false, "" },
        { { 'a', 'b', 'c', 'd', 'e', 0 }, false, "" }, // longer than the limit below
    };

    for (auto& c : cases)
    {
        juce::MemoryInputStream in (c.bytes.data(), c.bytes.size(), false);
        juce::String text;
        EXPECT_EQ (utf8::readString (in, text, 4), c.ok) << ::testing::PrintToString (c.bytes);

        if (c.ok)
        {
            EXPECT_EQ (text, c.text);
        }
    }
}

TEST (Utf8, XmlFilesAreCheckedBeforeJuceParsesThem)
{
    auto bytesOf = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };
    const juce::TemporaryFile temp (".xml");
    const auto& file = temp.getFile();

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool parses;
    };

    const Case cases[] = {
        { "well-formed", juce::MemoryBlock ("<Preset Version=\"1.0.0\"/>", 26), true },
        { "a sequence cut at the end", juce::MemoryBlock ("<Preset Name=\"\xe2\x82", 17), false },
        { "a lone continuation byte", juce::MemoryBlock ("<P a=\"\x80\"/>", 11), false },
        { "not XML", juce::MemoryBlock ("plain text", 10), false },
        // JUCE's parser loops for ever on an instruction followed by text.
        { "an instruction inside the root", juce::MemoryBlock ("<a><?p?>x</a>", 13), false },
        { "an instruction after a child", juce::MemoryBlock ("<a><b/>\n<?p x?>\ny</a>", 21), false },
        { "a document type", juce::MemoryBlock ("<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>&e;</a>", 43), false },
        { "a declaration before the root", juce::MemoryBlock ("<?xml version=\"1.0\"?>\n<a>x</a>", 30), true },
        { "an instruction in a comment", juce::MemoryBlock ("<a><!-- <?p?> -->x</a>", 22), true },
        { "an instruction in character data", juce::MemoryBlock ("<a><![CDATA[<?p?>]]>x</a>", 25), true },
        // What looks like a section is not one where the parser reads an attribute value or a name.
        { "a section marker in an attribute", bytesOf ("<a b=\"<![CDATA[\"><?p?>x</a><!-- ]]> -->"), false },
        { "a comment marker in an attribute", bytesOf ("<a b=\"<!--\"><?p?>x</a><!-- -->"), false },
        { "an unknown entity's name holding elements", bytesOf ("<a>&<b><?p?>x</b>;</a>"), false },
        { "a character reference eating a quote", bytesOf ("<a b=\"&#12\";\"><?p?>x</a>"), false },
        { "a hex reference cut at the end", bytesOf ("<a>&#x"), false },
        { "a reference to no character", bytesOf ("<a>&#0;</a>"), false },
        { "references to characters", bytesOf ("<a b=\"&#10;&#x41;&lt;&amp;\">&#9;x&gt;</a>"), true },
        { "nesting deeper than any file", bytesOf (juce::String::repeatedString ("<a>", 1001)), false },
        { "a number JUCE's reader overflows on", bytesOf ("<a b=\"1.5e99999999999\"/>"), false },
        { "the lowest int, which JUCE's reader negates", bytesOf ("<a><b c=\" -2147483648\"/></a>"), false },
        { "numbers JUCE reads", bytesOf ("<a b=\"1e308\" c=\"-2147483647\" d=\"1e000000000000001\"/>"), true },
        { "nesting of a real file", bytesOf (juce::String::repeatedString ("<a>", 100) + juce::String::repeatedString ("</a>", 100)), true },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ (taiv::utf8::parseXmlFile (file) != nullptr, c.parses) << c.what;
    }

    EXPECT_EQ (taiv::utf8::parseXmlFile (file, 4), nullptr) << "larger than allowed";

    // A text JUCE made of bytes that are no UTF-8 is well-formed, and reads
    // so; one that holds a surrogate half, which JUCE still makes of
    // characters, is refused: its parser copies it into the document's texts
    // as it is.
    for (const auto& bad : taiv::test::illFormedBytes())
    {
        const auto xml = "<a b=\"" + bad.bytes + "\">" + bad.bytes + "</a>";
        std::unique_ptr<juce::XmlElement> parsed;
        ASSERT_TRUE (utf8::parseXml (taiv::test::textAsJuceMakesIt (xml), parsed).wasOk()) << bad.what;
        ASSERT_NE (parsed, nullptr) << bad.what;
        EXPECT_EQ (parsed->getStringAttribute ("b"), utf8::withReplacements (bad.bytes.data(), bad.bytes.size())) << bad.what;
    }

    std::unique_ptr<juce::XmlElement> parsed;
    EXPECT_EQ (utf8::parseXml (taiv::test::textWithASurrogateHalf ("<a b=\"", "\"/>"), parsed).getErrorMessage(),
               "The XML text is not valid UTF-8");
    EXPECT_EQ (parsed, nullptr);
    EXPECT_EQ (taiv::utf8::parseXmlFile (file.getSiblingFile ("missing.xml")), nullptr);
}

namespace
{
/** The text's bytes as an editor saves them: after a byte-order mark, in
    UTF-8 or in UTF-16 of either byte order. */
juce::MemoryBlock withByteOrderMark (const juce::String& text, const char* encoding)
{
    juce::MemoryOutputStream out;

    if (juce::String (encoding) == "UTF-8")
    {
        out.write ("\xef\xbb\xbf", 3);
        out << text;
        return out.getMemoryBlock();
    }

    const bool big = juce::String (encoding) == "UTF-16BE";
    out.write (big ? "\xfe\xff" : "\xff\xfe", 2);

    const auto utf16 = text.toUTF16();

    for (auto* p = utf16.getAddress(); *p != 0; ++p)
    {
        const auto unit = (uint16_t) *p;
        out.writeByte ((char) (big ? unit >> 8 : unit & 0xff));
        out.writeByte ((char) (big ? unit & 0xff : unit >> 8));
    }

    return out.getMemoryBlock();
}
} // namespace

// A file an editor saved after a byte-order mark is read as JUCE's file
// parser reads it (but a UTF-16 pair of surrogates as the one character it
// stands for, which JUCE writes as two); the mark made the text no document.
TEST (Utf8, AnXmlFileAfterAByteOrderMarkIsReadAsJuceReadsIt)
{
    const juce::TemporaryFile temp (".xml");
    const auto& file = temp.getFile();
    const juce::String text (juce::CharPointer_UTF8 ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                     "<Preset Name=\"Caf\xc3\xa9 \xf0\x9f\x8e\xb5\"><Content/></Preset>\n"));

    const auto withoutMark = juce::parseXML (text);
    ASSERT_NE (withoutMark, nullptr);

    for (const auto* encoding : { "UTF-8", "UTF-16LE", "UTF-16BE" })
    {
        SCOPED_TRACE (encoding);
        const auto bytes = withByteOrderMark (text, encoding);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto ours = utf8::parseXmlFile (file);
        ASSERT_NE (ours, nullptr);
        EXPECT_NE (juce::parseXML (file), nullptr);
        EXPECT_TRUE (ours->isEquivalentTo (withoutMark.get(), false));
        EXPECT_EQ (ours->getStringAttribute ("Name"), juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xf0\x9f\x8e\xb5")));
    }

    // After the mark the bytes are held to their encoding as without one.
    const struct { const char* what; juce::MemoryBlock bytes; const char* name; } others[] = {
        { "UTF-8 that is none after its mark", juce::MemoryBlock ("\xef\xbb\xbf<a b=\"\xc3\"/>", 12), nullptr },
        { "a lone UTF-16 surrogate", juce::MemoryBlock ("\xff\xfe<\0a\0 \0b\0=\0\"\0\x00\xd8\"\0/\0>\0", 22), "\xef\xbf\xbd" },
        { "a mark alone", juce::MemoryBlock ("\xef\xbb\xbf", 3), nullptr },
    };

    for (const auto& c : others)
    {
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto xml = utf8::parseXmlFile (file);
        EXPECT_EQ (xml != nullptr, c.name != nullptr) << c.what;

        if (xml != nullptr && c.name != nullptr)
            EXPECT_EQ (xml->getStringAttribute ("b"), juce::String (juce::CharPointer_UTF8 (c.name))) << c.what;
    }
}

TEST (Utf8, JsonTextsAreCheckedBeforeJuceParsesThem)
{
    const struct { juce::String text; int maxDepth; bool ok; } cases[] = {
        { R"({"hash": 123456789012345678})", 1000, true },
        { R"({"hash": 1234567890123456789})", 1000, true },
        { R"({"hash": 12345678901234567890})", 1000, false },      // JUCE's int64 sum would overflow
        { R"({"hash": -99999999999999999999})", 1000, false },
        { R"([1.5e123456789])", 1000, true },
        { R"([1.5e1234567890])", 1000, true },
        { R"([1.5e12345678901])", 1000, false },                    // the exponent's int would
        { R"([1.5E-00012345678901])", 1000, false },
        { R"({"text": "12345678901234567890123456789e1234567890"})", 1000, true },
        { R"({"a": '123456789012345678901234\'5'})", 1000, true },
        { juce::String::repeatedString ("[", 64) + juce::String::repeatedString ("]", 64), 64, true },
        { juce::String::repeatedString ("[", 65) + juce::String::repeatedString ("]", 65), 64, false },
        { juce::String::repeatedString ("[", 1000000), 1000, false },  // would exhaust the stack
        { "[\"" + juce::String::repeatedString ("[", 5000) + "\"]", 1000, true },
        { "not json", 1000, false },
        { "[-[888888880188883300]]", 1000, false },                // JUCE reads '[' as the first digit
        { "[--1, -\n 12, 5e-3]", 1000, false },
        { "[-x]", 1000, false },
        { "[-", 1000, false },
        { "[- 12, -3, 5e-3, -0.5]", 1000, true },
    };

    for (const auto& c : cases)
    {
        juce::var result ("untouched");
        const auto r = utf8::parseJson (c.text, result, c.maxDepth);
        EXPECT_EQ (r.wasOk(), c.ok) << c.text.substring (0, 60);

        if (! c.ok)
        {
            EXPECT_TRUE (r.getErrorMessage().isNotEmpty()) << c.text.substring (0, 60);
        }
    }

    EXPECT_EQ ((int) utf8::parseJson ("{\"a\": [7]}")["a"][0], 7);
    EXPECT_TRUE (utf8::parseJson ("[1e12345678901]").isVoid());

    // A text made of bytes that end inside a sequence ends in U+FFFD, where
    // stepping over the sequence read past the terminator; one that holds a
    // surrogate half, made of characters, is refused.
    const char cut[] = { '{', '"', 'c', '{', 'o', (char) 0xde, 0 };
    juce::var result;
    EXPECT_TRUE (taiv::test::isWellFormed (juce::String (juce::CharPointer_UTF8 (cut))));
    EXPECT_NE (utf8::parseJson (juce::String (juce::CharPointer_UTF8 (cut)), result).getErrorMessage(), "");
    EXPECT_EQ (utf8::parseJson (taiv::test::textWithASurrogateHalf ("{\"c", "\": 1}"), result).getErrorMessage(),
               "The JSON text is not valid UTF-8");
}

TEST (Base64, ChecksTheClaimedSizeBeforeDecoding)
{
    juce::MemoryBlock original ("abcdefgh", 8);
    const auto good = original.toBase64Encoding();

    struct Case { juce::String text; size_t limit; bool ok; };
    const Case cases[] = {
        { good, 8, true },
        { good, 7, false },                         // above the caller's limit
        { "-8.AAAA", 1 << 20, false },              // JUCE would ask for 2^64 bytes
        { "99999999999999999999.AAAA", 1 << 20, false },
        { "1000.AAAA", 1 << 20, false },            // more than four characters carry
        { " 3.AAAA", 1 << 20, false },
        { "3.AAAA", 1 << 20, true },
        { "0.", 8, true },
        { "AAAA", 8, false },                       // no count
        { ".AAAA", 8, false },
    };

    for (auto& c : cases)
    {
        juce::MemoryBlock block ("x", 1);
        EXPECT_EQ (base64::decode (c.text, block, c.limit), c.ok) << c.text;

        if (! c.ok)
        {
            EXPECT_EQ (block, juce::MemoryBlock ("x", 1)) << c.text;
        }
    }

    juce::MemoryBlock decoded;
    ASSERT_TRUE (base64::decode (good, decoded, 8));
    EXPECT_EQ (decoded, original);
}
