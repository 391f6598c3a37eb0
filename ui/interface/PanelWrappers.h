#pragma once

#include "scripting/api/ScriptPanel.h"
#include "ui/interface/BorderPanel.h"
#include "ui/interface/ScriptCreatedComponentWrapper.h"
#include "widgets/ImageComponentWithMouseCallback.h"

namespace taiv
{
namespace ScriptCreatedComponentWrappers
{

/** A script panel as a BorderPanel: its drawing, look, mouse and file events,
    dragging (written back to "x" and "y"), child panels, animation, cursor and
    popup state. Child panels are wrapped here, inside this live component. */
class PanelWrapper : public ScriptCreatedComponentWrapper,
                     public MouseCallbackComponent::Listener,
                     public MouseCallbackComponent::RectangleConstrainer::Listener,
                     public ScriptingApi::Content::ScriptPanel::SubComponentListener,
                     public ScriptingApi::Content::ScriptPanel::AnimationListener
{
public:
    using ScriptPanel = ScriptingApi::Content::ScriptPanel;

    enum Property
    {
        borderSizeIndex = numBaseProperties,
        borderRadiusIndex,
        opaqueIndex,
        allowDraggingIndex,
        allowCallbacksIndex,
        popupMenuItemsIndex,
        popupOnRightClickIndex,
        popupMenuAlignIndex,
        selectedPopupIndexIndex,
        stepSizeIndex,
        enableMidiLearnIndex,
        holdIsRightClickIndex,
        isPopupPanelIndex
    };

    PanelWrapper (ScriptContentComponent& content, int index);
    PanelWrapper (ScriptContentComponent& content, ScriptPanel* childPanel);
    ~PanelWrapper() override;

    void updateComponent() override;
    void updateComponentProperty (int index, const juce::var& newValue) override;
    void updateValue (const juce::var& newValue) override;

    void subComponentAdded (ScriptPanel* child) override;
    void subComponentRemoved (ScriptPanel* child) override;
    void animationChanged() override;
    void mouseCallback (const juce::var& eventObject) override;
    void fileDropCallback (const juce::var& eventObject) override;
    void boundsChanged (const juce::Rectangle<int>& newBounds) override;

    // The wrapper made its live component itself: no need to ask its type
    // (every property change asks for it).
    BorderPanel* getBorderPanel() const { return static_cast<BorderPanel*> (getComponent()); }
    ScriptPanel* getPanel() const noexcept { return panel; }
    int getNumChildPanelWrappers() const noexcept { return childPanelWrappers.size(); }
    PanelWrapper* getChildPanelWrapper (int i) const noexcept { return childPanelWrappers[i]; }

private:
    // Found once: every property change asks for it.
    ScriptPanel* const panel = dynamic_cast<ScriptPanel*> (getScriptComponent());

    void initPanel();
    void addChildWrapper (ScriptPanel* child);
    void updateColoursAndBorder();
    void updateRange();
    void applyMouseCursor();

    /** A click with popup data opens the data's floating tile next to the
        panel; the next click closes it. Nothing inside a tile popup or outside a tile. */
    static void togglePopupTile (MainController* mc, MouseCallbackComponent& c);

    juce::OwnedArray<PanelWrapper> childPanelWrappers;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PanelWrapper)
};

/** A script image as an ImageComponentWithMouseCallback: image, film-strip
    offset, opacity, menu and callback level. Its events reach no script. */
class ImageWrapper : public ScriptCreatedComponentWrapper,
                     public MouseCallbackComponent::Listener
{
public:
    enum Property
    {
        alphaIndex = numBaseProperties,
        fileNameIndex,
        offsetIndex,
        scaleIndex,
        blendModeIndex,
        allowCallbacksIndex,
        popupMenuItemsIndex,
        popupOnRightClickIndex
    };

    ImageWrapper (ScriptContentComponent& content, int index);

    void updateComponent() override;
    void updateComponentProperty (int index, const juce::var& newValue) override;
    void mouseCallback (const juce::var&) override {}
    void fileDropCallback (const juce::var&) override {}

    ImageComponentWithMouseCallback* getImageComponent() const
    {
        return static_cast<ImageComponentWithMouseCallback*> (getComponent());
    }

private:
    void updateCallbacksAndMenu();
    void updateImageAndLook();
};

/** A script label as a MultilineLabel: text, font, colours, alignment,
    editing; a confirmed edit becomes the value and runs the control callback. */
class LabelWrapper : public ScriptCreatedComponentWrapper,
                     public juce::Label::Listener
{
public:
    enum Property
    {
        fontNameIndex = numBaseProperties,
        fontSizeIndex,
        fontStyleIndex,
        alignmentIndex,
        editableIndex,
        multilineIndex
    };

    LabelWrapper (ScriptContentComponent& content, int index);
    ~LabelWrapper() override;

    void updateComponent() override;
    void updateComponentProperty (int index, const juce::var& newValue) override;
    void updateValue (const juce::var& newValue) override;

    void labelTextChanged (juce::Label* l) override;
    void editorShown (juce::Label*, juce::TextEditor& editor) override;
    void editorHidden (juce::Label*, juce::TextEditor& editor) override;

    MultilineLabel* getLabel() const { return static_cast<MultilineLabel*> (getComponent()); }

private:
    void updateFont();
    void updateColours();
    void updateEditability();
};

} // namespace ScriptCreatedComponentWrappers
} // namespace taiv
