#pragma once

#include "core/valuetree/ChildListener.h"
#include "dsp_network/DynamicList.h"
#include "ui/network_editor/PropertyEditor.h"
#include "ui/network_editor/ScriptnodeExtraComponent.h"
#include "widgets/TaivShapeButton.h"

namespace scriptnode
{

class WrapperNode;

/** An output of a multi-output node as the network editor sees it: the graph
    asks it which knobs its cables go to. */
struct MultiOutputDragSource
{
    virtual ~MultiOutputDragSource() = default;

    virtual WrapperNode* getNode() const = 0;
    virtual int getOutputIndex() const = 0;
    virtual int getNumOutputs() const = 0;
    virtual bool matchesParameter (Parameter* p) const = 0;

    /** Hue i / n × 0.6 + 0.2, saturation 0.3, alpha 0x66; transparent for no outputs. */
    static juce::Colour getOutputColour (int index, int numOutputs);
};

namespace parameter::ui
{

/** The icons of the output editors: "add", "delete", "drag" and "edit". */
struct Factory : public taiv::PathFactory
{
    juce::Path createPath (const juce::String& name) const override;
};

/** The outputs of a multi-output node: add, remove and edit buttons over a
    drag handle per output. Follows the number of outputs by polling. */
class dynamic_list_editor : public ScriptnodeExtraComponent<dynamic_list>,
                            public juce::Button::Listener
{
public:
    /** The handle of one output: dragged onto knobs to connect them, right
        click lists the output's connections. */
    class DragComponent : public juce::Component,
                          public MultiOutputDragSource
    {
    public:
        DragComponent (dynamic_list* l, int index);

        /** {ID, ParameterId: index (an integer), SwitchTarget: true}. */
        juce::var createDragDescription() const;

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        WrapperNode* getNode() const override { return node; }
        int getOutputIndex() const override { return index; }
        int getNumOutputs() const override;
        bool matchesParameter (Parameter* p) const override;

        WrapperNode* node = nullptr;
        std::function<juce::String (int)> textFunction;
        int index;
        juce::Path dragPath;
        juce::WeakReference<dynamic_list> list;
    };

    /** The connections of the outputs that have any, one column each. */
    class MultiConnectionEditor : public juce::Component
    {
    public:
        /** One connection of an output: colour tab, caption, delete button, properties. */
        class ConnectionEditor : public juce::Component,
                                 public juce::Button::Listener
        {
        public:
            ConnectionEditor (NodeBase* n, juce::ValueTree connection, int outputIndex, int numOutputs);

            void paint (juce::Graphics& g) override;
            void resized() override;
            void buttonClicked (juce::Button* b) override;

            int outputIndex, numOutputs;
            juce::WeakReference<NodeBase> node;
            Factory factory;
            juce::ValueTree data;
            PropertyEditor propertyEditor;
            taiv::TaivShapeButton deleteButton;
        };

        /** The rows of one output, following its connection list. */
        class OutputEditor : public juce::Component
        {
        public:
            OutputEditor (int outputIndex, int numOutputs, dynamic_list::MultiOutputSlot* slot);

            void updateConnections (juce::ValueTree, bool);

            taiv::valuetree::ChildListener connectionListener;
            int outputIndex, numOutputs;
            dynamic_list::MultiOutputSlot* slot;
            juce::OwnedArray<ConnectionEditor> connectionEditors;

        private:
            juce::ValueTree getConnections();
        };

        /** An output's rows in a viewport, named "Output n". */
        class WrappedOutputEditor : public juce::Component
        {
        public:
            explicit WrappedOutputEditor (dynamic_list::MultiOutputSlot* slot);
            void resized() override;

            bool hasConnections = false;
            int outputIndex = -1;
            juce::Viewport viewport;
        };

        void resized() override;

        juce::OwnedArray<WrappedOutputEditor> editors;
    };

    dynamic_list_editor (dynamic_list* l, taiv::PooledUIUpdater* updater);
    ~dynamic_list_editor() override;

    /** The overview of every output with connections; null when none has any. */
    std::unique_ptr<MultiConnectionEditor> createConnectionOverview();

    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button* b) override;

    Factory factory;
    taiv::TaivShapeButton addButton;
    taiv::TaivShapeButton deleteButton;
    taiv::TaivShapeButton editButton;
    juce::OwnedArray<DragComponent> dragComponents;
};

} // namespace parameter::ui
} // namespace scriptnode
