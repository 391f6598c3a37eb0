#include "widgets/MouseCallbackComponent.h"

#include "controller/MainController.h"
#include "controller/settings/GlobalSettingManager.h"
#include "core/dialogs/DialogService.h"

#include <cmath>

namespace taiv
{

namespace
{

const juce::Identifier mccClicked ("clicked"), mccDoubleClick ("doubleClick"), mccRightClick ("rightClick"),
    mccMouseUp ("mouseUp"), mccMouseDownX ("mouseDownX"), mccMouseDownY ("mouseDownY"), mccX ("x"), mccY ("y"),
    mccShiftDown ("shiftDown"), mccCmdDown ("cmdDown"), mccAltDown ("altDown"), mccCtrlDown ("ctrlDown"),
    mccHover ("hover"), mccInsideDrag ("insideDrag"), mccDrag ("drag"), mccDragX ("dragX"), mccDragY ("dragY"),
    mccResult ("result"), mccItemText ("itemText"), mccDrop ("drop"), mccFileName ("fileName");

int roundHalfToEven (float v)
{
    return (int) std::nearbyint (v);
}

bool isHeaderEntry (const juce::String& s)
{
    return s.startsWith ("**") && s.endsWith ("**");
}

bool isDisabledEntry (const juce::String& s)
{
    return s.startsWith ("~~") && s.endsWith ("~~");
}

/** Adds one entry's item (or header, separator, skipped id) to the menu. */
void addMenuEntry (juce::PopupMenu& m, const juce::String& inner, const juce::String& whole, int& nextId,
                   int selectedIndex, bool& tickedInside, MouseCallbackComponent::BuiltMenu& built)
{
    const auto item = MouseCallbackComponent::parsePopupItem (inner);

    switch (item.type)
    {
        case MouseCallbackComponent::PopupItem::Type::header:
            m.addSectionHeader (item.text);
            return;
        case MouseCallbackComponent::PopupItem::Type::separator:
            m.addSeparator();
            return;
        case MouseCallbackComponent::PopupItem::Type::skip:
            built.entryOfId.add ({});
            ++nextId;
            return;
        case MouseCallbackComponent::PopupItem::Type::item:
            break;
    }

    const auto ticked = nextId - 1 == selectedIndex;
    tickedInside = tickedInside || ticked;
    m.addItem (nextId, item.text, item.enabled, ticked);
    built.entryOfId.add (whole);
    ++nextId;
}

} // namespace

//==============================================================================
void MouseCallbackComponent::RectangleConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                                                 const juce::Rectangle<int>&,
                                                                 const juce::Rectangle<int>&, bool, bool, bool, bool)
{
    if (draggingArea.getWidth() > 0 && draggingArea.getHeight() > 0)
    {
        bounds.setX (juce::jmax (bounds.getX(), draggingArea.getX()));
        bounds.setY (juce::jmax (bounds.getY(), draggingArea.getY()));

        if (bounds.getBottom() > draggingArea.getBottom())
            bounds.setY (draggingArea.getBottom() - bounds.getHeight());

        if (bounds.getRight() > draggingArea.getRight())
            bounds.setX (draggingArea.getRight() - bounds.getWidth());
    }

    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->boundsChanged (bounds);
}

//==============================================================================
MouseCallbackComponent::MouseCallbackComponent() : callbackLevels (getCallbackLevels (false)) {}

MouseCallbackComponent::~MouseCallbackComponent()
{
    abortTouch();
}

juce::StringArray MouseCallbackComponent::getCallbackLevels (bool getFileCallbackLevels)
{
    if (getFileCallbackLevels)
        return { "No Callbacks", "Drop Only", "Drop & Hover", "All Callbacks" };

    return { "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover", "Clicks, Hover & Dragging",
             "All Callbacks" };
}

juce::StringArray MouseCallbackComponent::getCallbackPropertyNames()
{
    return { "mouseDownX", "mouseDownY", "x",        "y",          "clicked",  "doubleClick", "rightClick",
             "mouseUp",    "drag",       "dragX",    "dragY",      "insideDrag", "hover",     "result",
             "itemText",   "shiftDown",  "cmdDown",  "altDown",    "ctrlDown" };
}

MouseCallbackComponent::PopupItem MouseCallbackComponent::parsePopupItem (const juce::String& entry)
{
    PopupItem item;

    if (entry == "%SKIP%")
        item.type = PopupItem::Type::skip;
    else if (isHeaderEntry (entry))
    {
        item.type = PopupItem::Type::header;
        item.text = entry.replace ("**", "");
    }
    else if (entry == "___")
        item.type = PopupItem::Type::separator;
    else if (isDisabledEntry (entry))
    {
        item.text = entry.replace ("~~", "");
        item.enabled = false;
    }
    else
        item.text = entry;

    return item;
}

MouseCallbackComponent::BuiltMenu MouseCallbackComponent::buildPopupMenu (const juce::StringArray& entries,
                                                                         int selectedIndex)
{
    BuiltMenu built;

    struct SubMenuEntries
    {
        juce::String name;
        juce::StringArray inner, whole;
    };

    std::vector<SubMenuEntries> subMenus;

    for (const auto& e : entries)
    {
        const auto split = e.indexOf ("::");

        if (split < 0)
            continue;

        const auto name = e.substring (0, split);
        const auto inner = e.substring (split + 2);

        if (name.isEmpty() || inner.isEmpty())
            continue;

        auto it = std::find_if (subMenus.begin(), subMenus.end(), [&] (const SubMenuEntries& s) { return s.name == name; });

        if (it == subMenus.end())
        {
            subMenus.push_back ({ name, {}, {} });
            it = subMenus.end() - 1;
        }

        it->inner.add (inner);
        it->whole.add (e);
    }

    int nextId = 1;

    if (subMenus.empty())
    {
        bool ticked = false;

        for (const auto& e : entries)
            addMenuEntry (built.menu, e, e, nextId, selectedIndex, ticked, built);
    }
    else
    {
        built.usesSubMenus = true;

        for (const auto& s : subMenus)
        {
            juce::PopupMenu sub;
            bool ticked = false;

            for (int i = 0; i < s.inner.size(); ++i)
                addMenuEntry (sub, s.inner[i], s.whole[i], nextId, selectedIndex, ticked, built);

            built.menu.addSubMenu (s.name, sub, true, nullptr, ticked, 0);
        }
    }

    built.numIds = nextId - 1;
    return built;
}

//==============================================================================
void MouseCallbackComponent::setAllowCallbacks (const juce::String& levelName)
{
    callbackLevel = juce::jmax (0, callbackLevels.indexOf (levelName));
}

void MouseCallbackComponent::setFileCallbackLevel (const juce::String& levelName, const juce::String& wildcards)
{
    if (levelName.isEmpty() || wildcards.isEmpty())
    {
        fileCallbackLevel = 0;
        fileWildcards.clear();
        return;
    }

    fileCallbackLevel = getCallbackLevels (true).indexOf (levelName);

    if (fileCallbackLevel <= 0)
        return;

    fileWildcards.clear();
    fileWildcards.addTokens (wildcards, ";,", "\"'");
    fileWildcards.trim();
    fileWildcards.removeEmptyStrings (true);
}

void MouseCallbackComponent::setDraggingArea (juce::Rectangle<int> area, RectangleConstrainer::Listener* l)
{
    constrainer.draggingArea = area;
    constrainer.listeners.add (l);
}

void MouseCallbackComponent::addMouseCallbackListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& existing : listenerList)
        if (existing.get() == l)
            return;

    listenerList.add (l);
}

void MouseCallbackComponent::removeMouseCallbackListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listenerList.removeIf ([l] (const juce::WeakReference<Listener>& r) { return r.get() == l; });
    listenerList.minimiseStorageOverheads();
}

int MouseCallbackComponent::getNumMouseCallbackListeners() const
{
    const juce::ScopedLock sl (listenerLock);
    return listenerList.size();
}

//==============================================================================
void MouseCallbackComponent::mouseMove (const juce::MouseEvent& e)
{
    if (callbackLevel >= 5)
        sendMouseEvent (e, EventKind::move, HoverState::none);
}

void MouseCallbackComponent::mouseEnter (const juce::MouseEvent& e)
{
    if (callbackLevel >= 3)
        sendMouseEvent (e, EventKind::move, HoverState::entered);
}

void MouseCallbackComponent::mouseExit (const juce::MouseEvent& e)
{
    if (callbackLevel >= 3)
        sendMouseEvent (e, EventKind::move, HoverState::left);
}

void MouseCallbackComponent::mouseDown (const juce::MouseEvent& e)
{
    if (enableMidiLearn && e.mods.isRightButtonDown())
        return;

    startTouch (e.getPosition());

    if (allowDragging)
    {
        dragger.startDraggingComponent (this, e);
        setAlwaysOnTop (true);
    }

    if (callbackLevel <= 0)
        return;

    if (! popupMenuItems.isEmpty() && e.mods.isRightButtonDown() == popupOnRightClick)
    {
        showPopupMenu (e);
        return;
    }

    if (callbackLevel >= 2)
        sendMouseEvent (e, EventKind::press, HoverState::none);

    if (popupData.isObject() && onPopupDataClick)
        onPopupDataClick (*this);
}

void MouseCallbackComponent::mouseDrag (const juce::MouseEvent& e)
{
    setDragDistance (e.getDistanceFromDragStart());

    if (allowDragging)
        dragger.dragComponent (this, e, &constrainer);

    if (callbackLevel >= 4)
        sendMouseEvent (e, EventKind::drag, HoverState::none);
}

void MouseCallbackComponent::mouseUp (const juce::MouseEvent& e)
{
    abortTouch();

    if (allowDragging)
        setAlwaysOnTop (false);

    if (callbackLevel >= 2)
        sendMouseEvent (e, EventKind::release, HoverState::none);
}

void MouseCallbackComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (callbackLevel >= 2)
        sendMouseEvent (e, EventKind::doubleClick, HoverState::none);
}

void MouseCallbackComponent::touchAndHold (juce::Point<int> downPosition)
{
    if (enableMidiLearn)
        return;

    const auto pos = downPosition.toFloat();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), pos,
                              juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                              0.0f, this, this, juce::Time(), pos, juce::Time(), 1, false);

    if (callbackLevel <= 0)
        return;

    if (! popupMenuItems.isEmpty() && popupOnRightClick)
        showPopupMenu (e);
    else if (callbackLevel >= 2)
        sendMouseEvent (e, EventKind::press, HoverState::none);
}

//==============================================================================
void MouseCallbackComponent::sendMouseEvent (const juce::MouseEvent& e, EventKind kind, HoverState hover)
{
    if (callbackLevel == 0)
        return;

    auto* obj = new juce::DynamicObject();
    juce::var eventObject (obj);

    const auto isPressOrRelease = kind == EventKind::press || kind == EventKind::release;
    const auto down = e.mouseDownPosition;

    if (callbackLevel >= 2)
    {
        obj->setProperty (mccClicked, kind == EventKind::press);
        obj->setProperty (mccDoubleClick, kind == EventKind::doubleClick);
        obj->setProperty (mccRightClick, isPressOrRelease && e.mods.isRightButtonDown());
        obj->setProperty (mccMouseUp, kind == EventKind::release);
        obj->setProperty (mccMouseDownX, roundHalfToEven (down.x));
        obj->setProperty (mccMouseDownY, roundHalfToEven (down.y));
        obj->setProperty (mccX, e.x);
        obj->setProperty (mccY, e.y);
        obj->setProperty (mccShiftDown, e.mods.isShiftDown());
        obj->setProperty (mccCmdDown, e.mods.isCommandDown());
        obj->setProperty (mccAltDown, e.mods.isAltDown());
        obj->setProperty (mccCtrlDown, e.mods.isCtrlDown());
    }

    if (callbackLevel >= 3)
        obj->setProperty (mccHover, hover != HoverState::left);

    if (callbackLevel >= 4)
    {
        const auto p = e.position;
        const auto tx = (int) p.x, ty = (int) p.y;
        const auto inside = tx >= 0 && tx < getWidth() && ty >= 0 && ty < getHeight();
        obj->setProperty (mccInsideDrag, inside ? 1 : 0);
        obj->setProperty (mccDrag, juce::roundToInt (p.getDistanceFrom (down)) > 4);
        obj->setProperty (mccDragX, juce::roundToInt (p.x - down.x));
        obj->setProperty (mccDragY, juce::roundToInt (p.y - down.y));
    }

    sendToListeners (eventObject);
}

void MouseCallbackComponent::sendToListeners (const juce::var& eventObject)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = 0; i < listenerList.size(); ++i)
        if (auto* l = listenerList[i].get())
            l->mouseCallback (eventObject);
}

void MouseCallbackComponent::sendFileEvent (bool hover, bool drop, const juce::String& path, juce::Point<int> position)
{
    auto* obj = new juce::DynamicObject();
    juce::var eventObject (obj);
    obj->setProperty (mccX, position.x);
    obj->setProperty (mccY, position.y);
    obj->setProperty (mccHover, hover);
    obj->setProperty (mccDrop, drop);
    obj->setProperty (mccFileName, path);

    auto copy = listenerList;

    for (auto& l : copy)
        if (auto* listener = l.get())
            listener->fileDropCallback (eventObject);
}

//==============================================================================
bool MouseCallbackComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (fileCallbackLevel == 0 || fileWildcards.isEmpty() || files.size() > 1)
        return false;

    const auto path = files[0];

    for (const auto& w : fileWildcards)
        if (path.matchesWildcard (w, true))
            return true;

    return false;
}

void MouseCallbackComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    if (fileCallbackLevel >= 2)
        sendFileEvent (true, false, files[0], { x, y });
}

void MouseCallbackComponent::fileDragMove (const juce::StringArray& files, int x, int y)
{
    if (fileCallbackLevel >= 3)
        sendFileEvent (true, false, files[0], { x, y });
}

void MouseCallbackComponent::fileDragExit (const juce::StringArray& files)
{
    if (fileCallbackLevel >= 2)
        sendFileEvent (false, false, files[0], {});
}

void MouseCallbackComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (fileCallbackLevel >= 1)
        sendFileEvent (true, true, files[0], { x, y });
}

//==============================================================================
void MouseCallbackComponent::showPopupMenu (const juce::MouseEvent& e)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    auto built = buildPopupMenu (popupMenuItems, selectedPopupIndex);
    built.menu.setLookAndFeel (mc->getMainLookAndFeel());

    auto options = juce::PopupMenu::Options();

    if (popupMenuAlign)
    {
        auto* settings = dynamic_cast<GlobalSettingManager*> (mc);
        const auto scale = settings != nullptr ? (float) settings->getGlobalScaleFactor() : 1.0f;
        options = options.withTargetComponent (this).withMinimumWidth ((int) ((float) getWidth() * scale));
    }

    const auto rightClick = e.mods.isRightButtonDown();
    juce::WeakReference<MouseCallbackComponent> safeThis (this);

    mc->getDialogService().showMenu (
        built.menu, options,
        [safeThis, rightClick, entries = built.entryOfId] (int chosenId)
        {
            auto* self = safeThis.get();

            if (self == nullptr)
                return;

            auto* obj = new juce::DynamicObject();
            juce::var resultObject (obj);
            obj->setProperty (mccRightClick, rightClick);
            obj->setProperty (mccResult, chosenId);
            obj->setProperty (mccItemText, chosenId > 0 ? entries[chosenId - 1] : juce::String());
            self->sendToListeners (resultObject);
        },
        DialogService::whileAlive (this));
}

} // namespace taiv
