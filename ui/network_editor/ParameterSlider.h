#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "core/valuetree/ChildListener.h"
#include "core/valuetree/PropertyListener.h"
#include "dsp_network/Parameter.h"
#include "widgets/look_and_feel/GlobalTaivLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** A control that a waiting script component may be linked to. */
struct Learnable
{
    virtual ~Learnable() = default;

    bool learnable = true;
};

} // namespace taiv

namespace scriptnode
{

class NodeBase;

/** Draws a parameter knob as the engine's vector knob in a 48 × 48 area at
    the top, showing the parameter's live value, with a text box below that
    shows the parameter name, or the value while hovered or dragged. */
class ParameterKnobLookAndFeel : public taiv::GlobalTaivLookAndFeel
{
public:
    /** The knob's text box: the name, the value text while the knob is hovered. */
    class SliderLabel : public juce::Label
    {
    public:
        explicit SliderLabel (juce::Slider& s);
        ~SliderLabel() override;

        void updateText();
        void showValueText();

        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void resized() override;
        void editorShown (juce::TextEditor* editor) override;
        void textEditorReturnKeyPressed (juce::TextEditor& editor) override;

        /** Off while the editor is open, and on again however it closes. */
        bool textUpdatesEnabled = true;
        juce::Component::SafePointer<juce::Slider> slider;

    private:
        void editorAboutToBeHidden (juce::TextEditor* editor) override;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SliderLabel)
    };

    ParameterKnobLookAndFeel();
    ~ParameterKnobLookAndFeel() override;

    juce::Font getLabelFont (juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;
    juce::ImageEffectFilter* getSliderEffect (juce::Slider&) override { return nullptr; }

    /** The knob area of a slider of that size: x (W − 48) / 2, y (min (H, 48) − 48) / 2 + 3. */
    static juce::Rectangle<int> getKnobArea (int width, int height);

    /** ((v − a) / (b − a)) ^ skew in single precision, 0..1; 0 when not a normal number. */
    static float getKnobProportion (double value, double start, double end, double skew);
};

/** The knob of one node parameter in the network editor. Mirrors the
    parameter's tree (value, range, "Automated") and writes user changes back
    through the network's undo manager; while the parameter is connected it is
    disabled and shows the live value with a flash ring. Drag handles dropped
    on it connect the parameter; a double-click disconnects. Message thread. */
class ParameterSlider : public juce::Slider,
                        public juce::Slider::Listener,
                        public juce::DragAndDropTarget,
                        public taiv::Learnable,
                        public taiv::PooledUIUpdater::SimpleTimer
{
public:
    /** What a waiting script component is given when linked to this knob. */
    struct ParameterLinkInfo
    {
        juce::String processorId, parameterId;
        float value = 0.0f;
        juce::String text;
        juce::NormalisableRange<double> range;
        juce::String mode;
        juce::StringArray valueNames;
    };

    /** Set by the engine while a script component waits to be linked: called
        with the info of a clicked root-node knob; returns true when it linked. */
    using LinkFunction = std::function<bool (const ParameterLinkInfo&)>;
    static void setPendingLinkFunction (LinkFunction f);

    /** Asked for the connection editor of a right-clicked knob; the owner of
        the editor canvas shows it. Without one nothing opens. */
    using ConnectionEditorFunction = std::function<void (ParameterSlider&)>;
    static void setConnectionEditorFunction (ConnectionEditorFunction f);

    ParameterSlider (NodeBase* node, int index);
    ~ParameterSlider() override;

    /** The "Connection" element that drives the parameter, or an invalid tree. */
    static juce::ValueTree getConnectionSourceTree (Parameter* p);

    /** The clone that holds node inside its nearest clone container; -1 outside one. */
    static int getCloneIndex (NodeBase* node);

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

    void updateAutomationState();
    void connectionChanged (juce::ValueTree child, bool wasAdded);
    void rangeChanged (juce::Identifier id, juce::var value);

    /** The value the knob shows: the parameter's live value unless the
        network runs its frozen node (then the slider's own). */
    double getDisplayValue() const;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    void timerCallback() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    void sliderValueChanged (juce::Slider* s) override;
    void sliderDragStarted (juce::Slider* s) override;
    void sliderDragEnded (juce::Slider* s) override;

    taiv::valuetree::RecursiveTypedChildListener connectionListener;
    taiv::valuetree::PropertyListener valueListener;
    taiv::valuetree::PropertyListener rangeListener;
    taiv::valuetree::PropertyListener automationListener;

    int dropHighlight = -1;
    bool automated = false;
    juce::WeakReference<Parameter> parameter;
    juce::ValueTree parameterTree;
    ParameterKnobLookAndFeel knobLookAndFeel;
    juce::WeakReference<NodeBase> node;
    juce::var currentConnection;
    int parameterIndex = 0;
    double lastDisplayValue = -1.0;
    bool dragRefused = false;
    bool openingEditor = false;
    float modulationFlash = 0.0f;

private:
    bool isRootNodeOfFrozenNetwork() const;
    ParameterKnobLookAndFeel::SliderLabel* getSliderLabel() const;
    void updateLabel();
    void repaintGraph();
};

} // namespace scriptnode
