#pragma once

#include "scripting/engine/Tokeniser.h"
#include "scripting/engine/ApiCalls.h"

namespace taiv
{

/** Reads script text into statement trees, resolving every name at parse
    time against the root data. Runs on the compiling thread only. */
class TaivJavascriptEngine::RootObject::Parser : public TaivJavascriptEngine::RootObject::Tokeniser
{
public:
    Parser (const juce::String& code, const juce::String& externalFile, TaivSpecialData& rootData);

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

    TaivSpecialData* rootNamespace;
    JavascriptNamespace* activeNamespace;
    juce::Identifier parsedCallbackName;
    juce::Identifier loopVariableName;

    /** Deeper nesting fails the parse, so hostile text cannot exhaust the
        stack of the parser, of the evaluation or of the tree's destruction. */
    static constexpr int MaxNestingDepth = 500;

private:
    int nestingDepth = 0;

    struct NestingGuard
    {
        explicit NestingGuard (Parser& p);
        ~NestingGuard() { --parser.nestingDepth; }
        Parser& parser;
    };

    void matchEndOfStatement();
    StatementPtr readVarDeclaration();
    StatementPtr readIfStatement();
    StatementPtr readReturnStatement();
    StatementPtr readLoop (bool isDoLoop);
    StatementPtr readForStatement();
    StatementPtr readFunctionStatement();
    void readCallbackDefinition();

    ExpPtr readApiMember (ApiClass* api);
    ExpPtr readApiCall (ApiClass* api, const juce::Identifier& member);
    ExpPtr readIdentifierPrimary (JavascriptNamespace* ns);

    template <typename OpType>
    ExpPtr makeBinary (ExpPtr& a, ExpPtr& b) { return std::make_unique<OpType> (tokenLocation, a, b); }

    template <typename OpType>
    ExpPtr makeSelfAssignment (ExpPtr& target, ExpPtr& rhs, bool post);

    ExpPtr readCompoundAssignment (ExpPtr& lhs);
    ExpPtr undefinedExpression() { return std::make_unique<Expression> (tokenLocation); }
};

} // namespace taiv
