#pragma once

#include "core/dialogs/Clipboard.h"
#include "dsp_network/DspNetwork.h"
#include "ui/floating_tiles/ScrollbarFader.h"
#include "ui/network_editor/PropertyEditor.h"
#include "widgets/TaivShapeButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace scriptnode
{

class NodeFactory;

/** The keyboard-driven popup that adds a node to a container: a search
    field, the factory tags, the list of what can be added (the clipboard's
    node, unused nodes, every factory path), a preview of the selected entry
    and a help button. A confirmed entry is created, inserted at the insert
    index and selected on a later turn of the message loop, which also closes
    the popup through its zoomable viewport. Message thread. */
class KeyboardPopup : public juce::Component,
                      public juce::TextEditor::Listener,
                      public juce::KeyListener,
                      public juce::Button::Listener
{
public:
    /** The popup's own icons: "help". */
    struct Factory : public taiv::PathFactory
    {
        juce::String getId() const override { return {}; }
        juce::Path createPath (const juce::String& name) const override;

        mutable juce::StringArray knownIds;
    };

    /** The one-line description under the preview. */
    struct OneLiner : public juce::Component
    {
        explicit OneLiner (const juce::String& t) : text (t) {}
        void paint (juce::Graphics& g) override;

        juce::String text;
    };

    /** Makes the node a row stands for and, 60 ms later, a picture of its
        component. A factory path is built for the preview only: into the
        creator's own holder, never the network's node list, with random
        parameter values written without undo. */
    class ImagePreviewCreator : public juce::Timer
    {
    public:
        ImagePreviewCreator (KeyboardPopup& popup, DspNetwork* network, const juce::String& label);
        ~ImagePreviewCreator() override;

        void timerCallback() override;

        /** The random numbers in [0, 1) of the previews (the system's generator; tests replace it). */
        static std::function<double()>& getRandomSource();
        /** Makes the editor component of a node (owned by the caller). */
        static std::function<juce::Component* (NodeBase*)>& getComponentCreator();

        KeyboardPopup& popup;
        NodeBase::Holder holder;
        juce::WeakReference<DspNetwork> network;
        juce::WeakReference<NodeBase> node;
        std::unique_ptr<juce::Component> component;
        juce::String label;

    private:
        void randomiseParameters (NodeBase& n);
    };

    /** The factory tags; a pressed tag filters the list by its name. */
    class TagList : public juce::Component
    {
    public:
        struct Tag : public juce::Component
        {
            Tag (TagList& parent, const juce::String& factoryId);

            void mouseDown (const juce::MouseEvent&) override;
            void paint (juce::Graphics& g) override;

            TagList& parent;
            bool active = false;
        };

        explicit TagList (KeyboardPopup& popup);

        void resized() override;
        void toggleTag (Tag& t);

        /** The colour of the tag at index i of n. */
        static juce::Colour getTagColour (int index, int numTags);
        /** The colour of the factory's tag (its saturation times 0.6), transparent black without one. */
        juce::Colour getColourForFactory (const juce::String& factoryId) const;

        KeyboardPopup& popup;
        juce::String currentTag;
        int totalWidth = 0;
        juce::OwnedArray<Tag> tags;
    };

    /** The rows: filtered by the query, one selected, previews started by selection. */
    class PopupList : public juce::Component
    {
    public:
        enum class EntryType
        {
            Clipboard = 0,
            OldNode,
            NewNode
        };

        struct Entry
        {
            EntryType type;
            juce::String id, label;
        };

        class Item : public juce::Component,
                     public juce::Button::Listener
        {
        public:
            Item (PopupList& list, const Entry& entry, bool isSelected);

            void mouseDown (const juce::MouseEvent&) override;
            void mouseUp (const juce::MouseEvent& e) override;
            void paint (juce::Graphics& g) override;
            void resized() override;
            void buttonClicked (juce::Button*) override;

            PopupList& list;
            bool selected;
            EntryType type;
            juce::String id, label;
            juce::Path icon;
            NodeComponentFactory factory;
            taiv::TaivShapeButton deleteButton;
        };

        PopupList (KeyboardPopup& popup, DspNetwork* network);

        void rebuildEntries();
        void rebuildItems (int minimumWidth);
        void setSelected (Item* item, bool force);
        void resized() override;

        Item* getItem (int index) const { return items[index]; }

        KeyboardPopup& popup;
        juce::Array<Entry> entries;
        juce::String query;
        juce::WeakReference<DspNetwork> network;
        int selectedIndex = 0;
        int listWidth = 0;
        int lastMinimumWidth = -1;
        juce::OwnedArray<Item> items;
    };

    /** insertIndex -1 appends. The clipboard is read when the entries are
        collected and when the clipboard entry is confirmed. */
    KeyboardPopup (NodeBase* container, int insertIndex,
                   taiv::Clipboard& clipboard = taiv::Clipboard::getSystemClipboard());
    ~KeyboardPopup() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;
    void textEditorTextChanged (juce::TextEditor&) override;

    /** Creates (or moves, or pastes) the entry with that id into the container
        and selects it, then closes the popup: all on a later turn. An empty id
        only closes. */
    void addNodeAndClose (const juce::String& id);

    void setSearchText (const juce::String& text);

    /** Starts the preview of a row's label: a new creator and description strip. */
    void startPreview (const juce::String& label);
    /** Drops the creator and the picture ("Nothing selected"); the strip stays. */
    void clearPreview();

    /** Where the preview is drawn, from the list viewport's bounds. */
    juce::Rectangle<int> getPreviewArea() const;

    /** The help page of a label: the documentation root, then
        "scriptnode/list/<factory>/<type>.html". */
    static juce::URL getHelpLink (const juce::String& label);
    /** The online documentation's root; none set opens no help. */
    static juce::URL& getDocumentationRoot();

    /** "factory.type" for every node type the factory registered, in order. */
    static juce::StringArray getFactoryPaths (const NodeFactory& f);

    Factory factory;
    int insertIndex;
    juce::Image previewImage;
    std::unique_ptr<OneLiner> oneLiner;
    std::unique_ptr<ImagePreviewCreator> previewCreator;
    juce::WeakReference<NodeBase> container;
    juce::WeakReference<DspNetwork> network;
    taiv::Clipboard& clipboard;
    juce::TextEditor searchField;
    TagList tagList { *this };
    PopupList list;
    juce::Viewport viewport;
    taiv::ScrollbarFader::Laf scrollbarLaf;
    taiv::TaivShapeButton helpButton;

private:
    void openHelp();
    void selectByKey (int targetIndex);
};

/** Shows the node-creation popup for the container (a container node) and
    insert index as the modal window of the zoomable viewport above canvas
    (or canvas itself), reading the clipboard of the floating tile above it.
    Nothing happens without a container or a viewport. */
void showNodeCreationPopup (juce::Component& canvas, NodeBase* container, int insertIndex);

} // namespace scriptnode
