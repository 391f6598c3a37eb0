#include "scripting/engine/CycleCollector.h"

#include "scripting/engine/FunctionObject.h"
#include "scripting/engine/InlineFunction.h"
#include "scripting/engine/Operators.h"

#include <limits>

namespace taiv
{

ScriptCycleCollector::~ScriptCycleCollector() = default;

namespace
{
/** JUCE keeps an array of a value in a reference-counted holder it does not
    expose: a ReferenceCountedObject with the array right after it. */
const juce::ReferenceCountedObject* holderOf (const juce::Array<juce::var>* array)
{
    constexpr auto align = alignof (juce::Array<juce::var>);
    constexpr auto offset = (sizeof (juce::ReferenceCountedObject) + align - 1) / align * align;
    return reinterpret_cast<const juce::ReferenceCountedObject*> (reinterpret_cast<const char*> (array) - offset);
}

/** Whether that layout holds in this build, checked on copies of an array. */
bool arrayHolderIsKnown()
{
    static const bool known = []
    {
        juce::var a { juce::Array<juce::var>() };
        juce::var b (a);
        const auto* holder = holderOf (a.getArray());

        if (holder->getReferenceCount() != 2)
            return false;

        b = juce::var();
        return holder->getReferenceCount() == 1;
    }();

    return known;
}
} // namespace

const void* ScriptCycleCollector::containerOf (const juce::var& value)
{
    if (auto* array = value.getArray())
        return array;

    return value.getDynamicObject();
}

int ScriptCycleCollector::getReferenceCount (const juce::var& value)
{
    if (auto* array = value.getArray())
        // An array whose count cannot be read counts as held from outside.
        return arrayHolderIsKnown() ? holderOf (array)->getReferenceCount() : std::numeric_limits<int>::max();

    return value.getObject()->getReferenceCount();
}

void ScriptCycleCollector::forEachValueInCode (const RO::Statement* code, const std::function<void (const juce::var&)>& visit)
{
    // The nodes that hold values: literals and the calls of inline functions,
    // which keep the function they call. What other nodes hold counts as held
    // from outside, which only keeps more alive.
    std::vector<const RO::Statement*> pending;

    if (code != nullptr)
        pending.push_back (code);

    while (! pending.empty())
    {
        auto* node = pending.back();
        pending.pop_back();

        if (auto* literal = dynamic_cast<const RO::LiteralValue*> (node))
        {
            visit (literal->value);
        }
        else if (auto* call = dynamic_cast<const RO::InlineFunction::FunctionCall*> (node))
        {
            if (call->functionReference != nullptr)
                visit (juce::var (call->functionReference.get()));

            for (auto& v : call->argumentValues)
                visit (v);

            visit (call->returnSlot);
        }

        // As the optimisation passes walk a tree: children up to the first gap.
        for (int i = 0; auto* child = node->childAt (i); ++i)
            pending.push_back (child);
    }
}

void ScriptCycleCollector::forEachChild (const juce::var& value, const std::function<void (const juce::var&)>& visit)
{
    if (auto* array = value.getArray())
    {
        for (auto& element : *array)
            visit (element);

        return;
    }

    auto* object = value.getDynamicObject();

    if (object == nullptr)
        return;

    for (auto& nv : object->getProperties())
        visit (nv.value);

    if (auto* f = dynamic_cast<RO::FunctionObject*> (object))
    {
        visit (f->capturedScope);

        if (f->debugScope != nullptr)
            visit (juce::var (f->debugScope.get()));

        forEachValueInCode (f->body.get(), visit);
    }
    else if (auto* inlineFunction = dynamic_cast<RO::InlineFunction::Object*> (object))
    {
        for (auto& nv : inlineFunction->locals)
            visit (nv.value);

        visit (inlineFunction->lastReturnValue);
        forEachValueInCode (inlineFunction->body.get(), visit);
    }
}

void ScriptCycleCollector::clear (const juce::var& value)
{
    if (auto* array = value.getArray())
    {
        array->clear();
        return;
    }

    auto* object = value.getDynamicObject();

    if (object == nullptr)
        return;

    object->clear();

    // The code of a function that nothing can call any more holds values too.
    if (auto* f = dynamic_cast<RO::FunctionObject*> (object))
    {
        f->capturedScope = juce::var();
        f->debugScope = nullptr;
        f->body.reset();
    }
    else if (auto* inlineFunction = dynamic_cast<RO::InlineFunction::Object*> (object))
    {
        inlineFunction->locals.clear();
        inlineFunction->lastReturnValue = juce::var();
        inlineFunction->body.reset();
    }
}

void ScriptCycleCollector::walk (const juce::var& start, bool asShared)
{
    // A stack of its own: arrays nest as deep as a script likes.
    std::vector<juce::var> pending { start };

    while (! pending.empty())
    {
        const auto value = std::move (pending.back());
        pending.pop_back();
        auto* container = containerOf (value);

        if (container == nullptr || shared.count (container) != 0 || indexOf.count (container) != 0)
            continue;

        if (asShared)
        {
            shared.insert (container);
        }
        else
        {
            indexOf.emplace (container, nodes.size());
            nodes.push_back ({ value });
        }

        forEachChild (value, [&pending] (const juce::var& child)
        {
            if (containerOf (child) != nullptr)
                pending.push_back (child);
        });
    }
}

void ScriptCycleCollector::addShared (const juce::var& value)
{
    walk (value, true);
}

void ScriptCycleCollector::addRoot (const juce::var& value)
{
    walk (value, false);
}

int ScriptCycleCollector::runRound()
{
    // References from recorded objects, against each object's count: what is
    // left over (beyond the one held here) comes from outside.
    std::vector<int> internal (nodes.size(), 0);

    auto find = [this] (const juce::var& v) -> Node*
    {
        auto* container = containerOf (v);
        auto it = container != nullptr ? indexOf.find (container) : indexOf.end();
        return it != indexOf.end() ? &nodes[it->second] : nullptr;
    };

    for (auto& n : nodes)
        forEachChild (n.value, [&] (const juce::var& child)
        {
            if (auto* target = find (child))
                ++internal[(size_t) (target - nodes.data())];
        });

    std::vector<Node*> reached;

    for (size_t i = 0; i < nodes.size(); ++i)
    {
        auto& n = nodes[i];
        n.alive = getReferenceCount (n.value) - 1 > internal[i];

        if (n.alive)
            reached.push_back (&n);
    }

    while (! reached.empty())
    {
        auto* n = reached.back();
        reached.pop_back();

        forEachChild (n->value, [&] (const juce::var& child)
        {
            if (auto* target = find (child); target != nullptr && ! target->alive)
            {
                target->alive = true;
                reached.push_back (target);
            }
        });
    }

    int numCleared = 0;

    for (auto& n : nodes)
    {
        if (! n.alive && ! n.cleared)
        {
            clear (n.value);
            n.cleared = true;
            ++numCleared;
        }
    }

    return numCleared;
}

int ScriptCycleCollector::breakCycles()
{
    // Clearing a function's code can leave what only that code held free to
    // go as well: rounds until one clears nothing.
    int total = 0;

    while (const int n = runRound())
        total += n;

    nodes.clear();
    indexOf.clear();
    return total;
}

} // namespace taiv
