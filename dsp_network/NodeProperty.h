#pragma once

#include "core/valuetree/NumericProperty.h"
#include "dsp_network/PropertyWatcher.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

namespace scriptnode
{

class NodeBase;

/** The typed, cached view of one "Property" child of a node: created with its
    default when missing, followed synchronously on the thread that edits the
    tree. Processing code reads only the cached value. */
class NodeProperty
{
public:
    NodeProperty (const juce::Identifier& baseId, const juce::var& defaultValue, bool isPublic = false);
    virtual ~NodeProperty() = default;

    /** Binds the property to the node's tree; always true. */
    bool initialise (NodeBase* node);

    juce::ValueTree getPropertyTree() const { return propertyTree; }
    juce::Identifier getId() const { return id; }

protected:
    virtual void postInit (NodeBase* node) = 0;

    juce::UndoManager* undoManager = nullptr;
    juce::ValueTree propertyTree;

private:
    juce::Identifier id;
    const juce::Identifier baseId;
    const juce::var defaultValue;
    // Given by the node type; the property's own operations do not read it.
    [[maybe_unused]] const bool isPublic;
};

template <typename T>
class NodePropertyT : public NodeProperty
{
public:
    using ChangeCallback = std::function<void (juce::Identifier, juce::var)>;

    NodePropertyT (const juce::Identifier& id, T defaultValue)
        : NodeProperty (id, juce::var (defaultValue)), initialValue (defaultValue)
    {
        if constexpr (isText)
            std::atomic_store (&text, std::make_shared<const juce::String> (defaultValue));
        else
            value.store (defaultValue);
    }

    ~NodePropertyT() override = default;

    void update (juce::Identifier propertyId, juce::var newValue)
    {
        setCached (newValue);

        if (changeCallback)
            changeCallback (propertyId, newValue);
    }

    void setChangeCallback (ChangeCallback f, bool callNow)
    {
        changeCallback = std::move (f);

        if (callNow && changeCallback)
            changeCallback ("Value", juce::var (getValue()));
    }

    /** Writes the tree without telling the listener, so the callback stays quiet. */
    void writeValue (T newValue, juce::UndoManager* um)
    {
        if (propertyTree.isValid())
            propertyTree.setPropertyExcludingListener (valueListener.getListener(), "Value", juce::var (newValue), um);

        setCached (juce::var (newValue));
    }

    /** Any thread: the audio thread reads the number whole; a text is swapped as a whole. */
    T getValue() const
    {
        if constexpr (isText)
            return *std::atomic_load (&text);
        else
            return value.load (std::memory_order_relaxed);
    }

protected:
    void postInit (NodeBase*) override
    {
        valueListener.setCallback (propertyTree, { "Value" },
                                   [this] (const juce::Identifier& i, const juce::var& v) { update (i, v); });
    }

private:
    static constexpr bool isText = std::is_same_v<T, juce::String>;

    void setCached (const juce::var& v)
    {
        if constexpr (isText)
            std::atomic_store (&text, std::make_shared<const juce::String> (v.toString()));
        else if constexpr (std::is_same_v<T, int>)
            value.store (taiv::checkedInt (v, initialValue), std::memory_order_relaxed);
        else
            value.store (static_cast<T> (v), std::memory_order_relaxed);
    }

    ChangeCallback changeCallback;
    const T initialValue;

    // Written by whichever thread edits the tree, read by processing code.
    std::atomic<std::conditional_t<isText, bool, T>> value {};
    std::shared_ptr<const juce::String> text;

    PropertyWatcher valueListener;
};

} // namespace scriptnode
