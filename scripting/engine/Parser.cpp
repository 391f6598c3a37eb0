/*
 * Turns script text into a tree of statements and expressions by recursive descent over one
 * current token. readStatement picks a reader by keyword; expressions go down from readExpression
 * through comparisons, sums, products and unary operators to readPrimary, and readPostfix then
 * adds members, subscripts and calls. Names are resolved during the parse against what has been
 * declared so far, so the order of declarations in the script matters. Parser state such as
 * activeNamespace, openInlineFunction, loopVariableName and parsedCallbackName decides what a name
 * means at each point. Errors leave through fail, which does not return.
 */
#include "scripting/engine/Parser.h"
#include "core/util/NumberText.h"
#include "scripting/engine/FunctionObject.h"

namespace taiv
{

using TT = TokenTypes;
using P = RO::Parser;

// Both namespaces start out as the root. readIdentifierPrimary compares the two to tell whether it
// is inside a namespace.
P::Parser (const juce::String& code, const juce::String& externalFile, TaivSpecialData& rootData)
    : Tokeniser (code, externalFile),
      rootNamespace (&rootData),
      activeNamespace (&rootData)
{
}

// Bounds the recursion so that deeply nested input ends in a script error and not in a stack
// overflow. readStatement, readExpression and readUnary each take a level, so one pair of
// parentheses in an expression costs two.
P::NestingGuard::NestingGuard (Parser& p) : parser (p)
{
    if (++parser.nestingDepth > MaxNestingDepth)
    {
        // The destructor does not run for an object whose constructor throws, so the level has to
        // be given back by hand before fail.
        --parser.nestingDepth;
        parser.fail ("Script nested too deeply: more than " + juce::String (MaxNestingDepth) + " levels");
    }
}

//==============================================================================
void P::matchEndOfStatement()
{
    // The end of the text also ends a statement, so the last one may leave out its semicolon.
    if (kind != TT::eof)
        expect (TT::semicolon);
}

std::unique_ptr<RO::BlockStatement> P::readBlock()
{
    auto b = std::make_unique<BlockStatement> (tokenLocation);

    // Stops at the closing brace or at the end of the text without consuming either. The caller
    // then expects the brace, and that is where a missing one is reported.
    while (kind != TT::closeBrace && kind != TT::eof)
    {
        auto s = readStatement();

        // Lock statements go into a list of their own, so their position among the other
        // statements of the block is not kept.
        if (dynamic_cast<LockStatement*> (s.get()) != nullptr)
        {
            if (b->lockStatements.size() >= MaxLockStatements)
                fail ("Too many lock statements in one block (at most " + juce::String (MaxLockStatements) + ")");

            b->lockStatements.add (s.release());
        }
        else
        {
            b->statements.add (s.release());
        }
    }

    return b;
}

RO::StatementPtr P::readStatement()
{
    const NestingGuard guard (*this);

    // Where a branch uses accept, the keyword is gone when the reader starts; where it compares
    // kind, the reader steps past the keyword itself, as readIfStatement and readForStatement do
    // with advance. Changing one side without the other skips or repeats a token.
    if (kind == TT::include_)        return readInclude();

    if (accept (TT::inline_))        return readInlineFunctionBody();

    if (kind == TT::openBrace)
    {
        expect (TT::openBrace);
        auto b = readBlock();
        expect (TT::closeBrace);
        return b;
    }

    if (kind == TT::const_)          return readConstDeclaration();
    if (accept (TT::var_))           return readVarDeclaration();
    if (accept (TT::reg_))           return readRegisterStatement();
    if (kind == TT::global_)         return readGlobalDeclaration();
    if (kind == TT::local_)          return readLocalDeclaration();
    if (kind == TT::namespace_)      return readNamespace();
    if (kind == TT::if_)             return readIfStatement();
    if (accept (TT::while_))         return readLoop (false);
    if (accept (TT::do_))            return readLoop (true);
    if (kind == TT::for_)            return readForStatement();
    if (kind == TT::return_)         return readReturnStatement();
    if (kind == TT::switch_)         return readSwitchStatement();
    if (accept (TT::break_))         return std::make_unique<BreakStatement> (tokenLocation);
    if (accept (TT::continue_))      return std::make_unique<ContinueStatement> (tokenLocation);
    if (kind == TT::function_)       return readFunctionStatement();
    // An empty statement. It also takes up the semicolon that break, continue and a leading ++x
    // leave behind.
    if (accept (TT::semicolon))      return std::make_unique<Statement> (tokenLocation);

    if (kind == TT::plusplus || kind == TT::minusminus)
        return readUnary();

    if (accept (TT::readLock_))      return readLockStatement (true);
    if (accept (TT::writeLock_))     return readLockStatement (false);

    if (kind == TT::openParen || kind == TT::openBracket)
    {
        auto e = readPrimary (nullptr);
        matchEndOfStatement();
        return e;
    }

    if (kind == TT::minus || kind == TT::identifier || kind == TT::literal)
    {
        auto e = readExpression();
        matchEndOfStatement();
        return e;
    }

    fail ("Found " + describe (kind) + " when expecting a statement");
}

void P::failRedefinition (const juce::Identifier& name, const char* kindText)
{
    fail ("Identifier " + name.toString() + " is already defined as " + kindText);
}

RO::StatementPtr P::readDeclarationTail (std::unique_ptr<DeclarationStatementBase> s, bool endsWithSemicolon)
{
    // A declaration without = gets an expression for undefined, so initialValue is not left null.
    s->initialValue = accept (TT::assign) ? readExpression() : undefinedExpression();

    if (accept (TT::comma))
    {
        auto block = std::make_unique<BlockStatement> (tokenLocation);
        block->statements.add (s.release());
        block->statements.add (readVarDeclaration().release());
        // The semicolon has already been taken by the readVarDeclaration above, so
        // endsWithSemicolon plays no part on this path.
        return block;
    }

    if (endsWithSemicolon)
        expect (TT::semicolon);

    return s;
}

RO::StatementPtr P::readVarDeclaration()
{
    auto s = std::make_unique<VarStatement> (tokenLocation);
    s->name = readIdentifier();

    // readIdentifierPrimary looks at constants, registers and globals before it falls back to a
    // plain name. A var with such a name could be declared but not read, so it is refused here.
    if (rootNamespace->constObjects.contains (s->name))
        failRedefinition (s->name, "const variable");

    if (rootNamespace->registers.registerIndex (s->name) != -1)
        failRedefinition (s->name, "register variable");

    // The globals object may not exist, and then no global name can clash.
    if (rootNamespace->globals != nullptr && rootNamespace->globals->hasProperty (s->name))
        failRedefinition (s->name, "global variable");

    s->initialiser = accept (TT::assign) ? readExpression() : undefinedExpression();

    // Each further name is read by a recursive call: var a, b, c; becomes a block of a and a block
    // of b and c. The innermost call takes the semicolon.
    if (accept (TT::comma))
    {
        auto block = std::make_unique<BlockStatement> (tokenLocation);
        block->statements.add (s.release());
        block->statements.add (readVarDeclaration().release());
        return block;
    }

    expect (TT::semicolon);
    return s;
}

RO::StatementPtr P::readIfStatement()
{
    advance();
    auto s = std::make_unique<IfStatement> (tokenLocation);
    expect (TT::openParen);
    s->condition = readExpression();
    expect (TT::closeParen);
    s->trueBranch = readStatement();
    // A missing else becomes an empty statement, so falseBranch is not null. An else if needs no
    // case of its own, since readStatement reads the inner if as the branch.
    s->falseBranch = accept (TT::else_) ? readStatement() : std::make_unique<Statement> (tokenLocation);
    return s;
}

RO::StatementPtr P::readLoop (bool isDoLoop)
{
    auto s = std::make_unique<LoopStatement> (tokenLocation, isDoLoop);
    // while and do loops have no initialiser or step. Empty statements fill both places, so they
    // have the same parts as a for loop.
    s->initialiser = std::make_unique<Statement> (tokenLocation);
    s->step = std::make_unique<Statement> (tokenLocation);

    // A do loop must have a braced body and reads it before the condition; a while loop takes any
    // statement and reads it after.
    if (isDoLoop)
    {
        expect (TT::openBrace);
        s->body = readBlock();
        expect (TT::closeBrace);
        expect (TT::while_);
    }

    expect (TT::openParen);
    s->condition = readExpression();
    expect (TT::closeParen);

    if (! isDoLoop)
        s->body = readStatement();

    // Comes last, when the initialiser, condition, step and body have all been set.
    s->findCountingForm();
    return s;
}

RO::StatementPtr P::readForStatement()
{
    advance();
    expect (TT::openParen);
    const auto previousLoopVariable = loopVariableName;
    const bool hadVar = accept (TT::var_);

    // Serves both kinds of for. For i = 0 it gives an Assignment; for x in list, readExpression
    // hands back the list alone and leaves the name x in loopVariableName.
    auto first = readExpression();

    // The loop variable may come into being through this assignment, so for (i = 0; ...) works
    // without an earlier declaration of i.
    if (auto* assignment = dynamic_cast<Assignment*> (first.get()))
        if (auto* name = dynamic_cast<UnqualifiedName*> (assignment->target.get()))
            name->allowDefinition = true;

    // A for-in without var is complete at the closing parenthesis, right after its first
    // expression. Anything else is read as a loop in three parts.
    if (hadVar || kind != TT::closeParen)
    {
        auto s = std::make_unique<LoopStatement> (tokenLocation, false);
        s->initialiser = std::move (first);
        matchEndOfStatement();

        // An empty condition counts as true, so for (i = 0;;) runs until something leaves the
        // loop.
        if (accept (TT::semicolon))
            s->condition = std::make_unique<LiteralValue> (tokenLocation, true);
        else
        {
            s->condition = readExpression();
            expect (TT::semicolon);
        }

        if (accept (TT::closeParen))
            s->step = std::make_unique<Statement> (tokenLocation);
        else
        {
            s->step = readExpression();
            expect (TT::closeParen);
        }

        s->body = readStatement();
        s->findCountingForm();
        return s;
    }

    auto s = std::make_unique<LoopStatement> (tokenLocation, false);
    s->isForIn = true;
    // first is the collection here, not the loop variable.
    s->collection = std::move (first);
    s->condition = std::make_unique<LiteralValue> (tokenLocation, true);
    expect (TT::closeParen);
    s->body = readStatement();
    // The body has to be read while the loop's own name is set. The name of an enclosing for-in
    // comes back afterwards, so it can still be used after an inner loop.
    loopVariableName = previousLoopVariable;
    return s;
}

RO::StatementPtr P::readReturnStatement()
{
    advance();

    if (kind == TT::semicolon)
    {
        advance();
        // A bare return carries an expression for undefined, so ReturnStatement gets an expression
        // in both cases.
        auto empty = undefinedExpression();
        return std::make_unique<ReturnStatement> (tokenLocation, empty);
    }

    auto value = readExpression();
    auto s = std::make_unique<ReturnStatement> (tokenLocation, value);
    // The semicolon after a returned value is optional, so a missing one is not an error.
    accept (TT::semicolon);
    return s;
}

RO::StatementPtr P::readFunctionStatement()
{
    advance();

    // A function named like a known callback fills in that callback during the parse. Nothing is
    // left to do at run time, so an empty statement takes its place.
    if (kind == TT::identifier && rootNamespace->findCallback (currentIdentifier()) != nullptr)
    {
        readCallbackDefinition();
        return std::make_unique<Statement> (tokenLocation);
    }

    juce::Identifier name;
    auto function = readFunctionLiteral (name);

    if (name.isNull())
        fail ("Functions defined at statement-level must have a name");

    // function f() {} turns into an assignment of a function literal to f, so f gets its value
    // when this statement runs. The flag true on the name lets the assignment create it.
    ExpPtr target = std::make_unique<UnqualifiedName> (tokenLocation, name, true);
    ExpPtr literal = std::make_unique<LiteralValue> (tokenLocation, function);
    return std::make_unique<Assignment> (tokenLocation, target, literal);
}

void P::readCallbackDefinition()
{
    auto name = readIdentifier();
    // Used without a null check, because readFunctionStatement calls this after findCallback has
    // found the name.
    auto* cb = rootNamespace->findCallback (name);

    expect (TT::openParen);

    juce::Identifier names[Callback::MaxParameters];
    // Capped by the size of the array above. The script has to name exactly this many parameters;
    // the entries beyond them stay null and clear any older names further down.
    const int numParameters = juce::jmin ((int) Callback::MaxParameters, cb->numParameters);

    for (int i = 0; i < numParameters; ++i)
    {
        names[i] = readIdentifier();

        if (i != numParameters - 1)
            expect (TT::comma);
    }

    expect (TT::closeParen);

    // The names count from here so that the body resolves them, but only a
    // complete definition replaces what the callback had.
    juce::Identifier oldNames[Callback::MaxParameters];

    for (int i = 0; i < Callback::MaxParameters; ++i)
    {
        oldNames[i] = cb->parameterNames[i];
        cb->parameterNames[i] = names[i];
    }

    // While this is set, readIdentifierPrimary can resolve a name to a parameter or local of this
    // callback. It is cleared on success and on failure, so later code does not see them.
    parsedCallbackName = name;

    try
    {
        expect (TT::openBrace);
        auto body = readBlock();
        expect (TT::closeBrace);

        // Reset only once the body has been read to its closing brace, so a failed parse leaves
        // the earlier values alone.
        for (int i = 0; i < numParameters; ++i)
            cb->parameterValues[i] = juce::var::undefined();

        cb->setBody (std::move (body));
    }
    catch (...)
    {
        for (int i = 0; i < Callback::MaxParameters; ++i)
            cb->parameterNames[i] = oldNames[i];

        parsedCallbackName = {};
        // Passes on the same error after the old names are back. The half-read body is freed as
        // the exception unwinds.
        throw;
    }

    parsedCallbackName = {};
}

//==============================================================================
template <typename OpType>
RO::ExpPtr P::makeSelfAssignment (ExpPtr& target, ExpPtr& rhs, bool post)
{
    // Has to be taken before the operator is built, since that moves target away and leaves it
    // null. For x += 2 the alias points to x inside the new x + 2 node, which the assignment then
    // owns.
    auto* alias = target.get();
    ExpPtr op = std::make_unique<OpType> (tokenLocation, target, rhs);

    if (post)
        return std::make_unique<PostAssignment> (tokenLocation, alias, op);

    return std::make_unique<SelfAssignment> (tokenLocation, alias, op);
}

RO::ExpPtr P::readCompoundAssignment (ExpPtr& lhs)
{
    // Remembered before advance moves on, because the kind decides further down which operator to
    // build.
    auto k = kind;
    advance();
    // Reads a whole expression, so a += b += 1 changes b first and then adds the result to a.
    auto rhs = readExpression();

    if (k == TT::plusEquals)         return makeSelfAssignment<AdditionOp> (lhs, rhs, false);
    if (k == TT::minusEquals)        return makeSelfAssignment<SubtractionOp> (lhs, rhs, false);
    if (k == TT::timesEquals)        return makeSelfAssignment<MultiplyOp> (lhs, rhs, false);
    if (k == TT::divideEquals)       return makeSelfAssignment<DivideOp> (lhs, rhs, false);
    if (k == TT::moduloEquals)       return makeSelfAssignment<ModuloOp> (lhs, rhs, false);
    if (k == TT::leftShiftEquals)    return makeSelfAssignment<LeftShiftOp> (lhs, rhs, false);
    if (k == TT::andEquals)          return makeSelfAssignment<BitwiseAndOp> (lhs, rhs, false);
    if (k == TT::orEquals)           return makeSelfAssignment<BitwiseOrOp> (lhs, rhs, false);
    if (k == TT::xorEquals)          return makeSelfAssignment<BitwiseXorOp> (lhs, rhs, false);

    // The one kind left: readExpression lets in ten operators and the nine others have been
    // handled above, so this is >>=.
    return makeSelfAssignment<RightShiftOp> (lhs, rhs, false);
}

static juce::Identifier getNameAtStart (const juce::var& v)
{
    auto text = numberText::toText (v);

    // Text that is empty or holds other characters gives a null name. The lookup in
    // readIdentifierPrimary skips a null loop variable, so such a name matches nothing.
    if (text.isNotEmpty() && text.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:#@$%"))
        return juce::Identifier (text);

    return {};
}

RO::ExpPtr P::readExpression()
{
    const NestingGuard guard (*this);
    // Kept as the token's value: only a for-in or a "Console" statement reads it as a name,
    // and pooling an identifier for every expression is a large part of a compile.
    const auto valueAtStart = value;

    auto lhs = readComparison();

    // These five operators share one level and group from the left: a || b && c is read as (a ||
    // b) && c. Comparisons bind tighter, so a & b == c compares first.
    for (;;)
    {
        if (accept (TT::logicalAnd))      { auto b = readComparison(); lhs = makeBinary<LogicalAndOp> (lhs, b); }
        else if (accept (TT::logicalOr))  { auto b = readComparison(); lhs = makeBinary<LogicalOrOp> (lhs, b); }
        else if (accept (TT::bitwiseAnd)) { auto b = readComparison(); lhs = makeBinary<BitwiseAndOp> (lhs, b); }
        else if (accept (TT::bitwiseOr))  { auto b = readComparison(); lhs = makeBinary<BitwiseOrOp> (lhs, b); }
        else if (accept (TT::bitwiseXor)) { auto b = readComparison(); lhs = makeBinary<BitwiseXorOp> (lhs, b); }
        else break;
    }

    if (accept (TT::in_))
    {
        // The name is set after the collection has been read, so the collection cannot refer to
        // the variable of its own loop. The left side is dropped; its name travels in
        // loopVariableName alone.
        auto rhs = readExpression();
        loopVariableName = getNameAtStart (valueAtStart);
        return rhs;
    }

    if (accept (TT::question))
    {
        auto e = std::make_unique<ConditionalOp> (tokenLocation);
        e->condition = std::move (lhs);
        // Both branches are whole expressions, so a ? b : c ? d : e puts the second choice into
        // the false branch of the first.
        e->trueBranch = readExpression();
        expect (TT::colon);
        e->falseBranch = readExpression();
        e->location = tokenLocation;
        return e;
    }

    if (accept (TT::assign))
    {
        // The right side is read recursively, so a = b = 3 assigns to b first and then gives a the
        // same value.
        auto rhs = readExpression();
        return std::make_unique<Assignment> (tokenLocation, lhs, rhs);
    }

    if (kind == TT::plusEquals || kind == TT::minusEquals || kind == TT::timesEquals || kind == TT::divideEquals
        || kind == TT::moduloEquals || kind == TT::leftShiftEquals || kind == TT::andEquals
        || kind == TT::orEquals || kind == TT::xorEquals || kind == TT::rightShiftEquals)
        return readCompoundAssignment (lhs);

    // The expression has been read in full by now, so its syntax errors are still reported. Then
    // it is replaced by undefined, and neither the call nor its arguments are evaluated.
    if (valueAtStart.isString() && valueAtStart.toString() == "Console")
        return undefinedExpression();

    return lhs;
}

RO::ExpPtr P::readComparison()
{
    auto a = readShiftAndSum();

    // Equality and ordering share one level and group from the left: a == b < c is read as (a ==
    // b) < c.
    for (;;)
    {
        if (accept (TT::equals))                  { auto b = readShiftAndSum(); a = makeBinary<EqualsOp> (a, b); }
        else if (accept (TT::notEquals))          { auto b = readShiftAndSum(); a = makeBinary<NotEqualsOp> (a, b); }
        else if (accept (TT::typeEquals))         { auto b = readShiftAndSum(); a = makeBinary<TypeEqualsOp> (a, b); }
        else if (accept (TT::typeNotEquals))      { auto b = readShiftAndSum(); a = makeBinary<TypeNotEqualsOp> (a, b); }
        else if (accept (TT::lessThan))           { auto b = readShiftAndSum(); a = makeBinary<LessThanOp> (a, b); }
        else if (accept (TT::lessThanOrEqual))    { auto b = readShiftAndSum(); a = makeBinary<LessThanOrEqualOp> (a, b); }
        else if (accept (TT::greaterThan))        { auto b = readShiftAndSum(); a = makeBinary<GreaterThanOp> (a, b); }
        else if (accept (TT::greaterThanOrEqual)) { auto b = readShiftAndSum(); a = makeBinary<GreaterThanOrEqualOp> (a, b); }
        else break;
    }

    return a;
}

RO::ExpPtr P::readShiftAndSum()
{
    auto a = readProduct();

    // Grouping from the left matters for minus: 10 - 3 - 2 is (10 - 3) - 2 and gives 5.
    for (;;)
    {
        if (accept (TT::plus))        { auto b = readProduct(); a = makeBinary<AdditionOp> (a, b); }
        else if (accept (TT::minus))  { auto b = readProduct(); a = makeBinary<SubtractionOp> (a, b); }
        else break;
    }

    // Reached once the sums are done, so a + b << 1 shifts the whole sum. The right side is read
    // as a full expression: 1 << 2 + 1 shifts by 3 and gives 8.
    for (;;)
    {
        if (accept (TT::leftShift))               { auto b = readExpression(); a = makeBinary<LeftShiftOp> (a, b); }
        else if (accept (TT::rightShift))         { auto b = readExpression(); a = makeBinary<RightShiftOp> (a, b); }
        else if (accept (TT::rightShiftUnsigned)) { auto b = readExpression(); a = makeBinary<RightShiftUnsignedOp> (a, b); }
        else break;
    }

    return a;
}

RO::ExpPtr P::readProduct()
{
    auto a = readUnary();

    // Groups from the left, so 12 / 2 * 3 is (12 / 2) * 3 and gives 18.
    for (;;)
    {
        if (accept (TT::times))       { auto b = readUnary(); a = makeBinary<MultiplyOp> (a, b); }
        else if (accept (TT::divide)) { auto b = readUnary(); a = makeBinary<DivideOp> (a, b); }
        else if (accept (TT::modulo)) { auto b = readUnary(); a = makeBinary<ModuloOp> (a, b); }
        else break;
    }

    return a;
}

RO::ExpPtr P::readUnary()
{
    const NestingGuard guard (*this);

    // -x is built as 0 - x. The operand is read by readUnary, so the minus binds tighter than a
    // product: -a * b is (0 - a) * b.
    if (accept (TT::minus))
    {
        ExpPtr zero = std::make_unique<LiteralValue> (tokenLocation, juce::var (0));
        auto b = readUnary();
        return makeBinary<SubtractionOp> (zero, b);
    }

    // !x is built as 0 == x, so !0 is true and !5 is false. Undefined counts as 0 in that
    // comparison, which makes !undefined true.
    if (accept (TT::logicalNot))
    {
        ExpPtr zero = std::make_unique<LiteralValue> (tokenLocation, juce::var (0));
        auto b = readUnary();
        return makeBinary<EqualsOp> (zero, b);
    }

    if (kind == TT::plusplus || kind == TT::minusminus)
    {
        const bool increment = (kind == TT::plusplus);
        advance();
        // The target may be any primary with its postfix parts, such as ++a.b[1]. The result is
        // the value after the change, since this builds a plain SelfAssignment.
        auto target = readPrimary (nullptr);
        ExpPtr one = std::make_unique<LiteralValue> (tokenLocation, juce::var (1));

        return increment ? makeSelfAssignment<AdditionOp> (target, one, false)
                         : makeSelfAssignment<SubtractionOp> (target, one, false);
    }

    // typeof x becomes a call of a function named typeof with one argument. readUnary reads the
    // argument, so typeof a + b applies to a alone.
    if (accept (TT::typeof_))
    {
        ExpPtr function = std::make_unique<UnqualifiedName> (tokenLocation, juce::Identifier ("typeof"), true);
        std::vector<ExpPtr> arguments;
        arguments.push_back (readUnary());
        return makeCall (function, arguments);
    }

    return readPrimary (nullptr);
}

// ns is the namespace whose name and dot have just been read, or null. It matters for an
// identifier only; the other forms ignore it.
RO::ExpPtr P::readPrimary (JavascriptNamespace* ns)
{
    if (kind == TT::identifier)
        return readIdentifierPrimary (ns);

    if (accept (TT::openParen))
    {
        auto e = readExpression();
        expect (TT::closeParen);
        return readPostfix (std::move (e));
    }

    // As wide as a number literal, so that true === 1 while === tells the widths apart.
    if (accept (TT::true_))      return readPostfix (std::make_unique<LiteralValue> (tokenLocation, juce::var ((juce::int64) 1)));
    if (accept (TT::false_))     return readPostfix (std::make_unique<LiteralValue> (tokenLocation, juce::var ((juce::int64) 0)));
    // null is a void var, for which the isDefined test answers false, as it does for undefined.
    if (accept (TT::null_))      return readPostfix (std::make_unique<LiteralValue> (tokenLocation, juce::var()));
    if (accept (TT::undefined_)) return readPostfix (undefinedExpression());

    if (kind == TT::literal)
    {
        // The value has to be taken before advance, which replaces it with that of the next token.
        auto v = value;
        auto e = std::make_unique<LiteralValue> (tokenLocation, v);
        advance();
        return readPostfix (std::move (e));
    }

    if (accept (TT::openBrace))
    {
        auto e = std::make_unique<ObjectDeclaration> (tokenLocation);

        while (kind != TT::closeBrace)
        {
            // Taken before the checks below step past the token. A quoted name must not be empty,
            // because it becomes a juce::Identifier.
            auto memberName = value.toString();

            if (kind == TT::literal && value.isString())
            {
                if (memberName.isEmpty())
                    fail ("An object member needs a name");

                expect (TT::literal);
            }
            else
                expect (TT::identifier);

            expect (TT::colon);
            e->names.add (juce::Identifier (memberName));
            e->values.add (readExpression().release());

            // Members need a comma between them. One after the last member is accepted as well,
            // since the loop then finds the closing brace.
            if (kind == TT::closeBrace)
                break;

            expect (TT::comma);
        }

        expect (TT::closeBrace);
        return readPostfix (std::move (e));
    }

    if (accept (TT::openBracket))
    {
        auto e = std::make_unique<ArrayDeclaration> (tokenLocation);

        while (kind != TT::closeBracket)
        {
            e->values.add (readExpression().release());

            // As in object literals, [1, 2,] is accepted, while [1 2] fails for want of the comma.
            if (kind != TT::closeBracket)
                expect (TT::comma);
        }

        expect (TT::closeBracket);
        return readPostfix (std::move (e));
    }

    if (accept (TT::function_))
    {
        juce::Identifier name;
        auto function = readFunctionLiteral (name);

        if (! name.isNull())
            fail ("Inline functions definitions cannot have a name");

        // Returned without readPostfix, so a call right after the closing brace does not belong to
        // the literal. In parentheses it does: (function() { ... })() works.
        return std::make_unique<LiteralValue> (tokenLocation, function);
    }

    if (kind == TT::new_)
        fail ("new is not supported anymore");

    if (accept (TT::isDefined_))
    {
        expect (TT::openParen);
        auto operand = readExpression();
        expect (TT::closeParen);
        return std::make_unique<IsDefinedTest> (tokenLocation, operand);
    }

    fail ("Found " + describe (kind) + " when expecting an expression");
}

// Tries the possible meanings of a name in a fixed order and takes the first that fits: loop
// variable, inline function parameters and locals, namespaces, inline functions, constants,
// registers, API objects, globals, callback parameters and locals, and last a plain name. Moving a
// block changes which declaration hides another.
RO::ExpPtr P::readIdentifierPrimary (JavascriptNamespace* ns)
{
    // The name is pooled once here; the branches below only step past its token.
    auto id = currentIdentifier();

    if (ns == nullptr && activeNamespace != rootNamespace)
    {
        // Inside a namespace, its own members are tried before those of the root. Its name may
        // also be written out: in a namespace A, A.x steps past A and the dot and goes on with x.
        ns = activeNamespace;

        if (id == ns->id)
        {
            expect (TT::identifier);
            expect (TT::dot);
            id = currentIdentifier();
        }
    }

    if (id == loopVariableName && ! id.isNull())
    {
        expect (TT::identifier);
        return readPostfix (std::make_unique<LoopStatement::IteratorName> (tokenLocation, id));
    }

    // Inside a function nested in an inline function, the outer parameters and locals are out of
    // reach. Naming one is an error, so it cannot quietly resolve to something else with the same
    // name.
    if (outerInlineFunction != nullptr)
    {
        if (outerInlineFunction->parameterNames.contains (id))
            fail ("Can't reference inline function parameters in nested function body");

        if (outerInlineFunction->locals.contains (id))
            fail ("Can't reference local variables in nested function body");
    }
    else if (openInlineFunction != nullptr)
    {
        auto parameterIndex = openInlineFunction->parameterNames.indexOf (id);

        if (parameterIndex != -1)
        {
            expect (TT::identifier);
            return readPostfix (std::make_unique<InlineFunction::ParameterReference> (tokenLocation, openInlineFunction, parameterIndex));
        }

        if (openInlineFunction->locals.contains (id))
        {
            expect (TT::identifier);
            return readPostfix (std::make_unique<LocalReference> (tokenLocation, openInlineFunction, id));
        }
    }

    if (auto* other = rootNamespace->findNamespace (id))
    {
        expect (TT::identifier);
        expect (TT::dot);
        // Goes round again with the other namespace as ns. As ns is not null this time, the active
        // namespace does not replace it.
        return readPrimary (other);
    }

    // The nearer namespace comes first, so a function declared there hides one of the same name in
    // the root.
    auto* inlineFunction = findInlineFunction (ns, id);

    if (inlineFunction == nullptr)
        inlineFunction = findInlineFunction (rootNamespace, id);

    if (inlineFunction != nullptr)
        return readInlineFunctionCall (inlineFunction);

    // Consumes the token only on a match, so after a miss the next attempt starts from the same
    // name. A null namespace counts as a miss.
    auto findConstant = [&] (JavascriptNamespace* n) -> ExpPtr
    {
        if (n == nullptr)
            return {};

        auto index = n->getConstIndex (id);

        if (index == -1)
            return {};

        expect (TT::identifier);
        return std::make_unique<ConstReference> (tokenLocation, n, index);
    };

    if (auto e = findConstant (ns))
        return readPostfix (std::move (e));

    if (auto e = findConstant (rootNamespace))
        return readPostfix (std::move (e));

    auto findRegister = [&] (JavascriptNamespace* n) -> ExpPtr
    {
        if (n == nullptr)
            return {};

        auto index = n->registers.registerIndex (id);

        if (index == -1)
            return {};

        expect (TT::identifier);
        // The node keeps a pointer to the register set of its namespace, which therefore has to
        // outlive the tree.
        return std::make_unique<RegisterName> (tokenLocation, &n->registers, index, id);
    };

    if (auto e = findRegister (ns))
        return readPostfix (std::move (e));

    if (auto e = findRegister (rootNamespace))
        return readPostfix (std::move (e));

    auto apiIndex = rootNamespace->getApiIndex (id);

    if (apiIndex != -1)
    {
        expect (TT::identifier);
        // An API object cannot be used as a value by itself: a dot and a member must follow.
        expect (TT::dot);
        return readPostfix (readApiMember (rootNamespace->apiObjects[apiIndex].get()));
    }

    if (rootNamespace->globals != nullptr && rootNamespace->globals->hasProperty (id))
    {
        expect (TT::identifier);
        return readPostfix (std::make_unique<GlobalReference> (tokenLocation, rootNamespace->globals.get(), id));
    }

    // Checked late, so a constant, register or global hides a callback parameter of the same name.
    if (! parsedCallbackName.isNull())
    {
        if (auto* cb = rootNamespace->findCallback (parsedCallbackName))
        {
            auto parameterIndex = cb->getParameterIndex (id);

            if (parameterIndex != -1)
            {
                expect (TT::identifier);
                return readPostfix (std::make_unique<CallbackParameterReference> (tokenLocation, cb->getParameterSlot (parameterIndex)));
            }

            if (cb->locals.contains (id))
            {
                expect (TT::identifier);
                return readPostfix (std::make_unique<CallbackLocalReference> (tokenLocation, cb, id));
            }
        }
    }

    expect (TT::identifier);
    // An unknown name is no error during the parse. The node keeps the name itself, and the flag
    // false marks it as a plain use that may not define it.
    return readPostfix (std::make_unique<UnqualifiedName> (tokenLocation, id, false));
}

RO::ExpPtr P::readPostfix (ExpPtr input)
{
    // Each round wraps what has been read so far: a.b[1](2) becomes a call on a subscript on a
    // member of a.
    for (;;)
    {
        if (accept (TT::dot))
        {
            auto member = readIdentifier();
            input = std::make_unique<DotOperator> (tokenLocation, input, member);
        }
        else if (accept (TT::openBracket))
        {
            auto s = std::make_unique<ArraySubscript> (tokenLocation);
            s->object = std::move (input);
            s->index = readExpression();
            expect (TT::closeBracket);
            input = std::move (s);
        }
        else if (kind == TT::openParen)
        {
            input = readCall (std::move (input));
        }
        else if (kind == TT::plusplus || kind == TT::minusminus)
        {
            const bool increment = (kind == TT::plusplus);
            advance();
            ExpPtr one = std::make_unique<LiteralValue> (tokenLocation, juce::var (1));

            // Returns at once, so x++ ends the chain and nothing further can be attached to it.
            return increment ? makeSelfAssignment<AdditionOp> (input, one, true)
                             : makeSelfAssignment<SubtractionOp> (input, one, true);
        }
        else
        {
            return input;
        }
    }
}

RO::ExpPtr P::readInlineFunctionCall (InlineFunction::Object* f)
{
    // Created before the name is consumed, so that the node carries the location of the name.
    auto call = std::make_unique<InlineFunction::FunctionCall> (tokenLocation, f, true);
    readIdentifier();

    // Without parentheses the name stands for the function itself, which can then be stored or
    // passed on. The prepared call is discarded.
    if (! accept (TT::openParen))
        return readPostfix (std::make_unique<LiteralValue> (tokenLocation, juce::var (f)));

    while (kind != TT::closeParen)
    {
        call->argumentExpressions.add (readExpression().release());

        if (kind == TT::closeParen)
            break;

        expect (TT::comma);
    }

    // The count has to match exactly and is checked during the parse, so a wrong call fails even
    // if it would never run.
    if (call->argumentExpressions.size() != f->parameterNames.size())
        fail ("Inline function call " + f->name.toString() + ": parameter amount mismatch: "
              + juce::String (call->argumentExpressions.size()) + " (Expected: " + juce::String (f->parameterNames.size()) + ")");

    expect (TT::closeParen);
    return readPostfix (std::move (call));
}

RO::ExpPtr P::readCall (ExpPtr function)
{
    const auto callLocation = tokenLocation;
    expect (TT::openParen);

    std::vector<ExpPtr> arguments;

    while (kind != TT::closeParen)
    {
        arguments.push_back (readExpression());

        if (kind == TT::closeParen)
            break;

        expect (TT::comma);
    }

    expect (TT::closeParen);

    const auto here = tokenLocation;
    // makeCall stamps the node with tokenLocation, which has moved past the arguments by now. It
    // is set back to the opening parenthesis for the new node and then restored for what follows.
    tokenLocation = callLocation;
    auto call = makeCall (function, arguments);
    tokenLocation = here;
    return call;
}

RO::ExpPtr P::makeCall (ExpPtr& function, std::vector<ExpPtr>& arguments)
{
    auto call = std::make_unique<FunctionCall> (tokenLocation, function);
    // Leaves the caller's vector without its arguments; the call node owns them from here on.
    call->arguments = std::move (arguments);
    return call;
}

//==============================================================================
RO::ExpPtr P::readApiMember (ApiClass* api)
{
    auto member = readIdentifier();
    // Constants are tried before functions. The value is fetched during the parse and stored in
    // the node, so nothing is looked up again at run time.
    auto constantIndex = api->getConstantIndex (member);

    if (constantIndex != -1)
        return std::make_unique<ApiConstant> (tokenLocation, api->getConstantValue (constantIndex));

    return readApiCall (api, member);
}

RO::ExpPtr P::readApiCall (ApiClass* api, const juce::Identifier& member)
{
    int slot = -1, numArgs = -1;
    const auto displayName = api->getObjectName().toString() + "." + member.toString();

    if (! api->findFunction (member, slot, numArgs))
        fail ("Function / constant not found: " + displayName);

    auto call = std::make_unique<ApiCall> (tokenLocation, api, slot, numArgs, member);
    expect (TT::openParen);

    int numRead = 0;

    while (kind != TT::closeParen)
    {
        // Checked before the store below, so a surplus argument is refused before it is read and
        // numRead stays below numArgs as an index. With numArgs at 2, a third argument fails here.
        if (numRead == numArgs)
            fail ("Too many arguments in API call " + displayName + "(). Expected: " + juce::String (numArgs));

        call->results[numRead++] = readExpression();

        if (kind != TT::closeParen)
            expect (TT::comma);
    }

    // Too many arguments have failed inside the loop, so what is caught here is too few.
    if (numRead != numArgs)
        fail ("Call to " + displayName + "(): argument number mismatch : " + juce::String (numRead)
              + " (Expected : " + juce::String (numArgs) + ")");

    expect (TT::closeParen);
    return call;
}

} // namespace taiv
