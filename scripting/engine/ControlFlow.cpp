#include "scripting/engine/ControlFlow.h"
#include "scripting/VariantBuffer.h"

namespace taiv
{

RO::ExecutionResult RO::BlockStatement::execute (const ExecutionScope& s, juce::var* returnedValue) const
{
    // Lock statements come with the lock layer; a block without them just
    // runs its statements in order.
    for (auto* statement : statements)
    {
        auto r = statement->execute (s, returnedValue);

        if (r != ExecutionResult::Completed)
            return r;
    }

    return ExecutionResult::Completed;
}

RO::Statement* RO::BlockStatement::childAt (int i) const
{
    if (juce::isPositiveAndBelow (i, statements.size()))
        return statements[i];

    i -= statements.size();
    return juce::isPositiveAndBelow (i, lockStatements.size()) ? lockStatements[i] : nullptr;
}

bool RO::BlockStatement::swapChild (StatementPtr& holder, Statement* oldChild)
{
    auto index = statements.indexOf (oldChild);

    if (holder != nullptr)
    {
        auto* replacement = holder.release();

        if (index != -1)
            statements.set (index, replacement, true);
        else
            delete replacement;
    }
    else if (index != -1)
    {
        statements.remove (index, true);
    }

    return true;
}

RO::ExecutionResult RO::LoopStatement::execute (const ExecutionScope& s, juce::var* returnedValue) const
{
    if (isForIn)
        return executeForIn (s, returnedValue);

    initialiser->execute (s, nullptr);

    for (;;)
    {
        if (! isDoLoop && ! condition->evaluate (s))
            return ExecutionResult::Completed;

        auto r = body->execute (s, returnedValue);

        if (r == ExecutionResult::ReturnHit)
            return r;

        if (r == ExecutionResult::BreakHit)
            return ExecutionResult::Completed;

        step->execute (s, nullptr);

        if (isDoLoop && r != ExecutionResult::ContinueHit && ! condition->evaluate (s))
            return ExecutionResult::Completed;
    }
}

RO::ExecutionResult RO::LoopStatement::executeForIn (const ExecutionScope& s, juce::var* returnedValue) const
{
    if (collection == nullptr)
        location.throwError ("Iterator does not exist");

    iteratedValue = collection->evaluate (s);

    auto* previousLoop = s.currentLoop;
    s.currentLoop = const_cast<LoopStatement*> (this);
    iterationIndex = 0;

    struct RestoreLoop
    {
        ~RestoreLoop() { scope.currentLoop = previous; }
        const ExecutionScope& scope;
        LoopStatement* previous;
    } restore { s, previousLoop };

    int numPasses = 0;

    if (auto* array = iteratedValue.getArray())
        numPasses = array->size();
    else if (auto* buffer = juce::VariantBuffer::fromVar (iteratedValue))
        numPasses = buffer->size;
    else if (auto* o = iteratedValue.getDynamicObject())
        numPasses = o->getProperties().size();
    else
    {
        iteratedValue = juce::var();
        location.throwError ("no iterable type");
    }

    for (; iterationIndex < numPasses; ++iterationIndex)
    {
        auto r = body->execute (s, returnedValue);

        if (r == ExecutionResult::BreakHit)
            break;

        if (r == ExecutionResult::ReturnHit)
        {
            iteratedValue = juce::var();
            return r;
        }
    }

    iteratedValue = juce::var();
    return ExecutionResult::Completed;
}

RO::Statement* RO::LoopStatement::childAt (int i) const
{
    if (isForIn)
        return i == 0 ? (Statement*) collection.get() : i == 1 ? body.get() : nullptr;

    switch (i)
    {
        case 0: return initialiser.get();
        case 1: return step.get();
        case 2: return condition.get();
        case 3: return body.get();
        default: return nullptr;
    }
}

bool RO::LoopStatement::swapChild (StatementPtr& holder, Statement* oldChild)
{
    if (swapIf (condition, holder, oldChild) || swapIf (collection, holder, oldChild))
        return true;

    for (auto* part : { &initialiser, &step, &body })
    {
        if (oldChild != nullptr && part->get() == oldChild && holder != nullptr)
        {
            std::swap (*part, holder);
            return true;
        }
    }

    return false;
}

juce::var RO::LoopStatement::IteratorName::evaluate (const ExecutionScope& s) const
{
    auto* loop = s.currentLoop;

    if (loop == nullptr)
        location.throwError ("Illegal iterator target");

    const auto& v = loop->iteratedValue;
    const auto position = loop->iterationIndex;

    if (auto* array = v.getArray())
    {
        if (! juce::isPositiveAndBelow (position, array->size()))
            location.throwError ("Loop iterator index invalid. Do not change the array in a for...in loop");

        return array->getReference (position);
    }

    if (auto* buffer = juce::VariantBuffer::fromVar (v))
        return buffer->getSample (position);

    if (auto* o = v.getDynamicObject())
    {
        const auto& properties = o->getProperties();
        return juce::isPositiveAndBelow (position, properties.size()) ? properties.getName (position).toString() : juce::String();
    }

    location.throwError ("Illegal iterator target");
}

void RO::LoopStatement::IteratorName::assignValue (const ExecutionScope& s, const juce::var& newValue) const
{
    auto* loop = s.currentLoop;

    if (loop == nullptr)
        return;

    const auto& v = loop->iteratedValue;
    const auto position = loop->iterationIndex;

    if (auto* array = v.getArray())
    {
        if (position < 0)
            return;

        if (position >= array->size())
            array->add (newValue);
        else
            array->set (position, newValue);
    }
    else if (auto* buffer = juce::VariantBuffer::fromVar (v))
    {
        buffer->setSample (position, (float) (double) newValue);
    }
    else if (auto* o = v.getDynamicObject())
    {
        if (juce::isPositiveAndBelow (position, o->getProperties().size()))
            *o->getProperties().getVarPointerAt (position) = newValue;
    }
}

bool RO::IfStatement::swapChild (StatementPtr& holder, Statement* oldChild)
{
    if (swapIf (condition, holder, oldChild))
        return true;

    for (auto* branch : { &trueBranch, &falseBranch })
    {
        if (oldChild != nullptr && branch->get() == oldChild && holder != nullptr)
        {
            std::swap (*branch, holder);
            return true;
        }
    }

    return false;
}

} // namespace taiv
