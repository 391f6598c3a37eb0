/*
 * Feeds Base64Text::decode with texts of the form size, dot, characters and checks the result
 * code, the decoded size and that a failure leaves the target as it was. Random texts then go to
 * the decoder and to a table and a slider pack, which must stay usable after each of them.
 */
#include "data/Base64Text.h"
#include "data/SliderPackData.h"
#include "data/Table.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{

using Result = Base64Text::Result;

TEST (Base64Text, RefusesCountsItsCharactersCannotCarry)
{
    const float two[] = { 0.5f, 1.0f };
    const auto good = Base64Text::encode (two, sizeof (two));

    struct Case { juce::String text; Result result; size_t size; };

    // Six bits per character bound the size: 9 bytes are 72 bits and need twelve characters, more
    // than that case has. The text 0. is a valid empty block, while a sign or a space before the
    // number is malformed.
    for (const auto& c : { Case { good, Result::ok, 8 }, Case { "0.", Result::ok, 0 },
                           Case { "abc", Result::malformed, 0 }, Case { "", Result::malformed, 0 },
                           Case { ".AAAA", Result::malformed, 0 }, Case { "-5.A", Result::malformed, 0 },
                           Case { "+5.AAAAAAAA", Result::malformed, 0 }, Case { " 5.AAAAAAAA", Result::malformed, 0 },
                           Case { "2000000000.A", Result::malformed, 0 }, Case { "9.AAAAAAAAAAA", Result::malformed, 0 },
                           Case { "99999999999999999999.A", Result::tooBig, 0 }, Case { juce::String::fromUTF8 ("4.\xc3\xa9\xc3\xa9"), Result::malformed, 0 } })
    {
        juce::MemoryBlock target ("keep", 4);
        EXPECT_EQ (Base64Text::decode (c.text, target), c.result) << c.text;

        if (c.result == Result::ok)
        {
            EXPECT_EQ (target.getSize(), c.size) << c.text;
        }
        else
        {
            EXPECT_EQ (target, juce::MemoryBlock ("keep", 4)) << c.text; // untouched
        }
    }
}

TEST (Base64Text, ALimitIsCheckedBeforeTheCharacters)
{
    juce::MemoryBlock target;
    EXPECT_EQ (Base64Text::decode ("17.", target, 16), Result::tooBig);
    // The limit is inclusive: 16 passes it and then fails for want of characters.
    EXPECT_EQ (Base64Text::decode ("16.", target, 16), Result::malformed);
}

TEST (Base64Text, AnyTextDecodesWithoutHarm)
{
    // A fixed seed gives the same texts in each run.
    juce::Random r (42);

    for (int i = 0; i < 2000; ++i)
    {
        juce::String text (r.nextInt (1000000));
        text << ".";

        for (int n = r.nextInt (40); --n >= 0;)
            text << juce::String::charToString ((juce::juce_wchar) (r.nextInt (95) + 32));

        juce::MemoryBlock target;

        if (Base64Text::decode (text, target) == Result::ok)
        {
            // Four characters carry three bytes, so a decoded block cannot outgrow its text.
            EXPECT_LE (target.getSize(), (size_t) text.length());
        }
    }
}

TEST (Base64Text, TablesAndPacksTakeAnyTextWithoutHarm)
{
    juce::Random r (7);
    // Both objects are kept through the loop, so each text meets the state the one before left.
    SampleLookupTable table;
    SliderPackData pack;

    for (int i = 0; i < 500; ++i)
    {
        juce::String text (r.nextInt (200));
        text << ".";

        for (int n = r.nextInt (120); --n >= 0;)
            text << juce::String::charToString ((juce::juce_wchar) (r.nextInt (95) + 32));

        table.setFromString (text);
        pack.setFromString (text);

        table.getInterpolatedValue (0.5);
        ASSERT_GT (pack.getNumSliders(), 0) << text;
    }
}

} // namespace
} // namespace taiv
