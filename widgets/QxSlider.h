#pragma once

#include "core/util/ValueText.h"
#include "widgets/MacroControlledObject.h"
#include "widgets/TouchAndHoldComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <limits>
#include <optional>

namespace taiv
{

/** The engine's knob and fader, bound to one module attribute. Its mode
    decides range, suffix and value texts; each mode keeps its last value. A
    drag sets the attribute as it goes and leaves one undo step when it ends;
    Shift-click types a value. Message thread. */
class QxSlider : public juce::Slider,
                 public MacroControlledObject,
                 public juce::Slider::Listener,
                 public TouchAndHoldComponent,
                 public juce::TextEditor::Listener
{
public:
    enum Mode
    {
        Frequency = 0,
        Decibel,
        Time,
        TempoSync,
        Linear,
        Discrete,
        Pan,
        NormalizedPercentage,
        numModes
    };

    /** Stands for a value setMode leaves as it is. */
    static constexpr double unset = std::numeric_limits<double>::max();

    /** Below 30 Hz one decimal, below 1 kHz whole hertz, else kilohertz with one decimal. */
    static juce::String getFrequencyString (float hz) { return valueText::frequency (hz); }

    /** The suffix a mode gives the value text ("R"/"L" for Pan by the value's side). */
    static juce::String getSuffixForMode (int mode, double value);

    /** A knob that never shows JUCE's text box (a filmstrip) is better built
        without one: JUCE builds the box's label and texts as soon as it has one. */
    explicit QxSlider (const juce::String& name = {}, TextEntryBoxPosition textBox = TextBoxLeft);
    ~QxSlider() override;

    void setup (Processor* p, int parameterIndex, const juce::String& parameterName) override;
    void updateValue (juce::NotificationType n) override;

    /** setValue without notification, and without the message JUCE's slider
        posts to itself about its own change, which it then ignores. */
    void setValueQuietly (double newValue);
    juce::NormalisableRange<double> getRange() const override { return getSliderRange(); }

    /** Start, end, interval and skew of the slider as one range. */
    juce::NormalisableRange<double> getSliderRange() const
    {
        return { getMinimum(), getMaximum(), getInterval(), getSkewFactor(), isSymmetricSkew() };
    }

    /** Mode, range and skew; a new mode takes its suffix and its last value. */
    void setMode (int newMode, double min = unset, double max = unset, double middle = unset, double step = unset);
    int getMode() const noexcept { return mode; }

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;

    /** A held touch is the touch screen's right click: the MIDI-learn menu. */
    void touchAndHold (juce::Point<int>) override { showMidiLearnMenu (*this); }

    /** The one-line editor a Shift-click opens; Return applies a value within the range. */
    void showValueEditor();
    juce::TextEditor* getValueEditor() const noexcept { return valueEditor.get(); }
    void textEditorReturnKeyPressed (juce::TextEditor&) override { closeValueEditor (true); }
    void textEditorFocusLost (juce::TextEditor&) override { closeValueEditor (true); }
    void textEditorEscapeKeyPressed (juce::TextEditor&) override { closeValueEditor (false); }

    /** A look-and-feel the slider keeps alive (a filmstrip, maybe shared with
        other knobs); replaces the previous one. */
    void setOwnedLookAndFeel (std::shared_ptr<juce::LookAndFeel> laf);
    juce::LookAndFeel* getOwnedLookAndFeel() const noexcept { return ownedLookAndFeel.get(); }

    /** True when the first global modulator container of the module tree
        modulates this attribute from a source that still exists. */
    bool isControlledByGlobalModulator() const;

    double getModeValue (int m) const { return juce::isPositiveAndBelow (m, (int) numModes) ? modeValues[(size_t) m] : 0.0; }

    /** Holds back the slider's look-and-feel reaction until the outermost
        batch ends, then reacts once: JUCE rebuilds the text box for every
        colour, style or text-box change, a dozen times while a knob is set up. */
    class LookBatch
    {
    public:
        explicit LookBatch (QxSlider& s) : slider (s) { ++slider.lookBatchDepth; }
        ~LookBatch();

    private:
        QxSlider& slider;
        JUCE_DECLARE_NON_COPYABLE (LookBatch)
    };

    void lookAndFeelChanged() override;

private:
    void closeValueEditor (bool apply);

    std::unique_ptr<juce::TextEditor> valueEditor;
    int mode = numModes;
    std::array<double, numModes> modeValues {};
    double dragStartValue = 0.0;
    std::optional<double> sentInTheDrag; // the last value the drag's moves set
    std::shared_ptr<juce::LookAndFeel> ownedLookAndFeel;
    int lookBatchDepth = 0;
    bool lookChangedInBatch = false;
};

} // namespace taiv
