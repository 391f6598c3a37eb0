/*
 * Supplies editor panels for a module's plotter, tables and slider packs, and a connector bar that
 * steers other panels. The editors look up the connected module when the base panel rebuilds its
 * content, and return null if it lacks the requested data object. The connector has an empty
 * component instead: when its connection changes, its rebuild hook passes the module on to the
 * matching panels of its layout. A preset load starts the same chain with the first suitable
 * module.
 */
#include "ui/frontend/ModuleEditorPanels.h"

#include "controller/MainController.h"
#include "modules/Modulators.h"
#include "modules/ModuleTreeWalker.h"
#include "sampler/ModulatorSampler.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTileContainer.h"
#include "widgets/data_editors/Plotter.h"
#include "widgets/data_editors/SliderPack.h"
#include "widgets/data_editors/TableEditor.h"

namespace taiv
{

// The module receives a pointer to the plotter's own queue, not to a copy. The plotter lives on
// the heap, so that address stays valid when release moves ownership to the panel.
juce::Component* PlotterPanel::createContentForIndex (int)
{
    auto plotter = std::make_unique<Plotter>();

    if (auto* m = dynamic_cast<Modulation*> (getConnectedProcessor()))
        m->setPlotter (&plotter->getQueue());

    return plotter.release();
}

void PlotterPanel::listConnectableModules (juce::StringArray& list)
{
    listModulesOfType<TimeModulation> (list);
}

//==============================================================================
juce::Component* ComplexDataEditorPanel::createContentForIndex (int index)
{
    // The index must lie within the module's objects of this data type: with one table, 0 passes,
    // while -1 and 1 give an empty panel.
    auto* holder = dynamic_cast<snex::ExternalDataHolder*> (getConnectedProcessor());

    if (holder == nullptr || ! juce::isPositiveAndBelow (index, holder->getNumDataObjects (dataType)))
        return nullptr;

    switch (dataType)
    {
        case snex::ExternalData::DataType::Table:
        {
            // Edits made here join the interface's undo history.
            auto* table = holder->getTable (index);

            // The undo manager is set before the editor exists, so the first edit is already
            // recorded.
            if (auto* mc = getMainController(); mc != nullptr && table != nullptr)
                table->setUndoManager (mc->getControlUndoManager());

            return snex::ExternalData::createEditor (table);
        }
        case snex::ExternalData::DataType::SliderPack:
            return snex::ExternalData::createEditor (holder->getSliderPack (index));
        // Other data types have no editor in this panel and leave it empty.
        default:
            return nullptr;
    }
}

void ComplexDataEditorPanel::listConnectableModules (juce::StringArray& list)
{
    ModuleTreeWalker<Processor> walker (getRootProcessor());

    // Modules are listed by what they hold, not by class, so a module that is a data holder but
    // has no object of this type is left out.
    while (auto* p = walker.getNextProcessor())
        if (auto* holder = dynamic_cast<snex::ExternalDataHolder*> (p); holder != nullptr && holder->getNumDataObjects (dataType) > 0)
            list.add (p->getId());
}

void ComplexDataEditorPanel::listIndexNames (juce::StringArray& list)
{
    auto* holder = dynamic_cast<snex::ExternalDataHolder*> (getConnectedProcessor());

    if (holder == nullptr)
        return;

    const auto name = snex::ExternalData::getDataTypeName (dataType, false);

    // Names count from 1 while indexes count from 0: the item ending in 1 opens object 0. The base
    // panel relies on this order when it turns a selected item into an index.
    for (int i = 0; i < holder->getNumDataObjects (dataType); ++i)
        list.add (name + juce::String (i + 1));
}

//==============================================================================
template <class ProcessorType>
GlobalConnectorPanel<ProcessorType>::GlobalConnectorPanel (FloatingTile* parent)
    : PanelWithProcessorConnection (parent)
{
    // Registered for the panel's whole lifetime; the destructor has to undo it through the same
    // dispatcher, or presetLoaded would be called on a deleted panel.
    if (auto* mc = getMainController())
        mc->getLockFreeDispatcher().addPresetLoadListener (this);
}

template <class ProcessorType>
GlobalConnectorPanel<ProcessorType>::~GlobalConnectorPanel()
{
    if (auto* mc = getMainController())
        mc->getLockFreeDispatcher().removePresetLoadListener (this);
}

template <class ProcessorType>
bool GlobalConnectorPanel<ProcessorType>::acceptsWorkspaceModule (Processor* p, const juce::Identifier&) const
{
    // The base class compares type ids, which can't match here because this panel's accepted id is
    // "Skip". The class of the module decides instead.
    return isFollowingWorkspace() && dynamic_cast<ProcessorType*> (p) != nullptr;
}

// Connecting runs rebuildContent and with it onContentRebuilt, so the other panels follow without
// further code here. If the preset has no module of this class, the connection stays as it was.
template <class ProcessorType>
void GlobalConnectorPanel<ProcessorType>::presetLoaded()
{
    ModuleTreeWalker<ProcessorType> walker (getRootProcessor());

    if (auto* first = walker.getNextProcessor())
        connectTo (first, 0);
}

namespace
{
// Walks the tile tree depth first and gathers the connection panels. A null tile ends its branch,
// and content that is neither a panel nor a container is skipped.
void collectConnectionPanels (FloatingTile* tile, juce::Array<PanelWithProcessorConnection*>& panels)
{
    if (tile == nullptr)
        return;

    auto* c = tile->getCurrentContent();

    if (auto* panel = dynamic_cast<PanelWithProcessorConnection*> (c))
    {
        panels.add (panel);
        return;
    }

    if (auto* container = dynamic_cast<FloatingTileContainer*> (c))
        for (int i = 0; i < container->getNumComponents(); ++i)
            collectConnectionPanels (container->getComponent (i), panels);
}
} // namespace

// Starts at the container that holds this tile, so panels in it and in containers nested below are
// reached, but not those further up. A null connection is passed on too: disconnecting the bar
// disconnects its followers.
template <class ProcessorType>
void GlobalConnectorPanel<ProcessorType>::onContentRebuilt()
{
    auto* tile = getParentTile();

    if (tile == nullptr)
        return;

    auto* container = tile->getParentContainer();

    if (container == nullptr)
        return;

    juce::Array<PanelWithProcessorConnection*> panels;
    collectConnectionPanels (container->getParentTile(), panels);

    const auto typeId = juce::Identifier (ConnectedProcessorTypeId<ProcessorType>::get());

    // Connector bars answer "Skip" as accepted type, so they never match typeId. This keeps two
    // bars in one layout from reconnecting each other without end.
    for (auto* panel : panels)
        if (panel != this && panel->getAcceptedTypeId() == typeId)
            panel->connectTo (getConnectedProcessor(), 0);
}

// The member functions are defined in this source file, so each module class needs its own
// instantiation here, plus a ConnectedProcessorTypeId specialisation for its name.
template class GlobalConnectorPanel<ModulatorSampler>;

} // namespace taiv
