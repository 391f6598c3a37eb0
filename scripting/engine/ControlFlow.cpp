#include "scripting/engine/ControlFlow.h"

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
