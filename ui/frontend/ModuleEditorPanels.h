#pragma once

#include "core/threads/LockFreeDispatcher.h"
#include "data/ExternalData.h"
#include "ui/frontend/PanelWithProcessorConnection.h"

namespace taiv
{

class ModulatorSampler;

/** "Plotter": shows the values of a time-variant modulation. */
class PlotterPanel : public PanelWithProcessorConnection
{
public:
    explicit PlotterPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

    TAIV_TILE_TYPE_ID ("Plotter")

    juce::Identifier getAcceptedTypeId() const override { return "LFO"; }
    juce::Component* createContentForIndex (int index) override;
    void listConnectableModules (juce::StringArray& list) override;
};

/** Edits data object n of one data type of the connected module. */
class ComplexDataEditorPanel : public PanelWithProcessorConnection
{
public:
    ComplexDataEditorPanel (FloatingTile* parent, snex::ExternalData::DataType t)
        : PanelWithProcessorConnection (parent), dataType (t)
    {
    }

    juce::Component* createContentForIndex (int index) override;
    void listConnectableModules (juce::StringArray& list) override;
    void listIndexNames (juce::StringArray& list) override;
    bool usesIndex() const override { return true; }

private:
    const snex::ExternalData::DataType dataType;
};

/** "TableEditor": the editor of table n. */
class TableEditorPanel : public ComplexDataEditorPanel
{
public:
    explicit TableEditorPanel (FloatingTile* parent) : ComplexDataEditorPanel (parent, snex::ExternalData::DataType::Table) {}

    TAIV_TILE_TYPE_ID ("TableEditor")
};

/** "SliderPackEditor": the editor of slider pack n. */
class SliderPackPanel : public ComplexDataEditorPanel
{
public:
    explicit SliderPackPanel (FloatingTile* parent) : ComplexDataEditorPanel (parent, snex::ExternalData::DataType::SliderPack) {}

    TAIV_TILE_TYPE_ID ("SliderPackEditor")
};

/** The module type id a connector panel of that module class is named after. */
template <class ProcessorType>
struct ConnectedProcessorTypeId;

template <>
struct ConnectedProcessorTypeId<ModulatorSampler>
{
    static juce::String get() { return "StreamingSampler"; }
};

/** An 18-pixel bar without content that connects every panel of its layout
    that follows its module type to the module it is connected to; after a
    whole preset load it connects to the first module of that type. */
template <class ProcessorType>
class GlobalConnectorPanel : public PanelWithProcessorConnection,
                             public MainControllerBase::LockFreeDispatcher::PresetLoadListener
{
public:
    explicit GlobalConnectorPanel (FloatingTile* parent);
    ~GlobalConnectorPanel() override;

    static juce::Identifier getPanelId()
    {
        static const juce::Identifier panelId ("GlobalConnector" + ConnectedProcessorTypeId<ProcessorType>::get());
        return panelId;
    }

    juce::Identifier getTypeId() const override { return getPanelId(); }
    juce::Identifier getAcceptedTypeId() const override { return "Skip"; }
    bool showTitleInPresentationMode() const override { return false; }
    int getFixedHeight() const override { return 18; }

    juce::Component* createContentForIndex (int) override { return new juce::Component(); }
    void listConnectableModules (juce::StringArray& list) override { listModulesOfType<ProcessorType> (list); }
    bool acceptsWorkspaceModule (Processor* p, const juce::Identifier&) const override;
    void onContentRebuilt() override;
    void presetLoaded() override;
};

} // namespace taiv
