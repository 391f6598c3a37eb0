/*
 * Hosts the display of a slot's data object and lets the user switch the slot to another object.
 * The editorT constructor calls rebuildDisplay() and then sets its size, which runs the first
 * layout. A menu choice goes from buttonClicked() to handleMenuResult(), which writes the slot's
 * Index property; a changed source comes in through sourceHasChanged(), which queues another
 * rebuildDisplay(). Geometry and menu numbering sit in free functions that need no component. The
 * slot is a raw pointer and has to outlive the editor, while the data object is held weakly.
 */
#include "ui/network_editor/DisplayBufferEditor.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "core/ids/Typefaces.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/NetworkError.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"
#include "ui/network_editor/NodeComponent.h"
#include "ui/network_editor/NodeDataLookAndFeel.h"
#include "widgets/ComponentWithDefinedSize.h"
#include "widgets/data_editors/TableEditor.h"

namespace scriptnode::data::ui::pimpl
{

namespace
{
const juce::Identifier IndexId ("Index");

/** A hosted editor owns its look-and-feel and deletes it before its
    component part lets go of it: the tree forgets it first. */
void clearLookAndFeels (juce::Component* c)
{
    if (c == nullptr)
        return;

    for (auto* child : c->getChildren())
        clearLookAndFeels (child);

    c->setLookAndFeel (nullptr);
}

// Runs in the constructor's initialiser list before any null check, so a missing slot falls back
// to the display buffer's name.
juce::String getTypeName (const scriptnode::data::pimpl::dynamic_base* slot)
{
    return snex::ExternalData::getDataTypeName (slot != nullptr ? slot->getDataType() : snex::ExternalData::DataType::DisplayBuffer);
}
} // namespace

EditorLayout getEditorLayout (int w, int h, bool withDragHandle, bool hostedAtMargin)
{
    EditorLayout l;

    // At 512 x 130 with hostedAtMargin the button gets (487, 105, 22, 22) and the display (28, 3,
    // 456, 127). The flag moves only the display's x: its width leaves out both 28-pixel columns
    // either way.
    if (! withDragHandle)
    {
        const int c1 = juce::jmin (28, w);
        const int c2 = juce::jmin (28, w - c1);
        const int r = juce::jmin (28, h);
        l.button = { w - c2 + 3, h - r + 3, juce::jmax (c2 - 6, 0), juce::jmax (r - 6, 0) };
        l.display = { hostedAtMargin ? c1 : 0, juce::jmin (3, h), w - c1 - c2, h - juce::jmin (3, h) };
        return l;
    }

    // At 512 x 130 the button stays at (487, 105, 22, 22), the handle gets (30, 104, 452, 24) and
    // the display (0, 3, 512, 89). The jmin and jmax calls keep sizes from going negative in a
    // tiny editor.
    const int c = juce::jmin (28, w);
    const int r = juce::jmin (28, h);
    const int d = juce::jmin (28, w - c);
    l.button = { w - c + 3, h - r + 3, juce::jmax (c - 6, 0), juce::jmax (r - 6, 0) };
    l.dragHandle = { d + 2, h - r + 2, juce::jmax (w - c - d - 4, 0), juce::jmax (r - 4, 0) };
    // Leaves 10 pixels between display and bottom row; with less room than that the display gets
    // no height.
    const int hd = h - r >= 10 ? h - r - 10 : 0;
    l.display = { 0, juce::jmin (3, hd), w, hd - juce::jmin (3, hd) };
    return l;
}

juce::Array<SlotMenuItem> getSlotMenuItems (int numExternal, int currentIndex, snex::ExternalData::DataType dataType)
{
    const auto type = snex::ExternalData::getDataTypeName (dataType);
    juce::StringArray texts { "Embedded" };

    // Zero external objects still offer the add item; only a negative count leaves it out.
    if (numExternal >= 0)
    {
        for (int k = 1; k <= numExternal; ++k)
            texts.add ("External " + type + " Slot #" + juce::String (k));

        texts.add ("Add new external " + type);
    }

    juce::Array<SlotMenuItem> items;

    // Id is position + 1 and slot index is position - 1, so index = id - 2, which
    // handleMenuResult() relies on. With two external objects the ids are 1 for embedded, 2 and 3
    // for the objects and 4 for adding; index -1 ticks id 1.
    for (int p = 0; p < texts.size(); ++p)
        items.add ({ p + 1, texts[p], p - 1 == currentIndex });

    if (dataType == snex::ExternalData::DataType::DisplayBuffer)
        items.add ({ EditPropertiesId, "Edit Properties", false });

    return items;
}

//==============================================================================
editor_base::editor_base (scriptnode::data::pimpl::dynamic_base* s, taiv::PooledUIUpdater* u, bool withDragHandle)
    : taiv::PooledUIUpdater::SimpleTimer (u, false),
      slot (s),
      externalButton (getTypeName (s).toLowerCase(), this, iconFactory),
      updater (u),
      hostedAtMargin (s != nullptr && s->getDataType() != snex::ExternalData::DataType::DisplayBuffer)
{
    // The display is not made here: createDisplay() is pure virtual at this point, so the derived
    // constructor has to call rebuildDisplay().
    if (slot != nullptr)
    {
        slot->addSourceListener (this);
        currentData = slot->getCurrentData();
    }

    addAndMakeVisible (externalButton);
    externalButton.setToggleStateAndUpdateIcon (getSlotIndex() != -1, true);

    if (withDragHandle)
    {
        extraComponent = std::make_unique<scriptnode::ModulationSourceBaseComponent> (u);
        addAndMakeVisible (*extraComponent);
    }

    start();
}

editor_base::~editor_base()
{
    detach();
    extraComponent = nullptr;
    // Must come before the display is deleted, because the hosted editor takes its look-and-feel
    // down with it.
    clearLookAndFeels (display.get());
    display = nullptr;

    if (slot != nullptr)
        slot->removeSourceListener (this);
}

float editor_base::getDisplayScale (const juce::Component* c)
{
    float s = 1.0f;

    for (; c != nullptr; c = c->getParentComponent())
    {
        // Averages the x and y scale: a transform of 2 by 1 counts as 1.5, and a parent at 0.5
        // then brings the product to 0.75.
        const auto t = c->getTransform();
        s *= (std::abs (t.mat00) + std::abs (t.mat11)) * 0.5f;
    }

    return s;
}

void editor_base::timerCallback()
{
    auto* nc = scriptnode::NodeComponent::findAbove (this);

    // Until the editor sits inside a node component, neither colour nor scale is updated.
    if (nc == nullptr)
        return;

    const auto c = nc->getHeaderColour();

    if (display != nullptr)
        display->setColour (NodeColourId, c);

    if (extraComponent != nullptr)
        extraComponent->setColour (1, c);

    const float newScale = getDisplayScale (this);

    if (newScale != scale)
    {
        scale = newScale;

        // Called directly because the bounds are unchanged, so setting them again would not
        // trigger a layout.
        if (display != nullptr)
            display->resized();
    }
}

int editor_base::getSlotIndex() const
{
    if (slot == nullptr)
        return -1;

    // A slot tree without the property counts as embedded.
    return (int) slot->getSlotTree().getProperty (IndexId, -1);
}

void editor_base::setSizeFromDisplay()
{
    if (auto* d = dynamic_cast<taiv::ComponentWithDefinedSize*> (display.get()))
    {
        const auto b = d->getDefinedBounds();
        setSize (b.getWidth(), b.getHeight());
    }
    else
    {
        setSize (512, 130);
    }
}

void editor_base::rebuildDisplay()
{
    // The reference is weak, so an object deleted in the meantime reads as null here.
    auto* data = currentData.get();

    if (data == nullptr)
        return;

    clearLookAndFeels (display.get());
    display.reset (createDisplay());

    if (auto* eb = dynamic_cast<taiv::ComplexDataUIBase::EditorBase*> (display.get()))
    {
        eb->setComplexDataUIBase (data);
        eb->setSpecialLookAndFeel (new complex_ui_laf(), true);
    }

    // An object that already has an updater keeps it, since several editors can show the same
    // external object.
    if (updater != nullptr && data->getUpdater().getUpdater() == nullptr)
        data->setGlobalUIUpdater (updater);

    addAndMakeVisible (*display);
    externalButton.setToggleStateAndUpdateIcon (getSlotIndex() != -1, true);

    // The start and end points are 20 pixels wide: keep them inside the frame.
    if (auto* te = dynamic_cast<taiv::TableEditor*> (display.get()))
        te->setMargin (9);

    // During construction the size is still zero and setSizeFromDisplay() does the first layout. A
    // later rebuild keeps the size, so the new display would have no bounds without this call.
    if (getWidth() > 0 && getHeight() > 0)
    {
        resized();
        repaint();
    }
}

EditorLayout editor_base::computeLayout() const
{
    // A hidden handle counts as none, which frees the bottom row and brings the left margin back.
    const bool withHandle = extraComponent != nullptr && extraComponent->isVisible();
    return getEditorLayout (getWidth(), getHeight(), withHandle, hostedAtMargin && ! withHandle);
}

void editor_base::resized()
{
    const bool withHandle = extraComponent != nullptr && extraComponent->isVisible();
    const auto l = computeLayout();
    externalButton.setBounds (l.button);

    if (withHandle)
        extraComponent->setBounds (l.dragHandle);

    if (display == nullptr)
        return;

    display->setBounds (l.display);

    // The dashed frame is computed once per layout and kept; paintOverChildren() draws it only
    // while an external object is selected.
    juce::Path frame;
    frame.addRectangle (display->getBounds().toFloat());
    const float dashes[] = { 3.0f, 2.0f };
    juce::Path dashed;
    juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, frame, dashes, 2);
    outline = dashed;
}

void editor_base::paintOverChildren (juce::Graphics& g)
{
    const int index = getSlotIndex();

    if (slot == nullptr || index == -1 || display == nullptr)
        return;

    g.setColour (juce::Colour (0xe6ffffff));
    g.setFont (taiv::Typefaces::getBoldFont (14.0f));

    if (! outline.isEmpty())
        g.fillPath (outline);

    auto area = display->getBounds().reduced (5);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    // The index counts from 0 but the mark from 1, so index 0 shows "#1", matching "Slot #1" in
    // the menu.
    g.drawText ("#" + juce::String (index + 1), area, labelJustification, true);
}

void editor_base::sourceHasChanged (taiv::ComplexDataUIBase*, taiv::ComplexDataUIBase* newSource)
{
    // The reference changes at once and the display later, so after several quick changes each
    // queued rebuild uses the newest source. The safe pointer covers an editor deleted before the
    // message runs.
    currentData = newSource;
    juce::Component::SafePointer<editor_base> safeThis (this);

    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis != nullptr)
            safeThis->rebuildDisplay();
    });
}

void editor_base::buttonClicked (juce::Button*)
{
    if (slot == nullptr)
        return;

    auto* node = slot->getNode();
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (network == nullptr || network->getMainController() == nullptr)
        return;

    auto* holder = scriptnode::data::pimpl::dynamic_base::getDataHolder (node);
    // -1 stands for no data holder and reduces the choice of objects to "Embedded".
    const int numExternal = holder != nullptr ? holder->getNumDataObjects (slot->getDataType()) : -1;

    juce::PopupMenu m;
    const auto items = getSlotMenuItems (numExternal, getSlotIndex(), slot->getDataType());

    for (auto& i : items)
    {
        if (i.id == EditPropertiesId)
            m.addSeparator();

        m.addItem (i.id, i.text, true, i.ticked);
    }

    // The result comes through a callback, by which time the editor may be gone.
    juce::Component::SafePointer<editor_base> safeThis (this);
    network->getMainController()->getDialogService().showMenu (
        m, juce::PopupMenu::Options().withTargetComponent (&externalButton),
        [safeThis] (int id)
        {
            if (safeThis != nullptr)
                safeThis->handleMenuResult (id);
        });
}

void editor_base::handleMenuResult (int id)
{
    if (id == 0 || slot == nullptr)
        return;

    // Handled before the index arithmetic, since 9000 is not a position in the list.
    if (id == EditPropertiesId)
    {
        if (auto* rb = dynamic_cast<taiv::SimpleRingBuffer*> (slot->getCurrentData()))
            taiv::RingBufferComponentBase::showProperties (rb, externalButton);

        return;
    }

    auto* node = slot->getNode();
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (network == nullptr)
        return;

    // Id 1 gives -1 (embedded) and id 2 gives 0. With two external objects the add item, id 4,
    // gives 2, one past the last existing index.
    const int newIndex = id - 2;
    // Held through a pointer because the lock is taken only if there is a parent holder; it then
    // stays locked until the function returns.
    std::unique_ptr<taiv::ReadWriteSpinLock::ScopedWriteLock> sl;

    if (auto* h = network->getParentHolder())
        sl = std::make_unique<taiv::ReadWriteSpinLock::ScopedWriteLock> (h->getNetworkLock());

    // Drops the node's earlier error first, so a valid new choice does not leave it standing.
    network->getErrorList().clearError (node, Error::BufferUsedTwice);

    try
    {
        slot->getSlotTree().setProperty (IndexId, newIndex, network->getUndoManager());
    }
    catch (const Error& e)
    {
        // An Error thrown while the property change is applied ends up in the network's list
        // instead of escaping from the menu callback.
        network->getErrorList().reportError (node, e);
    }

    if (auto* p = getParentComponent())
        p->repaint();

    repaint();
}

} // namespace scriptnode::data::ui::pimpl
