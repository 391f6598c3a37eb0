#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "dsp_network/routing/GlobalRoutingManager.h"
#include "widgets/TaivShapeButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode::routing
{

/** "Global Routing Viewer": the global cables and signal slots of the
    engine's routing manager with their number of connections and, for
    cables, their value. Rows follow the manager's slot-list messages; the
    counts and values are repainted on every pooled tick. Message thread. */
class GlobalRoutingViewer : public juce::Component,
                            public taiv::PooledUIUpdater::SimpleTimer
{
public:
    /** The names of the routing editors' icons; every one is empty. */
    struct RoutingIcons : public taiv::PathFactory
    {
        juce::Path createPath (const juce::String&) const override { return {}; }
    };

    /** One slot: a ring and dot in the slot's colour, its id and connection count. */
    class Item : public juce::Component
    {
    public:
        explicit Item (GlobalRoutingManager::SlotBase::Ptr s);

        /** "(no connection)", "(1 connection)" or "(n connections)". */
        static juce::String getConnectionText (int numConnections);

        void paintSlotInfo (juce::Graphics& g);
        void paintRow (juce::Graphics& g);
        void resized() override;

        GlobalRoutingManager::SlotBase::Ptr slot;
        RoutingIcons icons;
        taiv::TaivShapeButton gotoButton;
    };

    class SignalItem : public Item
    {
    public:
        using Item::Item;
        void paint (juce::Graphics& g) override;
    };

    /** A cable row adds a bar of the cable's value. */
    class CableItem : public Item
    {
    public:
        using Item::Item;
        /** The bar's outline, right of the ring square and left of the button's. */
        juce::Rectangle<float> getBarArea() const;
        void paint (juce::Graphics& g) override;
    };

    explicit GlobalRoutingViewer (taiv::MainController* mc);
    ~GlobalRoutingViewer() override;

    static void onSlotListChange (GlobalRoutingViewer& v, GlobalRoutingManager::SlotType type, const juce::StringArray& ids);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override { repaint(); }

    GlobalRoutingManager::Ptr manager;
    juce::OwnedArray<SignalItem> signalItems;
    juce::OwnedArray<CableItem> cableItems;
    juce::Rectangle<float> cableTitleArea, signalTitleArea;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalRoutingViewer)
};

} // namespace scriptnode::routing
