/*
 * Implements the root scope's working parts: locating and wording errors, storage for callbacks,
 * registers and namespaces, running script text, and the optimisation walk. executeProgram parses
 * a text, runs it against the root object, then applies the registered passes and hands their
 * report to the owner. Errors are thrown with a position taken from a SourceLocation, and
 * composeErrorText later turns one into text, using the recorded call stack when that is enabled.
 * Lookups by name are linear searches that answer -1 or null when nothing matches.
 */
#include "scripting/engine/Parser.h"
#include "core/threads/MakeOnce.h"
#include "scripting/engine/InlineFunction.h"
#include "scripting/engine/SelfContainedCode.h"

namespace taiv
{

//==============================================================================
void RO::SourceLocation::getLineAndColumn (int& line, int& column) const
{
    line = 1;
    column = 1;

    for (auto i = program.getCharPointer(); i < location && ! i.isEmpty(); ++i)
    {
        if (*i == '\n')
        {
            column = 1;
            ++line;
        }
        else
        {
            ++column;
        }
    }
}

void RO::SourceLocation::throwError (const juce::String& message) const
{
    throw Error::fromLocation (*this, message);
}

RO::Error RO::Error::fromLocation (const SourceLocation& l, const juce::String& message)
{
    Error e;
    e.message = message;
    e.externalLocation = l.externalFile;
    e.charIndex = (int) (l.location - l.program.getCharPointer());
    l.getLineAndColumn (e.lineNumber, e.columnNumber);
    return e;
}

RO::Error RO::Error::fromBreakpoint (const Breakpoint& bp)
{
    Error e;
    e.charIndex = bp.charIndex;
    e.lineNumber = bp.lineNumber;
    e.columnNumber = bp.columnNumber;
    e.externalLocation = bp.externalLocation;
    // Breakpoint indices count from 0 but are shown from 1: index 0 reads "Breakpoint 1 was hit".
    e.message = "Breakpoint " + juce::String (bp.index + 1) + " was hit";
    return e;
}

juce::String RO::Error::getLocationText() const
{
    if (externalLocation.isNotEmpty() && ! externalLocation.contains ("()"))
        return externalLocation + " (" + juce::String (lineNumber) + ")";

    return "Line " + juce::String (lineNumber) + ", column " + juce::String (columnNumber);
}

//==============================================================================
RO::Callback::Callback (const juce::Identifier& n, int numParams, double blockDurationMs)
    : name (n),
      numParameters (juce::jlimit (0, (int) MaxParameters, numParams)),
      blockDuration (blockDurationMs)
{
    // All four slots start as undefined, including those beyond numParameters, which resetValues
    // never touches. A negative count is clamped to 0.
    for (auto& v : parameterValues)
        v = juce::var::undefined();
}

RO::Callback::~Callback()
{
    // Turns weak references to this callback null before its members are destroyed.
    masterReference.clear();
}

juce::String RO::Callback::getDebugValue() const
{
    // A callback registered before the owner knew its block size has no
    // duration to compare with.
    const auto percent = blockDuration > 0.0 ? lastRunTime / blockDuration * 100.0 : 0.0;
    // Both times must be in milliseconds: a run of 1.5 in a block of 10 gives "15.00%".
    return juce::String (percent, 2) + "%";
}

void RO::Callback::resetValues()
{
    // Values are overwritten in place and the names stay in the set, so a local that has been
    // reset is still found, as void.
    for (int i = 0; i < locals.size(); ++i)
        *locals.getVarPointerAt (i) = juce::var();

    for (int i = 0; i < numParameters; ++i)
        parameterValues[i] = juce::var();
}

void RO::Callback::setBody (std::unique_ptr<BlockStatement> newBody)
{
    body = std::move (newBody);
    // Tests body, not newBody, which is empty after the move. A null body and one without
    // statements both leave the callback undefined.
    defined = body != nullptr && ! body->statements.isEmpty();
}

int RO::Callback::getParameterIndex (const juce::Identifier& id) const
{
    for (int i = 0; i < numParameters; ++i)
        if (parameterNames[i] == id)
            return i;

    return -1;
}

//==============================================================================
RO::VarRegister::~VarRegister()
{
    for (auto& l : locks)
        delete l.load();
}

juce::ReadWriteLock& RO::VarRegister::getLock (int index)
{
    // An index out of range is clamped, so 40 gives the lock of slot 31; getSlot treats the same
    // index differently and gives its spare var.
    return makeOnce (locks[juce::jlimit (0, NumRegisters - 1, index)]);
}

juce::ReadWriteLock* RO::VarRegister::getExistingLock (int index) const noexcept
{
    // The acquire load lets a thread that sees the pointer also see the finished lock behind it.
    return locks[juce::jlimit (0, NumRegisters - 1, index)].load (std::memory_order_acquire);
}

int RO::VarRegister::registerIndex (const juce::Identifier& id) const
{
    for (int i = 0; i < NumRegisters; ++i)
        if (names[i] == id && ! id.isNull())
            return i;

    return -1;
}

int RO::VarRegister::getNumUsedRegisters() const
{
    // The first free slot gives the count, because addRegister fills slots from the lowest up and
    // no method frees one.
    for (int i = 0; i < NumRegisters; ++i)
        if (names[i].isNull())
            return i;

    return NumRegisters;
}

void RO::VarRegister::addRegister (const juce::Identifier& id, const juce::var& value)
{
    for (int i = 0; i < NumRegisters; ++i)
    {
        // A known name is met before any free slot, so declaring it again replaces the value and
        // keeps its index. When all 32 slots hold other names, nothing is stored and registerIndex
        // still answers -1.
        if (names[i] == id || names[i].isNull())
        {
            names[i] = id;
            values[i] = value;
            return;
        }
    }
}

//==============================================================================
RO::JavascriptNamespace::JavascriptNamespace (const juce::Identifier& name) : id (name) {}

RO::JavascriptNamespace::~JavascriptNamespace()
{
    masterReference.clear();
}

int RO::JavascriptNamespace::getNumChildElements() const
{
    // Has to agree with the order in getChildElement: with 3 registers, 2 functions and 1 constant
    // there are 6 children, and index 3 is the first function.
    return registers.getNumUsedRegisters() + inlineFunctions.size() + constObjects.size();
}

RO::TaivSpecialData::TaivSpecialData (RootObject* r)
    : JavascriptNamespace ("root"), root (r)
{
}

RO::TaivSpecialData::~TaivSpecialData()
{
    // This class declares a master reference of its own besides the base class's, and each
    // destructor clears the one belonging to its class.
    masterReference.clear();
}

RO::Callback* RO::TaivSpecialData::findCallback (const juce::Identifier& name) const
{
    for (auto* c : callbacks)
        if (c->name == name)
            return c;

    return nullptr;
}

RO::JavascriptNamespace* RO::TaivSpecialData::findNamespace (const juce::Identifier& name)
{
    static const juce::Identifier rootId ("root");

    // Tested first, so a declared namespace that is also called "root" can never be returned.
    if (name == rootId)
        return this;

    for (auto* n : namespaces)
        if (n->id == name)
            return n;

    return nullptr;
}

//==============================================================================
RO::RootObject() : specialData (this) {}

RO::~RootObject()
{
    // Bodies are dropped while the list still holds a reference to each function, so none is
    // deleted in the middle of the loop.
    for (auto* o : specialData.allInlineFunctions)
        if (auto* f = dynamic_cast<InlineFunction::Object*> (o))
            f->body.reset();

    specialData.allInlineFunctions.clear();
}

void RO::addCallback (const juce::Identifier& name, int numParameters, double blockDurationMs)
{
    specialData.callbacks.add (new Callback (name, numParameters, blockDurationMs));
}

void RO::executeProgram (const juce::String& code, bool runPreParse)
{
    Parser p (code, {}, specialData);

    if (runPreParse)
        p.prescan (code, {});

    auto program = p.readBlock();

    // readBlock may return with text left over; the remaining token is then reported as an error
    // before anything runs.
    if (p.kind != TokenTypes::eof)
        p.fail ("Found " + Tokeniser::describe (p.kind) + " when expecting a statement");

    // The root object is also the scope object, which is what makes top-level variables its
    // properties.
    ExecutionScope scope (nullptr, this, this);
    program->execute (scope, nullptr);

    if (specialData.optimizations.isEmpty())
        return;

    juce::String report;
    const auto start = juce::Time::getMillisecondCounter();

    // The passes come after the run, so the top-level statements have already executed in their
    // unreplaced form.
    for (auto* pass : specialData.optimizations)
        report << pass->getPassName() << ": " << juce::String (specialData.runOptimisation (*pass)) << "\n";

    // The counter is unsigned and wraps, and so does the subtraction: a start of 4294967290 and an
    // end of 10 still give 16 ms.
    report << "Optimization Duration: " << juce::String ((int) (juce::Time::getMillisecondCounter() - start)) << "ms";

    if (auto* owner = specialData.processor)
        owner->setOptimisationReport (report);
}

// Replaces all direct children of s first, then descends, so the second loop also enters the
// children of fresh replacements. The node it is started on is never offered to the pass itself,
// as it has no parent to swap it in.
static void visitForPass (RO::OptimizationPass& pass, RO::Statement* s, int& count)
{
    for (int i = 0; auto* child = s->childAt (i); ++i)
    {
        auto* replacement = pass.optimiseStatement (s, child);

        if (replacement != child)
        {
            // Owns the replacement until swapChild takes it; whatever the holder contains
            // afterwards is deleted at the end of this block, so a refused replacement does not
            // leak.
            RO::StatementPtr holder (replacement);

            if (s->swapChild (holder, child))
            {
                ++count;

                // What calls learnt about the code they run no longer holds.
                selfcontained::noteTreeChanged();
            }
        }
    }

    for (int i = 0; auto* child = s->childAt (i); ++i)
        visitForPass (pass, child, count);
}

RO::OptimizationPass::OptimizationResult RO::OptimizationPass::executePass (Statement* rootStatement)
{
    OptimizationResult r { getPassName(), 0 };

    if (rootStatement != nullptr)
        visitForPass (*this, rootStatement, r.numReplaced);

    return r;
}

juce::var RO::evaluateExpression (const juce::String& code)
{
    Parser p (code, {}, specialData);
    auto e = p.readExpression();
    ExecutionScope scope (nullptr, this, this);
    // The tree is deleted on return; only the resulting var outlives the call.
    return e->evaluate (scope);
}

juce::String RO::composeErrorText (const Error& e, const juce::Identifier& callbackName)
{
    static const juce::Identifier onInit ("onInit");

    if (! callStackEnabled)
    {
        juce::String text;
        auto copy = e;

        if (auto* cb = specialData.findCallback (callbackName))
        {
            if (copy.externalLocation.isEmpty() && callbackName != onInit)
            {
                copy.externalLocation = cb->name.toString() + "()";
                text << cb->name.toString() << "() - ";
            }
        }

        text << copy.getLocationText() << ": " << copy.message << " ";
        return text;
    }

    juce::String text;
    text << e.message << " \n";

    auto working = e;
    bool namedCallback = false;
    int numEntries = 0;

    {
        const juce::SpinLock::ScopedLockType sl (callStackLock);
        numEntries = callStack.size();
    }

    for (int i = numEntries - 1; i >= 0; --i)
    {
        CallStackEntry entry;

        {
            const juce::SpinLock::ScopedLockType sl (callStackLock);

            // The lock is released between entries so that text is built outside it; the stack may
            // have shrunk meanwhile, and the index must be checked again.
            if (! juce::isPositiveAndBelow (i, callStack.size()))
                continue;

            entry = callStack.getReference (i);
        }

        if (auto* cb = specialData.findCallback (entry.functionName))
        {
            working.externalLocation = cb->name.toString() + "()";
            namedCallback = true;
        }

        text << ":\t\t\t" << entry.functionName.toString() << "() - " << working.getLocationText() << "\t\n";

        // The place where this function was called lies in its caller, so it becomes the position
        // for the next line out.
        working = Error::fromLocation (entry.callLocation, {});
    }

    // Skipped when the stack already contained a callback entry, which would otherwise be listed
    // twice. With an empty stack this line carries the error's own position.
    if (! namedCallback)
        text << ":\t\t\t" << callbackName.toString() << "() - " << working.getLocationText() << "\t\n";

    const juce::SpinLock::ScopedLockType sl (callStackLock);
    // The report uses up the stack, so the next error starts from an empty one; clearQuick keeps
    // the storage for reuse.
    callStack.clearQuick();
    return text;
}

void RO::publishBreakpointScope (Breakpoint& bp)
{
    // Debug views read these properties and the watch list under the owner's
    // debug lock on the message thread.
    if (auto* holder = dynamic_cast<ApiProviderBase::Holder*> (specialData.processor))
    {
        const juce::ScopedWriteLock dl (holder->getDebugLock());
        publishBreakpointScopeUnlocked (bp);
    }
    else
    {
        publishBreakpointScopeUnlocked (bp);
    }
}

void RO::publishBreakpointScopeUnlocked (Breakpoint& bp)
{
    static const juce::Identifier thisId ("this");

    if (bp.localScope != nullptr)
    {
        // The local "this" is left out so that it does not become a property of the root object.
        for (auto& nv : bp.localScope->getProperties())
            if (nv.name != thisId)
                setProperty (nv.name, nv.value);

        // Each captured scope is copied once; a second call for the same breakpoint only rebuilds
        // the watch list.
        bp.localScope = nullptr;
    }

    // The debugger shows the published values at once.
    createDebugInformation();
}

} // namespace taiv
