#pragma once

#include "core/MainControllerBase.h"
#include "core/threads/PooledUIUpdater.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/NodeBase.h"
#include "dsp_network/routing/GlobalRoutingManager.h"
#include "ui/frontend/PresetHandler.h"
#include "widgets/PathFactory.h"
#include "widgets/TaivShapeButton.h"
#include "widgets/data_editors/VuMeter.h"
#include "widgets/look_and_feel/ScriptnodeComboBoxLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode::routing
{

/** The icons of the routing editors' buttons: none are drawn yet, so every
    name gives an empty path and the buttons carry only their names. */
class RoutingIcons : public taiv::PathFactory
{
public:
    juce::Path createPath (const juce::String&) const override { return {}; }
};

/** What every routing editor holds: the manager of its node, kept alive for
    the editor's lifetime. */
class RoutingEditorBase : public RoutingIcons
{
public:
    explicit RoutingEditorBase (GlobalRoutingManager::Ptr m) : manager (std::move (m)) {}

protected:
    GlobalRoutingManager::Ptr manager;
};

/** The pooled interface timer of the node's controller, or null. */
inline taiv::PooledUIUpdater* getUpdaterOf (NodeBase* n)
{
    if (n != nullptr)
        if (auto* net = n->getRootNetwork())
            if (auto* mc = net->getMainController())
                return mc->getGlobalUIUpdater();

    return nullptr;
}

/** The slot picker under a global routing node: a box of the manager's slots
    of one kind, a "new" button that asks for a name, and a meter the concrete
    editors feed. It only ever writes the node's "Connection" property; the
    node connects itself. Message thread; slot-list messages from any thread
    only raise an asynchronous rebuild, so any number of them give one. */
template <typename NodeType, GlobalRoutingManager::SlotType Kind>
class SlotBaseEditor : public juce::Component,
                       public taiv::PooledUIUpdater::SimpleTimer,
                       public RoutingEditorBase,
                       public juce::Value::Listener,
                       public juce::AsyncUpdater,
                       private juce::ValueTree::Listener
{
public:
    static constexpr int width = 256;
    static constexpr int height = Kind == GlobalRoutingManager::SlotType::Signal ? 130 : 114;

    explicit SlotBaseEditor (NodeType* n)
        : SimpleTimer (getUpdaterOf (n), false),
          RoutingEditorBase (n->getManager()),
          node (n),
          newButton ("new", nullptr, *this),
          debugButton ("debug", nullptr, *this),
          meter (taiv::VuMeter::MonoHorizontal)
    {
        addAndMakeVisible (newButton);
        addAndMakeVisible (slotBox);
        addAndMakeVisible (debugButton);

        slotBox.setLookAndFeel (&boxLaf);
        slotBox.setTextWhenNoChoicesAvailable ("No Slots available");
        slotBox.setTextWhenNothingSelected ("No slot selected");
        slotBox.setColour (juce::ComboBox::textColourId, juce::Colours::white);
        slotBox.setColour ((int) 0xff123536, juce::Colours::white);

        meter.setInterceptsMouseClicks (false, false);
        meter.setColour (taiv::VuMeter::backgroundColour, juce::Colour (0x00000000));
        meter.setOpaque (false);
        meter.setColour (taiv::VuMeter::ledColour, juce::Colour (0xffaaaaaa));
        addAndMakeVisible (meter);

        manager->slotListBroadcaster.addListener (*this, onSlotListChange);

        connectionValue.referTo (n->getNodePropertyAsValue ("Connection"));
        connectionValue.addListener (this);
        valueChanged (connectionValue);

        slotBox.onChange = [this]
        {
            connectionValue.setValue (slotBox.getText());
        };

        newButton.onClick = [this] { askForNewSlot(); };

        setSize (width, height);

        nodeTree = n->getValueTree();
        nodeTree.addListener (this);

        refreshSlotList();
        start();
    }

    ~SlotBaseEditor() override
    {
        detach();
        masterReference.clear();
        nodeTree.removeListener (this);
        connectionValue.removeListener (this);
        cancelPendingUpdate();
        slotBox.setLookAndFeel (nullptr);
    }

    void handleAsyncUpdate() override { refreshSlotList(); }

    /** Whether the box offers that slot; all of them here. */
    virtual bool isValidSlot (GlobalRoutingManager::SlotBase::Ptr) { return true; }

    void valueChanged (juce::Value& v) override
    {
        if (deferToMessageThread())
            return;

        slotBox.setText (v.toString(), juce::dontSendNotification);
    }

    /** Lists the slots of the editor's kind the editor accepts, in the
        manager's order, and selects the current connection when listed. */
    void refreshSlotList()
    {
        slotBox.clear (juce::dontSendNotification);

        const GlobalRoutingManager::Ptr m = manager;
        const auto ids = m->getSlotIds (Kind);
        const auto current = connectionValue.toString();

        slotBox.setSelectedId (0, juce::dontSendNotification);
        int itemId = 1;

        for (auto& id : ids)
        {
            if (! isValidSlot (m->findOrCreateSlot (Kind, id)))
                continue;

            slotBox.addItem (id, itemId++);

            if (id == current)
                slotBox.setText (id, juce::dontSendNotification);
        }

        ++numRebuilds;
    }

    /** Registered with the manager: a list of the editor's kind schedules one rebuild. */
    static void onSlotListChange (SlotBaseEditor& e, GlobalRoutingManager::SlotType t, const juce::StringArray&)
    {
        if (t == Kind)
            e.triggerAsyncUpdate();
    }

    NodeType* getNode() const { return node.get(); }

    juce::ComboBox& getSlotBox() noexcept { return slotBox; }
    taiv::TaivShapeButton& getNewButton() noexcept { return newButton; }
    taiv::TaivShapeButton& getDebugButton() noexcept { return debugButton; }
    taiv::VuMeter& getMeter() noexcept { return meter; }
    int getNumRebuilds() const noexcept { return numRebuilds; }

protected:
    /** A script may write "Connection" on its own thread: the editor then
        follows on the message thread. True when the call was posted there. */
    bool deferToMessageThread()
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            return false;

        juce::Component::SafePointer<SlotBaseEditor> safeThis (this);

        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->valueChanged (safeThis->connectionValue);
        });

        return true;
    }

    /** Asks for a name; OK connects the node to it, Cancel leaves the connection as it was. */
    void askForNewSlot()
    {
        taiv::MainControllerBase* mc = nullptr;

        if (auto* n = node.get())
            if (auto* net = n->getRootNetwork())
                mc = net->getMainController();

        juce::Component::SafePointer<SlotBaseEditor> safeThis (this);

        taiv::PresetHandler::askForCustomName (mc, "Slot", {}, [safeThis] (const juce::String& name)
        {
            if (safeThis != nullptr && name.isNotEmpty())
                safeThis->connectionValue.setValue (name);
        });
    }

    /** The top row: "new" (when shown) left, "debug" right, the box between. */
    void layoutTopRow (bool showNewButton)
    {
        auto b = getLocalBounds();
        auto top = b.removeFromTop (juce::jmin (b.getHeight(), 32));

        newButton.setVisible (showNewButton);

        if (showNewButton)
            newButton.setBounds (top.removeFromLeft (juce::jmin (top.getHeight(), top.getWidth())).reduced (5));

        debugButton.setBounds (top.removeFromRight (juce::jmin (top.getHeight(), top.getWidth())).reduced (5));
        slotBox.setBounds (top.reduced (2));
    }

    juce::WeakReference<NodeType> node;
    juce::Value connectionValue;
    taiv::ScriptnodeComboBoxLookAndFeel boxLaf;
    juce::ComboBox slotBox;
    taiv::TaivShapeButton newButton;
    taiv::TaivShapeButton debugButton;
    taiv::VuMeter meter;

private:
    void valueTreeParentChanged (juce::ValueTree&) override { triggerAsyncUpdate(); }

    juce::ValueTree nodeTree;
    int numRebuilds = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SlotBaseEditor)
};

} // namespace scriptnode::routing
