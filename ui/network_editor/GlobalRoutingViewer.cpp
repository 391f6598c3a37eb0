/*
 * Shows the routing manager's cables and signal slots as two titled lists of rows. The manager's
 * slot-list message names one slot type and its ids, and only the rows of that type are made again
 * and laid out. Connection counts and cable values are read while painting, so the repaint on each
 * timer tick is enough to keep them current. Each row holds a counted pointer to its slot.
 */
#include "ui/network_editor/GlobalRoutingViewer.h"

#include "controller/MainController.h"
#include "core/ids/Typefaces.h"

namespace scriptnode::routing
{

GlobalRoutingViewer::Item::Item (GlobalRoutingManager::SlotBase::Ptr s)
    : slot (s),
      gotoButton ("goto", nullptr, icons)
{
    addAndMakeVisible (gotoButton);
}

juce::String GlobalRoutingViewer::Item::getConnectionText (int n)
{
    if (n == 0)
        return "(no connection)";

    if (n == 1)
        return "(1 connection)";

    return "(" + juce::String (n) + " connections)";
}

void GlobalRoutingViewer::Item::resized()
{
    // The button takes the square at the right end: in a 500 x 28 row it is at (477, 5) and 18 x
    // 18.
    const int side = juce::jmin (getWidth(), getHeight());
    gotoButton.setBounds (getWidth() - side + 5, 5, juce::jmax (0, side - 10), juce::jmax (0, getHeight() - 10));
}

void GlobalRoutingViewer::Item::paintRow (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto corner = juce::jmax (0.0f, h - 2.0f) / 2.0f;

    g.setColour (juce::Colour (0xFF262626));
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), corner);
    g.setColour (juce::Colour (0xFF060609));
    // The offset of 1.5 centres the 1 pixel line between pixel edges, so that it covers whole
    // pixels instead of blurring over two.
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f), corner, 1.0f);
}

void GlobalRoutingViewer::Item::paintSlotInfo (juce::Graphics& g)
{
    // A missing slot is painted as an empty id with no connections.
    const int n = slot != nullptr ? slot->getTargetList().size() : 0;
    const auto id = slot != nullptr ? slot->id : juce::String();
    const auto c = GlobalRoutingManager::getSlotColour (id);
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The ring and dot fill the left square of side m, and the text starts where it ends.
    const auto m = juce::jmin (w, h);

    g.setColour (c);
    g.drawEllipse (7.0f, 7.0f, juce::jmax (0.0f, m - 14.0f), juce::jmax (0.0f, h - 14.0f), 1.0f);
    g.fillEllipse (10.0f, 10.0f, juce::jmax (0.0f, m - 20.0f), juce::jmax (0.0f, h - 20.0f));
    g.drawText (id + " " + getConnectionText (n), juce::Rectangle<float> (m, 0.0f, w - m, h), juce::Justification::centredLeft, true);
}

void GlobalRoutingViewer::SignalItem::paint (juce::Graphics& g)
{
    paintRow (g);
    paintSlotInfo (g);
}

juce::Rectangle<float> GlobalRoutingViewer::CableItem::getBarArea() const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Leaves a square of the row's height free at both ends and gives the bar at most 100 of the
    // rest. At 500 x 28 the result is (381, 9, 82, 10); a row narrower than two squares gets a
    // width of 0.
    const auto u = juce::jmax (0.0f, w - 2.0f * h);
    const auto v = juce::jmin (u, 100.0f);
    return { w - h - v + 9.0f, 9.0f, juce::jmax (0.0f, v - 18.0f), juce::jmax (0.0f, h - 18.0f) };
}

void GlobalRoutingViewer::CableItem::paint (juce::Graphics& g)
{
    paintRow (g);
    g.setFont (taiv::Typefaces::getBoldFont (14.0f));
    paintSlotInfo (g);

    const auto r = getBarArea();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.drawRoundedRectangle (r, r.getHeight() / 2.0f, 1.0f);

    const auto ih = juce::jmax (0.0f, r.getHeight() - 6.0f);
    const auto iw = juce::jmax (0.0f, r.getWidth() - 6.0f);
    double value = 0.0;

    if (auto* cable = dynamic_cast<GlobalRoutingManager::Cable*> (slot.get()))
        value = cable->getValue();

    // The fill is never shorter than it is high, so a value of 0 still shows a round dot, and
    // never longer than the outline. With iw = 76 and ih = 4, the values 0, 0.5 and 2 give 4, 38
    // and 76.
    const auto fill = juce::jmin (iw, juce::jmax (iw * (float) value, ih));
    g.fillRoundedRectangle (r.getX() + 3.0f, r.getY() + 3.0f, fill, ih, ih / 2.0f);
}

//==============================================================================
GlobalRoutingViewer::GlobalRoutingViewer (taiv::MainController* mc)
    : taiv::PooledUIUpdater::SimpleTimer (mc != nullptr ? mc->getGlobalUIUpdater() : nullptr, false),
      manager (GlobalRoutingManager::acquireForController (mc))
{
    setName ("Global Routing Viewer");
    setSize (500, 300);

    if (manager != nullptr)
        manager->slotListBroadcaster.addListener (*this, onSlotListChange);

    // Comes last, so that ticks begin when the size and the listener are in place.
    start();
}

GlobalRoutingViewer::~GlobalRoutingViewer()
{
    // Ticks and slot messages are cut off before the rows are deleted, as both work on this
    // object. Clearing the master reference then makes weak references to the viewer read null
    // while the rows go.
    detach();

    if (manager != nullptr)
        manager->slotListBroadcaster.removeListener (*this);

    masterReference.clear();
    cableItems.clear();
    signalItems.clear();
}

// The manager is used without a check: the constructor adds this listener only when there is one.
void GlobalRoutingViewer::onSlotListChange (GlobalRoutingViewer& v, GlobalRoutingManager::SlotType type, const juce::StringArray& ids)
{
    const bool cables = type == GlobalRoutingManager::SlotType::Cable;

    if (cables)
        v.cableItems.clear();
    else
        v.signalItems.clear();

    for (auto& id : ids)
    {
        auto slot = v.manager->findOrCreateSlot (type, id);

        if (cables)
            v.addAndMakeVisible (v.cableItems.add (new CableItem (slot)));
        else
            v.addAndMakeVisible (v.signalItems.add (new SignalItem (slot)));
    }

    // The viewer's own size has not changed, so no layout would follow by itself and the new rows
    // would stay without bounds.
    v.resized();
}

void GlobalRoutingViewer::paint (juce::Graphics& g)
{
    g.setFont (taiv::Typefaces::getBoldFont (14.0f));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));

    if (! cableItems.isEmpty())
        g.drawText ("Global Cables", cableTitleArea, juce::Justification::centred, true);

    if (! signalItems.isEmpty())
        g.drawText ("Global Signal Slots", signalTitleArea, juce::Justification::centred, true);
}

void GlobalRoutingViewer::resized()
{
    auto b = getLocalBounds();

    // A title area is only updated while its list has rows; paint() tests the same condition, so
    // an outdated area is never drawn.
    if (! cableItems.isEmpty())
    {
        cableTitleArea = b.removeFromTop (24).toFloat();

        // Rows past the bottom edge get what height is left, down to 0. At the height of 300, nine
        // cables end at 276 and a tenth is 24 high.
        for (auto* c : cableItems)
            c->setBounds (b.removeFromTop (28));
    }

    if (! signalItems.isEmpty())
    {
        signalTitleArea = b.removeFromTop (24).toFloat();

        for (auto* s : signalItems)
            s->setBounds (b.removeFromTop (28));
    }
}

} // namespace scriptnode::routing
