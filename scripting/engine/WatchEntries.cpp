#include "scripting/engine/RootObject.h"
#include "scripting/engine/builtins/ManualDebugObject.h"

namespace taiv
{

using RO = TaivJavascriptEngine::RootObject;

void TaivJavascriptEngine::rebuildDebugInformation()
{
    if (root != nullptr)
        root->createDebugInformation();
}

void RO::createDebugInformation()
{
    auto& data = specialData;
    const juce::ScopedLock sl (data.watchLock);
    auto& entries = data.watchEntries;

    entries.clear();

    juce::WeakReference<JavascriptNamespace> weakData (&data);

    auto locationOf = [] (const juce::Array<DeclarationLocation>& list, int index)
    {
        DebugableObjectBase::Location l;

        if (juce::isPositiveAndBelow (index, list.size()))
        {
            l.fileName = list.getReference (index).fileName;
            l.charNumber = list.getReference (index).charNumber;
        }

        return l;
    };

    for (int i = 0; i < data.constObjects.size(); ++i)
    {
        auto f = [weakData, i]() -> juce::var
        {
            if (auto* d = weakData.get())
                if (juce::isPositiveAndBelow (i, d->constObjects.size()))
                    return d->constObjects.getValueAt (i);

            return {};
        };

        entries.add (new LambdaValueInformation (f, data.constObjects.getName (i), {}, 2, locationOf (data.constLocations, i)));
    }

    for (int i = 0; i < data.registers.getNumUsedRegisters(); ++i)
    {
        auto f = [weakData, i]() -> juce::var
        {
            if (auto* d = weakData.get())
                if (i < VarRegister::NumRegisters)
                    return *d->registers.getSlot (i);

            return {};
        };

        entries.add (new LambdaValueInformation (f, data.registers.getName (i), {}, 0, locationOf (data.registerLocations, i)));
    }

    for (auto* api : data.apiObjects)
        entries.add (new DebugableObjectInformation (api, 6));

    if (auto* g = getProperty ("Globals").getDynamicObject())
        for (auto& nv : g->getProperties())
            entries.add (new DynamicObjectDebugInformation (g, nv.name, 4));

    const auto& hidden = TaivJavascriptEngine::getHiddenWatchNames();

    for (auto& nv : getProperties())
        if (! hidden.contains (nv.name))
            entries.add (new DynamicObjectDebugInformation (this, nv.name, nv.value.isMethod() ? 1 : 7));

    for (auto* ns : data.namespaces)
        entries.add (new DebugableObjectInformation (ns, 8));

    for (auto* f : data.inlineFunctions)
        if (auto* d = dynamic_cast<DebugableObjectBase*> (f))
            entries.add (new DebugableObjectInformation (d, 3));

    for (auto* cb : data.callbacks)
        if (cb->defined)
            entries.add (new DebugableObjectInformation (cb, 5));

    entries.add (new ManualDebugObject::Holder (new ManualGraphicsObject()));
    entries.add (new ManualDebugObject::Holder (new ManualEventObject()));
}

} // namespace taiv
