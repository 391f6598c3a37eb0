/*
 * Judges an expression by its tokens alone, without parsing or evaluating it: one refused token,
 * or text that makes the tokeniser throw, gives false.
 */
#include "scripting/engine/builtins/WatchExpression.h"
#include "scripting/engine/Tokeniser.h"

namespace taiv::builtins
{

bool isPassiveWatchExpression (const juce::String& expression)
{
    using TT = TokenTypes;

    // An opening parenthesis is refused wherever it stands, so mere grouping such as (a + b) is
    // turned down along with f(1).
    static const TT::Kind refused[] = {
        TT::openParen, TT::assign, TT::plusEquals, TT::minusEquals, TT::timesEquals, TT::divideEquals,
        TT::moduloEquals, TT::xorEquals, TT::andEquals, TT::orEquals, TT::leftShiftEquals, TT::rightShiftEquals,
        TT::plusplus, TT::minusminus, TT::function_, TT::leftShift, TT::rightShift,
    };

    try
    {
        TaivJavascriptEngine::RootObject::Tokeniser t (expression, {});

        while (t.kind != TT::eof)
        {
            for (auto k : refused)
                if (t.kind == k)
                    return false;

            t.advance();
        }
    }
    catch (...)
    {
        return false;
    }

    return true;
}

} // namespace taiv::builtins
