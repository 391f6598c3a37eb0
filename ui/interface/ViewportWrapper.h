#pragma once

#include "scripting/api/ScriptViewport.h"
#include "ui/interface/ColumnListBoxModel.h"
#include "ui/interface/ScriptCreatedComponentWrapper.h"

namespace taiv
{
namespace ScriptCreatedComponentWrappers
{

/** A script viewport, shown as a table (its table model set up in onInit), a
    list of the lines of "items" ("useList"), or a scrolling area that other
    components nest in. The form is fixed when the wrapper is built. Follows the
    view position sent by the script component and, as list or table, its font,
    alignment and colours. Message thread only. */
class ViewportWrapper : public ScriptCreatedComponentWrapper
{
public:
    enum Mode
    {
        ListMode = 0,
        TableMode,
        ViewportMode
    };

    enum Property
    {
        scrollBarThicknessIndex = numBaseProperties,
        autoHideIndex,
        useListIndex,
        viewPositionXIndex,
        viewPositionYIndex,
        itemsIndex,
        fontNameIndex,
        fontSizeIndex,
        fontStyleIndex,
        alignmentIndex
    };

    ViewportWrapper (ScriptContentComponent& content, int index);
    ~ViewportWrapper() override;

    void updateComponent() override;
    void updateComponentProperty (int index, const juce::var& newValue) override;
    void updateValue (const juce::var& newValue) override;

    Mode getMode() const noexcept { return mode; }
    ColumnListBoxModel* getListModel() const noexcept { return listModel.get(); }

    /** The viewport that scrolls: the plain one, or the one inside the list or table. */
    juce::Viewport* getScrollingViewport() const;

    /** The view position for the fractions of the scrollable range (never below 0). */
    static juce::Point<int> getViewPositionFor (juce::Viewport& viewport, double x, double y);

private:
    ScriptingApi::Content::ScriptedViewport* getViewport() const;
    juce::ListBox* getListBox() const { return dynamic_cast<juce::ListBox*> (getComponent()); }

    void updateFont();
    void updateColours();
    void updateItems();
    void setScrollBarThickness (int thickness);

    Mode mode = ViewportMode;
    ScriptTableListModel::Ptr tableModel;
    std::unique_ptr<ColumnListBoxModel> listModel;
    std::unique_ptr<juce::LookAndFeel> viewportLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (ViewportWrapper)
};

} // namespace ScriptCreatedComponentWrappers
} // namespace taiv
