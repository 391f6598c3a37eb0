#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <typeindex>

namespace taiv
{
class PooledUIUpdater;
}

namespace juce
{
class Component;
}

namespace scriptnode
{

/** The small editors that node types show in the network editor, by the type
    of the node object they show. The layer that draws registers them; node
    creation functions ask here, so the nodes need no drawing code. Registered
    and asked on the message thread. */
struct NodeEditorRegistry
{
    /** Gets the node object's address; returns a new editor the caller owns. */
    using Factory = std::function<juce::Component* (void* object, taiv::PooledUIUpdater* updater)>;

    static void add (std::type_index objectType, Factory f);
    static void remove (std::type_index objectType);

    /** A new editor for the object, or null when its type has none. */
    static juce::Component* create (std::type_index objectType, void* object, taiv::PooledUIUpdater* updater);

    /** The plain drag handle that modulation sources without an editor of their
        own show, so that their cables can be drawn and dragged. */
    static void setSourceHandleFactory (Factory f);

    /** The editor of a modulation source: its own, else the plain drag handle
        (null while no handle factory is set). */
    static juce::Component* createForSource (std::type_index objectType, void* object, taiv::PooledUIUpdater* updater);

    template <typename T, typename Editor> static void addEditor()
    {
        add (typeid (T), [] (void* o, taiv::PooledUIUpdater* u) -> juce::Component* { return new Editor (static_cast<T*> (o), u); });
    }
};

} // namespace scriptnode
