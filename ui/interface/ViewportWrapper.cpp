/*
 * Builds one of three JUCE components for a script viewport and keeps it in step with the script's
 * properties, value and scroll position. The constructor picks the mode once, creates the
 * component with its model or look-and-feel, applies properties and value, and then subscribes to
 * positions. Later changes enter through updateComponentProperty or updateComponent, which pass
 * them to the font, colour and item helpers; these write into the model's drawing data and refresh
 * the component. The component holds raw pointers to models and look-and-feel owned here, so
 * teardown detaches and deletes it before them.
 */
#include "ui/interface/ViewportWrapper.h"

#include "controller/MainController.h"
#include "core/ids/Typefaces.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "ui/interface/ScriptContentComponent.h"
#include "ui/interface/DummyComponent.h"

namespace taiv
{
namespace ScriptCreatedComponentWrappers
{

namespace
{

// Side length of the plain viewport's content, from which its scroll range follows: in a viewport
// 300 wide, x = 0.5 scrolls to 0.5 * (4000 - 300) = 1850.
constexpr int viewportPlaceholderSize = 4000;

} // namespace

ViewportWrapper::ViewportWrapper (ScriptContentComponent& cc, int i)
    : ScriptCreatedComponentWrapper (cc, i)
{
    auto* vp = getViewport();

    // Without a script viewport no component is set here and mode keeps its default, which is why
    // the update methods check for null.
    if (vp == nullptr)
        return;

    // A table model takes precedence: useList is looked at only when there is none.
    if (auto* tm = vp->getTableModel())
    {
        tableModel = tm;
        mode = TableMode;

        tableModel->tableRefreshBroadcaster.addListener<ScriptCreatedComponentWrapper> (
            *this,
            [] (ScriptCreatedComponentWrapper& w, int)
            {
                // The listener is registered under the base type, so the table is found by a cast.
                // A refresh that meets no component, or another kind, does nothing.
                if (auto* table = dynamic_cast<juce::TableListBox*> (w.getComponent()))
                    table->updateContent();
            },
            false);
    }
    else
    {
        mode = (bool) getProperty (useListIndex) ? ListMode : ViewportMode;
    }

    if (mode == TableMode)
    {
        auto table = std::make_unique<juce::TableListBox>();
        tableModel->setupTableListBox (*table);
        setComponent (std::move (table));
    }
    else if (mode == ListMode)
    {
        // The list box takes a raw pointer to this model, so the model is made first and outlives
        // the box.
        listModel = std::make_unique<ColumnListBoxModel> (vp);

        auto list = std::make_unique<juce::ListBox> (juce::String(), listModel.get());
        list->setMultipleSelectionEnabled (false);
        list->setColour (juce::ListBox::backgroundColourId, juce::Colour (0x26ffffff));
        // A starting height only: updateFont replaces it with one derived from the font.
        list->setRowHeight (30);
        list->setWantsKeyboardFocus (true);

        if (auto* v = list->getViewport())
        {
            v->setSingleStepSizes (20, 30);
            v->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
        }

        setComponent (std::move (list));
    }
    else
    {
        auto viewport = std::make_unique<juce::Viewport>();
        auto placeholder = std::make_unique<DummyComponent>();
        placeholder->setSize (viewportPlaceholderSize, viewportPlaceholderSize);
        // The viewport takes ownership of the placeholder; the true makes it delete the content
        // itself.
        viewport->setViewedComponent (placeholder.release(), true);

        auto* mc = cc.getMainController();

        if (mc != nullptr && mc->getScriptLookAndFeelObject() != nullptr)
        {
            // Created only when the script has a look-and-feel object; otherwise the viewport
            // inherits its drawing as usual. The viewport does not own it, so the member keeps it
            // alive.
            viewportLookAndFeel = std::make_unique<ScriptingObjects::ScriptedLookAndFeel::Laf> (mc);
            viewport->setLookAndFeel (viewportLookAndFeel.get());
        }

        setComponent (std::move (viewport));
    }

    // Properties come before the value: a list box can select only rows it already counts, and
    // updateItems may clear the selection when it loads the lines.
    initAllProperties();
    updateValue (vp->getValue());

    // The position pair arrives from the script's thread on the message thread;
    // the viewport captured here is the one that scrolls in every form. Joined
    // after the properties gave the viewport its size: the last position is
    // applied at once, and a zero-sized viewport would place it wrongly.
    juce::Component::SafePointer<juce::Viewport> scroller (getScrollingViewport());

    vp->positionBroadcaster.addListener<ScriptCreatedComponentWrapper> (
        *this,
        [scroller] (ScriptCreatedComponentWrapper&, double x, double y)
        {
            // The lambda holds a SafePointer, which turns null when the viewport is deleted, so a
            // position that arrives after that is dropped.
            if (auto* v = scroller.getComponent())
                if (v->getViewedComponent() != nullptr)
                    v->setViewPosition (getViewPositionFor (*v, x, y));
        });

    // The look-and-feel in force on the table may not implement the table drawing methods; only
    // one that does is given to the model. The model's own default is left out, as it needs no
    // override.
    if (mode == TableMode)
        if (auto* methods = dynamic_cast<ScriptTableListModel::LookAndFeelMethods*> (&getComponent()->getLookAndFeel()))
            if (methods != &tableModel->getDefaultLookAndFeel())
                tableModel->setLookAndFeelMethods (methods);
}

// Both broadcasters are left first, so no callback reaches a wrapper that is half torn down. The
// removals name the same listener type as the registrations in the constructor.
ViewportWrapper::~ViewportWrapper()
{
    if (auto* vp = getViewport())
        vp->positionBroadcaster.removeListener<ScriptCreatedComponentWrapper> (*this);

    if (tableModel != nullptr)
    {
        tableModel->tableRefreshBroadcaster.removeListener<ScriptCreatedComponentWrapper> (*this);

        // The local look-and-feel goes with the base; the model must not draw with it.
        tableModel->setLookAndFeelMethods (nullptr);
    }

    if (auto* c = getComponent())
    {
        c->setLookAndFeel (nullptr);

        // The table is tested first because a TableListBox is also a ListBox. It serves as the row
        // model of its own base, so the list branch would cut that link and leave the table model
        // attached.
        if (auto* table = dynamic_cast<juce::TableListBox*> (c))
            table->setModel (nullptr);
        else if (auto* list = dynamic_cast<juce::ListBox*> (c))
            list->setModel (nullptr);
    }

    // The live component first: it still points at the models.
    setComponent (nullptr);
    listModel = nullptr;
    viewportLookAndFeel = nullptr;
    tableModel = nullptr;
}

ScriptingApi::Content::ScriptedViewport* ViewportWrapper::getViewport() const
{
    return dynamic_cast<ScriptingApi::Content::ScriptedViewport*> (getScriptComponent());
}

// A table is a ListBox too, so the first branch covers both list and table; the cast below serves
// the plain viewport.
juce::Viewport* ViewportWrapper::getScrollingViewport() const
{
    if (auto* list = getListBox())
        return list->getViewport();

    return dynamic_cast<juce::Viewport*> (getComponent());
}

juce::Point<int> ViewportWrapper::getViewPositionFor (juce::Viewport& viewport, double x, double y)
{
    auto* content = viewport.getViewedComponent();

    if (content == nullptr)
        return {};

    // For content 4000 x 4000 in a 400 x 300 viewport, (0.25, 1.0) gives (900, 3700). Content
    // smaller than the viewport makes the range negative, which the jmax turns into 0.
    const auto px = juce::roundToInt (x * (double) (content->getWidth() - viewport.getWidth()));
    const auto py = juce::roundToInt (y * (double) (content->getHeight() - viewport.getHeight()));
    return { juce::jmax (0, px), juce::jmax (0, py) };
}

//==============================================================================
void ViewportWrapper::updateComponentProperty (int index, const juce::var& newValue)
{
    // Indices from numBaseProperties up belong to this class and are kept from the base. Base
    // properties such as the colours go through the base and then also reach the code below.
    if (index < numBaseProperties)
        ScriptCreatedComponentWrapper::updateComponentProperty (index, newValue);

    if (getComponent() == nullptr)
        return;

    if (mode == ViewportMode)
    {
        if (index == itemColourIndex)
            getComponent()->setColour (juce::ScrollBar::thumbColourId, colourFromProperty (newValue));
        else if (index == scrollBarThicknessIndex)
            setScrollBarThickness (checkedInt (newValue, 16, 0, largestLayoutPixels));

        return;
    }

    switch (index)
    {
        case bgColourIndex:
        case itemColourIndex:
        case itemColour2Index:
        case textColourIndex: updateColours(); break;
        case scrollBarThicknessIndex: setScrollBarThickness (checkedInt (newValue, 16, 0, largestLayoutPixels)); break;
        case itemsIndex: updateItems(); break;
        case fontNameIndex:
        case fontSizeIndex:
        case fontStyleIndex:
        case alignmentIndex: updateFont(); break;
        default: break;
    }
}

// Applies everything the current mode uses in one pass, where updateComponentProperty handles a
// single change.
void ViewportWrapper::updateComponent()
{
    if (getComponent() == nullptr)
        return;

    switch (mode)
    {
        case ViewportMode:
            setScrollBarThickness (checkedInt (getProperty (scrollBarThicknessIndex), 16, 0, largestLayoutPixels));
            getComponent()->setColour (juce::ScrollBar::thumbColourId, colourFromProperty (getProperty (itemColourIndex)));
            break;

        case ListMode:
            updateFont();
            updateColours();
            updateItems();
            break;

        case TableMode:
            setScrollBarThickness (checkedInt (getProperty (scrollBarThicknessIndex), 16, 0, largestLayoutPixels));
            updateColours();
            updateFont();

            if (auto* table = dynamic_cast<juce::TableListBox*> (getComponent()))
                table->updateContent();
            break;
    }
}

void ViewportWrapper::updateValue (const juce::var& newValue)
{
    // A plain viewport has no rows, so the value means nothing to it; its position comes through
    // the broadcaster instead.
    if (mode == ViewportMode)
        return;

    if (auto* list = getListBox())
        list->selectRow (checkedInt (newValue, -1));
}

void ViewportWrapper::setScrollBarThickness (int thickness)
{
    if (auto* v = getScrollingViewport())
        v->setScrollBarThickness (thickness);
}

void ViewportWrapper::updateFont()
{
    auto* vp = getViewport();

    if (vp == nullptr)
        return;

    auto* mc = getContentComponent().getMainController();
    const auto size = fontSizeOf (getProperty (fontSizeIndex));

    const auto projectFonts = projectFontLookup (mc, size);

    const auto font = Typefaces::getFontForName (numberText::toText (getProperty (fontNameIndex)),
                                                 numberText::toText (getProperty (fontStyleIndex)), size, projectFonts);
    // The alignment is taken from the script component in its converted form, not read from the
    // property here.
    const auto justification = vp->getJustification().getFlags();

    if (mode == TableMode && tableModel != nullptr)
    {
        // This is a reference into the model, so the assignments take effect at the next repaint.
        // The table's row height is not touched, unlike the list's, which follows the font.
        auto& data = tableModel->getLookAndFeelData();
        data.font = font;
        data.justification = justification;
        getComponent()->repaint();
    }
    else if (auto* list = getListBox(); list != nullptr && listModel != nullptr)
    {
        listModel->font = font;
        listModel->justification = justification;
        list->setRowHeight (ColumnListBoxModel::getRowHeightForFont (font));
        list->updateContent();
        list->repaint();
    }
}

void ViewportWrapper::updateColours()
{
    auto* list = getListBox();

    if (list == nullptr)
        return;

    const auto itemColour = colourFromProperty (getProperty (itemColourIndex));
    const auto itemColour2 = colourFromProperty (getProperty (itemColour2Index));
    const auto bgColour = colourFromProperty (getProperty (bgColourIndex));
    const auto textColour = colourFromProperty (getProperty (textColourIndex));

    if (mode == ListMode && listModel != nullptr)
    {
        listModel->itemColour = itemColour;
        listModel->itemColour2 = itemColour2;
        listModel->bgColour = bgColour;
        listModel->textColour = textColour;
    }
    else if (mode == TableMode && tableModel != nullptr)
    {
        auto& data = tableModel->getLookAndFeelData();
        data.textColour = textColour;
        data.bgColour = bgColour;
        data.itemColour1 = itemColour;
        data.itemColour2 = itemColour2;
    }

    // The item colours do double duty: the first also tints the scroll bar thumb, the second also
    // draws the list's outline.
    if (auto* v = list->getViewport())
        v->setColour (juce::ScrollBar::thumbColourId, itemColour);

    list->setColour (juce::ListBox::backgroundColourId, bgColour);
    list->setColour (juce::ListBox::outlineColourId, itemColour2);
    list->repaint();
}

void ViewportWrapper::updateItems()
{
    auto* list = getListBox();

    if (list == nullptr)
        return;

    if (mode == ListMode && listModel != nullptr)
        if (auto* vp = getViewport(); vp != nullptr && listModel->setItems (vp->getItemLines()))
        {
            // Selection is kept by row number, so a selected row 2 would otherwise carry over to
            // whatever line now stands there.
            list->deselectAllRows();
            list->repaint();
        }

    // Runs even when the lines did not change, and is the whole effect in table mode: the box asks
    // its model for the row count again.
    list->updateContent();
}

} // namespace ScriptCreatedComponentWrappers
} // namespace taiv
