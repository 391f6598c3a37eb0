#pragma once

#include "core/valuetree/ChildListener.h"
#include "ui/network_editor/PropertyEditor.h"
#include "widgets/TaivShapeButton.h"
#include "widgets/look_and_feel/BlackTextButtonLookAndFeel.h"
#include "widgets/look_and_feel/PopupLookAndFeel.h"

namespace scriptnode
{

class Parameter;

/** The description a drag handle or a connection menu hands to a parameter:
    {Automated, ID, ParameterId}. */
juce::var createDragDescription (const juce::String& sourceNodeId, const juce::String& parameterId, bool modulation);

/** The connections of one parameter: in source mode (a container's macro
    parameter, or a node's "ModulationTargets") the list it drives, captioned
    with the targets and followed live; in target mode (a knob of an ordinary
    node) the macro connections that drive it, captioned with their sources,
    with a button that offers the sources that could. Rows can be filtered,
    edited, deleted and jumped to. Message thread. */
class MacroPropertyEditor : public juce::Component,
                            public juce::TextEditor::Listener,
                            public juce::Button::Listener
{
public:
    /** One connection: caption bar, delete and go-to buttons, properties. */
    class ConnectionEditor : public juce::Component,
                             public juce::Button::Listener
    {
    public:
        ConnectionEditor (NodeBase* n, juce::ValueTree connection, bool showSource);

        void paint (juce::Graphics& g) override;
        void resized() override;
        void buttonClicked (juce::Button* b) override;

        juce::WeakReference<NodeBase> node;
        juce::ValueTree data;
        NodeComponentFactory factory;
        taiv::TaivShapeButton deleteButton;
        taiv::TaivShapeButton gotoButton;
        PropertyEditor propertyEditor;
        bool showSource;
        juce::Colour colour { 0x00000000 };
    };

    /** The title, the search box and the rows. */
    class Content : public juce::Component
    {
    public:
        explicit Content (MacroPropertyEditor& p);
        ~Content() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::TextEditor searchBar { "Search" };
        MacroPropertyEditor& parent;
    };

    MacroPropertyEditor (NodeBase* n, juce::ValueTree data, const juce::Identifier& childType);
    ~MacroPropertyEditor() override;

    void rebuildConnections();
    static juce::String getConnectionText (bool showSource, const juce::ValueTree& connection);

    /** The sources the add button offers: macro parameters (9000 + i) and
        modulation sources (12000 + i) of the containers above the node. */
    juce::PopupMenu createAddMenu();
    /** Connects the target parameter to the source of a menu item. */
    void performAddMenuItem (int result);

    void paint (juce::Graphics&) override {}
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void textEditorTextChanged (juce::TextEditor& e) override;

    juce::String searchText;
    bool sourceMode = false;
    Parameter* targetParameter = nullptr;
    juce::WeakReference<NodeBase> node;
    juce::ValueTree connectionTree;
    juce::Array<juce::ValueTree> connections;
    taiv::valuetree::ChildListener connectionListener;
    PropertyEditor propertyEditor;
    juce::OwnedArray<ConnectionEditor> connectionEditors;
    juce::Viewport viewport;
    Content content { *this };
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizer { this, &constrainer };
    juce::TextButton addButton { "Add connection" };
    taiv::BlackTextButtonLookAndFeel buttonLookAndFeel;
    taiv::PopupLookAndFeel menuLookAndFeel;

private:
    struct Entry
    {
        juce::String first, second;
    };

    void collectSources (juce::Array<Entry>& macros, juce::Array<Entry>& modulators) const;
};

} // namespace scriptnode
