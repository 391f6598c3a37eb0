#include "core/util/Utf8.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/LinearWork.h"
#include "tests/support/QuotedPreset.h"

#include <gtest/gtest.h>

#include <functional>

namespace taiv::test
{
namespace
{

// A text that outgrows its room took exactly what each addition needed and
// copied itself whole: built a piece at a time it cost the square of its
// length (a character at a time, 64 times the bytes for 8 times the text).
TEST (TextGrowth, ATextBuiltAPieceAtATimeTakesWorkInLineWithItsLength)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::String&, int)> add;
    };

    const Case cases[] = {
        { "a character", [] (juce::String& s, int) { s += (juce::juce_wchar) 'x'; } },
        { "a character beyond ASCII", [] (juce::String& s, int) { s += (juce::juce_wchar) 0x20ac; } },
        { "a literal", [] (juce::String& s, int) { s += "ab"; } },
        { "a number", [] (juce::String& s, int i) { s << i; } },
        { "another text", [piece = juce::String ("piece")] (juce::String& s, int) { s += piece; } },
        { "a range of another text", [piece = juce::String ("a range")] (juce::String& s, int) { s.append (piece, 3); } },
    };

    for (const auto& c : cases)
    {
        const auto ratio = allocationRatioForEightTimesTheInput ([&c] (int scale) -> std::function<void()>
        {
            return [&c, scale]
            {
                juce::String s;

                for (int i = 0; i < 2000 * scale; ++i)
                    c.add (s, i);

                EXPECT_TRUE (s.isNotEmpty());
            };
        });

        EXPECT_LT (ratio, linearWorkBound) << c.what;
    }
}

// Each addition looked for the text's end from its start, a walk over the
// whole text that asks nothing of the heap: a text built a character at a
// time cost the square of its length in steps. Only the thread's CPU time
// sees it.
TEST (TextGrowth, ATextBuiltAPieceAtATimeFindsItsEndWhereItLastWas)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::String&)> add;
    };

    const Case cases[] = {
        { "a character", [] (juce::String& s) { s += 'x'; } },
        { "a character beyond ASCII", [] (juce::String& s) { s += (juce::juce_wchar) 0x20ac; } },
        { "a literal", [] (juce::String& s) { s += "ab"; } },
    };

    for (const auto& c : cases)
    {
        const auto ratio = cpuTimeRatioForEightTimesTheInput ([&c] (int scale) -> std::function<void()>
        {
            return [&c, scale]
            {
                juce::String s;

                for (int i = 0; i < 40000 * scale; ++i)
                    c.add (s);

                EXPECT_FALSE (s.isEmpty());
            };
        });

        EXPECT_LT (ratio, linearCpuTimeBound) << c.what;
    }
}

// The room a grown text holds is at most half as much again as it needs; a
// text made at once, or a copy of one, holds what it needs.
TEST (TextGrowth, ATextHoldsRoomInProportionToItself)
{
    constexpr size_t header = 24, rounding = 4;

    for (const int length : { 1, 10, 100, 1000, 100000 })
    {
        juce::String grown;
        ScopedAllocationCounter counter;

        for (int i = 0; i < length; ++i)
            grown += (juce::juce_wchar) 'x';

        EXPECT_LE (counter.getLargestAllocation(), (size_t) length * 3 / 2 + 1 + header + 2 * rounding) << length;

        counter.reset();
        const juce::String once (juce::String::repeatedString ("x", length).toRawUTF8());
        EXPECT_LE (counter.getLargestAllocation(), (size_t) length + 1 + header + rounding) << length;
        EXPECT_EQ (once, grown);
    }
}

// JUCE's XML reader adds each entity of an attribute to its text on its own:
// one attribute full of "&quot;" (a user preset's knob holding a JSON text)
// took 82 seconds at 4 MB. Its text of 16 MB (the largest preset read) asks
// the heap for bytes in line with its length; the smaller one first, which
// the square of its length makes fail quickly.
TEST (TextGrowth, AnXmlAttributeOfManyEntitiesIsReadInWorkInLineWithItsLength)
{
    for (const size_t bytes : { (size_t) 256 * 1024, (size_t) 16 * 1024 * 1024 - 1024 })
    {
        const auto text = presetOfQuotes (bytes);
        std::unique_ptr<juce::XmlElement> xml;
        const auto read = bytesAllocatedBy ([&] { EXPECT_TRUE (utf8::parseXml (text, xml).wasOk()); });

        ASSERT_NE (xml, nullptr);
        const auto* control = xml->getChildByName ("Content")->getChildByName ("Control");
        ASSERT_NE (control, nullptr);
        EXPECT_TRUE (control->getStringAttribute ("value").endsWith ("\\\"\"]"));
        ASSERT_LT (read, 16 * bytes) << read << " bytes asked for a text of " << bytes;
    }
}

} // namespace
} // namespace taiv::test
