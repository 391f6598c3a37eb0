#pragma once

#include "dsp_network/control/CloneNodes.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"
#include "ui/network_editor/NodeModeComboBox.h"
#include "ui/network_editor/ScriptnodeExtraComponent.h"

namespace scriptnode
{

/** Registers the clone cable's editor; called by registerNodeEditors(). */
void registerCloneCableEditor();

namespace duplilogic
{

/** The clone cable's editor: the law box, a graph of the value every clone
    gets now (a faint line per clone, the band they span, a point per clone
    joined left to right) and the output's drag handle. Repaints every tick.
    Message thread. */
class clone_cable_editor : public ScriptnodeExtraComponent<control::clone_cable>
{
public:
    clone_cable_editor (control::clone_cable* o, taiv::PooledUIUpdater* updater);
    ~clone_cable_editor() override;

    /** The points of the clones in the graph (none for fewer than two clones). */
    juce::Array<juce::Point<float>> getPoints() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    juce::Rectangle<float> graphArea;
    ModulationSourceBaseComponent dragger;
    NodeModeComboBox mode { "Spread", "Mode" };
    bool modesInitialised = false;
};

} // namespace duplilogic
} // namespace scriptnode
