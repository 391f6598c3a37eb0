#include "scripting/engine/SelfContainedCode.h"
#include "scripting/engine/FunctionObject.h"

#include <typeinfo>

namespace taiv::selfcontained
{

using RO = TaivJavascriptEngine::RootObject;

namespace
{
    template <typename T>
    const T* exactly (const RO::Statement* s) noexcept
    {
        return typeid (*s) == typeid (T) ? static_cast<const T*> (s) : nullptr;
    }

    const juce::Identifier& thisName()
    {
        static const juce::Identifier name ("this");
        return name;
    }

    /** Walks a tree once. `ownNames` are the names a write may go to: names
        found in the call's own scope object whenever the write runs. */
    struct Examiner
    {
        juce::Array<juce::Identifier> ownNames;
        bool namesThis = false;

        bool owns (const RO::Expression* target) const
        {
            auto* name = target != nullptr ? exactly<RO::UnqualifiedName> (target) : nullptr;
            return name != nullptr && name->name != thisName() && ownNames.contains (name->name);
        }

        bool children (const RO::Statement* s)
        {
            for (int i = 0; auto* child = s->childAt (i); ++i)
                if (! expression (child))
                    return false;

            return true;
        }

        bool expression (const RO::Statement* e)
        {
            if (e == nullptr)
                return false;

            if (auto* name = exactly<RO::UnqualifiedName> (e))
            {
                namesThis = namesThis || name->name == thisName();
                return true;
            }

            if (exactly<RO::Expression> (e) != nullptr || exactly<RO::LiteralValue> (e) != nullptr
                || exactly<RO::ConstReference> (e) != nullptr || exactly<RO::RegisterName> (e) != nullptr
                || exactly<RO::CallbackParameterReference> (e) != nullptr || exactly<RO::CallbackLocalReference> (e) != nullptr)
                return true;

            // Reads that copy what they find and make new containers; no
            // getter of a stored object runs script code.
            if (dynamic_cast<const RO::BinaryOperatorBase*> (e) != nullptr
                || exactly<RO::ConditionalOp> (e) != nullptr || exactly<RO::IsDefinedTest> (e) != nullptr
                || exactly<RO::DotOperator> (e) != nullptr || exactly<RO::ArraySubscript> (e) != nullptr
                || exactly<RO::ArrayDeclaration> (e) != nullptr || exactly<RO::ObjectDeclaration> (e) != nullptr)
                return children (e);

            if (auto* a = exactly<RO::Assignment> (e))
                return owns (a->target.get()) && expression (a->newValue.get());

            // The target is also the left operand inside newValue.
            if (auto* a = dynamic_cast<const RO::SelfAssignment*> (e))
                return owns (a->target) && expression (a->newValue.get());

            return false;
        }

        bool statement (const RO::Statement* s)
        {
            if (s == nullptr)
                return false;

            if (exactly<RO::Statement> (s) != nullptr || exactly<RO::BreakStatement> (s) != nullptr
                || exactly<RO::ContinueStatement> (s) != nullptr)
                return true;

            if (auto* block = exactly<RO::BlockStatement> (s))
            {
                if (! block->lockStatements.isEmpty())
                    return false;

                for (auto* child : block->statements)
                    if (! statement (child))
                        return false;

                return true;
            }

            if (auto* v = exactly<RO::VarStatement> (s))
                return v->name != thisName() && expression (v->initialiser.get());

            if (auto* r = exactly<RO::ReturnStatement> (s))
                return expression (r->returnValue.get());

            if (auto* i = exactly<RO::IfStatement> (s))
                return expression (i->condition.get()) && statement (i->trueBranch.get()) && statement (i->falseBranch.get());

            if (auto* l = exactly<RO::LoopStatement> (s))
                return ! l->isForIn && statement (l->initialiser.get()) && expression (l->condition.get())
                       && statement (l->step.get()) && statement (l->body.get());

            return dynamic_cast<const RO::Expression*> (s) != nullptr && expression (s);
        }

        /** The top block of a body: its own declarations count for the statements after them. */
        bool body (const RO::Statement* s)
        {
            auto* block = s != nullptr ? exactly<RO::BlockStatement> (s) : nullptr;

            if (block == nullptr || ! block->lockStatements.isEmpty())
                return statement (s);

            for (auto* child : block->statements)
            {
                if (! statement (child))
                    return false;

                declare (child);
            }

            return true;
        }

        /** The variables that a statement of the top block has surely
            declared once the next one runs: its own, and those of the
            blocks it runs whole. Declarations inside branches and loops
            may not have run, so writes to those names stay unowned. */
        void declare (const RO::Statement* s)
        {
            if (auto* v = exactly<RO::VarStatement> (s))
                ownNames.add (v->name);
            else if (auto* block = exactly<RO::BlockStatement> (s))
                for (auto* child : block->statements)
                    declare (child);
        }
    };
}

bool readsOnly (const RO::Statement* e)
{
    Examiner x;
    return x.expression (e);
}

BodyTraits examineBody (const RO::Statement* body, const juce::Array<juce::Identifier>& parameters)
{
    Examiner x;
    BodyTraits t;

    for (auto& p : parameters)
    {
        // A parameter that shadows `this` or another parameter changes the
        // layout of the scope object.
        if (p == thisName() || x.ownNames.contains (p))
            return t;

        x.ownNames.add (p);
    }

    t.selfContained = x.body (body);
    t.namesThis = x.namesThis;

    if (auto* block = body != nullptr ? exactly<RO::BlockStatement> (body) : nullptr)
        t.plainBlock = block->lockStatements.isEmpty();

    return t;
}

} // namespace taiv::selfcontained
