/*
 * Checks the constant and colour objects that scripts see, partly in C++ and partly through small
 * compiled scripts. Colour results are compared as signed 32-bit numbers, so an opaque colour
 * reads as negative: 0xFFFF0000 is -65536. The constants themselves are 64-bit values and stay
 * positive. The module ids are built from an owner synth and compared with its list of type names.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "scripting/api/ConstantObjects.h"

namespace taiv::test
{
namespace
{

struct ConstantObjects : public ApiFixture
{
    // Compiles the expression into a global and reads it back as JSON on one line. The JSON form
    // keeps types apart: 1.0 stays a double and a string arrives in quotes.
    juce::String eval (const juce::String& expression)
    {
        runInit ("Globals.r = " + expression + ";");
        return juce::JSON::toString (global ("r"), true);
    }
};

TEST_F (ConstantObjects, ColourConstantsAreTheNamedColoursMadeOpaque)
{
    ScriptingApi::Colours colours;
    ASSERT_EQ (colours.getNumConstants(), ScriptingApi::Colours::numColourConstants);

    struct Case { const char* name; juce::int64 value; };
    // The values are JUCE's own: darkgrey is 0xFF555555, darker than grey at 0xFF808080, and not
    // the CSS 0xFFA9A9A9. They are held as int64, because 0xFF808080 would be negative in 32 bits.
    const Case cases[] = {
        { "transparentBlack", 0 },          { "transparentWhite", 0x00FFFFFF }, { "aliceblue", 0xFFF0F8FF },
        { "grey", 0xFF808080 },             { "lightgrey", 0xFFD3D3D3 },        { "darkgrey", 0xFF555555 },
        { "magenta", 0xFFFF00FF },          { "fuchsia", 0xFFFF00FF },          { "yellowgreen", 0xFF9ACD32 },
        { "darkslategrey", 0xFF2F4F4F },    { "red", 0xFFFF0000 },              { "navajowhite", 0xFFFFDEAD },
    };

    for (const auto& c : cases)
    {
        const auto index = colours.getConstantIndex (c.name);
        ASSERT_GE (index, 0) << c.name;
        EXPECT_EQ ((juce::int64) colours.getConstant (index).value, c.value) << c.name;
    }

    // Every other constant is opaque and positive.
    for (int i = 2; i < colours.getNumConstants(); ++i)
        EXPECT_EQ (((juce::int64) colours.getConstant (i).value) >> 24, 0xFF) << colours.getConstant (i).id.toString();

    for (auto* missing : { "ghostwhite", "lawngreen", "moccasin", "rebeccapurple", "darkgray", "gray" })
        EXPECT_EQ (colours.getConstantIndex (missing), -1) << missing;

    // Pins the order as well, since a constant can be reached by its index.
    EXPECT_EQ (colours.getConstant (26).id.toString(), "darkgrey");
    EXPECT_EQ (colours.getConstant (27).id.toString(), "darkgreen");
}

TEST_F (ConstantObjects, ColourArithmeticOnPlainIntegers)
{
    struct Case { const char* expression; const char* json; };
    // An alpha of 0.5 gives 127.5, rounded up to 0x80. Alpha factors outside 0 to 1 are clamped,
    // but fromVec4 keeps the low byte: 1.5 * 255 becomes 382, or 0x17E, and so 0x7E. An array
    // without exactly four numbers gives 0.
    const Case cases[] = {
        { "Colours.withAlpha(Colours.red, 0.5)", "-2130771968" },         // 0x80FF0000
        { "Colours.withAlpha(Colours.red, 2)", "-65536" },                // 0xFFFF0000
        { "Colours.withAlpha(Colours.red, -1)", "16711680" },             // 0x00FF0000
        { "Colours.withMultipliedAlpha(Colours.red, 0.5)", "-2130771968" },
        { "Colours.withMultipliedAlpha(Colours.red, 3)", "-65536" },
        { "Colours.withMultipliedAlpha(Colours.red, -2)", "16711680" },
        { "Colours.fromVec4([1, 0, 0, 1])", "-65536" },
        { "Colours.fromVec4([1, 0, 0])", "0" },
        { "Colours.fromVec4([1, 0, 0, 1, 1])", "0" },
        { "Colours.fromVec4([1.5, 0, 0, 1])", "-8519680" },               // 0xFF7E0000: only the low byte
        { "Colours.toVec4(Colours.transparentWhite)", "[1.0, 1.0, 1.0, 0.0]" },
        { "Colours.mix(Colours.red, Colours.blue, 0)", "-65536" },
        { "Colours.mix(Colours.red, Colours.blue, 1)", "-16776961" },
        { "Colours.withBrightness(Colours.white, 0)", "-16777216" },      // opaque black
        { "Colours.withSaturation(Colours.red, 0)", "-1" },               // white
        { "Colours.withHue(Colours.red, 1.0 / 3.0)", "-16711936" },       // 0xFF00FF00
    };

    for (const auto& c : cases)
        EXPECT_EQ (eval (c.expression), juce::String (c.json)) << c.expression;
}

TEST_F (ConstantObjects, ColourArithmeticOnHostileNumbers)
{
    const char* hostile[] = { "Math.sqrt(-1)", "1.0 / 0.0", "Math.log(0)", "1e300", "-1e300", "2147483648", "-2147483649" };

    // red = -65536 (0xFFFF0000). A NaN factor leaves the colour as it is; huge
    // ones are clamped to the range; a hostile colour is its low 32 bits.
    struct Case { const char* call; const char* results[7]; };
    // In withAlpha(X, 1), 1e300 acts as 0x7FFFFFFFFFFFFC00, the largest double below 2^63; its low
    // half 0xFFFFFC00 is -1024. In fromVec4, -2147483649 * 255 ends in the byte 0x01, which gives
    // 0xFF010000, or -16711680. Infinite factors leave the colour alone, as NaN does. A hue
    // clamped to either end is red again.
    const Case cases[] = {
        { "Colours.withAlpha(Colours.red, X)", { "-65536", "-65536", "-65536", "-65536", "16711680", "-65536", "16711680" } },
        { "Colours.withMultipliedAlpha(Colours.red, X)", { "-65536", "-65536", "-65536", "-65536", "16711680", "-65536", "16711680" } },
        { "Colours.withHue(Colours.red, X)", { "-65536", "-65536", "-65536", "-65536", "-65536", "-65536", "-65536" } },
        { "Colours.withBrightness(Colours.red, X)", { "-65536", "-65536", "-65536", "-65536", "-16777216", "-65536", "-16777216" } },
        { "Colours.withSaturation(Colours.red, X)", { "-65536", "-65536", "-65536", "-65536", "-1", "-65536", "-1" } },
        { "Colours.mix(Colours.red, Colours.blue, X)", { "-65536", "-65536", "-65536", "-16776961", "-65536", "-16776961", "-65536" } },
        { "Colours.withAlpha(X, 1)", { "-16777216", "-16777216", "-16777216", "-1024", "-16776192", "-16777216", "-1" } },
        { "Colours.fromVec4([X, 0, 0, 1])", { "-16777216", "-16777216", "-16777216", "-16777216", "-16777216", "-16777216", "-16711680" } },
    };

    for (const auto& c : cases)
        for (int i = 0; i < 7; ++i)
        {
            // No function name in the table has a capital X, so only the placeholder is replaced.
            const auto expression = juce::String (c.call).replace ("X", hostile[i]);
            EXPECT_EQ (eval (expression), juce::String (c.results[i])) << expression;
        }
}

TEST_F (ConstantObjects, ModuleIdsListTheOwnersChainTypesOnceAndSorted)
{
    const auto names = ScriptingApi::ModuleIds::collectTypeNames (synth.get());
    ASSERT_FALSE (names.isEmpty());

    juce::StringArray unique;

    for (const auto& n : names)
        unique.addIfNotAlreadyThere (n);

    // Equal sizes mean that no name was skipped as a duplicate.
    EXPECT_EQ (unique.size(), names.size());

    ScriptingApi::ModuleIds ids (synth.get());
    ASSERT_EQ (ids.getNumConstants(), names.size());

    for (int i = 0; i < ids.getNumConstants(); ++i)
    {
        EXPECT_EQ (ids.getConstant (i).value.toString(), ids.getConstant (i).id.toString());

        if (i > 0)
        {
            // Strictly below zero, so two neighbours may not be equal either.
            EXPECT_LT (ids.getConstant (i - 1).id.toString().compare (ids.getConstant (i).id.toString()), 0);
        }
    }

    const auto first = ids.getConstant (0).id.toString();
    // The same id seen from a script, with the quotes that JSON puts around a string.
    EXPECT_EQ (eval ("ModuleIds." + first), "\"" + first + "\"");

    // A null owner gives an empty list instead of a failure.
    ScriptingApi::ModuleIds none (nullptr);
    EXPECT_EQ (none.getNumConstants(), 0);
}

} // namespace
} // namespace taiv::test
