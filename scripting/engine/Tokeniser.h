#pragma once

#include "scripting/engine/RootObject.h"

#include <vector>

namespace taiv
{

/** The token kinds of the script language. A kind is one of these arrays and
    is compared by address, never by text. */
struct TokenTypes
{
    using Kind = const char*;

    static constexpr char eof[] = "$eof";
    static constexpr char literal[] = "$literal";
    static constexpr char identifier[] = "$identifier";
    static constexpr char if_[] = "if";
    static constexpr char do_[] = "do";
    static constexpr char in_[] = "in";
    static constexpr char var_[] = "var";
    static constexpr char for_[] = "for";
    static constexpr char new_[] = "new";
    static constexpr char reg_[] = "reg";
    static constexpr char else_[] = "else";
    static constexpr char null_[] = "null";
    static constexpr char true_[] = "true";
    static constexpr char case_[] = "case";
    static constexpr char while_[] = "while";
    static constexpr char break_[] = "break";
    static constexpr char false_[] = "false";
    static constexpr char const_[] = "const";
    static constexpr char local_[] = "local";
    static constexpr char return_[] = "return";
    static constexpr char typeof_[] = "typeof";
    static constexpr char switch_[] = "switch";
    static constexpr char inline_[] = "inline";
    static constexpr char global_[] = "global";
    static constexpr char extern_[] = "extern";
    static constexpr char default_[] = "default";
    static constexpr char include_[] = "include";
    static constexpr char continue_[] = "continue";
    static constexpr char function_[] = "function";
    static constexpr char readLock_[] = "readLock";
    static constexpr char undefined_[] = "undefined";
    static constexpr char writeLock_[] = "writeLock";
    static constexpr char namespace_[] = "namespace";
    static constexpr char isDefined_[] = "isDefined";
    static constexpr char semicolon[] = ";";
    static constexpr char dot[] = ".";
    static constexpr char comma[] = ",";
    static constexpr char openParen[] = "(";
    static constexpr char closeParen[] = ")";
    static constexpr char openBrace[] = "{";
    static constexpr char closeBrace[] = "}";
    static constexpr char openBracket[] = "[";
    static constexpr char closeBracket[] = "]";
    static constexpr char colon[] = ":";
    static constexpr char question[] = "?";
    static constexpr char typeEquals[] = "===";
    static constexpr char equals[] = "==";
    static constexpr char assign[] = "=";
    static constexpr char typeNotEquals[] = "!==";
    static constexpr char notEquals[] = "!=";
    static constexpr char logicalNot[] = "!";
    static constexpr char plusEquals[] = "+=";
    static constexpr char plusplus[] = "++";
    static constexpr char plus[] = "+";
    static constexpr char minusEquals[] = "-=";
    static constexpr char minusminus[] = "--";
    static constexpr char minus[] = "-";
    static constexpr char timesEquals[] = "*=";
    static constexpr char times[] = "*";
    static constexpr char divideEquals[] = "/=";
    static constexpr char divide[] = "/";
    static constexpr char moduloEquals[] = "%=";
    static constexpr char modulo[] = "%";
    static constexpr char xorEquals[] = "^=";
    static constexpr char bitwiseXor[] = "^";
    static constexpr char andEquals[] = "&=";
    static constexpr char logicalAnd[] = "&&";
    static constexpr char bitwiseAnd[] = "&";
    static constexpr char orEquals[] = "|=";
    static constexpr char logicalOr[] = "||";
    static constexpr char bitwiseOr[] = "|";
    static constexpr char leftShiftEquals[] = "<<=";
    static constexpr char lessThanOrEqual[] = "<=";
    static constexpr char leftShift[] = "<<";
    static constexpr char lessThan[] = "<";
    static constexpr char rightShiftUnsigned[] = ">>>";
    static constexpr char rightShiftEquals[] = ">>=";
    static constexpr char rightShift[] = ">>";
    static constexpr char greaterThanOrEqual[] = ">=";
    static constexpr char greaterThan[] = ">";
    static constexpr char hash[] = "#";

    /** The keywords of one length, or none. */
    static const juce::Array<Kind>& getKeywords (int length);

    /** The operators in the order they are tried. */
    static const Kind* getOperators (int& numOperators);
};

/** Cuts a script text into tokens on demand, one current token at a time.
    Raises the script error at the current token when the text cannot be cut. */
class TaivJavascriptEngine::RootObject::Tokeniser
{
public:
    using Kind = TokenTypes::Kind;

    Tokeniser (const juce::String& code, const juce::String& externalFile);
    virtual ~Tokeniser() = default;

    void advance();
    void expect (Kind expected);
    bool accept (Kind k);
    bool matchIf (Kind k) { return accept (k); }
    juce::Identifier readIdentifier();

    /** The current name token as an identifier, pooled once when the token
        was cut; for any other token the identifier of the last value. */
    juce::Identifier currentIdentifier() const
    {
        return kind == TokenTypes::identifier ? identifier : juce::Identifier (value.toString());
    }
    [[noreturn]] void fail (const juce::String& message) const { tokenLocation.throwError (message); }

    /** A token as it was cut, for a second reader of the same text. */
    struct CutToken
    {
        Kind kind = nullptr;
        juce::String::CharPointerType start { nullptr }, end { nullptr };
        juce::var value;                // names and literals
        juce::Identifier identifier;    // names
        bool setsDocComment = false;    // a block comment came before it
        juce::String docComment;
    };

    using CutTokens = std::vector<CutToken>;

    /** Appends every token cut from now on to the list (null stops it). */
    void recordTo (CutTokens* list);

    /** The tokens after the current one are taken from a list that another
        tokeniser cut from the same text (the current token first), instead of
        cutting them again; the list must outlive the reading. False (and
        nothing changes) when the list does not start at the current token. */
    bool replayFrom (const CutTokens& list);

    /** While on, a name token is cut without making its identifier (a scan
        for declarations passes most names by). Turning it off gives
        identifier and value what reading every name would have left. */
    void setSkimNames (bool shouldSkim);
    bool isSkimmingNames() const noexcept { return skimNames; }

    static juce::String describe (Kind k);

    SourceLocation tokenLocation;
    Kind kind = TokenTypes::eof;
    juce::var value;
    juce::Identifier identifier;
    juce::String docComment;
    juce::String::CharPointerType cursor;

private:
    void recordCurrentToken();

    CutTokens* record = nullptr;
    const CutTokens* replay = nullptr;
    size_t replayIndex = 0;
    bool docCommentSet = false;

    bool skimNames = false;
    const char* skimmedName = nullptr;    // the last name passed by, until it is made
    size_t skimmedNameLength = 0;
    bool valueIsSkimmedName = false;

    void skipWhitespaceAndComments();
    bool matchToken (Kind name, size_t len) noexcept;
    Kind matchNextToken();
    bool parseHexLiteral();
    bool parseFloatLiteral();
    bool parseOctalLiteral();
    bool parseDecimalLiteral();
    bool parseStringLiteral (juce::juce_wchar quoteType);
};

} // namespace taiv
