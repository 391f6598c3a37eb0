#pragma once

#include "widgets/MacroControlledObject.h"
#include "widgets/TouchAndHoldComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The engine's drop-down list bound to one module attribute: the chosen
    item's id (1 ...) is the value, one undo step per choice; the empty
    choice (id 0) changes nothing. Message thread. */
class QxComboBox : public juce::ComboBox,
                   public juce::ComboBox::Listener,
                   public MacroControlledObject,
                   public TouchAndHoldComponent
{
public:
    explicit QxComboBox (const juce::String& name = {});
    ~QxComboBox() override;

    void setup (Processor* p, int parameterIndex, const juce::String& parameterName) override;
    void updateValue (juce::NotificationType n) override;
    juce::NormalisableRange<double> getRange() const override;

    void comboBoxChanged (juce::ComboBox*) override;
    void resized() override;
    /** A right click opens the MIDI-learn menu instead of the list when MIDI learn is on. */
    void mouseDown (const juce::MouseEvent& e) override;
    void touchAndHold (juce::Point<int>) override { showMidiLearnMenu (*this); }
};

} // namespace taiv
