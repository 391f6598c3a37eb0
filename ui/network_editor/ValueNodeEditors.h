#pragma once

#include "dsp_network/control/MidiNodes.h"
#include "dsp_network/control/TimeNodes.h"
#include "dsp_network/control/ValueNodes.h"
#include "ui/network_editor/DynamicListEditor.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"
#include "ui/network_editor/NodeModeComboBox.h"
#include "ui/network_editor/ScriptnodeExtraComponent.h"

namespace scriptnode
{

/** Registers the editors of the value, tempo and MIDI CC nodes; called by
    registerNodeEditors(). */
void registerValueNodeEditors();

namespace conversion_logic
{

/** The converter's editor: the mode box, the line "input unit -> output unit"
    in code literals, and the output's drag handle. Picking a mode in the box
    writes that mode's input range into "Value" (with undo); a mode set any
    other way leaves the range. Message thread. */
class converter_editor : public ScriptnodeExtraComponent<dynamic>,
                         private juce::ComboBox::Listener
{
public:
    converter_editor (dynamic* d, taiv::PooledUIUpdater* updater);
    ~converter_editor() override;

    /** The node of the node component above, or null outside one. */
    NodeBase* findNode() const;

    /** The line for an input under a mode (-1: no units). */
    static juce::String getText (int modeIndex, int unitModeIndex, double input, double sampleRate);
    juce::String getCurrentText() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    juce::Rectangle<int> textArea;
    NodeModeComboBox mode { "Ms2Freq", "Mode" };
    ModulationSourceBaseComponent dragger;

private:
    void comboBoxChanged (juce::ComboBox*) override;
};

} // namespace conversion_logic

namespace control
{

/** Two pills, lit for the selected input value, above the output's drag handle. */
class input_toggle_editor : public ScriptnodeExtraComponent<input_toggle>
{
public:
    input_toggle_editor (input_toggle* o, taiv::PooledUIUpdater* updater);
    ~input_toggle_editor() override;

    /** The pill of "Value1" (0) or "Value2" (1). */
    juce::Rectangle<float> getPill (int which) const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override { repaint(); }

    ModulationSourceBaseComponent dragger;
};

/** The XY pad: a dot at the two outputs' values with a fading trail, dragged
    to write "X" and "Y" (with undo); handles for both outputs at the edges. */
class xy_editor : public ScriptnodeExtraComponent<xy>
{
public:
    static constexpr int MaxTrail = 19;

    xy_editor (xy* o, taiv::PooledUIUpdater* updater);
    ~xy_editor() override;

    int getPadWidth() const noexcept { return juce::jmax (getWidth() - 30, 0); }
    int getPadHeight() const noexcept { return juce::jmax (getHeight() - 40, 0); }

    /** The dot's box for a normalised position (y downward). */
    juce::Rectangle<float> getDotArea (juce::Point<float> normalised) const;

    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    juce::Array<juce::Point<float>> trail;
    juce::Point<float> position;
    parameter::ui::dynamic_list_editor::DragComponent xHandle, yHandle;
};

/** A ring that flashes each time the resetter sent an impulse. */
class resetter_editor : public ScriptnodeExtraComponent<resetter>
{
public:
    resetter_editor (resetter* o, taiv::PooledUIUpdater* updater);
    ~resetter_editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    int lastCounter = 0;
    float flashAlpha = 0.0f;
    juce::Rectangle<float> circleArea;
    ModulationSourceBaseComponent dragger;
};

/** The tempo node's duration in milliseconds, with a dot blinking at that
    duration; also the drag handle of the node's output. */
class TempoDisplay : public ModulationSourceBaseComponent
{
public:
    TempoDisplay (tempo_sync_base* t, taiv::PooledUIUpdater* updater);
    ~TempoDisplay() override;

    juce::Rectangle<float> getIconArea() const;
    juce::Rectangle<float> getTextArea() const;
    juce::Rectangle<float> getRingArea() const;
    juce::Rectangle<float> getDotArea() const;

    /** The blink follows the millisecond counter it is given. */
    void update (juce::uint32 now);

    void paint (juce::Graphics& g) override;
    void timerCallback() override { update (juce::Time::getMillisecondCounter()); }

    double shownMilliseconds = 0.0;
    bool blinkState = false;
    juce::uint32 lastToggleTime = 0;
    juce::WeakReference<tempo_sync_base> node;
};

/** A bar of the last MIDI value that flashes when it changes, above the
    output's drag handle. Once inside a node component it reports whether the
    node has a parent that passes MIDI. */
class midi_cc_editor : public ScriptnodeExtraComponent<midi_cc>
{
public:
    midi_cc_editor (midi_cc* o, taiv::PooledUIUpdater* updater);
    ~midi_cc_editor() override;

    void checkMidiContext();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    float alpha = 0.5f;
    float shownValue = 0.0f;
    bool checkDone = false;
    ModulationSourceBaseComponent dragger;
};

} // namespace control
} // namespace scriptnode
