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

/** An entry "Name::inner" with both parts: the position of its "::". */
int subMenuSplit (const juce::String& entry)
{
    const auto split = entry.indexOf ("::");
    return split > 0 && split + 2 < entry.length() ? split : -1;
}

/** Adds one entry's item (or header, separator) to the menu. */
void addMenuEntry (juce::PopupMenu& m, const juce::String& inner, int id, int selectedIndex, bool& tickedInside)
{
    const auto item = MouseCallbackComponent::parsePopupItem (inner);

    switch (item.type)
    {
        case MouseCallbackComponent::PopupItem::Type::header:
            m.addSectionHeader (item.text.substring (0, maxShownLineCharacters));
            return;
        case MouseCallbackComponent::PopupItem::Type::separator:
            m.addSeparator();
            return;
        case MouseCallbackComponent::PopupItem::Type::skip:
            return;
        case MouseCallbackComponent::PopupItem::Type::item:
            break;
    }

    const auto ticked = id - 1 == selectedIndex;
    tickedInside = tickedInside || ticked;
    m.addItem (id, item.text.substring (0, maxShownLineCharacters), item.enabled, ticked);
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

MouseCallbackComponent::PopupLayout MouseCallbackComponent::layOutPopupMenu (const TextLines& entries)
{
    PopupLayout layout;
    juce::HashMap<juce::String, int> subMenuOfName;
    std::vector<int> subMenuOfEntry ((size_t) entries.size(), -1);
    std::vector<int> sizeOfSubMenu;

    for (int i = 0; i < entries.size(); ++i)
    {
        const auto e = entries.getLine (i);
        const auto split = subMenuSplit (e);

        if (split < 0)
            continue;

        const auto name = e.substring (0, split);

        if (! subMenuOfName.contains (name))
        {
            subMenuOfName.set (name, layout.subMenuNames.size());
            layout.subMenuNames.add (name);
            sizeOfSubMenu.push_back (0);
        }

        const auto subMenu = subMenuOfName[name];
        subMenuOfEntry[(size_t) i] = subMenu;
        ++sizeOfSubMenu[(size_t) subMenu];
    }

    if (layout.subMenuNames.isEmpty())
    {
        for (int i = 0; i < entries.size(); ++i)
            layout.entries.push_back ({ i, 0, -1 });
    }
    else
    {
        // Each sub-menu's entries in their order, the sub-menus in the order of their first entry.
        std::vector<size_t> next (sizeOfSubMenu.size(), 0);

        for (size_t s = 1; s < next.size(); ++s)
            next[s] = next[s - 1] + (size_t) sizeOfSubMenu[s - 1];

        layout.entries.resize (next.back() + (size_t) sizeOfSubMenu.back());

        for (int i = 0; i < entries.size(); ++i)
            if (const auto subMenu = subMenuOfEntry[(size_t) i]; subMenu >= 0)
                layout.entries[next[(size_t) subMenu]++] = { i, 0, subMenu };
    }

    for (auto& entry : layout.entries)
    {
        auto inner = entries.getLine (entry.index);

        if (entry.subMenu >= 0)
            inner = inner.substring (subMenuSplit (inner) + 2);

        const auto type = parsePopupItem (inner).type;

        if (type == PopupItem::Type::item || type == PopupItem::Type::skip)
        {
            layout.entryOfId.push_back (type == PopupItem::Type::skip ? -1 : entry.index);
            entry.id = (int) layout.entryOfId.size();
        }
    }

    return layout;
}

void MouseCallbackComponent::addPopupMenuEntries (juce::PopupMenu& menu, const TextLines& entries,
                                                  const PopupLayout& layout, int first, int count, int selectedIndex)
{
    const auto begin = (size_t) juce::jlimit (0, (int) layout.entries.size(), first);
    const auto end = (size_t) juce::jlimit ((int) begin, (int) layout.entries.size(), first + juce::jmax (0, count));

    for (auto i = begin; i < end;)
    {
        const auto subMenu = layout.entries[i].subMenu;

        if (subMenu < 0)
        {
            bool ticked = false;
            addMenuEntry (menu, entries.getLine (layout.entries[i].index), layout.entries[i].id, selectedIndex, ticked);
            ++i;
            continue;
        }

        juce::PopupMenu sub;
        bool ticked = false;

        for (; i < end && layout.entries[i].subMenu == subMenu; ++i)
        {
            const auto e = entries.getLine (layout.entries[i].index);
            addMenuEntry (sub, e.substring (subMenuSplit (e) + 2), layout.entries[i].id, selectedIndex, ticked);
        }

        menu.addSubMenu (layout.subMenuNames[subMenu].substring (0, maxShownLineCharacters), sub, true, nullptr, ticked, 0);
    }
}

MouseCallbackComponent::BuiltMenu MouseCallbackComponent::buildPopupMenu (const TextLines& entries, int selectedIndex)
{
    const auto layout = layOutPopupMenu (entries);
    BuiltMenu built;
    addPopupMenuEntries (built.menu, entries, layout, 0, (int) layout.entries.size(), selectedIndex);

    for (auto index : layout.entryOfId)
        built.entryOfId.add (entries.getLine (index));

    built.numIds = built.entryOfId.size();
    built.usesSubMenus = ! layout.subMenuNames.isEmpty();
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

    auto options = juce::PopupMenu::Options();

    if (popupMenuAlign)
    {
        auto* settings = dynamic_cast<GlobalSettingManager*> (mc);
        const auto scale = settings != nullptr ? (float) settings->getGlobalScaleFactor() : 1.0f;
        options = options.withTargetComponent (this).withMinimumWidth ((int) ((float) getWidth() * scale));
    }

    // The entries and their places are the menu's from here on, whatever the
    // items become while a page shows.
    const auto entries = popupMenuItems;
    const auto layout = std::make_shared<const PopupLayout> (layOutPopupMenu (entries));
    const auto selectedIndex = selectedPopupIndex;
    const auto numEntries = (int) layout->entries.size();
    const auto numPages = juce::jmax (1, (numEntries + maxShownItems - 1) / maxShownItems);
    int firstPage = 0;

    for (int i = 0; i < numEntries; ++i)
        if (layout->entries[(size_t) i].id == selectedIndex + 1 && selectedIndex >= 0)
        {
            firstPage = i / maxShownItems;
            break;
        }

    const auto rightClick = e.mods.isRightButtonDown();
    juce::WeakReference<MouseCallbackComponent> safeThis (this);

    mc->getDialogService().showMenuPages (
        numPages, firstPage,
        [safeThis, entries, layout, selectedIndex] (juce::PopupMenu& menu, int page)
        {
            if (auto* self = safeThis.get())
                if (auto* controller = self->getMainController())
                    menu.setLookAndFeel (controller->getMainLookAndFeel());

            addPopupMenuEntries (menu, entries, *layout, page * maxShownItems, maxShownItems, selectedIndex);
        },
        options,
        [safeThis, rightClick, entries, layout] (int chosenId)
        {
            auto* self = safeThis.get();

            if (self == nullptr)
                return;

            const auto entry = juce::isPositiveAndBelow (chosenId - 1, (int) layout->entryOfId.size())
                                   ? layout->entryOfId[(size_t) (chosenId - 1)]
                                   : -1;

            auto* obj = new juce::DynamicObject();
            juce::var resultObject (obj);
            obj->setProperty (mccRightClick, rightClick);
            obj->setProperty (mccResult, chosenId);
            obj->setProperty (mccItemText, entries.getLine (entry));
            self->sendToListeners (resultObject);
        },
        DialogService::whileAlive (this));
}

} // namespace taiv
