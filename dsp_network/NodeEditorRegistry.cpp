/*
 * Keeps one process-wide table of editor factories, keyed by object type, plus a single fallback
 * for modulation sources. Every access takes the table's lock, but factories run outside it.
 */
#include "dsp_network/NodeEditorRegistry.h"

#include <map>

namespace scriptnode
{

namespace
{
struct EditorFactoryTable
{
    juce::CriticalSection lock;
    std::map<std::type_index, NodeEditorRegistry::Factory> factories;
    NodeEditorRegistry::Factory sourceHandle;
};

EditorFactoryTable& getEditorFactoryTable()
{
    // Built on the first call, so the table exists however early a registration comes.
    static EditorFactoryTable r;
    return r;
}
} // namespace

void NodeEditorRegistry::add (std::type_index objectType, Factory f)
{
    auto& r = getEditorFactoryTable();
    const juce::ScopedLock sl (r.lock);
    // A second factory for the same type replaces the first.
    r.factories[objectType] = std::move (f);
}

void NodeEditorRegistry::remove (std::type_index objectType)
{
    auto& r = getEditorFactoryTable();
    const juce::ScopedLock sl (r.lock);
    r.factories.erase (objectType);
}

juce::Component* NodeEditorRegistry::create (std::type_index objectType, void* object, taiv::PooledUIUpdater* updater)
{
    Factory f;

    {
        auto& r = getEditorFactoryTable();
        const juce::ScopedLock sl (r.lock);
        auto it = r.factories.find (objectType);

        if (it == r.factories.end())
            return nullptr;

        // Calling a copy after the lock is released keeps the function alive even if it removes
        // its own entry while running.
        f = it->second;
    }

    return f (object, updater);
}

void NodeEditorRegistry::setSourceHandleFactory (Factory f)
{
    auto& r = getEditorFactoryTable();
    const juce::ScopedLock sl (r.lock);
    r.sourceHandle = std::move (f);
}

juce::Component* NodeEditorRegistry::createForSource (std::type_index objectType, void* object, taiv::PooledUIUpdater* updater)
{
    // The fallback is also reached when a registered factory returns null.
    if (auto* c = create (objectType, object, updater))
        return c;

    Factory f;

    {
        auto& r = getEditorFactoryTable();
        const juce::ScopedLock sl (r.lock);
        f = r.sourceHandle;
    }

    return f ? f (object, updater) : nullptr;
}

} // namespace scriptnode
