#pragma once

#include "core/notify/SafeChangeBroadcaster.h"
#include "modules/WaveformComponent.h"
#include "modules/modulators/AhdsrEnvelope.h"
#include "ui/frontend/PanelWithProcessorConnection.h"
#include "widgets/data_editors/AudioAnalyserComponent.h"
#include "widgets/data_editors/FilterDragOverlay.h"
#include "widgets/data_editors/FilterGraph.h"
#include "widgets/data_editors/RingBufferComponentBase.h"

namespace taiv
{

/** "AHDSRGraph": the envelope graph of an AHDSR envelope that keeps its
    display values in a ring buffer. */
class AhdsrEnvelope::Panel : public PanelWithProcessorConnection
{
public:
    explicit Panel (FloatingTile* parent);

    TAIV_TILE_TYPE_ID ("AHDSRGraph")

    juce::Identifier getAcceptedTypeId() const override { return "AHDSR"; }
    juce::Component* createContentForIndex (int index) override;
    void listConnectableModules (juce::StringArray& list) override { listModulesOfType<AhdsrEnvelope> (list); }
};

/** "DraggableFilterPanel": the band editor of a parametric EQ. */
class FilterDragOverlay::Panel : public PanelWithProcessorConnection
{
public:
    explicit Panel (FloatingTile* parent);

    TAIV_TILE_TYPE_ID ("DraggableFilterPanel")

    juce::Identifier getAcceptedTypeId() const override { return "CurveEq"; }
    juce::Component* createContentForIndex (int index) override;
    void listConnectableModules (juce::StringArray& list) override;
};

/** "FilterDisplay": the response of a filter effect (polled every 30 ms and
    repainted only on a change), of an EQ (rebuilt on its change messages) or
    of a module's filter data object. */
class FilterGraph::Panel : public PanelWithProcessorConnection,
                           public SafeChangeListener,
                           public juce::Timer
{
public:
    explicit Panel (FloatingTile* parent);
    ~Panel() override;

    TAIV_TILE_TYPE_ID ("FilterDisplay")

    juce::Identifier getAcceptedTypeId() const override { return "PolyphonicFilter"; }
    juce::Component* createContentForIndex (int index) override;
    void listConnectableModules (juce::StringArray& list) override;

    void timerCallback() override;
    void changeListenerCallback (SafeChangeBroadcaster* b) override;

    FilterGraph* getGraph() const { return dynamic_cast<FilterGraph*> (getContent()); }

private:
    juce::WeakReference<Processor> listenedModule;
    juce::IIRCoefficients lastCoefficients;
};

/** "Waveform": the current table of a wavetable synthesiser. */
class WaveformComponent::Panel : public PanelWithProcessorConnection
{
public:
    explicit Panel (FloatingTile* parent);

    TAIV_TILE_TYPE_ID ("Waveform")

    juce::Identifier getAcceptedTypeId() const override { return "WavetableSynth"; }
    juce::Component* createContentForIndex (int index) override;
    void listConnectableModules (juce::StringArray& list) override;
};

/** "AudioAnalyser": index 0 goniometer, 1 oscilloscope, 2 spectrum. */
class AudioAnalyserComponent::Panel : public PanelWithProcessorConnection,
                                      public AudioAnalyserComponent::ColourSource
{
public:
    explicit Panel (FloatingTile* parent);

    /** 12 the background, 13 and 14 the two item colours. */
    juce::Colour getAnalyserPanelColour (int colourId) const override;

    TAIV_TILE_TYPE_ID ("AudioAnalyser")

    juce::Identifier getAcceptedTypeId() const override { return "Analyser"; }
    juce::Component* createContentForIndex (int index) override;
    void listConnectableModules (juce::StringArray& list) override;
    void listIndexNames (juce::StringArray& list) override;
    bool usesIndex() const override { return true; }
};

} // namespace taiv
