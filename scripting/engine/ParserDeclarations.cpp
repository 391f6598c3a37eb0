#include "scripting/engine/Parser.h"
#include "scripting/engine/FunctionObject.h"

#include "core/platform/Platform.h"

namespace taiv
{

using TT = TokenTypes;
using P = RO::Parser;

//==============================================================================
// Declarations of the main parse

RO::StatementPtr P::readConstDeclaration()
{
    advance();
    auto* ns = activeNamespace;
    accept (TT::var_);

    auto s = std::make_unique<ConstVarStatement> (tokenLocation);
    s->name = readIdentifier();

    if (! rootNamespace->constObjects.contains (s->name))
    {
        if (rootNamespace->registers.registerIndex (s->name) != -1)
            failRedefinition (s->name, "register variable");

        if (rootNamespace->globals != nullptr && rootNamespace->globals->hasProperty (s->name))
            failRedefinition (s->name, "global variable");

        if (rootNamespace->root->hasProperty (s->name))
            failRedefinition (s->name, "variable");
    }

    s->initialValue = accept (TT::assign) ? readExpression() : undefinedExpression();
    s->ns = ns;
    ns->constObjects.set (s->name, "uninitialised");

    if (accept (TT::comma))
    {
        auto block = std::make_unique<BlockStatement> (tokenLocation);
        block->statements.add (s.release());
        block->statements.add (readVarDeclaration().release());
        return block;
    }

    return s;
}

RO::StatementPtr P::readRegisterStatement()
{
    auto s = std::make_unique<RegisterVarStatement> (tokenLocation);
    s->name = readIdentifier();

    if (rootNamespace->constObjects.contains (s->name))
        failRedefinition (s->name, "const variable");

    if (rootNamespace->registers.registerIndex (s->name) == -1)
    {
        if (rootNamespace->globals != nullptr && rootNamespace->globals->hasProperty (s->name))
            failRedefinition (s->name, "global variable");

        if (rootNamespace->root->hasProperty (s->name))
            failRedefinition (s->name, "variable");
    }

    s->registers = &activeNamespace->registers;
    return readDeclarationTail (std::move (s), true);
}

RO::StatementPtr P::readGlobalDeclaration()
{
    advance();
    auto s = std::make_unique<GlobalVarStatement> (tokenLocation);
    s->name = readIdentifier();

    // An engine without an owner's globals object keeps its own.
    if (rootNamespace->globals == nullptr)
        rootNamespace->globals = new juce::DynamicObject();

    if (! rootNamespace->globals->hasProperty (s->name))
        rootNamespace->globals->setProperty (s->name, juce::var::undefined());

    return readDeclarationTail (std::move (s), true);
}

RO::StatementPtr P::readLocalDeclaration()
{
    advance();

    if (openInlineFunction != nullptr)
    {
        auto s = std::make_unique<LocalVarStatement> (tokenLocation, openInlineFunction);
        s->name = readIdentifier();
        openInlineFunction->locals.set (s->name, juce::var::undefined());
        return readDeclarationTail (std::move (s), true);
    }

    if (! parsedCallbackName.isNull())
    {
        if (auto* cb = rootNamespace->findCallback (parsedCallbackName))
        {
            auto s = std::make_unique<CallbackLocalStatement> (tokenLocation, cb);
            s->name = readIdentifier();
            cb->locals.set (s->name, juce::var());
            return readDeclarationTail (std::move (s), true);
        }
    }

    fail ("Cannot define local variables outside of inline functions or callbacks.");
}

//==============================================================================
// Inline functions

void P::declareInlineFunction (JavascriptNamespace& ns, Tokeniser& t)
{
    const auto locationName = t.tokenLocation.externalFile;
    const auto locationOffset = (int) (t.tokenLocation.location - t.tokenLocation.program.getCharPointer());

    t.expect (TT::function_);

    if (t.kind != TT::identifier)
        t.expect (TT::identifier);

    const auto name = t.currentIdentifier();
    t.expect (TT::identifier);
    t.expect (TT::openParen);

    juce::Array<juce::Identifier> parameters;

    while (t.kind != TT::closeParen)
    {
        if (t.kind != TT::identifier)
            t.expect (TT::identifier);

        parameters.add (t.currentIdentifier());
        t.expect (TT::identifier);

        if (t.kind == TT::closeParen)
            break;

        t.expect (TT::comma);
    }

    t.expect (TT::closeParen);

    auto* f = new InlineFunction::Object (name, parameters);
    f->locationName = locationName;
    f->locationOffset = locationOffset;
    ns.inlineFunctions.add (f);
    rootNamespace->allInlineFunctions.add (f);

    t.accept (TT::semicolon);
}

RO::InlineFunction::Object* P::findInlineFunction (const JavascriptNamespace* ns, const juce::Identifier& name)
{
    if (ns != nullptr)
        for (auto* o : ns->inlineFunctions)
            if (auto* f = static_cast<InlineFunction::Object*> (o); f->name == name)
                return f;

    return nullptr;
}

RO::StatementPtr P::readInlineFunctionBody()
{
    if (openInlineFunction != nullptr)
        fail ("No nested inline functions allowed.");

    expect (TT::function_);
    const auto name = readIdentifier();
    expect (TT::openParen);

    while (kind != TT::closeParen && kind != TT::eof)
        advance();

    expect (TT::closeParen);

    auto* f = findInlineFunction (activeNamespace, name);

    if (f == nullptr)
        fail ("Error at inline function parsing");

    openInlineFunction = f;
    f->commentText = docComment;
    docComment = {};

    struct ClearOpen
    {
        ~ClearOpen() { parser.openInlineFunction = nullptr; }
        Parser& parser;
    } clearOpen { *this };

    expect (TT::openBrace);
    auto body = readBlock();
    expect (TT::closeBrace);
    f->body = std::move (body);

    openInlineFunction = nullptr;
    accept (TT::semicolon);
    return std::make_unique<Statement> (tokenLocation);
}

//==============================================================================
// Registers

void P::declareRegister (JavascriptNamespace& ns, Tokeniser& t)
{
    if (t.kind != TT::identifier)
        t.expect (TT::identifier);

    const auto name = t.currentIdentifier();

    ns.registers.addRegister (name, juce::var::undefined());
    ns.registerLocations.add ({ t.tokenLocation.externalFile,
                                (int) (t.tokenLocation.location - t.tokenLocation.program.getCharPointer()) });

    if (ns.registerLocations.size() != ns.registers.getNumUsedRegisters())
        t.fail ((ns.id.isNull() ? juce::String() : ns.id.toString() + ".") + name.toString() + ": error at definition");
}

//==============================================================================
// Namespaces

RO::StatementPtr P::readNamespace()
{
    advance();
    const auto id = readIdentifier();

    static const juce::Array<juce::Identifier> reserved = []
    {
        juce::Array<juce::Identifier> names;

        for (auto* n : { "Settings", "Engine", "Message", "Server", "FileSystem", "Synth", "Sampler", "Console" })
            names.add (juce::Identifier (n));

        return names;
    }();

    if (reserved.contains (id))
        fail ("Illegal namespace ID");

    auto* ns = rootNamespace->findNamespace (id);

    if (ns == nullptr)
        fail ("Error at parsing namespace");

    activeNamespace = ns;

    struct BackToRoot
    {
        ~BackToRoot() { parser.activeNamespace = parser.rootNamespace; }
        Parser& parser;
    } backToRoot { *this };

    expect (TT::openBrace);
    auto block = readBlock();
    expect (TT::closeBrace);
    return block;
}

//==============================================================================
// Pre-parse

void P::prescan (const juce::String& text, const juce::String& fileName)
{
    if (scannedFiles == nullptr)
        scannedFiles = std::make_shared<juce::StringArray>();

    // The parse of the same text takes the tokens the scan cuts instead of
    // cutting them a second time.
    const bool ownText = text.getCharPointer() == tokenLocation.program.getCharPointer()
                         && fileName == tokenLocation.externalFile;

    cutTokens.clear();

    if (ownText)
        cutTokens.reserve (text.getCharPointer().sizeInBytes() / 4);

    prescanText (text, fileName, ownText ? &cutTokens : nullptr);

    if (ownText)
        replayFrom (cutTokens);
}

void P::prescanText (const juce::String& text, const juce::String& fileName, CutTokens* record)
{
    if (text.isEmpty())
        return;

    Tokeniser t (text, fileName);
    int braceLevel = 0;
    JavascriptNamespace* current = rootNamespace;

    // A scan whose tokens are kept for the parse cuts them whole; any other
    // passes most names by without making identifiers of them, and a
    // declaration reads its names as usual.
    if (record != nullptr)
        t.recordTo (record);
    else
        t.setSkimNames (true);

    struct ReadingNames
    {
        explicit ReadingNames (Tokeniser& tokeniser) : tk (tokeniser), skimming (tk.isSkimmingNames())
        {
            if (skimming)
                tk.setSkimNames (false);
        }

        ~ReadingNames()
        {
            if (skimming)
                tk.setSkimNames (true);
        }

        Tokeniser& tk;
        const bool skimming;
    };

    while (t.kind != TT::eof)
    {
        if (t.kind == TT::namespace_)
        {
            const ReadingNames names (t);

            if (current != rootNamespace)
                t.fail ("Nesting of namespaces is not allowed");

            t.expect (TT::namespace_);

            if (t.kind != TT::identifier)
                t.expect (TT::identifier);

            const auto name = t.currentIdentifier();

            if (rootNamespace->findNamespace (name) != nullptr)
                t.fail ("Duplicate namespace " + name.toString());

            JavascriptNamespace::Ptr ns (new JavascriptNamespace (name));
            ns->location = { fileName, (int) (t.tokenLocation.location - t.tokenLocation.program.getCharPointer()) };
            rootNamespace->namespaces.add (ns);
            current = ns.get();
            continue;
        }

        if (t.kind == TT::extern_)
        {
            // The block belongs to another language: its braces are counted,
            // nothing inside it is declared.
            for (;;)
            {
                if (t.kind == TT::openBrace)       ++braceLevel;
                else if (t.kind == TT::closeBrace) --braceLevel;

                t.advance();

                if ((t.kind == TT::closeBrace && braceLevel == 1) || t.kind == TT::eof)
                    break;
            }

            continue;
        }

        if (t.kind == TT::include_)
        {
            const ReadingNames names (t);
            t.expect (TT::include_);
            t.expect (TT::openParen);

            juce::String includedName;
            auto content = readIncludedText (t.value.toString(), includedName, false, t);

            // Each file is declared once per compile: a second include of it,
            // or a cycle of includes, finds it scanned already.
            if (content.isNotEmpty() && ! scannedFiles->contains (includedName))
            {
                if (includeDepth >= MaxIncludeDepth)
                    t.fail ("Includes nested too deeply: more than " + juce::String (MaxIncludeDepth) + " levels");

                scannedFiles->add (includedName);
                ++includeDepth;
                const juce::ScopeGuard leave { [this] { --includeDepth; } };
                prescanText (content, includedName);
            }

            continue;
        }

        if (t.kind == TT::openBrace)
        {
            t.advance();
            ++braceLevel;
            continue;
        }

        if (t.kind == TT::closeBrace)
        {
            t.advance();

            if (braceLevel == 1)
                current = rootNamespace;

            --braceLevel;
            continue;
        }

        if (t.kind == TT::inline_)
        {
            const ReadingNames names (t);
            t.advance();
            declareInlineFunction (*current, t);
            continue;
        }

        if (t.kind == TT::reg_)
        {
            const ReadingNames names (t);
            t.advance();
            declareRegister (*current, t);
            continue;
        }

        if (t.kind == TT::const_)
        {
            const ReadingNames names (t);
            t.expect (TT::const_);
            t.accept (TT::var_);
            const auto nameText = t.value.toString();

            if (current == rootNamespace && braceLevel != 0)
                t.fail ("const var declaration must be on global level");

            if (nameText.isEmpty())
                t.fail ("Expected identifier for const var declaration");

            const auto name = t.currentIdentifier();

            if (current->constObjects.contains (name))
                t.fail ("Duplicate const var declaration.");

            current->constObjects.set (name, "undeclared");
            current->constLocations.add ({ fileName, (int) (t.tokenLocation.location - t.tokenLocation.program.getCharPointer()) });
            continue;
        }

        t.advance();
    }

    if (current != rootNamespace)
        t.fail ("Parsing error (open namespace)");
}

//==============================================================================
// Includes

juce::String P::readIncludedText (const juce::String& text, juce::String& name, bool forced, const Tokeniser& where)
{
    auto cleaned = text.removeCharacters ("\"'");

    if (cleaned.contains ("{DEVICE}"))
        cleaned = cleaned.replace ("{DEVICE}", "Desktop");

    name = cleaned;

    const auto first = cleaned.getCharPointer()[0];

    if (first == '~' || first == '/')
    {
        const auto f = platform::fileOfAbsolutePath (cleaned);

        if (f == juce::File())
            return {};

        if (! forced)
            for (auto* record : rootNamespace->includedFiles)
                if (record->file.getFullPathName().equalsIgnoreCase (f.getFullPathName()))
                    return {};

        // A missing file is skipped; anything that is there but no script
        // (a folder, a device, a huge or binary file) is an error.
        if (! f.exists())
            return {};

        juce::String content;

        if (const auto r = platform::readTextFile (f, maxIncludeBytes, content); r.failed())
            where.fail (r.getErrorMessage());

        return content;
    }

    if (! forced)
        for (auto* record : rootNamespace->includedFiles)
            if (record->name == cleaned)
                return {};

    if (auto* owner = rootNamespace->processor)
        return owner->getEmbeddedScriptContent (text);

    return {};
}

RO::StatementPtr P::readInclude()
{
    advance();

    if (activeNamespace != rootNamespace)
        fail ("Including files inside namespaces is not supported");

    expect (TT::openParen);

    const auto text = value.toString();
    juce::String name;
    auto content = readIncludedText (text, name, false, *this);
    juce::String includedName;

    if (content.isNotEmpty())
    {
        auto* record = new TaivSpecialData::IncludedFile();
        const auto first = name.getCharPointer()[0];

        if (first == '~' || first == '/')
        {
            record->file = platform::fileOfAbsolutePath (name);
            record->name = record->file.getFullPathName();
        }
        else
        {
            record->name = name;
        }

        rootNamespace->includedFiles.add (record);
        includedName = name;
    }

    if (includedName.isEmpty())
    {
        expect (TT::literal);
        expect (TT::closeParen);
        expect (TT::semicolon);
        return std::make_unique<Statement> (tokenLocation);
    }

    content = readIncludedText (text, name, true, *this);

    Parser inner (content, includedName, *rootNamespace);
    inner.scannedFiles = scannedFiles;
    inner.nestingDepth = nestingDepth;

    std::unique_ptr<BlockStatement> block;

    try
    {
        block = inner.readBlock();
    }
    catch (const Error& e)
    {
        rootNamespace->includedFiles.getLast()->result = juce::Result::fail (e.message.isEmpty() ? juce::String ("Unknown Error") : e.message);
        throw;
    }

    expect (TT::literal);
    expect (TT::closeParen);
    expect (TT::semicolon);
    return block;
}

//==============================================================================
// switch and lock statements

RO::StatementPtr P::readSwitchStatement()
{
    advance();
    auto s = std::make_unique<SwitchStatement> (tokenLocation);
    expect (TT::openParen);
    s->condition = readExpression();
    expect (TT::closeParen);
    expect (TT::openBrace);

    juce::OwnedArray<Expression> pendingLabels;

    while (kind == TT::case_ || kind == TT::default_)
    {
        auto c = readCase();

        if (c->body != nullptr)
        {
            while (! pendingLabels.isEmpty())
                c->labels.add (pendingLabels.removeAndReturn (0));

            if (c->isCase)
                s->cases.add (c.release());
            else
                s->defaultCase = std::move (c);
        }
        else
        {
            while (! c->labels.isEmpty())
                pendingLabels.add (c->labels.removeAndReturn (0));
        }
    }

    expect (TT::closeBrace);
    return s;
}

std::unique_ptr<RO::CaseStatement> P::readCase()
{
    auto c = std::make_unique<CaseStatement> (tokenLocation, kind == TT::case_);
    advance();

    if (c->isCase)
        c->labels.add (readExpression().release());

    expect (TT::colon);

    if (kind == TT::openBrace)
    {
        expect (TT::openBrace);
        c->body = readBlock();
        expect (TT::closeBrace);
    }
    else if (kind != TT::closeBrace && kind != TT::case_ && kind != TT::default_)
    {
        auto body = std::make_unique<BlockStatement> (tokenLocation);

        while (kind != TT::closeBrace && kind != TT::case_ && kind != TT::default_ && kind != TT::eof)
            body->statements.add (readStatement().release());

        c->body = std::move (body);
    }

    return c;
}

RO::StatementPtr P::readLockStatement (bool isReadLock)
{
    auto s = std::make_unique<LockStatement> (tokenLocation, isReadLock);
    expect (TT::openParen);
    s->lockTarget = readPrimary (nullptr);

    // Made here rather than when the block first runs, which may be on the audio thread.
    if (auto* r = dynamic_cast<RegisterName*> (s->lockTarget.get()))
        r->registers->getLock (r->index);

    expect (TT::closeParen);
    expect (TT::semicolon);
    return s;
}

//==============================================================================
// Function literals

juce::var P::readFunctionLiteral (juce::Identifier& name)
{
    const auto start = tokenLocation.location;

    if (kind == TT::identifier)
        name = readIdentifier();

    auto* savedOuter = outerInlineFunction;
    auto* savedOpen = openInlineFunction;
    outerInlineFunction = openInlineFunction;
    openInlineFunction = nullptr;

    struct Restore
    {
        ~Restore() { parser.outerInlineFunction = outer; parser.openInlineFunction = open; }
        Parser& parser;
        InlineFunction::Object* outer;
        InlineFunction::Object* open;
    } restore { *this, savedOuter, savedOpen };

    FunctionObject::Ptr f (new FunctionObject());
    f->rootData = rootNamespace;

    const auto& program = tokenLocation.program;

    if (program.startsWith ("function"))
        f->locationName = program.fromFirstOccurrenceOf ("function ", false, false).upToFirstOccurrenceOf ("(", false, false);
    else if (tokenLocation.externalFile.isEmpty())
        f->locationName = "onInit";
    else
        f->locationName = tokenLocation.externalFile.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);

    f->locationOffset = (int) (tokenLocation.location.getAddress() - program.toRawUTF8());

    readParametersAndBody (*f);

    f->sourceText = juce::String (start, tokenLocation.location);

    juce::StringArray names;

    for (auto& p : f->parameterNames)
        names.add (p.toString());

    f->signatureText = name.toString() + "(" + names.joinIntoString (", ") + ")";
    f->commentText = docComment;
    docComment = {};

    return juce::var (f.get());
}

void P::readParametersAndBody (FunctionObject& f)
{
    expect (TT::openParen);

    while (kind != TT::closeParen)
    {
        if (kind != TT::identifier)
            expect (TT::identifier);

        f.parameterNames.add (currentIdentifier());
        expect (TT::identifier);

        if (kind == TT::closeParen)
            break;

        expect (TT::comma);
    }

    expect (TT::closeParen);
    expect (TT::openBrace);
    f.body = readBlock();
    expect (TT::closeBrace);
}

} // namespace taiv
