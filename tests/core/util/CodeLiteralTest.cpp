#include "core/util/CodeLiteral.h"

#include <gtest/gtest.h>

#include <cstring>

TEST (CodeLiteral, TypedValuesPrintAsCode)
{
    struct Case { juce::String text; const char* expected; };
    const Case cases[] = {
        { snex::toCodeLiteral (0.0), "0." },
        { snex::toCodeLiteral (0.0f), "0.f" },
        { snex::toCodeLiteral (-3.0f), "-3.f" },
        { snex::toCodeLiteral (1.0), "1." },
        { snex::toCodeLiteral (100.0), "100." },
        { snex::toCodeLiteral (2.5), "2.5" },
        { snex::toCodeLiteral (2.5f), "2.5f" },
        { snex::toCodeLiteral (-6.5), "-6.5" },
        { snex::toCodeLiteral (12), "12" },
        { snex::toCodeLiteral (-7), "-7" },
        { snex::toCodeLiteral ((juce::uint8) snex::LiteralType::Pointer, 255), "0xFF" },
        { snex::toCodeLiteral ((juce::uint8) snex::LiteralType::Pointer, 0xdeadbeef), "0xDEADBEEF" },
        { snex::toCodeLiteral ((juce::uint8) snex::LiteralType::Block, 1234), "block()" },
        { snex::toCodeLiteral (3, 0xffffffffull), "-1" },
        { snex::toCodeLiteral (77, 0x100000005ull), "5" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.text, juce::String (c.expected)) << c.expected;
}

TEST (CodeLiteral, ValuesNoWholeNumberHoldsKeepTheirText)
{
    EXPECT_EQ (snex::toCodeLiteral (std::numeric_limits<double>::infinity()), juce::String (std::numeric_limits<double>::infinity()));
    EXPECT_EQ (snex::toCodeLiteral (std::nan ("")), "nan");
    EXPECT_EQ (snex::toCodeLiteral (-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ (snex::toCodeLiteral (1.0e30), "1000000000000000019884624838656.");
    EXPECT_TRUE (snex::toCodeLiteral (1.5e-10).containsAnyOf ("eE")) << "an exponent keeps its digits";
    EXPECT_EQ (snex::toCodeLiteral (1.5e-10).getDoubleValue(), 1.5e-10);
}
