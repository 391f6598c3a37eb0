#pragma once

#include "core/ids/Typefaces.h"
#include "data/ComplexDataUIBase.h"
#include "scripting/api/ScriptingApiContent.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "ui/interface/AsyncValueTreePropertyListener.h"
#include "widgets/ShownText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace taiv
{

class MacroControlledObject;
class ScriptContentComponent;
class ValuePopup;

/** Shows one script component as one live JUCE component that it owns: applies
    every property to it, follows later property changes on the message thread
    (one call per changed property at the Content's dispatcher tick) and relays
    z-order, repaint, key and focus events. Created, used and destroyed on the
    message thread by the content component; values travel through the
    module-bound widgets, not through the wrapper. */
class ScriptCreatedComponentWrapper : public AsyncValueTreePropertyListener,
                                      public ScriptingApi::Content::ScriptComponent::ZLevelListener,
                                      public ComplexDataUIBase::SourceListener,
                                      public juce::KeyListener,
                                      public juce::FocusChangeListener
{
public:
    using ScriptComponent = ScriptingApi::Content::ScriptComponent;

    /** Positions of the base properties in every component's property-id list. */
    enum BaseProperty
    {
        textIndex = 0,
        visibleIndex = 1,
        enabledIndex = 2,
        xIndex = 4,
        yIndex = 5,
        widthIndex = 6,
        heightIndex = 7,
        minIndex = 8,
        maxIndex = 9,
        defaultValueIndex = 10,
        tooltipIndex = 11,
        bgColourIndex = 12,
        itemColourIndex = 13,
        itemColour2Index = 14,
        textColourIndex = 15,
        saveInPresetIndex = 17,
        automationIdIndex = 22,
        useUndoManagerIndex = 23,
        parentComponentIndex = 24,
        numBaseProperties = 27
    };

    /** A script's properties hold any number: the wrappers read pixel sizes,
        font sizes and drawing scales through these, which give the fallback
        for what is no finite number and clamp the rest into what JUCE's
        pixel arithmetic takes without overflowing. */
    static int pixelsOf (const juce::var& v, int fallback)
    {
        return checkedInt (v, fallback, -largestLayoutPixels, largestLayoutPixels);
    }

    static float pixelSizeOf (const juce::var& v, float fallback)
    {
        return checkedFloat (v, fallback, 0.0f, (float) largestLayoutPixels);
    }

    /** A script's text as the live component is given it to draw (a name,
        a tooltip, a button's text): what any component shows. */
    static juce::String shownTextOf (const juce::var& v) { return shownText (numberText::toText (v)); }

    static float fontSizeOf (const juce::var& v) { return pixelSizeOf (v, 13.0f); }
    static float filmstripScaleOf (const juce::var& v) { return checkedFloat (v, 1.0f, 0.0f, 100.0f); }

    /** Builds the property listener on the component at index and joins its
        repaint and z-level broadcasts; makes no live component. */
    ScriptCreatedComponentWrapper (ScriptContentComponent& contentComponent, int index);

    /** The same for a component the Content does not list by index (a child
        panel); its index is -1 and it never changes its parent component. */
    ScriptCreatedComponentWrapper (ScriptContentComponent& contentComponent, ScriptComponent* sc);
    ~ScriptCreatedComponentWrapper() override;

    //==============================================================================
    void asyncValueTreePropertyChanged (juce::ValueTree& v, const juce::Identifier& id) override;
    void valueTreeParentChanged (juce::ValueTree&) override;

    /** Refreshes the live component from every property. */
    virtual void updateComponent() = 0;

    /** Applies one property by its index in the component's id list. Wrapper
        types handle their own indices and call this for the rest. */
    virtual void updateComponentProperty (int index, const juce::var& newValue);

    /** Shows a new value of the script component. */
    virtual void updateValue (const juce::var& /*newValue*/) {}

    /** Where the value popup goes for a live component with these bounds (in
        the popup's parent's coordinates). */
    virtual juce::Point<int> getValuePopupPosition (juce::Rectangle<int> /*componentBounds*/) const { return {}; }
    virtual juce::String getTextForValuePopup() { return {}; }

    /** Gives a complex-data editor the data object its component shows now
        (message thread). */
    virtual void updateComplexDataConnection();

    /** Any thread: the data object changed; the editor follows on the message thread. */
    void sourceHasChanged (ComplexDataUIBase* oldSource, ComplexDataUIBase* newSource) override;

    void zLevelChanged (int newLevel) override;
    void focusLossRequested() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;

    //==============================================================================
    juce::Component* getComponent() const noexcept { return component.get(); }

    /** The component as a widget bound to a module attribute, or null; found
        once, when the component is set, since the cast crosses JUCE's classes. */
    MacroControlledObject* getMacroControlledObject() const noexcept { return macroControlled; }
    ScriptComponent* getScriptComponent() const noexcept { return scriptComponent.get(); }
    int getIndex() const noexcept { return index; }
    ScriptContentComponent& getContentComponent() const noexcept { return contentComponent; }

    /** The script component's property at this index, with its default. */
    juce::var getProperty (int propertyIndex) const;

    /** A colour property: a number's low 32 bits, or a hexadecimal text. */
    static juce::Colour colourFromProperty (const juce::var& v);

    /** Finds the project's own fonts by name at this size (none without a controller). */
    static Typefaces::ProjectFontLookup projectFontLookup (MainControllerBase* mc, float size);

    /** The cursor of the first panel above the component that sets one; false
        when none does (the component keeps its cursor). */
    static bool createMouseCursor (ScriptComponent* sc, juce::MouseCursor& result);

    /** A path cursor: the path scaled into 30 x 30 with its proportions kept
        and centred, hot spot at the hit point's fraction of that size. */
    static juce::MouseCursor createPathCursor (const juce::Path& path, juce::Colour colour, juce::Point<float> hitPoint,
                                               juce::Image* imageToFill = nullptr);

    //==============================================================================
    // The behaviour shared with the content component's own updates.

    /** Visible as the component shows (its own flag), then "enabled" and clickability. */
    static void updateComponentVisibility (ScriptCreatedComponentWrapper& w);

    /** Bounds from the script position, unless equal, or only moved inside a viewport. */
    static void updateComponentPosition (juce::Component* c, ScriptComponent* sc);

    /** Moves the live component to the live component of its "parentComponent". */
    static void updateComponentParent (ScriptCreatedComponentWrapper& w);

    //==============================================================================
    // Value popup: shown during a gesture, faded out by a timer after it.

    /** Shows a new popup inside the first floating tile above the live
        component; none outside a tile. Returns it. */
    ValuePopup* showValuePopup();
    ValuePopup* getCurrentPopup() const noexcept { return currentPopup.get(); }

    /** Fades the popup out and removes it after this many milliseconds. */
    void startValuePopupRemoval (int milliseconds) { valuePopupHandler.startTimer (milliseconds); }

    /** The timer's work, also callable at once. */
    void removeValuePopup();

    //==============================================================================
    /** Makes the wrapper a script component's type shows itself through; null
        for a type without one. One line per type in the table of
        ScriptCreatedComponentWrappers.cpp registers a wrapper class. */
    static std::unique_ptr<ScriptCreatedComponentWrapper> create (ScriptContentComponent& content, int index);

    /** Whether the table holds a wrapper for this script type name. */
    static bool hasWrapperForType (const juce::Identifier& typeName);

protected:
    /** Called by every wrapper type right after it made its live component:
        id, key listener, every property (but the parent) in index order, and
        the component's local look-and-feel. */
    void initAllProperties();

    /** Takes ownership of the live component, named after the script id. */
    void setComponent (std::unique_ptr<juce::Component> newComponent);

    /** The look-and-feel the script component made for this wrapper, if any. */
    juce::LookAndFeel* getLocalLookAndFeel() const noexcept { return localLookAndFeel.get(); }

    /** The script module the widgets bind to (the Content's owner). */
    Processor* getScriptProcessor() const;

    bool shouldIgnorePropertyChanges() const override;

private:
    /** updateComplexDataConnection within a hold of the script lock, a tick
        later while another thread holds it. */
    static void connectToTheShownDataWithinTheScriptLock (juce::WeakReference<ScriptCreatedComponentWrapper> safeThis);

    ScriptCreatedComponentWrapper (ScriptContentComponent& contentComponent, ScriptComponent* sc, int index);

    struct ValuePopupHandler : public juce::Timer
    {
        explicit ValuePopupHandler (ScriptCreatedComponentWrapper& w) : wrapper (w) {}
        void timerCallback() override;
        ScriptCreatedComponentWrapper& wrapper;
    };

    std::unique_ptr<ValuePopup> currentPopup;
    std::unique_ptr<juce::Component> component;
    MacroControlledObject* macroControlled = nullptr;
    ScriptContentComponent& contentComponent;
    std::shared_ptr<juce::LookAndFeel> localLookAndFeel;
    bool hasFocus = false;
    bool listensToKeys = false;
    ValuePopupHandler valuePopupHandler { *this };
    ScriptComponent::Ptr scriptComponent;
    const int index;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptCreatedComponentWrapper)
    JUCE_DECLARE_NON_COPYABLE (ScriptCreatedComponentWrapper)
};

} // namespace taiv
