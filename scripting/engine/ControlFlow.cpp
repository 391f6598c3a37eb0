#include "scripting/engine/ControlFlow.h"
#include "scripting/VariantBuffer.h"
#include "scripting/engine/References.h"
#include "scripting/objects/ApiClass.h"

namespace taiv
{

RO::ExecutionResult RO::BlockStatement::executeLocked (const ExecutionScope& s, juce::var* returnedValue) const
{
    // The locks are held from before the first statement to after the last,
    // and are left again when a statement or a later lock step raises.
    struct HeldLocks
    {
        ~HeldLocks()
        {
            for (int i = 0; i < numEntered; ++i)
            {
                auto* ls = static_cast<LockStatement*> (block.lockStatements[i]);

                if (auto* l = entered[i])
                {
                    if (ls->isReadLock)
                        l->exitRead();
                    else
                        l->exitWrite();
                }
            }
        }

        const BlockStatement& block;
        juce::ReadWriteLock* entered[16] = {};
        int numEntered = 0;
    } held { *this };

    const int numLocks = juce::jmin (lockStatements.size(), (int) juce::numElementsInArray (held.entered));

    for (int i = 0; i < numLocks; ++i)
    {
        auto* ls = static_cast<LockStatement*> (lockStatements[i]);
        ls->execute (s, nullptr);
        auto* l = ls->lock.load();

        if (l != nullptr)
        {
            if (ls->isReadLock)
                l->enterRead();
            else
                l->enterWrite();
        }

        held.entered[i] = l;
        held.numEntered = i + 1;
    }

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

    // A body block without locks is run here, one call less per pass.
    auto* block = dynamic_cast<const BlockStatement*> (body.get());

    if (block != nullptr && ! block->lockStatements.isEmpty())
        block = nullptr;

    for (;;)
    {
        if (s.root->deadline.hasPassed())
            location.throwError (ExecutionDeadline::timeoutMessage);

        if (! isDoLoop && ! condition->isTrue (s))
            return ExecutionResult::Completed;

        auto r = block != nullptr ? block->executeStatements (s, returnedValue) : body->execute (s, returnedValue);

        if (r == ExecutionResult::ReturnHit)
            return r;

        if (r == ExecutionResult::BreakHit)
            return ExecutionResult::Completed;

        step->execute (s, nullptr);

        if (isDoLoop && r != ExecutionResult::ContinueHit && ! condition->isTrue (s))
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
        if (s.root->deadline.hasPassed())
        {
            iteratedValue = juce::var();
            location.throwError (ExecutionDeadline::timeoutMessage);
        }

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

//==============================================================================
RO::Statement* RO::CaseStatement::childAt (int i) const
{
    if (juce::isPositiveAndBelow (i, labels.size()))
        return labels[i];

    return i == labels.size() ? body.get() : nullptr;
}

RO::ExecutionResult RO::SwitchStatement::execute (const ExecutionScope& s, juce::var* returnedValue) const
{
    const auto value = condition->evaluate (s);

    for (auto* c : cases)
    {
        if (! c->labelsEvaluated)
        {
            const juce::SpinLock::ScopedLockType sl (labelLock);

            if (! c->labelsEvaluated)
            {
                for (auto* label : c->labels)
                    c->labelValues.add (label->evaluate (s));

                c->labels.clear();
                c->labelsEvaluated = true;
            }
        }

        for (auto& labelValue : c->labelValues)
        {
            if (value == labelValue)
            {
                auto r = c->execute (s, returnedValue);

                if (r == ExecutionResult::ReturnHit)
                    return r;

                if (r == ExecutionResult::BreakHit)
                    return ExecutionResult::Completed;

                break;
            }
        }
    }

    if (defaultCase != nullptr)
        if (defaultCase->execute (s, returnedValue) == ExecutionResult::ReturnHit)
            return ExecutionResult::ReturnHit;

    return ExecutionResult::Completed;
}

//==============================================================================
juce::ReadWriteLock* RO::LockStatement::resolveLock (const ExecutionScope& s) const
{
    if (auto* r = dynamic_cast<RegisterName*> (lockTarget.get()))
        return &r->registers->getLock (r->index);

    if (auto* c = dynamic_cast<ConstReference*> (lockTarget.get()))
        if (auto* api = dynamic_cast<ApiClass*> (c->evaluate (s).getObject()))
            return &api->getApiLock();

    return nullptr;
}

RO::ExecutionResult RO::LockStatement::execute (const ExecutionScope& s, juce::var*) const
{
    auto* l = resolveLock (s);
    lock = l;

    if (l == nullptr)
        location.throwError ("Can't lock this object");

    return ExecutionResult::Completed;
}

} // namespace taiv
