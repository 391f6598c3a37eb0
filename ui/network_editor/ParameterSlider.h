#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "core/valuetree/ChildListener.h"
#include "core/valuetree/PropertyListener.h"
#include "dsp_network/Parameter.h"
#include "dsp_network/RangePresets.h"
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

    /** The small arrow in the top-left corner that opens the range editor. */
    class RangeButton : public juce::Component
    {
    public:
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
    };

    /** The editor of the parameter's range laid over the knob: drag the edges
        for the ends, drag the bar up or down for the skew, click the value
        area for the value, Shift-click to type, right-click for presets.
        Every change goes into the parameter tree through the network's undo
        manager. Opened sticky from the range button or temporarily while Alt
        is held over the knob. */
    class RangeComponent : public juce::Component,
                           public juce::Timer,
                           public juce::TextEditor::Listener
    {
    public:
        enum MousePosition { Nothing, Inside, Left, Right, Outside };

        RangeComponent (ParameterSlider& knob, bool isTemporary);
        ~RangeComponent() override;

        /** The knob's range now: the slider's ends, step and skew, and the tree's inversion. */
        ParameterRange getKnobRange() const;

        static double getValueAt (const ParameterRange& r, double proportion);
        static double getProportionOf (const ParameterRange& r, double value);
        static double getLegalValue (const ParameterRange& r, double value);
        static double getMiddleValue (const ParameterRange& r) { return getValueAt (r, 0.5); }
        /** The skew that puts m at half the travel, clamped to 0.001..100; false
            (nothing changes) for a middle outside the open range. */
        static bool getSkewForMiddle (const ParameterRange& r, double m, double& skew);

        void close (int delay);
        void createLabel (MousePosition pos);
        void setRange (ParameterRange r, bool alsoReference);
        void updateRange (bool alsoReference);
        void setValueFromPosition (const juce::MouseEvent& e);

        juce::Rectangle<int> getTotalArea() const;
        juce::Rectangle<int> getRangeArea (bool clip) const;
        MousePosition getMousePosition (juce::Point<int> p) const;

        /** The context menu (ids: 1 sticky, 3 save preset, 4 reset range,
            5 invert, 6 reset skew, 7 copy to source, 9000 + index a preset). */
        juce::PopupMenu createMenu();
        void performMenuItem (int id);

        void mouseMove (const juce::MouseEvent& e) override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override;
        void timerCallback() override;
        void textEditorReturnKeyPressed (juce::TextEditor& e) override;
        void textEditorEscapeKeyPressed (juce::TextEditor& e) override;
        void textEditorFocusLost (juce::TextEditor& e) override;

        ParameterSlider& parent;
        RangePresets presets;
        juce::ValueTree connectionSource;
        bool closing = false;
        bool fadingIn = true;
        float alpha = 0.0f;
        bool temporary;
        juce::uint32 exitTime = 0;
        double dragSkew = 1.0;
        MousePosition currentPosition = Outside;
        ParameterRange dragStartZoom;
        ParameterRange zoom;
        ParameterRange downRange;
        ParameterRange initialRange;
        MousePosition labelTarget = Nothing;
        std::unique_ptr<juce::TextEditor> editor;

    private:
        float getScale() const;
        void removeEditorAsync();
        juce::UndoManager* getUndoManager() const;

        JUCE_DECLARE_WEAK_REFERENCEABLE (RangeComponent)
    };

    ParameterSlider (NodeBase* node, int index);
    ~ParameterSlider() override;

    /** Opens the range editor over the knob; a temporary one first closes the
        other temporary editors of the same node. */
    void showRangeComponent (bool temporary);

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

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void timerCallback() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    void sliderValueChanged (juce::Slider* s) override;
    void sliderDragStarted (juce::Slider* s) override;
    void sliderDragEnded (juce::Slider* s) override;

    RangeButton rangeButton;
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
    std::unique_ptr<RangeComponent> rangeComponent;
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

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterSlider)
};

} // namespace scriptnode
