/*
 * Connects script panels, images and labels to the live components that show them. Each
 * constructor builds its component, hands it to the base class with setComponent and then applies
 * the properties, because the update methods find the component through the base. Later, single
 * changes arrive in updateComponentProperty and full refreshes in updateComponent. User input
 * travels back: panels pass mouse, file and drag events to the script panel, and labels write the
 * typed text as a control value. Panels also wrap their child panels recursively, so one wrapper
 * can own a whole tree.
 */
#include "ui/interface/PanelWrappers.h"

#include "controller/MainController.h"
#include "core/ids/Typefaces.h"
#include "core/threads/LockHelpers.h"
#include "pools/PoolHelpers.h"
#include "scripting/engine/FunctionObject.h"
#include "scripting/engine/InlineFunctionCalls.h"
#include "scripting/graphics/ApiHelpers.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTilePopup.h"
#include "ui/interface/ScriptContentComponent.h"

#include <optional>

namespace taiv
{
namespace ScriptCreatedComponentWrappers
{

namespace
{

bool panelWrapperIsScriptFunction (const juce::var& f)
{
    return TaivJavascriptEngine::RootObject::FunctionObject::fromVar (f) != nullptr || inlinecalls::isInlineFunction (f);
}

/** The lines of a text an image's menu offers, broken at every line feed,
    carriage return or both, without the blank ones. */
TextLines panelWrapperLinesOf (const juce::String& text)
{
    return TextLines (text, true, isWhitespaceOnly);
}

} // namespace

//==============================================================================
PanelWrapper::PanelWrapper (ScriptContentComponent& content, int index) : ScriptCreatedComponentWrapper (content, index)
{
    initPanel();
}

PanelWrapper::PanelWrapper (ScriptContentComponent& content, ScriptPanel* childPanel)
    : ScriptCreatedComponentWrapper (content, childPanel)
{
    initPanel();
}

PanelWrapper::~PanelWrapper()
{
    if (auto* panel = getPanel())
        panel->cursorBroadcaster.removeListener (*this);

    if (auto* bp = getBorderPanel())
        bp->removeMouseCallbackListener (this);

    // Makes weak references to this wrapper null, so an animation update still queued by
    // animationChanged finds nothing to call.
    masterReference.clear();

    // Children are deleted here, while the component that holds theirs still exists in the base
    // class.
    for (int i = childPanelWrappers.size(); --i >= 0;)
        childPanelWrappers.remove (i);
}

// Shared by both constructors. The border panel is configured while it is still a local object;
// the steps after setComponent look it up through getBorderPanel or getComponent and depend on
// that call having been made.
void PanelWrapper::initPanel()
{
    auto* panel = getPanel();

    if (panel == nullptr)
        return;

    auto* handler = panel->getGraphics() != nullptr ? &panel->getDrawActionHandler() : nullptr;
    auto bp = std::make_unique<BorderPanel> (handler);

    panel->addSubComponentListener (this);
    panel->addAnimationListener (this);

    bp->setName (panel->getName().toString());
    bp->addMouseCallbackListener (this);
    bp->allowDragging = (bool) getProperty (allowDraggingIndex);

    juce::Rectangle<int> area;

    // Dragging bounds that are missing or can't be read as a rectangle leave the area empty.
    if (panel->getDraggingBounds().isArray())
    {
        auto r = juce::Result::ok();
        area = ApiHelpers::intRectangleFromArray (panel->getDraggingBounds(), &r);

        if (r.failed())
            area = {};
    }

    bp->setDraggingArea (area, this);
    bp->setOpaque ((bool) getProperty (opaqueIndex));
    bp->isPopupPanel = (bool) getProperty (isPopupPanelIndex);
    bp->popupData = panel->getPopupData();
    bp->popupArea = panel->getPopupBounds();
    bp->setup (getScriptProcessor(), getIndex(), panel->getName().toString());
    bp->isUsingCustomImage = panelWrapperIsScriptFunction (panel->getPaintRoutine()) || panel->usesFixedImage();
    bp->setFileCallbackLevel (panel->getFileDropLevel(), panel->getFileDropExtension());

    auto* mc = getContentComponent().getMainController();
    bp->onPopupDataClick = [mc] (MouseCallbackComponent& c) { togglePopupTile (mc, c); };

    setComponent (std::move (bp));
    animationChanged();
    initAllProperties();

    // Making a child wrapper runs initPanel for that child, so nested panels are wrapped down to
    // the last level.
    for (int i = 0; i < panel->getNumChildPanels(); ++i)
        addChildWrapper (panel->getChildPanel (i));

    panel->repaintFromAnyThread();

    panel->cursorBroadcaster.addListener (
        *this, [] (PanelWrapper& w, ScriptPanel::MouseCursorInfo) { w.applyMouseCursor(); }, true);
}

void PanelWrapper::addChildWrapper (ScriptPanel* child)
{
    if (child == nullptr)
        return;

    // A child can be met twice, in initPanel and through subComponentAdded, and must get one
    // wrapper.
    for (auto* w : childPanelWrappers)
        if (w->getScriptComponent() == child)
            return;

    auto* w = childPanelWrappers.add (new PanelWrapper (getContentComponent(), child));

    // The child takes its own "visible": a hidden child stays hidden.
    if (auto* c = w->getComponent(); c != nullptr && getComponent() != nullptr)
    {
        getComponent()->addChildComponent (c);
        c->setVisible (child->isShowing (false));
    }
}

// Reads the cursor from the script component again instead of taking it from the broadcast. If
// none can be made, the present one stays.
void PanelWrapper::applyMouseCursor()
{
    juce::MouseCursor cursor;

    if (auto* c = getComponent(); c != nullptr && createMouseCursor (getScriptComponent(), cursor))
        c->setMouseCursor (cursor);
}

void PanelWrapper::togglePopupTile (MainController* mc, MouseCallbackComponent& c)
{
    if (mc == nullptr || c.findParentComponentOfClass<FloatingTilePopup>() != nullptr)
        return;

    auto* tile = c.findParentComponentOfClass<FloatingTile>();

    if (tile == nullptr)
        return;

    // An open popup is closed by passing no tile. Clearing the pointer makes the next click open a
    // new one.
    if (c.activePopup != nullptr)
    {
        tile->showComponentInRootPopup (nullptr, &c, c.popupArea.getPosition());
        c.activePopup = nullptr;
        return;
    }

    auto newTile = std::make_unique<FloatingTile> (mc, nullptr, c.popupData);
    newTile->setOpaque (false);

    if (auto* shown = newTile->getCurrentFloatingPanel())
        newTile->setName (shown->getName());

    // The popup area gives both size and position: (10, 20, 300, 200) makes a tile of 300 × 200
    // pixels and passes (10, 20) as its position.
    newTile->setSize (c.popupArea.getWidth(), c.popupArea.getHeight());
    c.activePopup = tile->showComponentInRootPopup (newTile.release(), &c, c.popupArea.getPosition());
}

//==============================================================================
void PanelWrapper::updateColoursAndBorder()
{
    auto* bp = getBorderPanel();

    if (bp == nullptr)
        return;

    bp->colour1 = colourFromProperty (getProperty (itemColourIndex));
    bp->colour2 = colourFromProperty (getProperty (itemColour2Index));
    bp->borderColour = colourFromProperty (getProperty (textColourIndex));
    bp->borderRadius = pixelSizeOf (getProperty (borderRadiusIndex), 0.0f);
    bp->borderSize = pixelSizeOf (getProperty (borderSizeIndex), 0.0f);
    bp->repaint();
}

void PanelWrapper::updateRange()
{
    auto* bp = getBorderPanel();

    if (bp == nullptr)
        return;

    if (! isFiniteNumber (getProperty (minIndex)) || ! isFiniteNumber (getProperty (maxIndex)))
        return;

    const auto min = checkedDouble (getProperty (minIndex), 0.0);
    const auto max = checkedDouble (getProperty (maxIndex), 1.0);

    // The step is held between 0 and the span, and the skew of 1.0 keeps the range linear.
    if (max > min)
        bp->range = juce::NormalisableRange<double> (min, max, checkedDouble (getProperty (stepSizeIndex), 0.0, 0.0, max - min), 1.0);
}

// The base class gets the change first. Several cases read the stored property or ask the panel
// instead of using newValue, so the component must already hold the change when this is called.
void PanelWrapper::updateComponentProperty (int index, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponentProperty (index, newValue);

    auto* bp = getBorderPanel();
    auto* panel = getPanel();

    if (bp == nullptr || panel == nullptr)
        return;

    switch (index)
    {
        case minIndex:
        case maxIndex:
        case stepSizeIndex:
            updateRange();
            break;
        case tooltipIndex:
            bp->setTooltip (shownTextOf (newValue));
            break;
        case bgColourIndex:
        case itemColourIndex:
        case itemColour2Index:
        case textColourIndex:
        case borderSizeIndex:
        case borderRadiusIndex:
            updateColoursAndBorder();
            break;
        case opaqueIndex:
            bp->setOpaque ((bool) newValue);
            break;
        case allowCallbacksIndex:
            bp->setAllowCallbacks (numberText::toText (newValue));
            break;
        case popupMenuItemsIndex:
            bp->popupMenuItems = panel->getPopupMenuLines();
            break;
        case popupOnRightClickIndex:
            bp->popupOnRightClick = (bool) newValue;
            break;
        case popupMenuAlignIndex:
            bp->popupMenuAlign = (bool) newValue;
            break;
        case selectedPopupIndexIndex:
            bp->selectedPopupIndex = checkedInt (newValue, -1);
            break;
        case enableMidiLearnIndex:
            bp->enableMidiLearn = (bool) newValue;
            break;
        case holdIsRightClickIndex:
            bp->setTouchEnabled ((bool) newValue);
            break;
        // "allowDragging" and "isPopupPanel" have no case here; initPanel reads them when the
        // component is made.
        default:
            break;
    }
}

// Brings the component up to date from the stored properties. Popup data and popup bounds have no
// case in updateComponentProperty, so a change to them is picked up here.
void PanelWrapper::updateComponent()
{
    auto* bp = getBorderPanel();
    auto* panel = getPanel();

    if (bp == nullptr || panel == nullptr)
        return;

    updateColoursAndBorder();
    bp->popupMenuItems = panel->getPopupMenuLines();
    bp->setOpaque ((bool) getProperty (opaqueIndex));
    bp->selectedPopupIndex = checkedInt (getProperty (selectedPopupIndexIndex), -1);
    bp->popupOnRightClick = (bool) getProperty (popupOnRightClickIndex);
    bp->popupMenuAlign = (bool) getProperty (popupMenuAlignIndex);
    bp->setTooltip (shownTextOf (getProperty (tooltipIndex)));
    bp->setTouchEnabled ((bool) getProperty (holdIsRightClickIndex));
    bp->popupData = panel->getPopupData();
    bp->popupArea = panel->getPopupBounds();
    updateRange();
    // A disabled panel lets clicks pass through itself, while its children can still receive them.
    bp->setInterceptsMouseClicks ((bool) getProperty (enabledIndex), true);
    bp->repaint();
    bp->setAllowCallbacks (numberText::toText (getProperty (allowCallbacksIndex)));
    getContentComponent().repaint();
}

// The value itself is ignored: the call is the signal to look at the panel's visibility again. A
// plain panel is shown or hidden in place; a modal one goes through the overlay.
void PanelWrapper::updateValue (const juce::var&)
{
    auto* bp = getBorderPanel();
    auto* panel = getPanel();

    if (bp == nullptr || panel == nullptr)
        return;

    if (! panel->isModal())
    {
        bp->setVisible (panel->isShowing (false));
        bp->repaint();
        return;
    }

    auto& overlay = getContentComponent().getModalOverlay();

    if (panel->isShowing (true))
    {
        // Already shown as the modal panel: going on would repeat the popup registration and the
        // repaint.
        if (overlay.getCurrentModalPanel() == panel)
            return;

        panel->setShownAsPopup (true);
        getContentComponent().getContent()->addPanelPopup (panel, true);
        panel->repaintWithChildPanels();
        overlay.showFor (panel, bp);
        return;
    }

    overlay.closeModalPopup();
}

//==============================================================================
void PanelWrapper::subComponentAdded (ScriptPanel* child)
{
    auto* panel = getPanel();

    if (panel == nullptr)
        return;

    // The pointer is just compared with the panel's present children, so a child that has been
    // removed in the meantime is neither used nor wrapped.
    for (int i = 0; i < panel->getNumChildPanels(); ++i)
        if (panel->getChildPanel (i) == child)
            addChildWrapper (child);
}

// Undoes addChildWrapper: the component is detached first, then the wrapper is deleted. Counting
// down keeps the remaining indices valid when an entry goes.
void PanelWrapper::subComponentRemoved (ScriptPanel* child)
{
    for (int i = childPanelWrappers.size(); --i >= 0;)
    {
        auto* w = childPanelWrappers[i];

        if (w->getScriptComponent() != child)
            continue;

        if (auto* c = w->getComponent(); c != nullptr && getComponent() != nullptr)
            getComponent()->removeChildComponent (c);

        childPanelWrappers.remove (i);
    }
}

void PanelWrapper::animationChanged()
{
    // The script sets animations on its own thread.
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // The wrapper may be gone by the time the message thread gets to the call; the weak
        // reference then yields null.
        juce::WeakReference<PanelWrapper> safeThis (this);
        juce::MessageManager::callAsync ([safeThis]
                                         {
                                             if (auto* w = safeThis.get())
                                                 w->animationChanged();
                                         });
        return;
    }

    auto* bp = getBorderPanel();
    auto* panel = getPanel();

    if (bp != nullptr)
    {
        // Fetched when the update runs, not when it was queued, so after several quick changes the
        // latest animation is shown.
        bp->animation = panel != nullptr ? panel->getAnimation() : nullptr;
        bp->repaint();
    }
}

void PanelWrapper::mouseCallback (const juce::var& eventObject)
{
    if (auto* panel = getPanel())
        panel->mouseCallback (eventObject);
}

void PanelWrapper::fileDropCallback (const juce::var& eventObject)
{
    if (auto* panel = getPanel())
        panel->fileDropCallback (eventObject);
}

// Position alone is written back, so a drag leaves the script's width and height as they are.
void PanelWrapper::boundsChanged (const juce::Rectangle<int>& newBounds)
{
    if (auto* panel = getPanel())
    {
        panel->setScriptObjectPropertyWithChangeMessage ("x", newBounds.getX());
        panel->setScriptObjectPropertyWithChangeMessage ("y", newBounds.getY());
    }
}

//==============================================================================
ImageWrapper::ImageWrapper (ScriptContentComponent& content, int index) : ScriptCreatedComponentWrapper (content, index)
{
    auto ic = std::make_unique<ImageComponentWithMouseCallback>();

    // Bound as a panel is: its menu is shown through the controller it finds so.
    if (auto* sc = getScriptComponent())
    {
        ic->setName (sc->getName().toString());
        ic->setup (getScriptProcessor(), getIndex(), sc->getName().toString());
    }

    ic->addMouseCallbackListener (this);
    setComponent (std::move (ic));
    initAllProperties();
}

void ImageWrapper::updateCallbacksAndMenu()
{
    auto* ic = getImageComponent();

    if (ic == nullptr)
        return;

    ic->setAllowCallbacks (numberText::toText (getProperty (allowCallbacksIndex)));
    ic->setInterceptsMouseClicks (true, false);
    ic->popupMenuItems = panelWrapperLinesOf (numberText::toText (getProperty (popupMenuItemsIndex)));
    ic->popupOnRightClick = (bool) getProperty (popupOnRightClickIndex);
}

// Applies the image and its look, repainting for values that differ from what the component holds,
// so a property change without effect costs no redraw.
void ImageWrapper::updateImageAndLook()
{
    auto* ic = getImageComponent();
    auto* si = dynamic_cast<ScriptingApi::Content::ScriptImage*> (getScriptComponent());

    if (ic == nullptr || si == nullptr)
        return;

    auto image = si->getImage();

    // Drawn scaled over the component, whose layout may be far larger.
    if (! image.isValid())
    {
        // The placeholder keeps the component's proportions at a limited size: with a factor of
        // 0.5, 4000 × 1000 gives 2000 × 500. An empty component still gets one pixel each way, as
        // an image needs a size above zero.
        const auto scale = DrawActions::getImageScale (ic->getWidth(), ic->getHeight());
        image = PoolHelpers::createMissingImage (juce::jmax (1, (int) (ic->getWidth() * scale)),
                                                 juce::jmax (1, (int) (ic->getHeight() * scale)));
    }

    if (image != ic->image)
    {
        ic->image = image;
        ic->repaint();
    }

    const auto offset = pixelsOf (getProperty (offsetIndex), 0);

    if (offset != ic->offset)
    {
        ic->offset = offset;
        ic->repaint();
    }

    const auto scale = checkedDouble (getProperty (scaleIndex), 1.0, 0.1, 100.0);

    if (scale != ic->scale)
    {
        ic->scale = juce::jmax (scale, 0.1);
        ic->repaint();
    }

    const auto alpha = checkedFloat (getProperty (alphaIndex), 1.0f, 0.0f, 1.0f);

    if (alpha != ic->alpha)
    {
        ic->alpha = alpha;
        ic->repaint();
    }

    // Decided last, from the image and look just set. JUCE may skip painting what lies behind an
    // opaque component, so it must not count as opaque while part of it stays uncovered.
    ic->setOpaque (ic->coversBounds());
}

void ImageWrapper::updateComponent()
{
    auto* ic = getImageComponent();

    if (ic == nullptr)
        return;

    updateCallbacksAndMenu();
    // The position comes before the image, because a placeholder is made to the component's size.
    updateComponentPosition (ic, getScriptComponent());
    updateImageAndLook();
    getContentComponent().repaint();
}

void ImageWrapper::updateComponentProperty (int index, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponentProperty (index, newValue);

    // Both range checks rely on the order of the Property enum: alpha to blend mode refresh the
    // picture, callback level to right-click menu refresh the callbacks. A new entry has to be
    // placed inside the group it belongs to.
    if (index >= alphaIndex && index <= blendModeIndex)
        updateImageAndLook();
    else if (index >= allowCallbacksIndex && index <= popupOnRightClickIndex)
        updateCallbacksAndMenu();
}

//==============================================================================
LabelWrapper::LabelWrapper (ScriptContentComponent& content, int index) : ScriptCreatedComponentWrapper (content, index)
{
    auto* sc = getScriptComponent();
    auto label = std::make_unique<MultilineLabel> (sc != nullptr ? sc->getName().toString() : juce::String());
    label->addListener (this);
    setComponent (std::move (label));
    initAllProperties();

    if (sc != nullptr)
        updateValue (sc->getValue());
}

LabelWrapper::~LabelWrapper()
{
    // The base class holds the label beyond this destructor, so the label must stop calling a
    // listener that is being destroyed.
    if (auto* l = getLabel())
        l->removeListener (this);
}

// Set without notification: otherwise labelTextChanged would store the text again as if the user
// had typed it.
void LabelWrapper::updateValue (const juce::var& newValue)
{
    if (auto* l = getLabel())
        l->setText (numberText::toText (newValue), juce::dontSendNotification);
}

void LabelWrapper::updateFont()
{
    auto* l = getLabel();

    if (l == nullptr)
        return;

    auto* mc = getContentComponent().getMainController();
    const auto name = numberText::toText (getProperty (fontNameIndex));
    const auto style = numberText::toText (getProperty (fontStyleIndex));
    const auto size = fontSizeOf (getProperty (fontSizeIndex));

    const auto projectFonts = projectFontLookup (mc, size);

    l->setFont (Typefaces::getFontForName (name, style, size, projectFonts));
    // The style name also selects masking: "Password" turns the password character on, and another
    // style turns it off again.
    l->usePasswordCharacter = style == "Password";
    l->repaint();

    const auto justification = ApiHelpers::justificationFromName (numberText::toText (getProperty (alignmentIndex)));

    if (justification != l->getJustificationType())
    {
        l->setJustificationType (justification);
        l->repaint();
    }
}

void LabelWrapper::updateColours()
{
    auto* l = getLabel();

    if (l == nullptr)
        return;

    // Three script colours cover the label and its text editor. The selection is filled with the
    // text colour, so selected text takes a contrasting one to stay readable.
    const auto text = colourFromProperty (getProperty (textColourIndex));
    const auto bg = colourFromProperty (getProperty (bgColourIndex));
    const auto item = colourFromProperty (getProperty (itemColourIndex));

    l->setColour (juce::Label::textColourId, text);
    l->setColour (juce::Label::backgroundColourId, bg);
    l->setColour (juce::Label::backgroundWhenEditingColourId, bg);
    l->setColour (juce::Label::textWhenEditingColourId, text);
    l->setColour (juce::TextEditor::highlightColourId, text);
    l->setColour (juce::TextEditor::highlightedTextColourId, text.contrasting (1.0f));
    l->setColour (juce::TextEditor::focusedOutlineColourId, item);
    l->setColour (juce::CaretComponent::caretColourId, text);
    l->setColour (juce::Label::outlineColourId, item);
}

void LabelWrapper::updateEditability()
{
    auto* l = getLabel();
    auto* sc = getScriptComponent();

    if (l == nullptr || sc == nullptr)
        return;

    l->setText (numberText::toText (sc->getValue()), juce::dontSendNotification);
    // When editable, a single click opens the editor, and losing focus keeps the typed text
    // instead of discarding it.
    l->setEditable ((bool) getProperty (editableIndex), false, false);
    l->multiline = (bool) getProperty (multilineIndex);
}

void LabelWrapper::updateComponent()
{
    if (auto* l = getLabel())
        l->setTooltip (shownTextOf (getProperty (tooltipIndex)));

    updateFont();
    updateColours();
    updateEditability();
}

void LabelWrapper::updateComponentProperty (int index, const juce::var& newValue)
{
    // Label-specific indices stay out of the base class. The tooltip and the colours are shared
    // ones, so they pass through the base and are then applied to the label below.
    if (index < numBaseProperties)
        ScriptCreatedComponentWrapper::updateComponentProperty (index, newValue);

    auto* l = getLabel();

    if (l == nullptr)
        return;

    switch (index)
    {
        case tooltipIndex:
            l->setTooltip (shownTextOf (newValue));
            break;
        case bgColourIndex:
        case itemColourIndex:
        case itemColour2Index:
        case textColourIndex:
            updateColours();
            break;
        case fontNameIndex:
        case fontSizeIndex:
        case fontStyleIndex:
        case alignmentIndex:
            updateFont();
            break;
        case editableIndex:
            updateEditability();
            break;
        case multilineIndex:
            l->multiline = (bool) newValue;
            break;
        default:
            break;
    }
}

// Takes an edit the user has confirmed; text set by this wrapper is sent without notification and
// does not come through here.
void LabelWrapper::labelTextChanged (juce::Label* l)
{
    auto* sc = getScriptComponent();
    auto* processor = getContentComponent().getScriptProcessor();

    if (sc == nullptr || l == nullptr)
        return;

    // Through the door every mover takes: typed while a task that sets
    // values is on its way (a preset's load), the text is set after it. A
    // text lives in the component's properties, which the road writes under
    // the script lock: set under it here too.
    const auto text = l->getText();
    auto* mc = getContentComponent().getMainController();
    // Optional because there may be no controller to lock through. Once taken, the lock is held
    // until the end of the method, past the write below.
    std::optional<LockHelpers::ScopedLockByType> sl;

    if (mc != nullptr)
        sl.emplace (mc, LockHelpers::Type::ScriptLock);

    if (processor != nullptr)
        processor->setControlValue (sc->getIndexInContent(), text);
    else
        sc->setValue (text);
}

// Key presses are listened to when the script has set a callback. The label makes a new editor for
// each edit, so the listener is added each time one is shown.
void LabelWrapper::editorShown (juce::Label*, juce::TextEditor& editor)
{
    auto* sc = getScriptComponent();

    if (sc != nullptr && ! sc->getKeyPressCallback().isVoid() && ! sc->getKeyPressCallback().isUndefined())
        editor.addKeyListener (this);
}

void LabelWrapper::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    editor.removeKeyListener (this);
}

} // namespace ScriptCreatedComponentWrappers
} // namespace taiv
