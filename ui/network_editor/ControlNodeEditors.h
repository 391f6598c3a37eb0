#pragma once

#include "dsp_network/RangePresets.h"
#include "dsp_network/control/MultiParameter.h"
#include "dsp_network/control/Smoothers.h"
#include "dsp_network/control/Xfader.h"
#include "ui/network_editor/DynamicListEditor.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"
#include "ui/network_editor/NodeModeComboBox.h"
#include "widgets/look_and_feel/ScriptnodeComboBoxLookAndFeel.h"

namespace scriptnode
{

/** Registers the editors of the control nodes with the node editor registry;
    the network editor calls it once before it builds node components. */
void registerNodeEditors();

namespace faders
{

/** The crossfader's editor: fade-law selector, a graph of every output's
    gain over the input with the current input marked, and the outputs. */
class dynamic_editor : public ScriptnodeExtraComponent<control::xfader>
{
public:
    /** One gain curve per output (at most eight) and a dot where the input line meets each. */
    class FaderGraph : public ScriptnodeExtraComponent<control::xfader>
    {
    public:
        FaderGraph (control::xfader* x, taiv::PooledUIUpdater* updater);

        void rebuildFaders();
        void paint (juce::Graphics& g) override;
        void resized() override;
        void timerCallback() override;

        taiv::valuetree::RecursivePropertyListener treeListener;
        juce::Array<juce::Path> paths;
        double inputValue = 0.0;
    };

    dynamic_editor (control::xfader* x, taiv::PooledUIUpdater* updater);
    ~dynamic_editor() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void timerCallback() override {}

    parameter::ui::dynamic_list_editor outputList;
    NodeModeComboBox mode { "Linear", "Mode" };
    FaderGraph graph;
};

} // namespace faders

namespace smoothers
{

/** The smoothed-parameter editor: smoother selector, the output's drag
    handle and a dot lit while the output moves. */
class dynamic_editor : public ScriptnodeExtraComponent<dynamic_base>
{
public:
    dynamic_editor (dynamic_base* s, taiv::PooledUIUpdater* updater);
    ~dynamic_editor() override;

    juce::Rectangle<float> getDotArea() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    ModulationSourceBaseComponent dragger;
    NodeModeComboBox mode { "Linear Ramp", "Mode" };
    juce::Colour dotColour { 0x00000000 };
};

} // namespace smoothers

namespace control
{

/** The min-max editor: the mapping curve with its part up to the input, the
    range as text, range presets that set the node's range parameters, and the
    output's drag handle. */
class minmax_editor : public ScriptnodeExtraComponent<pimpl::combined_parameter_base<multilogic::minmax>>
{
public:
    using ObjectType = pimpl::combined_parameter_base<multilogic::minmax>;

    minmax_editor (ObjectType* o, taiv::PooledUIUpdater* updater);
    ~minmax_editor() override;

    void rebuildPaths();
    /** Applies the preset of that name to the node's range parameters. */
    void applyPreset (const juce::String& name);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    multilogic::minmax lastData;
    juce::Path fullPath, valuePath;
    juce::ComboBox presetSelector;
    ModulationSourceBaseComponent dragger;
    juce::Rectangle<float> graphArea;
    taiv::ScriptnodeComboBoxLookAndFeel comboLaf;
    RangePresets presets;
};

/** The logic operator's editor: the two inputs and the result as circles
    (a dot means on) with the operator's name between the inputs. A display only. */
class logic_op_editor : public ScriptnodeExtraComponent<pimpl::combined_parameter_base<multilogic::logic_op>>
{
public:
    using ObjectType = pimpl::combined_parameter_base<multilogic::logic_op>;

    logic_op_editor (ObjectType* o, taiv::PooledUIUpdater* updater);
    ~logic_op_editor() override;

    /** The left input, right input and result circles. */
    juce::Rectangle<float> getCircle (int which) const;
    /** Whether the result is on for the state (never for an unknown operator). */
    static bool isResultOn (const multilogic::logic_op& d);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    ModulationSourceBaseComponent dragger;
    multilogic::logic_op lastData;
};

/** The intensity node's transfer curve in a square, dashed, solid up to the input. */
class intensity_editor : public ScriptnodeExtraComponent<pimpl::combined_parameter_base<multilogic::intensity>>
{
public:
    using ObjectType = pimpl::combined_parameter_base<multilogic::intensity>;

    intensity_editor (ObjectType* o, taiv::PooledUIUpdater* updater);
    ~intensity_editor() override;

    void rebuildPaths();
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    juce::Rectangle<float> graphArea;
    juce::Path fullPath, valuePath;
    double lastIntensity = 1.0;
    double lastValue = 1.0;
    bool lastChanged = false;
    ModulationSourceBaseComponent dragger;
};

/** The bipolar node's transfer curve in a square, solid between the centre and the input. */
class bipolar_editor : public ScriptnodeExtraComponent<pimpl::combined_parameter_base<multilogic::bipolar>>
{
public:
    using ObjectType = pimpl::combined_parameter_base<multilogic::bipolar>;

    bipolar_editor (ObjectType* o, taiv::PooledUIUpdater* updater);
    ~bipolar_editor() override;

    void rebuildPaths();
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    juce::Path fullPath, valuePath;
    double lastValue = 0.5;
    double lastScale = 0.0;
    double lastGamma = 1.0;
    bool lastChanged = false;
    juce::Rectangle<float> graphArea;
    ModulationSourceBaseComponent dragger;
};

} // namespace control
} // namespace scriptnode
