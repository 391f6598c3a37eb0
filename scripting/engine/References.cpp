#include "scripting/engine/ApiCalls.h"
#include "core/util/NumberText.h"
#include "scripting/engine/ValueKinds.h"
#include "scripting/objects/FixLayoutObjects.h"
#include "core/util/CheckedNumber.h"

#include <cmath>
#include <limits>

namespace taiv
{

juce::var* NamedSlotLookup::search (juce::NamedValueSet::NamedValue* first, juce::NamedValueSet::NamedValue* end,
                                    const juce::Identifier& name) const noexcept
{
    for (auto* nv = first; nv < end; ++nv)
    {
        if (nv->name == name)
        {
            lastPosition.store ((int) (nv - first), std::memory_order_relaxed);
            return &nv->value;
        }
    }

    return nullptr;
}

juce::var* RO::UnqualifiedName::searchScopes (const ExecutionScope& s) const noexcept
{
    for (auto* scope = &s; scope != nullptr; scope = scope->parent)
        if (auto* v = slot.find (scope->scopeObject->getProperties(), name))
            return v;

    return nullptr;
}

juce::var RO::UnqualifiedName::evaluate (const ExecutionScope& s) const
{
    if (auto* v = findInScopes (s))
        return *v;

    return juce::var::undefined();
}

void RO::UnqualifiedName::assignValue (const ExecutionScope& s, const juce::var& newValue) const
{
    if (auto* v = findInScopes (s))
    {
        *v = newValue;
        return;
    }

    if (auto* v = slot.find (s.root->getProperties(), name))
    {
        *v = newValue;
        return;
    }

    if (allowDefinition)
        s.root->setProperty (name, newValue);
    else
        location.throwError ("Unqualified assignments are not supported anymore. Use `var` or `const var` or `reg` for definitions");
}

//==============================================================================
juce::var RO::GlobalReference::evaluate (const ExecutionScope& s) const
{
    // The engine's current globals object, which may differ from the one
    // seen at parse time.
    if (auto* g = s.root->specialData.globals.get())
        return g->getProperty (name);

    return {};
}

void RO::GlobalReference::assignValue (const ExecutionScope& s, const juce::var& v) const
{
    if (auto* g = s.root->specialData.globals.get())
        g->setProperty (name, v);
}

juce::var RO::ConstReference::evaluate (const ExecutionScope&) const
{
    if (juce::isPositiveAndBelow (index, (int) ns->constObjects.size()))
        return ns->constObjects.getValueAt (index);

    return {};
}

void RO::ConstReference::evaluateOperand (const ExecutionScope&, Operand& result) const
{
    if (juce::isPositiveAndBelow (index, (int) ns->constObjects.size()))
        result.setFrom (ns->constObjects.getValueAt (index));
}

bool RO::ConstReference::readNumber (const ExecutionScope&, valuekinds::Number& n) const
{
    if (juce::isPositiveAndBelow (index, (int) ns->constObjects.size()))
        return valuekinds::decodeNumber (ns->constObjects.getValueAt (index), n);

    n = {};
    return true;
}

bool RO::ConstReference::isCompileTimeConstant() const
{
    if (! juce::isPositiveAndBelow (index, (int) ns->constObjects.size()))
        return true;

    const auto& v = ns->constObjects.getValueAt (index);
    return ! (v.isObject() || v.isArray());
}

//==============================================================================
juce::var RO::ArrayDeclaration::evaluate (const ExecutionScope& s) const
{
    juce::Array<juce::var> a;

    for (auto* v : values)
        a.add (v->evaluate (s));

    return a;
}

static bool swapOwned (juce::OwnedArray<RO::Expression>& values, RO::StatementPtr& holder, RO::Statement* oldChild)
{
    auto index = values.indexOf (dynamic_cast<RO::Expression*> (oldChild));

    if (oldChild == nullptr || index == -1)
        return false;

    auto* replacement = dynamic_cast<RO::Expression*> (holder.get());

    if (replacement != nullptr)
        holder.release();
    else
        holder.reset();

    holder.reset (values.removeAndReturn (index));
    values.insert (index, replacement);
    return true;
}

bool RO::ArrayDeclaration::swapChild (StatementPtr& holder, Statement* oldChild)
{
    return swapOwned (values, holder, oldChild);
}

juce::var RO::ObjectDeclaration::evaluate (const ExecutionScope& s) const
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());

    for (int i = 0; i < names.size(); ++i)
        o->setProperty (names[i], values[i]->evaluate (s));

    return o.get();
}

bool RO::ObjectDeclaration::swapChild (StatementPtr& holder, Statement* oldChild)
{
    return swapOwned (values, holder, oldChild);
}

//==============================================================================
/** Index of a subscript: numbers saturate (NaN gives 0) instead of reaching
    the undefined conversion of an out-of-range double to int. */
static int toIndex (const juce::var& v) noexcept
{
    return checkedInt (v, 0);
}

/** A subscript of a buffer that names a member instead of a sample: a text
    that does not begin as a number. As a number "normalise" reads 0, and
    writing it would land in the buffer's first sample. */
static bool isMemberName (const juce::var& key)
{
    if (! key.isString())
        return false;

    const auto text = key.toString().trim();
    const auto first = text[0];
    return ! (juce::CharacterFunctions::isDigit (first) || first == '-' || first == '+' || first == '.');
}

static AssignableObject* asAssignable (const juce::var& v)
{
    return dynamic_cast<AssignableObject*> (v.getObject());
}

void RO::ArraySubscript::fixIndex (const ExecutionScope& s, const AssignableObject& target) const
{
    if (cachedIndex != -1)
        return;

    if (auto* dot = dynamic_cast<DotOperator*> (index.get()))
    {
        auto* constParent = dynamic_cast<ConstReference*> (dot->parent.get());

        if (constParent == nullptr)
            location.throwError ("[]-access using dot operator only valid with const objects as parent");

        auto* api = dynamic_cast<ConstScriptingObject*> (constParent->evaluate (s).getObject());

        if (api == nullptr)
            location.throwError ("[]-access using dot operator only valid with const objects as parent");

        auto constantValue = api->getConstantValue (api->getConstantIndex (dot->child));

        if (! (constantValue.isInt() || constantValue.isInt64()))
            location.throwError ("[]- access only possible with int values");

        cachedIndex = (int) constantValue;
        return;
    }

    const bool isFixedKind = dynamic_cast<LiteralValue*> (index.get()) != nullptr
                          || dynamic_cast<ConstReference*> (index.get()) != nullptr
                          || dynamic_cast<ApiConstant*> (index.get()) != nullptr;

    if (! isFixedKind)
        return;

    auto key = index->evaluate (s);
    cachedIndex = target.resolveIndex (key);

    if (cachedIndex == -1)
        location.throwError ("Property " + numberText::toText (key) + " not found");
}

juce::Array<juce::var>* RO::ArraySubscript::arrayInPlace (const ExecutionScope& s) const
{
    // An array can be neither a buffer nor an indexed object, so looking
    // for it first changes no result.
    if (index->readIsSilent())
        if (auto* stored = object->storedValue (s))
            return stored->getArray();

    return nullptr;
}

void RO::ArraySubscript::evaluateOperand (const ExecutionScope& s, Operand& result) const
{
    if (auto* array = arrayInPlace (s))
    {
        auto i = toIndex (index->evaluate (s));

        if (juce::isPositiveAndBelow (i, array->size()))
            result.setFrom (array->getReference (i));

        return;
    }

    result.setFrom (evaluate (s));
}

juce::var RO::ArraySubscript::evaluate (const ExecutionScope& s) const
{
    if (auto* array = arrayInPlace (s))
    {
        auto i = toIndex (index->evaluate (s));
        return juce::isPositiveAndBelow (i, array->size()) ? array->getReference (i) : juce::var();
    }

    auto target = object->evaluate (s);

    if (auto* buffer = juce::VariantBuffer::fromVar (target))
    {
        const auto key = index->evaluate (s);

        // A name reads what the member access of that name reads.
        if (isMemberName (key))
        {
            const auto name = key.toString();
            return name.isEmpty() ? juce::var::undefined() : buffer->getProperty (juce::Identifier (name));
        }

        return (double) (*buffer)[toIndex (key)];
    }

    if (auto* assignable = asAssignable (target))
    {
        fixIndex (s, *assignable);

        const int fixed = cachedIndex;

        if (fixed != -1)
            return assignable->getAssignedValue (fixed);

        return assignable->getAssignedValue (toIndex (index->evaluate (s)));
    }

    if (auto* array = target.getArray())
    {
        auto i = toIndex (index->evaluate (s));

        if (juce::isPositiveAndBelow (i, array->size()))
            return array->getReference (i);

        return {};
    }

    if (auto* o = target.getDynamicObject())
    {
        auto key = numberText::toText (index->evaluate (s));

        if (key.isEmpty())
            return juce::var::undefined();

        return o->getProperty (juce::Identifier (key));
    }

    return juce::var::undefined();
}

void RO::ArraySubscript::assignToArray (juce::Array<juce::var>& array, int i, const juce::var& newValue) const
{
    // Growing an array far past its end would take all memory for nothing.
    if (i > MaxArrayIndex)
        location.throwError ("Array index " + juce::String (i) + " is out of range (at most " + juce::String (MaxArrayIndex) + ")");

    while (array.size() < i)
        array.add (juce::var::undefined());

    if (i < 0)
        return;

    if (i < array.size())
        array.set (i, newValue);
    else
        array.add (newValue);
}

void RO::ArraySubscript::assignValue (const ExecutionScope& s, const juce::var& newValue) const
{
    if (auto* array = arrayInPlace (s))
    {
        assignToArray (*array, toIndex (index->evaluate (s)), newValue);
        return;
    }

    auto target = object->evaluate (s);

    if (auto* buffer = juce::VariantBuffer::fromVar (target))
    {
        const auto key = index->evaluate (s);

        // A name is that buffer's own member, as the member access writes it.
        if (isMemberName (key))
        {
            const auto name = key.toString();

            if (name.isEmpty())
                location.throwError ("Cannot assign to a property with an empty name");

            buffer->setProperty (juce::Identifier (name), newValue);
            return;
        }

        auto i = toIndex (key);
        // Beyond the float range a value is infinite as a float, as below.
        const auto d = checkedDouble (newValue, 0.0);
        auto sample = std::abs (d) <= (double) std::numeric_limits<float>::max() ? (float) d : 0.0f;

        // Anything that is not a normal number would poison the audio that
        // reads the buffer.
        if (! std::isfinite (sample) || (sample != 0.0f && std::fpclassify (sample) == FP_SUBNORMAL))
            sample = 0.0f;

        (*buffer)[i] = sample;
        return;
    }

    if (auto* array = target.getArray())
    {
        assignToArray (*array, toIndex (index->evaluate (s)), newValue);
        return;
    }

    if (auto* assignable = asAssignable (target))
    {
        fixIndex (s, *assignable);
        const int fixed = cachedIndex;
        assignable->assign (fixed != -1 ? fixed : toIndex (index->evaluate (s)), newValue);
        return;
    }

    if (auto* o = target.getDynamicObject())
    {
        const auto key = numberText::toText (index->evaluate (s));

        // A property needs a name; an empty one cannot be stored or read back.
        if (key.isEmpty())
            location.throwError ("Cannot assign to a property with an empty name");

        o->setProperty (juce::Identifier (key), newValue);
        return;
    }

    Expression::assignValue (s, newValue);
}

//==============================================================================
static const juce::Identifier& lengthId()
{
    static const juce::Identifier length ("length");
    return length;
}

juce::var RO::DotOperator::evaluate (const ExecutionScope& s) const
{
    // A stored operand is read in place as long as no code of an object runs.
    if (auto* stored = parent->storedValue (s))
    {
        if (child != lengthId())
            if (auto* o = stored->getDynamicObject())
                if (auto* v = o->getProperties().getVarPointer (child))
                    return *v;
    }

    auto p = parent->evaluate (s);
    const auto& length = lengthId();

    if (child == length)
    {
        if (auto* array = p.getArray())
            return array->size();

        if (auto* buffer = juce::VariantBuffer::fromVar (p))
            return buffer->size;

        if (p.isString())
            return p.toString().length();
    }

    if (auto* o = p.getDynamicObject())
    {
        if (auto* v = o->getProperties().getVarPointer (child))
            return *v;

        return o->getProperty (child);
    }

    if (auto* api = dynamic_cast<ConstScriptingObject*> (p.getObject()))
    {
        auto constantIndex = api->getConstantIndex (child);

        if (constantIndex != -1)
            return api->getConstantValue (constantIndex);
    }

    if (auto* fixed = fixobj::ObjectReference::fromVar (p))
    {
        bool found = false;
        auto v = fixed->getMember (child, found);

        if (! found)
            location.throwError ("can't find property " + child.toString());

        return v;
    }

    return juce::var::undefined();
}

void RO::DotOperator::assignValue (const ExecutionScope& s, const juce::var& newValue) const
{
    auto p = parent->evaluate (s);

    if (auto* o = p.getDynamicObject())
    {
        o->setProperty (child, newValue);
        return;
    }

    if (auto* member = fixobj::ObjectReference::MemberReference::fromVar (p))
    {
        member->setValue (newValue);
        return;
    }

    if (auto* fixed = fixobj::ObjectReference::fromVar (p))
    {
        if (! fixed->setMember (child, newValue))
            location.throwError ("Can't find property " + child.toString());

        return;
    }

    Expression::assignValue (s, newValue);
}

bool RO::DotOperator::isCompileTimeConstant() const
{
    if (! parent->isCompileTimeConstant())
        return false;

    juce::DynamicObject::Ptr emptyScope (new juce::DynamicObject());
    ExecutionScope scope (nullptr, nullptr, emptyScope.get());

    try
    {
        auto v = evaluate (scope);
        juce::ignoreUnused (v);
        auto p = parent->evaluate (scope);

        if (auto* api = dynamic_cast<ConstScriptingObject*> (p.getObject()))
            return api->getConstantIndex (child) != -1;
    }
    catch (...)
    {
    }

    return false;
}

} // namespace taiv
