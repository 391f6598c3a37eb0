#pragma once

#include "scripting/objects/ScriptingObject.h"

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

class ProcessorWithScriptingContent;

namespace ScriptingApi
{

/** The interface of one script module: its components by index, whose values
    are the module's attributes, and the tree of their definitions. Scripts
    build it in onInit through "Content"; afterwards no component may be added
    until the next compile puts it back into its building state. Built on the
    compiling thread; component values are read and written from any thread. */
class Content : public ConstScriptingObject
{
public:
    /** One component of the interface, addressed by scripts as an object. */
    class ScriptComponent : public ConstScriptingObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ScriptComponent>;

        ScriptComponent (Content& parent, const juce::Identifier& name, const juce::Identifier& typeName);
        ~ScriptComponent() override;

        juce::Identifier getObjectName() const override { return typeName; }
        const juce::Identifier& getName() const noexcept { return name; }

        /** Any thread; a number never allocates. */
        juce::var getValue() const;
        void setValue (const juce::var& newValue);

        /** The definition entry of this component in the content's property tree. */
        juce::ValueTree& getPropertyTree() noexcept { return properties; }
        juce::var getScriptObjectProperty (const juce::Identifier& id) const;
        void setScriptObjectProperty (const juce::Identifier& id, const juce::var& value);

        /** Only sliders and buttons reach the host. */
        virtual bool isAutomatable() const { return true; }

        /** The script function set with setControlCallback; void without one. */
        const juce::var& getCustomControlCallback() const noexcept { return customControlCallback; }
        void setCustomControlCallback (const juce::var& f) { customControlCallback = f; }

        /** The macro control the component moves (0 ..), -1 for none. */
        int getMacroIndex() const;

        /** Set while the component forwards its value to its macro. */
        std::atomic<bool> isMovedByMacro { false };

        /** Drops what the component holds of the script engine. */
        void releaseScriptObjects() { customControlCallback = juce::var(); }

        int getIndexInContent() const noexcept { return indexInContent; }
        Content& getContent() const noexcept { return content; }

    private:
        friend class Content;

        Content& content;
        const juce::Identifier name, typeName;
        juce::ValueTree properties;
        mutable juce::SpinLock valueLock;
        juce::var value { 0.0 };
        juce::var customControlCallback;
        int indexInContent = -1;

        JUCE_DECLARE_NON_COPYABLE (ScriptComponent)
    };

    using Ptr = juce::ReferenceCountedObjectPtr<Content>;

    explicit Content (ProcessorWithScriptingContent* owner);
    ~Content() override;

    juce::Identifier getObjectName() const override { return "Content"; }

    ProcessorWithScriptingContent* getProcessor() const noexcept { return processor; }

    int getNumComponents() const noexcept { return components.size(); }
    ScriptComponent* getComponent (int index) const noexcept { return components[index].get(); }
    ScriptComponent* getComponentWithName (const juce::Identifier& name) const;
    int getComponentIndex (const juce::Identifier& name) const;

    /** A slider ("ScriptSlider") or button ("ScriptButton") of that name; an
        existing one of the same kind is returned with x and y set again, one
        of another kind gives null. Throws a text outside the building state. */
    ScriptComponent* addComponent (const juce::Identifier& typeName, const juce::Identifier& name, int x, int y);

    /** The "Content" tree of the values of every component saved in presets. */
    juce::ValueTree exportAsValueTree() const;

    /** Puts values back without running callbacks. */
    void restoreFromValueTree (const juce::ValueTree& v);

    /** Hands each saved value (or the default of a component without one) to
        the module as the attribute of the component's index, so its control
        callback runs. */
    void restoreControlValues (const juce::ValueTree& v);

    void releaseComponentScriptObjects();

    /** Entered before a compile: components may be added again. */
    void beginBuilding();

    /** Left after it: the content counts as initialised. */
    void endBuilding();

    bool isBuilding() const noexcept { return building; }
    bool isInitialised() const noexcept { return initialised; }

    /** Takes a definition tree; rebuilds the components from it when asked. */
    void setPropertyTree (const juce::ValueTree& tree, bool rebuildComponents);
    const juce::ValueTree& getPropertyTree() const noexcept { return propertyTree; }

    void suspendPanelTimers (bool /*shouldBeSuspended*/) {}

    /** The interface size set by makeFrontInterface. */
    int width = 600, height = 500;

    /** Converts numeric texts to numbers at all levels; zero, denormal,
        infinite and NaN values become 0. */
    static void sanitizeNumberProperties (juce::ValueTree v);

    /** A number of a definition with zero, denormal, infinite or NaN made 0. */
    static float sanitizeFloat (const juce::var& v);

private:
    ScriptComponent* createComponent (const juce::Identifier& typeName, const juce::Identifier& name);

    ProcessorWithScriptingContent* processor;
    juce::ValueTree propertyTree;
    juce::ReferenceCountedArray<ScriptComponent> components;
    bool building = true;
    bool initialised = false;

    JUCE_DECLARE_NON_COPYABLE (Content)
};

} // namespace ScriptingApi
} // namespace taiv
