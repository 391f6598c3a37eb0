#include "scripting/api/ScriptingApiContent.h"

#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{
namespace ScriptingApi
{

using SC = Content::ScriptComponent;

namespace
{
const juce::Identifier idId ("id"), typeId ("type"), xId ("x"), yId ("y"), saveInPresetId ("saveInPreset"),
    defaultValueId ("defaultValue"), macroControlId ("macroControl"), controlId ("Control"), valueId ("value"),
    contentId ("Content");

SC* asComponent (ApiClass* o) { return static_cast<SC*> (o); }
Content* asContent (ApiClass* o) { return static_cast<Content*> (o); }

juce::var addKnob (ApiClass* o, const juce::var& name, const juce::var& x, const juce::var& y)
{
    return juce::var (asContent (o)->addComponent ("ScriptSlider", name.toString(), (int) x, (int) y));
}

juce::var addButton (ApiClass* o, const juce::var& name, const juce::var& x, const juce::var& y)
{
    return juce::var (asContent (o)->addComponent ("ScriptButton", name.toString(), (int) x, (int) y));
}

juce::var makeFrontInterface (ApiClass* o, const juce::var& w, const juce::var& h)
{
    auto* c = asContent (o);
    c->width = (int) w;
    c->height = (int) h;

    if (auto* p = c->getProcessor())
        p->setIsFrontInterface (true);

    return {};
}

juce::var getComponent (ApiClass* o, const juce::var& name)
{
    return juce::var (asContent (o)->getComponentWithName (name.toString()));
}

juce::var getValue (ApiClass* o) { return asComponent (o)->getValue(); }

juce::var setValue (ApiClass* o, const juce::var& v)
{
    asComponent (o)->setValue (v);
    return {};
}

juce::var set (ApiClass* o, const juce::var& property, const juce::var& v)
{
    asComponent (o)->setScriptObjectProperty (property.toString(), v);
    return {};
}

juce::var get (ApiClass* o, const juce::var& property)
{
    return asComponent (o)->getScriptObjectProperty (property.toString());
}

juce::var setControlCallback (ApiClass* o, const juce::var& f)
{
    asComponent (o)->setCustomControlCallback (f.isObject() ? f : juce::var());
    return {};
}

juce::var changed (ApiClass* o)
{
    auto* c = asComponent (o);

    if (auto* p = c->getContent().getProcessor())
        p->controlCallback (c, c->getValue());

    return {};
}
} // namespace

//==============================================================================
SC::ScriptComponent (Content& parent, const juce::Identifier& n, const juce::Identifier& t)
    : ConstScriptingObject (0), content (parent), name (n), typeName (t)
{
    addFunction ("getValue", &ScriptingApi::getValue);
    addFunction ("setValue", &ScriptingApi::setValue);
    addFunction ("set", &ScriptingApi::set);
    addFunction ("get", &ScriptingApi::get);
    addFunction ("setControlCallback", &ScriptingApi::setControlCallback);
    addFunction ("changed", &ScriptingApi::changed);
}

SC::~ScriptComponent() = default;

juce::var SC::getValue() const
{
    const juce::SpinLock::ScopedLockType sl (valueLock);
    return value;
}

void SC::setValue (const juce::var& newValue)
{
    // The old value is released outside the lock.
    juce::var old (newValue);

    {
        const juce::SpinLock::ScopedLockType sl (valueLock);
        std::swap (value, old);
    }
}

juce::var SC::getScriptObjectProperty (const juce::Identifier& id) const
{
    if (properties.hasProperty (id))
        return properties.getProperty (id);

    if (id == saveInPresetId)
        return true;

    if (id == defaultValueId)
        return 0.0;

    if (id == macroControlId)
        return -1;

    return {};
}

void SC::setScriptObjectProperty (const juce::Identifier& id, const juce::var& v)
{
    properties.setProperty (id, v, nullptr);
}

int SC::getMacroIndex() const
{
    return (int) getScriptObjectProperty (macroControlId);
}

//==============================================================================
Content::Content (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (0), processor (owner), propertyTree ("ContentProperties")
{
    if (processor != nullptr)
        if (auto device = processor->getContentPropertyTree(); device.isValid())
            propertyTree = device;

    addFunction ("addKnob", &ScriptingApi::addKnob);
    addFunction ("addButton", &ScriptingApi::addButton);
    addFunction ("makeFrontInterface", &ScriptingApi::makeFrontInterface);
    addFunction ("getComponent", &ScriptingApi::getComponent);
}

Content::~Content()
{
    releaseComponentScriptObjects();
    components.clear();
}

SC* Content::getComponentWithName (const juce::Identifier& name) const
{
    for (auto* c : components)
        if (c->getName() == name)
            return c;

    return nullptr;
}

int Content::getComponentIndex (const juce::Identifier& name) const
{
    for (int i = 0; i < components.size(); ++i)
        if (components.getUnchecked (i)->getName() == name)
            return i;

    return -1;
}

SC* Content::createComponent (const juce::Identifier& typeName, const juce::Identifier& name)
{
    auto* c = new ScriptComponent (*this, name, typeName);
    c->indexInContent = components.size();
    components.add (c);

    auto entry = propertyTree.getChildWithProperty (idId, name.toString());

    if (! entry.isValid())
    {
        entry = juce::ValueTree ("Component");
        entry.setProperty (idId, name.toString(), nullptr);
        entry.setProperty (typeId, typeName.toString(), nullptr);
        propertyTree.appendChild (entry, nullptr);
    }

    c->properties = entry;
    c->value = (double) sanitizeFloat (c->getScriptObjectProperty (defaultValueId));
    return c;
}

SC* Content::addComponent (const juce::Identifier& typeName, const juce::Identifier& name, int x, int y)
{
    if (! name.isValid())
        throw juce::String ("a component needs a name");

    if (auto* existing = getComponentWithName (name))
    {
        if (existing->getObjectName() != typeName)
            return nullptr;

        existing->properties.setProperty (xId, x, nullptr);
        existing->properties.setProperty (yId, y, nullptr);
        return existing;
    }

    if (! building)
        throw juce::String ("Tried to add a component after onInit()");

    auto* c = createComponent (typeName, name);
    c->properties.setProperty (xId, x, nullptr);
    c->properties.setProperty (yId, y, nullptr);
    return c;
}

juce::ValueTree Content::exportAsValueTree() const
{
    juce::ValueTree v (contentId);

    for (auto* c : components)
    {
        if (! (bool) c->getScriptObjectProperty (saveInPresetId))
            continue;

        juce::ValueTree child (controlId);
        child.setProperty (typeId, c->getObjectName().toString(), nullptr);
        child.setProperty (idId, c->getName().toString(), nullptr);
        child.setProperty (valueId, c->getValue(), nullptr);
        v.appendChild (child, nullptr);
    }

    return v;
}

void Content::restoreFromValueTree (const juce::ValueTree& v)
{
    for (const auto& child : v)
        if (auto* c = getComponentWithName (child.getProperty (idId).toString()))
            c->setValue (child.getProperty (valueId));
}

void Content::restoreControlValues (const juce::ValueTree& v)
{
    for (int i = 0; i < components.size(); ++i)
    {
        auto* c = components.getUnchecked (i).get();

        if (! (bool) c->getScriptObjectProperty (saveInPresetId))
            continue;

        const auto saved = v.getChildWithProperty (idId, c->getName().toString());
        const auto value = saved.isValid() ? saved.getProperty (valueId) : c->getScriptObjectProperty (defaultValueId);

        if (value.isString() || value.isObject())
        {
            c->setValue (value);
            continue;
        }

        if (processor != nullptr)
            processor->setControlValue (i, (float) value);
        else
            c->setValue (value);
    }
}

void Content::releaseComponentScriptObjects()
{
    for (auto* c : components)
        c->releaseScriptObjects();
}

void Content::beginBuilding()
{
    building = true;
}

void Content::endBuilding()
{
    building = false;
    initialised = true;
}

void Content::setPropertyTree (const juce::ValueTree& tree, bool rebuildComponents)
{
    releaseComponentScriptObjects();
    components.clear();
    propertyTree = tree.isValid() ? tree : juce::ValueTree ("ContentProperties");

    if (! rebuildComponents)
        return;

    for (const auto& child : propertyTree)
    {
        const juce::Identifier t (child.getProperty (typeId, "ScriptSlider").toString());
        const auto n = child.getProperty (idId).toString();

        if (n.isNotEmpty() && getComponentWithName (n) == nullptr)
            createComponent (t, n);
    }
}

float Content::sanitizeFloat (const juce::var& v)
{
    const auto f = (float) (double) v;

    if (! std::isfinite (f) || std::fpclassify (f) == FP_SUBNORMAL)
        return 0.0f;

    return f;
}

void Content::sanitizeNumberProperties (juce::ValueTree v)
{
    for (int i = 0; i < v.getNumProperties(); ++i)
    {
        const auto id = v.getPropertyName (i);
        const auto value = v.getProperty (id);

        if (! value.isString())
            continue;

        const auto text = value.toString().trim();

        if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE") || ! text.containsAnyOf ("0123456789"))
            continue;

        v.setProperty (id, (double) sanitizeFloat (text.getDoubleValue()), nullptr);
    }

    for (auto child : v)
        sanitizeNumberProperties (child);
}

} // namespace ScriptingApi
} // namespace taiv
