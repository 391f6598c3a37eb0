#include "scripting/engine/VariableStatements.h"

namespace taiv
{

RO::ExecutionResult RO::ConstVarStatement::execute (const ExecutionScope& s, juce::var*) const
{
    ns->constObjects.set (name, initialValue->evaluate (s));
    return ExecutionResult::Completed;
}

RO::ExecutionResult RO::RegisterVarStatement::execute (const ExecutionScope& s, juce::var*) const
{
    // A name beyond the 32 slots is refused by the declaration; nothing to store.
    registers->addRegister (name, initialValue->evaluate (s));
    return ExecutionResult::Completed;
}

RO::ExecutionResult RO::GlobalVarStatement::execute (const ExecutionScope& s, juce::var*) const
{
    auto v = initialValue->evaluate (s);

    if (auto* g = s.root->specialData.globals.get())
        g->setProperty (name, v);

    return ExecutionResult::Completed;
}

RO::ExecutionResult RO::LocalVarStatement::execute (const ExecutionScope& s, juce::var*) const
{
    static_cast<InlineFunction::Object*> (function.get())->locals.set (name, initialValue->evaluate (s));
    return ExecutionResult::Completed;
}

RO::ExecutionResult RO::CallbackLocalStatement::execute (const ExecutionScope& s, juce::var*) const
{
    callback->locals.set (name, initialValue->evaluate (s));
    return ExecutionResult::Completed;
}

} // namespace taiv
