#pragma once

#include "widgets/MacroControlledObject.h"
#include "widgets/ShownText.h"
#include "widgets/TouchAndHoldComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace taiv
{

/** The live component behind script panels and images: turns mouse presses,
    hovers, drags, long touches, popup-menu choices and file drags into small
    event objects for its listeners, as much as its callback level lets
    through. Also drags itself inside an area and shows a popup menu built from
    text items. Message thread only. */
class MouseCallbackComponent : public juce::Component,
                               public MacroControlledObject,
                               public TouchAndHoldComponent,
                               public juce::FileDragAndDropTarget
{
public:
    /** How much of the mouse a component reports, in the order of the names. */
    enum class CallbackLevel
    {
        NoCallbacks = 0,
        PopupMenuOnly,
        ClicksOnly,
        ClicksAndEnter,
        Drag,
        AllCallbacks
    };

    enum class EventKind
    {
        move,
        drag,
        press,
        doubleClick,
        release
    };

    enum class HoverState
    {
        none,
        entered,
        left
    };

    /** Hears the event objects; weakly referenced. */
    struct Listener
    {
        virtual ~Listener() { masterReference.clear(); }
        virtual void mouseCallback (const juce::var& eventObject) = 0;
        virtual void fileDropCallback (const juce::var& eventObject) = 0;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Keeps dragged bounds inside an area (none when it is empty) and tells
        its listeners every new bounds. */
    class RectangleConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        struct Listener
        {
            virtual ~Listener() { masterReference.clear(); }
            virtual void boundsChanged (const juce::Rectangle<int>& newBounds) = 0;
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&, const juce::Rectangle<int>&,
                          bool, bool, bool, bool) override;

        juce::Rectangle<int> draggingArea;
        juce::Array<juce::WeakReference<Listener>> listeners;
    };

    /** One menu entry after the markup was read. */
    struct PopupItem
    {
        enum class Type
        {
            item,
            header,
            separator,
            skip
        };

        Type type = Type::item;
        juce::String text;
        bool enabled = true;
    };

    /** The entries in the order their menu shows them, each with its id:
        every entry when no entry names a sub-menu, else only the entries of
        a sub-menu, grouped by sub-menu in the order of their first entry. */
    struct PopupLayout
    {
        struct Entry
        {
            int index = 0;    // in the entries
            int id = 0;       // 0: a header or a separator
            int subMenu = -1; // in subMenuNames; -1 without sub-menus
        };

        std::vector<Entry> entries;
        juce::StringArray subMenuNames;
        std::vector<int> entryOfId; // index id - 1; -1 for a "%SKIP%"
    };

    /** The menu the text items make, and which entry each item id came from. */
    struct BuiltMenu
    {
        juce::PopupMenu menu;
        juce::StringArray entryOfId; // index id - 1; "" where no entry
        int numIds = 0;
        bool usesSubMenus = false;
    };

    MouseCallbackComponent();
    ~MouseCallbackComponent() override;

    /** "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover",
        "Clicks, Hover & Dragging", "All Callbacks"; for files "No Callbacks",
        "Drop Only", "Drop & Hover", "All Callbacks". Any thread. */
    static juce::StringArray getCallbackLevels (bool getFileCallbackLevels = false);

    /** Every property name a script may find in a mouse or menu event object. */
    static juce::StringArray getCallbackPropertyNames();

    /** Reads one entry's markup. */
    static PopupItem parsePopupItem (const juce::String& entry);

    /** Where the entries go in their menu: ids from 1, headers and separators
        take none, "%SKIP%" uses one up; entries "Name::inner" make one level of
        sub-menus (then entries without it are not shown). */
    static PopupLayout layOutPopupMenu (const TextLines& entries);

    /** Adds the laid-out entries first ... first + count - 1 to the menu with
        the ids of the whole menu, each item's text as a row shows it; a
        sub-menu whose entries the range holds in part shows that part. The id
        selectedIndex + 1 is ticked, and its sub-menu. */
    static void addPopupMenuEntries (juce::PopupMenu& menu, const TextLines& entries, const PopupLayout& layout,
                                     int first, int count, int selectedIndex);

    /** The whole menu of these entries. */
    static BuiltMenu buildPopupMenu (const TextLines& entries, int selectedIndex);

    //==============================================================================
    void setAllowCallbacks (const juce::String& levelName);
    int getCallbackLevel() const noexcept { return callbackLevel; }

    void setFileCallbackLevel (const juce::String& levelName, const juce::String& wildcards);
    int getFileCallbackLevel() const noexcept { return fileCallbackLevel; }
    const juce::StringArray& getFileWildcards() const noexcept { return fileWildcards; }

    void setDraggingArea (juce::Rectangle<int> area, RectangleConstrainer::Listener* l);
    RectangleConstrainer& getConstrainer() noexcept { return constrainer; }

    void addMouseCallbackListener (Listener* l);
    void removeMouseCallbackListener (Listener* l);
    int getNumMouseCallbackListeners() const;

    //==============================================================================
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    void touchAndHold (juce::Point<int> downPosition) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void updateValue (juce::NotificationType) override { repaint(); }
    juce::NormalisableRange<double> getRange() const override { return range; }

    /** Shows the menu of the items through the controller's dialog service,
        a page of at most maxShownItems entries at a time, starting at the
        ticked one; the choice is sent from its callback while this component
        still exists. */
    void showPopupMenu (const juce::MouseEvent& e);

    /** Where a press with popup data would show a floating tile; the interface
        sets it (nothing happens without one). */
    std::function<void (MouseCallbackComponent&)> onPopupDataClick;

    /** The floating-tile popup a click opened, until it closes. */
    juce::Component::SafePointer<juce::Component> activePopup;

    //==============================================================================
    juce::var popupData;
    juce::Rectangle<int> popupArea;
    juce::NormalisableRange<double> range;
    bool enableMidiLearn = false;
    TextLines popupMenuItems;
    bool popupOnRightClick = true;
    bool popupMenuAlign = false;
    bool allowDragging = false;
    int selectedPopupIndex = 0;

protected:
    void sendMouseEvent (const juce::MouseEvent& e, EventKind kind, HoverState hover);
    void sendFileEvent (bool hover, bool drop, const juce::String& path, juce::Point<int> position);
    void sendToListeners (const juce::var& eventObject);

private:
    int fileCallbackLevel = 0;
    juce::StringArray fileWildcards;
    const juce::StringArray callbackLevels;
    int callbackLevel = 0;
    RectangleConstrainer constrainer;
    juce::ComponentDragger dragger;
    juce::Array<juce::WeakReference<Listener>> listenerList;
    juce::CriticalSection listenerLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MouseCallbackComponent)
    JUCE_DECLARE_NON_COPYABLE (MouseCallbackComponent)
};

} // namespace taiv
