#pragma once

// The panel classes of the other interface subsystems, by the names and type
// ids the panel-type factory registers them under. Each is, for now, an empty
// content that only takes room; its own subsystem grows it into the real panel.

#include "modules/WaveformComponent.h"
#include "modules/modulators/AhdsrEnvelope.h"
#include "pools/SharedFileReference.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "ui/frontend/MidiKeyboardPanel.h"
#include "ui/frontend/PopoutButtonPanel.h"
#include "widgets/data_editors/FilterGraph.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace taiv
{

class ModulatorSampler;

#define TAIV_EMPTY_TILE_PANEL(className, constructorName, idText) \
    class className : public juce::Component, \
                      public FloatingTileContent \
    { \
    public: \
        explicit constructorName (FloatingTile* parent) : FloatingTileContent (parent) {} \
        TAIV_TILE_TYPE_ID (idText) \
    };

/** Outer classes of panels whose own components do not exist yet. */
struct AudioAnalyserComponent
{
    class Panel;
};

struct FilterDragOverlay
{
    class Panel;
};

// Tile framework and tools
TAIV_EMPTY_TILE_PANEL (Note, Note, "Note")
TAIV_EMPTY_TILE_PANEL (RLottieFloatingTile, RLottieFloatingTile, "RLottieDevPanel")
TAIV_EMPTY_TILE_PANEL (ExpansionEditBar, ExpansionEditBar, "ExpansionEditBar")

// Front-end panels
TAIV_EMPTY_TILE_PANEL (PresetBrowserPanel, PresetBrowserPanel, "PresetBrowser")
TAIV_EMPTY_TILE_PANEL (AboutPagePanel, AboutPagePanel, "AboutPagePanel")
TAIV_EMPTY_TILE_PANEL (PerformanceLabelPanel, PerformanceLabelPanel, "PerformanceLabel")
TAIV_EMPTY_TILE_PANEL (MidiOverlayPanel, MidiOverlayPanel, "MidiOverlayPanel")
TAIV_EMPTY_TILE_PANEL (ActivityLedPanel, ActivityLedPanel, "ActivityLed")
TAIV_EMPTY_TILE_PANEL (CustomSettingsWindowPanel, CustomSettingsWindowPanel, "CustomSettings")
TAIV_EMPTY_TILE_PANEL (MidiSourcePanel, MidiSourcePanel, "MidiSources")
TAIV_EMPTY_TILE_PANEL (MidiChannelPanel, MidiChannelPanel, "MidiChannelList")
TAIV_EMPTY_TILE_PANEL (TooltipPanel, TooltipPanel, "TooltipPanel")
TAIV_EMPTY_TILE_PANEL (MidiLearnPanel, MidiLearnPanel, "MidiLearnPanel")
TAIV_EMPTY_TILE_PANEL (FrontendMacroPanel, FrontendMacroPanel, "FrontendMacroPanel")
TAIV_EMPTY_TILE_PANEL (AudioAnalyserComponent::Panel, Panel, "AudioAnalyser")
TAIV_EMPTY_TILE_PANEL (WaveformComponent::Panel, Panel, "Waveform")
TAIV_EMPTY_TILE_PANEL (FilterGraph::Panel, Panel, "FilterDisplay")
TAIV_EMPTY_TILE_PANEL (FilterDragOverlay::Panel, Panel, "DraggableFilterPanel")
TAIV_EMPTY_TILE_PANEL (MPEPanel, MPEPanel, "MPEPanel")
TAIV_EMPTY_TILE_PANEL (AhdsrEnvelope::Panel, Panel, "AHDSRGraph")
TAIV_EMPTY_TILE_PANEL (MarkdownPreviewPanel, MarkdownPreviewPanel, "MarkdownPanel")
TAIV_EMPTY_TILE_PANEL (SampleMapBrowser, SampleMapBrowser, "SampleMapBrowser")
TAIV_EMPTY_TILE_PANEL (TableEditorPanel, TableEditorPanel, "TableEditor")
TAIV_EMPTY_TILE_PANEL (SliderPackPanel, SliderPackPanel, "SliderPackEditor")
TAIV_EMPTY_TILE_PANEL (PlotterPanel, PlotterPanel, "Plotter")

#undef TAIV_EMPTY_TILE_PANEL

/** A table of one resource pool; the type id names the pool. */
template <class DataType>
class ExternalFileTableBase : public juce::Component,
                              public FloatingTileContent
{
public:
    explicit ExternalFileTableBase (FloatingTile* parent) : FloatingTileContent (parent) {}

    static juce::Identifier getPanelId();
    juce::Identifier getTypeId() const override { return getPanelId(); }
};

#define TAIV_POOL_TABLE_ID(dataType, idText) \
    template <> \
    inline juce::Identifier ExternalFileTableBase<dataType>::getPanelId() \
    { \
        static const juce::Identifier panelId (idText); \
        return panelId; \
    }

TAIV_POOL_TABLE_ID (juce::Image, "ImagePool")
TAIV_POOL_TABLE_ID (SharedFileReference<juce::MidiFile>, "MidiFilePool")
TAIV_POOL_TABLE_ID (juce::AudioBuffer<float>, "AudioFilePool")
TAIV_POOL_TABLE_ID (juce::ValueTree, "SampleMapPool")

#undef TAIV_POOL_TABLE_ID

/** The module type id a connector panel of that module class is named after. */
template <class ProcessorType>
struct ConnectedProcessorTypeId;

template <>
struct ConnectedProcessorTypeId<ModulatorSampler>
{
    static juce::String get() { return "StreamingSampler"; }
};

/** A panel bound to the first module of its type; its type id is
    "GlobalConnector" followed by the module's type id. */
template <class ProcessorType>
class GlobalConnectorPanel : public juce::Component,
                             public FloatingTileContent
{
public:
    explicit GlobalConnectorPanel (FloatingTile* parent) : FloatingTileContent (parent) {}

    static juce::Identifier getPanelId()
    {
        static const juce::Identifier panelId ("GlobalConnector" + ConnectedProcessorTypeId<ProcessorType>::get());
        return panelId;
    }

    juce::Identifier getTypeId() const override { return getPanelId(); }
};

} // namespace taiv
