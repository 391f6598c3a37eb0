#pragma once

#include "scripting/engine/Tokeniser.h"
#include "scripting/engine/ApiCalls.h"
#include "scripting/engine/VariableStatements.h"

#include <vector>

namespace taiv
{

/** Reads script text into statement trees, resolving every name at parse
    time against the root data. Runs on the compiling thread only. */
class TaivJavascriptEngine::RootObject::Parser : public TaivJavascriptEngine::RootObject::Tokeniser
{
public:
    Parser (const juce::String& code, const juce::String& externalFile, TaivSpecialData& rootData);

    // Pre-parse: declares namespaces, constants, registers and inline
    // functions of the text (and of the files it includes) before the main parse.
    void prescan (const juce::String& text, const juce::String& fileName);

    // Statements
    std::unique_ptr<BlockStatement> readBlock();
    StatementPtr readStatement();

    // Expressions
    ExpPtr readExpression();
    ExpPtr readComparison();
    ExpPtr readShiftAndSum();
    ExpPtr readProduct();
    ExpPtr readUnary();
    ExpPtr readPrimary (JavascriptNamespace* ns);
    ExpPtr readPostfix (ExpPtr input);

    /** Reads an optional name, the parameters and the body of a function
        literal into a new function object; `name` receives the name. */
    juce::var readFunctionLiteral (juce::Identifier& name);

    /** "(" parameters ")" "{" statements "}" into `f`. */
    void readParametersAndBody (FunctionObject& f);

    //==============================================================================
    /** The tokens the pre-parse cut from the parser's own text: the parse reads them again. */
    CutTokens cutTokens;

    TaivSpecialData* rootNamespace;
    JavascriptNamespace* activeNamespace;
    juce::Identifier parsedCallbackName;
    juce::Identifier loopVariableName;
    InlineFunction::Object* openInlineFunction = nullptr;
    InlineFunction::Object* outerInlineFunction = nullptr;

    /** Deeper nesting fails the parse, so hostile text cannot exhaust the
        stack of the parser, of the evaluation or of the tree's destruction. */
    static constexpr int MaxNestingDepth = 500;

    /** Includes within includes deeper than this fail the compile. */
    static constexpr int MaxIncludeDepth = 64;

    /** A block holds the locks of at most this many lock statements. */
    static constexpr int MaxLockStatements = 16;

    /** The text to include for `text` (the name as written); `name` receives
        the cleaned name. Empty when there is nothing (more) to include. */
    juce::String readIncludedText (const juce::String& text, juce::String& name, bool forced, const Tokeniser& where);

    /** The largest script file an include reads from disk. */
    static constexpr juce::int64 maxIncludeBytes = 8 << 20;

private:
    int nestingDepth = 0;
    int includeDepth = 0;

    /** Files whose declarations the pre-parse has registered in this compile;
        shared with the parsers of included files. */
    std::shared_ptr<juce::StringArray> scannedFiles;

    struct NestingGuard
    {
        explicit NestingGuard (Parser& p);
        ~NestingGuard() { --parser.nestingDepth; }
        Parser& parser;
    };

    void matchEndOfStatement();
    StatementPtr readVarDeclaration();
    StatementPtr readConstDeclaration();
    StatementPtr readGlobalDeclaration();
    StatementPtr readLocalDeclaration();
    StatementPtr readRegisterStatement();
    StatementPtr readDeclarationTail (std::unique_ptr<DeclarationStatementBase> s, bool endsWithSemicolon);
    [[noreturn]] void failRedefinition (const juce::Identifier& name, const char* kindText);
    StatementPtr readIfStatement();
    StatementPtr readReturnStatement();
    StatementPtr readLoop (bool isDoLoop);
    StatementPtr readForStatement();
    StatementPtr readSwitchStatement();
    std::unique_ptr<CaseStatement> readCase();
    StatementPtr readLockStatement (bool isReadLock);
    StatementPtr readFunctionStatement();
    StatementPtr readNamespace();
    StatementPtr readInclude();
    StatementPtr readInlineFunctionBody();
    void readCallbackDefinition();

    // Declaration modes, run by the pre-parse on its own tokeniser.
    void declareInlineFunction (JavascriptNamespace& ns, Tokeniser& t);
    void declareRegister (JavascriptNamespace& ns, Tokeniser& t);
    void prescanText (const juce::String& text, const juce::String& fileName, CutTokens* record = nullptr);

    /** The inline function of that name declared in the namespace, or null.
        Only declareInlineFunction() adds to that list, and only these objects,
        so they are told apart by name without a cast that checks their type. */
    static InlineFunction::Object* findInlineFunction (const JavascriptNamespace* ns, const juce::Identifier& name);

    ExpPtr readApiMember (ApiClass* api);
    ExpPtr readApiCall (ApiClass* api, const juce::Identifier& member);
    ExpPtr readIdentifierPrimary (JavascriptNamespace* ns);
    ExpPtr readInlineFunctionCall (InlineFunction::Object* f);
    ExpPtr readCall (ExpPtr function);
    ExpPtr makeCall (ExpPtr& function, std::vector<ExpPtr>& arguments);

    template <typename OpType>
    ExpPtr makeBinary (ExpPtr& a, ExpPtr& b) { return std::make_unique<OpType> (tokenLocation, a, b); }

    template <typename OpType>
    ExpPtr makeSelfAssignment (ExpPtr& target, ExpPtr& rhs, bool post);

    ExpPtr readCompoundAssignment (ExpPtr& lhs);
    ExpPtr undefinedExpression() { return std::make_unique<Expression> (tokenLocation); }
};

} // namespace taiv
