/*
 * Ties a tile panel to one module and an optional index, and replaces the panel's content when
 * either changes. Selectors, stored layouts and module deletion lead to connectTo, which sets the
 * module, refreshes the index names, sets the index and then has rebuildContent ask the subclass
 * for a component. Two selectors mirror this state although they are hidden: item 1 means
 * disconnected and item n + 2 stands for index n. Updates made by code mostly suppress
 * notifications, so that they don't come back through comboBoxChanged.
 */
#include "ui/frontend/PanelWithProcessorConnection.h"

#include "controller/MainController.h"
#include "ui/floating_tiles/FloatingTile.h"

#include <limits>

namespace taiv
{

juce::Path PanelWithProcessorConnection::Factory::createPath (const juce::String& name) const
{
    juce::Path p;

    if (name == "workspace")
    {
        // A small window with a title bar; the button is never shown.
        p.addRectangle (0.0f, 0.0f, 24.0f, 4.0f);
        // The two columns below the bar span 0 to 10 and 12 to 24, which leaves a gap of 2; both
        // end at 24, so the whole shape fills a 24 by 24 square.
        p.addRectangle (0.0f, 6.0f, 10.0f, 18.0f);
        p.addRectangle (12.0f, 6.0f, 12.0f, 18.0f);
    }

    return p;
}

//==============================================================================
PanelWithProcessorConnection::ProcessorConnection::ProcessorConnection (PanelWithProcessorConnection* p, Processor* newP,
                                                                        int newI, const juce::var& e)
    : panel (p), newProcessor (newP), newIndex (newI), extra (e)
{
    // Captures the state to return to, so the object has to be created before the panel's module
    // or index is changed.
    if (p != nullptr)
    {
        oldIndex = p->currentIndex;
        oldProcessor = p->getConnectedProcessor();
    }
}

// The order matters: the index names are read from the module that is connected at that moment,
// and rebuildContent reads both the module and currentIndex. False means the panel no longer
// exists.
bool PanelWithProcessorConnection::ProcessorConnection::perform()
{
    if (panel == nullptr)
        return false;

    panel->setConnectedProcessor (newProcessor.get());
    panel->rebuildIndexList();
    panel->currentIndex = newIndex;
    panel->rebuildContent();
    return true;
}

bool PanelWithProcessorConnection::ProcessorConnection::undo()
{
    if (panel == nullptr)
        return false;

    panel->currentIndex = oldIndex;
    panel->setConnectedProcessor (oldProcessor.get());
    panel->rebuildContent();
    // Restored last, because rebuildContent has just replaced the content.
    panel->restoreConnectionExtra (extra);
    return true;
}

//==============================================================================
PanelWithProcessorConnection::PanelWithProcessorConnection (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    // The button serves as storage: its toggle state is the FollowWorkspace value that layouts
    // save and load.
    workspaceButton = std::make_unique<TaivShapeButton> ("workspace", nullptr, factory);
    workspaceButton->setClickingTogglesState (true);
    workspaceButton->setWantsKeyboardFocus (false);
    workspaceButton->setTooltip ("Enables updating the content when a workspace button is clicked in the patch browser");
    addAndMakeVisible (*workspaceButton);

    setupSelector (moduleSelector);
    setupSelector (indexSelector);

    // "Disconnected" is always there, so selecting it never picks an empty list.
    moduleSelector.addItem ("Disconnected", 1);
    indexSelector.addItem ("Disconnected", 1);
}

// The content goes first, while the module and the rest of the panel it may refer to still exist.
// After that the panel detaches from the module, so a later deletion of the module doesn't call a
// dead listener.
PanelWithProcessorConnection::~PanelWithProcessorConnection()
{
    content = nullptr;

    if (auto* p = connectedProcessor.get())
        p->removeDeleteListener (this);

    moduleSelector.removeListener (this);
    indexSelector.removeListener (this);
    // JUCE requires that a look and feel is no longer in use when it is destroyed. Both selectors
    // point at the panel's own one, so they have to let go of it here.
    moduleSelector.setLookAndFeel (nullptr);
    indexSelector.setLookAndFeel (nullptr);
}

void PanelWithProcessorConnection::setupSelector (juce::ComboBox& box)
{
    box.setTextWhenNothingSelected ("Disconnected");
    box.setWantsKeyboardFocus (false);
    box.addListener (this);
    box.setLookAndFeel (&lookAndFeel);
    box.setColour (0xff123532, juce::Colours::transparentBlack);
    box.setColour (0xff123533, juce::Colours::transparentBlack);
    box.setColour (0xff123534, juce::Colours::transparentBlack);
    box.setColour (0xff123535, juce::Colours::transparentBlack);
    box.setColour (0xff123536, juce::Colours::white);
    addAndMakeVisible (box);
}

// Null for a panel without a tile. Callers have to check, as getRootProcessor does.
MainController* PanelWithProcessorConnection::getMainController() const
{
    auto* tile = getParentTile();
    return tile != nullptr ? tile->getMainController() : nullptr;
}

Processor* PanelWithProcessorConnection::getRootProcessor() const
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getMainSynthChain() : nullptr;
}

Processor* PanelWithProcessorConnection::findModule (const juce::String& id) const
{
    return findFirstModuleWithId (getRootProcessor(), id);
}

//==============================================================================
juce::var PanelWithProcessorConnection::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    auto* p = connectedProcessor.get();
    // The module is stored by its id and looked up again on loading, so a stored connection
    // depends on the id staying the same.
    storePropertyInObject (object, ProcessorId, p != nullptr ? p->getId() : juce::String());
    storePropertyInObject (object, Index, currentIndex);
    storePropertyInObject (object, FollowWorkspace, workspaceButton->getToggleState());

    return object;
}

void PanelWithProcessorConnection::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    const auto id = numberText::toText (getPropertyWithDefault (object, ProcessorId));
    const auto index = checkedInt (getPropertyWithDefault (object, Index), -1, -1);

    // An id that matches no module leaves the present connection alone, so a layout naming a
    // missing module still loads its other properties.
    if (id.isNotEmpty())
        if (auto* p = findModule (id))
            connectTo (p, index);

    workspaceButton->setToggleState ((bool) getPropertyWithDefault (object, FollowWorkspace), juce::dontSendNotification);
}

juce::var PanelWithProcessorConnection::getDefaultProperty (int index) const
{
    // Property numbers continue after those of the base class, so smaller numbers are passed up.
    // The same split is used in getDefaultablePropertyId; a new property needs a case in both
    // switches.
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    switch (index)
    {
        case ProcessorId: return juce::String();
        case Index: return -1;
        case FollowWorkspace: return false;
        default: return juce::var::undefined();
    }
}

juce::Identifier PanelWithProcessorConnection::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    switch (index)
    {
        case ProcessorId: return "ProcessorId";
        case Index: return "Index";
        case FollowWorkspace: return "FollowWorkspace";
        default: return {};
    }
}

//==============================================================================
void PanelWithProcessorConnection::resized()
{
    // The selectors stay hidden but keep working as state: rebuildContent writes to them and
    // comboBoxChanged reads them. The content gets the full area.
    workspaceButton->setVisible (false);
    moduleSelector.setVisible (false);
    indexSelector.setVisible (false);

    if (content != nullptr)
    {
        content->setVisible (true);
        content->setBounds (0, 0, getWidth(), getHeight());
    }
}

void PanelWithProcessorConnection::moduleListChanged (Processor* changedProcessor, ProcessorChangeHandler::EventType type)
{
    using ET = ProcessorChangeHandler::EventType;

    // These two events leave the selector's list as it stands.
    if (type == ET::ChildChainsCleared || type == ET::ProcessorBypassed)
        return;

    if (type == ET::ProcessorRenamed)
    {
        auto* p = connectedProcessor.get();

        if (p != nullptr && p != changedProcessor)
            return;

        // rebuildModuleList restores the selection by text, which fails when the selected module
        // itself was renamed. The item id still fits, because a rename doesn't move the module: if
        // item 3 changes its name, item 3 is selected again.
        const auto id = moduleSelector.getSelectedId();
        rebuildModuleList();
        moduleSelector.setSelectedId (id, juce::dontSendNotification);
        return;
    }

    rebuildModuleList();
}

void PanelWithProcessorConnection::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &moduleSelector)
    {
        // An index belongs to the module it was chosen for, so it is dropped before another module
        // is connected. Clearing without a notification keeps this from calling comboBoxChanged
        // again.
        indexSelector.clear (juce::dontSendNotification);
        currentIndex = -1;

        if (moduleSelector.getSelectedId() != 1)
        {
            auto* p = findModule (moduleSelector.getText());

            if (usesIndex())
            {
                rebuildIndexList();
                // A panel with an index starts at the first object of the new module; one without
                // passes -1.
                connectTo (p, 0);
            }
            else
            {
                currentIndex = -1;
                connectTo (p, -1);
            }
        }
        else
        {
            // The listener must be removed while the pointer is still at hand, since the next step
            // clears it.
            if (auto* p = connectedProcessor.get())
                p->removeDeleteListener (this);

            connectedProcessor = nullptr;
            rebuildContent();
        }
    }
    else if (box == &indexSelector)
    {
        if (indexSelector.getSelectedId() != 1)
        {
            // Item ids are the index plus 2, so item 5 gives index 3.
            connectTo (connectedProcessor.get(), indexSelector.getSelectedId() - 2);
        }
        else
        {
            // The module stays connected. For a panel that uses an index, -1 alone makes
            // rebuildContent remove the content.
            currentIndex = -1;
            rebuildContent();
        }
    }
}

// Drops the content along with the connection, so no component keeps drawing from the module that
// is going away.
void PanelWithProcessorConnection::moduleDeleted (Processor*)
{
    connectTo (nullptr, -1);
}

bool PanelWithProcessorConnection::acceptsWorkspaceModule (Processor*, const juce::Identifier& typeId) const
{
    return isFollowingWorkspace() && getAcceptedTypeId() == typeId;
}

//==============================================================================
namespace
{
// The index selector's item of an index; an index beyond every item (a script
// or a stored layout may give any) selects none rather than overflowing.
int indexSelectorId (int index)
{
    // Index 0 gives item 2, and -1 gives item 1, "Disconnected". Item id 0 is JUCE's value for no
    // selection.
    return index <= std::numeric_limits<int>::max() - 2 ? index + 2 : 0;
}
} // namespace

// Takes effect before it returns, including the new content and the onContentRebuilt hook. A null
// p disconnects the panel. The index isn't checked against the module here; createContentForIndex
// has to cope with one that is out of range.
void PanelWithProcessorConnection::connectTo (Processor* p, int index)
{
    rebuildIndexList();

    // Performed at once and discarded: nothing is handed to an undo manager.
    ProcessorConnection connection (this, p, index, getConnectionExtra());
    connection.perform();

    if (index != -1)
        indexSelector.setSelectedId (indexSelectorId (index), juce::dontSendNotification);
}

// Only detaches from the old module. Listening to the new one starts in rebuildContent, once there
// is content to be made for it.
void PanelWithProcessorConnection::setConnectedProcessor (Processor* p)
{
    if (auto* old = connectedProcessor.get())
        old->removeDeleteListener (this);

    connectedProcessor = p;
}

void PanelWithProcessorConnection::rebuildContent()
{
    auto* p = connectedProcessor.get();

    if (p != nullptr)
        moduleSelector.setText (p->getId(), juce::dontSendNotification);
    else
        moduleSelector.setSelectedId (1, juce::sendNotificationAsync);

    indexSelector.setSelectedId (indexSelectorId (currentIndex), juce::dontSendNotification);

    if (p == nullptr || (usesIndex() && currentIndex == -1))
    {
        content = nullptr;
    }
    else
    {
        p->addDeleteListener (this);
        // The old component is deleted before the new one is created. With reset alone the new one
        // would be built first, and for a moment both would be attached to the module.
        content = nullptr;
        content.reset (createContentForIndex (currentIndex));

        if (content != nullptr)
            addAndMakeVisible (*content);
    }

    auto newTitle = getTitleProperty();

    // A title set by the user wins. Otherwise the title is the panel's own name, followed by a
    // colon and the module's id while one is connected.
    if (newTitle.isEmpty())
    {
        newTitle = FloatingTileContent::getTitle();

        if (p != nullptr)
            newTitle << ": " << p->getId();
    }

    setCustomTitle (newTitle);

    if (auto* tile = getParentTile())
        tile->repaint();

    // Called by hand because the panel's size hasn't changed, so JUCE wouldn't call it, and the
    // new component would keep its empty bounds.
    resized();
    repaint();
    // Comes last, since an override may connect other panels and should find this one complete.
    onContentRebuilt();
}

// Reads the names from the module that is connected now and numbers them from 2, the offset that
// indexSelectorId expects. The selection is kept by text if the name still exists; currentIndex
// isn't touched.
void PanelWithProcessorConnection::rebuildIndexList()
{
    const auto previousText = indexSelector.getText();
    indexSelector.clear (juce::dontSendNotification);
    indexSelector.addItem ("Disconnected", 1);

    juce::StringArray names;
    listIndexNames (names);
    indexSelector.addItemList (names, 2);

    if (names.contains (previousText))
        indexSelector.setText (previousText, juce::dontSendNotification);
}

void PanelWithProcessorConnection::rebuildModuleList()
{
    // listConnectableModules is virtual, and the panel may be deleted while it runs. The safe
    // pointer turns null in that case, and the return below avoids touching members of a deleted
    // object.
    juce::Component::SafePointer<PanelWithProcessorConnection> safeThis (this);

    const auto previousText = moduleSelector.getText();
    moduleSelector.clear (juce::dontSendNotification);
    moduleSelector.addItem ("Disconnected", 1);

    juce::StringArray names;
    listConnectableModules (names);

    if (safeThis == nullptr)
        return;

    moduleSelector.addItemList (names, 2);

    if (names.contains (previousText))
        moduleSelector.setText (previousText, juce::dontSendNotification);
}

} // namespace taiv
