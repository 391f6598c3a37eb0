#pragma once

#include "dsp_network/PropertyWatcher.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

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
    const bool isPublic;
};

template <typename T>
class NodePropertyT : public NodeProperty
{
public:
    using ChangeCallback = std::function<void (juce::Identifier, juce::var)>;

    NodePropertyT (const juce::Identifier& id, T defaultValue)
        : NodeProperty (id, juce::var (defaultValue)), value (defaultValue) {}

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

    T getValue() const { return value; }

protected:
    void postInit (NodeBase*) override
    {
        valueListener.setCallback (propertyTree, { "Value" },
                                   [this] (const juce::Identifier& i, const juce::var& v) { update (i, v); });
    }

private:
    void setCached (const juce::var& v)
    {
        if constexpr (std::is_same_v<T, juce::String>)
            value = v.toString();
        else
            value = static_cast<T> (v);
    }

    ChangeCallback changeCallback;
    T value;
    PropertyWatcher valueListener;
};

} // namespace scriptnode
