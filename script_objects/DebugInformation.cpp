/*
 * Turns script values and objects into debugger entries with a name, a type, a value text and
 * children. Some entries ask an object for its texts and fall back to fixed words when it is gone;
 * others hold a function that reads the value anew at each query, so what they show follows the
 * running script. Children of a value are again such reading entries that go through their
 * parent's value. Code that looks inside a value keeps it in a local first, since that may be the
 * only reference to its contents.
 */
#include "script_objects/DebugInformation.h"
#include "core/util/NumberText.h"
#include "data/VariantBuffer.h"
#include "script_objects/DebugValueDisplay.h"

namespace taiv
{

namespace
{
// Each level writes up to four elements, so a shared array nested deeply
// would grow the text fourfold per level even without a cycle.
constexpr int maxArrayTextDepth = 6;

/** path: the arrays being written around this one; one of them again is a cycle. */
juce::String arrayText (const juce::Array<juce::var>& a, juce::Array<const void*>& path)
{
    // An array a holding 1 and itself gives "[1, [...]]". With six arrays around it, a seventh is
    // cut the same way, which bounds the innermost level to 4 to the power of 6, or 4096,
    // elements.
    if (path.contains (&a) || path.size() >= maxArrayTextDepth)
        return "[...]";

    path.add (&a);
    juce::String text ("[");
    const int numShown = juce::jmin (4, a.size());

    for (int i = 0; i < numShown; ++i)
    {
        const auto& e = a.getReference (i);

        if (i > 0)
            text << ", ";

        // Inner arrays are written out, but a debuggable object gives just its name, so the text
        // does not go on into what that object holds.
        if (auto* inner = e.getArray())
            text << arrayText (*inner, path);
        else if (auto* d = dynamic_cast<DebugableObjectBase*> (e.getObject()))
            text << d->getDebugName();
        else
            text << numberText::toText (e);
    }

    // Taken off again on the way out, so that an array appearing twice side by side is written
    // twice; only one inside itself counts as a cycle.
    path.removeLast();
    // Five elements 1 to 5 read "[1, 2, 3, 4, (...)]"; exactly four close without the mark.
    text << (a.size() > numShown ? ", (...)]" : "]");
    return text;
}
} // namespace

juce::String arrayDebugText (const juce::var& v)
{
    auto* a = v.getArray();

    if (a == nullptr)
        return numberText::toText (v);

    juce::Array<const void*> path;
    return arrayText (*a, path);
}

juce::String varTypeText (const juce::var& v)
{
    if (v.isUndefined())  return "undefined";
    if (v.isArray())      return "Array";
    if (v.isBool())       return "bool";
    if (v.isInt() || v.isInt64()) return "int";
    // Has to come before the object test: a buffer is held as an object too and would otherwise be
    // named by the branch below.
    if (juce::VariantBuffer::isBuffer (v)) return "Buffer";

    if (v.isObject())
    {
        if (auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject()))
            return d->getDebugDataType();

        return "Object";
    }

    if (v.isDouble())     return "double";
    if (v.isString())     return "String";
    if (v.isMethod())     return "function";
    // A void value, which isUndefined does not match, ends here and reads the same as an undefined
    // one.
    return "undefined";
}

juce::String varValueText (const juce::var& v)
{
    // For a value that holds no object getObject gives null, and the cast passes the null on, so
    // plain values fall through to the tests below.
    if (auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject()))
        return d->getDebugValue();

    if (v.isArray())
        return arrayDebugText (v);

    if (auto* b = juce::VariantBuffer::fromVar (v))
        return b->toDebugString();

    return numberText::toText (v);
}

//==============================================================================
std::unique_ptr<juce::Component> DebugInformation::createPopupComponent()
{
    if (auto own = DebugInformationBase::createPopupComponent())
        return own;

    return createValuePopup (getTextForName(), getValue());
}

juce::String DebugableObjectInformation::getTextForName() const
{
    auto* o = object.get();

    if (o == nullptr)
        return {};

    // With the prefix "Content" an object named "knob" reads "Content.knob". Once the object is
    // gone the name and type are empty and only the value text says so.
    return prefix.isEmpty() ? o->getDebugName() : prefix + "." + o->getDebugName();
}

juce::String DebugableObjectInformation::getTextForType() const
{
    auto* o = object.get();
    return o != nullptr ? o->getDebugDataType() : juce::String();
}

juce::String DebugableObjectInformation::getTextForValue() const
{
    auto* o = object.get();
    return o != nullptr ? o->getDebugValue() : juce::String ("dangling");
}

// Built from the instance name, not from the debug name that getTextForName shows; the two may
// differ for one object.
juce::String DebugableObjectInformation::getCodeToInsert() const
{
    auto* o = object.get();

    if (o == nullptr)
        return {};

    return prefix.isEmpty() ? o->getInstanceName().toString() : prefix + "." + o->getInstanceName().toString();
}

bool DebugableObjectInformation::isWatchable() const
{
    auto* o = object.get();
    return o != nullptr && o->isWatchable();
}

//==============================================================================
juce::String LambdaValueInformation::getTextForName() const
{
    return prefix.isEmpty() ? name : prefix + "." + name;
}

DebugableObjectBase* LambdaValueInformation::getObject()
{
    return dynamic_cast<DebugableObjectBase*> (getValue().getObject());
}

const DebugableObjectBase* LambdaValueInformation::getObjectConst() const
{
    // The value keeps no counted reference here, so only objects that live
    // on elsewhere (script objects, functions) are handed out.
    return dynamic_cast<const DebugableObjectBase*> (getValue().getObject());
}

// The kinds are tested in the same order as in getChildElement. Keep the two in step, or a count
// would be taken from one kind of value and the children from another.
int LambdaValueInformation::getNumChildElements() const
{
    auto v = getValue();

    if (auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject()))
    {
        const int n = d->getNumChildElements();

        // -1 means that the object leaves its children to the value itself, so the tests below go
        // on; 0 is a real answer and ends here.
        if (n != -1)
            return n;
    }

    if (auto* b = juce::VariantBuffer::fromVar (v))
        return b->size <= 512 ? b->size : 0;

    if (auto* o = v.getDynamicObject())
        return o->getProperties().size();

    if (auto* a = v.getArray())
        return juce::jmin (128, a->size());

    return 0;
}

// A child keeps the parent and an index or property name, not the value, and reads through the
// parent at each query. The reference is weak: the child does not keep the parent alive, and once
// the parent is gone it reads 0.0 for a buffer sample and void otherwise.
DebugInformationBase::Ptr LambdaValueInformation::getChildElement (int index)
{
    auto v = getValue();

    if (auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject()))
        if (index < d->getNumChildElements())
            return d->getChildElement (index);

    juce::WeakReference<LambdaValueInformation> weakParent (this);

    if (auto* b = juce::VariantBuffer::fromVar (v))
    {
        juce::ignoreUnused (b);

        auto f = [weakParent, index]() -> juce::var
        {
            if (auto* p = weakParent.get())
            {
                const auto value = p->getValue();

                // Type and range are tested again at each read, because by then the parent may
                // hold another kind of value or a shorter buffer. Samples come from the first
                // channel.
                if (auto* buffer = juce::VariantBuffer::fromVar (value))
                    if (juce::isPositiveAndBelow (index, buffer->size))
                        return (double) buffer->buffer.getSample (0, index);
            }

            return 0.0;
        };

        return new LambdaValueInformation (f, juce::Identifier ("%PARENT%[" + juce::String (index) + "]"), prefix, kind, location);
    }

    if (auto* o = v.getDynamicObject())
    {
        // The position is turned into a name once, here. Later reads go by name, so the child
        // stays with its property when others are added or removed before it. An index out of
        // range leaves the name null and the child void.
        const auto propertyName = juce::isPositiveAndBelow (index, o->getProperties().size())
                                      ? o->getProperties().getName (index) : juce::Identifier();

        auto f = [weakParent, propertyName]() -> juce::var
        {
            if (auto* p = weakParent.get())
            {
                const auto value = p->getValue();

                if (auto* obj = value.getDynamicObject())
                    if (! propertyName.isNull())
                        return obj->getProperty (propertyName);
            }

            return {};
        };

        const auto childName = name + "." + propertyName.toString();
        return new LambdaValueInformation (f, childName.isEmpty() ? juce::Identifier() : juce::Identifier (childName),
                                           prefix, kind, location);
    }

    if (v.isArray())
    {
        auto f = [weakParent, index]() -> juce::var
        {
            if (auto* p = weakParent.get())
            {
                // Held: a value made on the spot owns the array alone.
                const auto value = p->getValue();

                if (auto* a = value.getArray())
                    if (juce::isPositiveAndBelow (index, a->size()))
                        return a->getReference (index);
            }

            return {};
        };

        // The name spells the path from the root: element 2 of "data" is "data[2]", and that one's
        // element 0 is "data[2][0]".
        return new LambdaValueInformation (f, juce::Identifier (name + "[" + juce::String (index) + "]"), prefix, kind, location);
    }

    // A value without contents gives a blank entry, not null.
    return new DebugInformationBase();
}

//==============================================================================
void DynamicDebugableObjectWrapper::getAllFunctionNames (juce::Array<juce::Identifier>& names) const
{
    // Each property lands in one of two lists: those that hold a native function here, the others
    // in getAllConstants. Without a target both add nothing.
    if (target != nullptr)
        for (auto& nv : target->getProperties())
            if (nv.value.isMethod())
                names.add (nv.name);
}

void DynamicDebugableObjectWrapper::getAllConstants (juce::Array<juce::Identifier>& names) const
{
    if (target != nullptr)
        for (auto& nv : target->getProperties())
            if (! nv.value.isMethod())
                names.add (nv.name);
}

juce::var DynamicDebugableObjectWrapper::getConstantValue (int index) const
{
    if (target != nullptr && juce::isPositiveAndBelow (index, target->getProperties().size()))
        return target->getProperties().getValueAt (index);

    return {};
}

//==============================================================================
bool DynamicObjectDebugInformation::isWatchable() const
{
    static const juce::Identifier bufferId ("Buffer");

    // Decided by the property's name alone, whatever value it holds.
    if (id == bufferId)
        return false;

    // A plain value or dynamic object gives null here and so counts as watchable.
    if (auto* o = getObjectConst())
        return o->isWatchable();

    return true;
}

DebugableObjectBase* DynamicObjectDebugInformation::getObject()
{
    auto v = getValue();

    if (auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject()))
        return d;

    if (auto* o = v.getDynamicObject())
    {
        // A plain dynamic object has no debug interface, so a wrapper owned by this entry stands
        // in for it. It is reused while the property holds the same object, which keeps pointers
        // from earlier calls valid; they end when the property holds another object and the
        // wrapper is replaced, or with this entry.
        if (wrapper == nullptr || wrapper->target.get() != o)
            wrapper = std::make_unique<DynamicDebugableObjectWrapper> (o, id, id);

        return wrapper.get();
    }

    return nullptr;
}

// Makes no wrapper, so for a plain dynamic object this gives null where getObject gives the
// wrapper.
const DebugableObjectBase* DynamicObjectDebugInformation::getObjectConst() const
{
    return dynamic_cast<const DebugableObjectBase*> (getValue().getObject());
}

int DynamicObjectDebugInformation::getNumChildElements() const
{
    auto v = getValue();

    // Here -1 becomes 0, whereas LambdaValueInformation takes it as a sign to look into the value.
    if (auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject()))
        return juce::jmax (0, d->getNumChildElements());

    if (auto* o = v.getDynamicObject())
        return o->getProperties().size();

    if (auto* a = v.getArray())
        return juce::jmin (128, a->size());

    return 0;
}

// Borrows LambdaValueInformation to build the child's name and kind, then gives the child a
// function that reads from the owner. The function holds a counted reference to the owner, so the
// child stays readable after this entry is gone.
DebugInformationBase::Ptr DynamicObjectDebugInformation::getChildElement (int index)
{
    // Children read the property anew each time, like the root's own entries.
    juce::DynamicObject::Ptr o (owner);
    // Copied so that the function below captures the name and not this entry.
    const auto propertyId = id;
    LambdaValueInformation parent ([o, propertyId]() { return o != nullptr ? o->getProperty (propertyId) : juce::var(); },
                                   id, {}, kind, {});

    // A debuggable object makes its own children and gets the index as it came, so the range is
    // for that object to check.
    if (auto* d = dynamic_cast<DebugableObjectBase*> (parent.getValue().getObject()))
        return d->getChildElement (index);

    auto child = parent.getChildElement (index);

    // Left as it was, the child would read through a weak reference to the local parent and give
    // 0.0 or void as soon as this method returns. The blank entry for a value without contents
    // fails the cast and passes unchanged.
    if (auto* l = dynamic_cast<LambdaValueInformation*> (child.get()))
    {
        // The temporary parent goes away: give the child a value of its own.
        auto parentValue = parent.valueFunction;
        auto childName = l->name;

        // Values are held while read: one made on the spot owns its contents alone.
        const auto parentNow = parent.getValue();

        // The three cases follow the order of LambdaValueInformation::getChildElement, so the new
        // function reads the kind of value the child was named for. Like the functions there, each
        // one tests type and range again when it runs.
        if (juce::VariantBuffer::fromVar (parentNow) != nullptr)
        {
            l->valueFunction = [parentValue, index]() -> juce::var
            {
                const auto value = parentValue();

                if (auto* buffer = juce::VariantBuffer::fromVar (value))
                    if (juce::isPositiveAndBelow (index, buffer->size))
                        return (double) buffer->buffer.getSample (0, index);

                return 0.0;
            };
        }
        else if (auto* obj = parentNow.getDynamicObject())
        {
            // Looked up while the value is held, so that the child follows the property by name
            // and not by position.
            const auto name = juce::isPositiveAndBelow (index, obj->getProperties().size()) ? obj->getProperties().getName (index) : juce::Identifier();
            l->valueFunction = [parentValue, name]() -> juce::var
            {
                const auto value = parentValue();

                if (auto* p = value.getDynamicObject())
                    if (! name.isNull())
                        return p->getProperty (name);

                return {};
            };
        }
        else
        {
            l->valueFunction = [parentValue, index]() -> juce::var
            {
                const auto value = parentValue();

                if (auto* a = value.getArray())
                    if (juce::isPositiveAndBelow (index, a->size()))
                        return a->getReference (index);

                return {};
            };
        }
    }

    return child;
}

//==============================================================================
int ObjectDebugInformation::getType() const
{
    // A kind of 0 or more overrides the object's own type number; a negative one asks the object,
    // and gives 0 when that is gone.
    if (kind >= 0)
        return kind;

    auto* o = object.get();
    return o != nullptr ? o->getSubTypeNumber() : 0;
}

juce::String ObjectDebugInformation::getTextForName() const
{
    auto* o = object.get();
    return o != nullptr ? o->getDebugName() : juce::String ("undefined");
}

juce::String ObjectDebugInformation::getTextForType() const
{
    auto* o = object.get();
    return o != nullptr ? o->getDebugDataType() : juce::String ("undefined");
}

juce::String ObjectDebugInformation::getTextForValue() const
{
    auto* o = object.get();
    return o != nullptr ? o->getDebugValue() : juce::String ("empty");
}

juce::String ObjectDebugInformation::getCodeToInsert() const
{
    auto* o = object.get();
    return o != nullptr ? o->getInstanceName().toString() : juce::String();
}

} // namespace taiv
