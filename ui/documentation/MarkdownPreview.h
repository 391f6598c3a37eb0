#pragma once

#include "core/dialogs/Clipboard.h"
#include "core/dialogs/DialogService.h"
#include "ui/floating_tiles/ScrollbarFader.h"
#include "widgets/PathFactory.h"
#include "widgets/TaivShapeButton.h"
#include "widgets/markdown/MarkdownDatabaseHolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** A viewport that tells weak-referenced listeners its visible area after each scroll. */
class ViewportWithScrollCallback : public juce::Viewport
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void visibleAreaScrolled (juce::Rectangle<int> area) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l);

    void visibleAreaChanged (const juce::Rectangle<int>& area) override;

    juce::Rectangle<int> lastVisibleArea;

private:
    juce::Array<juce::WeakReference<Listener>> listeners;
};

/** The documentation viewer: a contents tree on the left, a top bar with navigation and
    search, and the rendered page in a scrolling viewport. Message thread only; the holder
    outlives it. */
class MarkdownPreview : public juce::Component,
                        public MarkdownContentProcessor
{
public:
    enum ViewOptions
    {
        Back = 2,
        Search = 4,
        Edit = 8,
        ColourScheme = 16,
        Toc = 64,
        Topbar = 128
    };

    static constexpr int topbarHeight = 46;
    static constexpr int defaultTocWidth = 300;
    static constexpr int maxPageWidth = 800;

    /** The contents tree: one entry per database item with a title. */
    class MarkdownDatabaseTreeview : public juce::Component,
                                     public MarkdownDatabaseHolder::DatabaseListener
    {
    public:
        class Item : public juce::TreeViewItem,
                     public juce::KeyListener
        {
        public:
            Item (const MarkdownDataBase::Item& item, MarkdownPreview& parent);
            ~Item() override;

            bool mightContainSubItems() override { return ! item.children.empty(); }
            juce::String getUniqueName() const override;
            void itemOpennessChanged (bool isNowOpen) override;
            int getItemWidth() const override;
            int getItemHeight() const override { return 26; }
            bool canBeSelected() const override { return true; }
            void paintItem (juce::Graphics& g, int width, int height) override;
            void itemClicked (const juce::MouseEvent& e) override;
            bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

            void gotoLink();

            MarkdownDataBase::Item item;

        private:
            juce::Font getFont() const;

            MarkdownPreview& parent;
        };

        explicit MarkdownDatabaseTreeview (MarkdownPreview& parent);
        ~MarkdownDatabaseTreeview() override;

        void databaseWasRebuild() override;
        void setCurrentLink (const DocLink& link);
        void scrollToAnchor (const juce::String& anchor);

        static Item* findItem (Item* entry, const DocLink& link);
        static bool openItemsForLink (Item* entry, const DocLink& link);

        void paint (juce::Graphics& g) override { g.fillAll (bgColour); }
        void resized() override { tree.setBounds (getLocalBounds()); }

        Item* getRootEntry() const noexcept { return rootItem.get(); }

        juce::Colour bgColour { 0xff222222 };
        int fixedWidth = -1;
        juce::TreeView tree;
        DocLink pendingLink;

    private:
        void rebuildNow();

        std::unique_ptr<Item> rootItem;
        MarkdownPreview& parent;

        JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownDatabaseTreeview)
    };

    /** The viewport of the page: its scrolling selects the headline at the top in the tree. */
    class CustomViewport : public ViewportWithScrollCallback
    {
    public:
        explicit CustomViewport (MarkdownPreview& p);
        void visibleAreaChanged (const juce::Rectangle<int>& area) override;

        ScrollbarFader fader;

    private:
        MarkdownPreview& parent;
    };

    /** The page: draws the renderer, follows clicked links, keeps the selection of blocks
        (dragged in select mode) and the zoom. */
    class InternalComponent : public juce::Component,
                              public MarkdownRenderer::Listener,
                              public juce::SettableTooltipClient
    {
    public:
        explicit InternalComponent (MarkdownPreview& parent);
        ~InternalComponent() override;

        void setNewText (const juce::String& text, bool scrollToTop);
        void newTextParsed (juce::Result r) override;
        void scrollRequested (float y) override;

        /** Zoom between 0.5 and 3.0; the style's font size follows (18 at 1.0). */
        void setZoomFactor (float newZoom);
        float getZoomFactor() const noexcept { return zoomFactor; }

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& d) override;
        void mouseMagnify (const juce::MouseEvent& e, float scaleFactor) override;

        /** The index of the element at y (in page coordinates), or -1. */
        int getElementIndexAt (float y) const;

        /** The link under a point of the page: the smallest of the links there (the first of
            equal ones); an invalid one where there is none. */
        MarkdownParser::HyperLink getLinkAt (juce::Point<int> position) const;

        /** The anchor of the last headline at or above y; empty on the first block. */
        juce::String getAnchorAt (float y) const;

        enum PageMenuIds
        {
            BackItem = 1,
            ForwardItem = 2
        };

        MarkdownStyleData styleData;
        juce::Rectangle<float> highlightArea;
        juce::Rectangle<int> selectionArea;
        bool selectMode = false;
        juce::String errorMessage;

    private:
        MarkdownPreview& parent;
        float zoomFactor = 1.0f;
        float baseFontSize = 18.0f;
    };

    class SearchResults;

    /** The bar above the page: navigation buttons and the search field. */
    class Topbar : public juce::Component,
                   public juce::Button::Listener,
                   public juce::Label::Listener,
                   public juce::TextEditor::Listener,
                   public MarkdownDatabaseHolder::DatabaseListener,
                   public juce::KeyListener
    {
    public:
        struct TopbarPaths : public PathFactory
        {
            juce::String getId() const override { return "Markdown Preview"; }
            juce::Path createPath (const juce::String& name) const override;
        };

        explicit Topbar (MarkdownPreview& parent);
        ~Topbar() override;

        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
        void paint (juce::Graphics& g) override;
        void resized() override;

        void databaseWasRebuild() override;
        void labelTextChanged (juce::Label* l) override;
        void textEditorTextChanged (juce::TextEditor& ed) override;
        void editorShown (juce::Label* l, juce::TextEditor& ed) override;
        void textEditorEscapeKeyPressed (juce::TextEditor& ed) override;
        void editorHidden (juce::Label* l, juce::TextEditor& ed) override;
        void buttonClicked (juce::Button* b) override;
        // As the search field's key listener; the component's own overload stays visible.
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
        using juce::Component::keyPressed;

        const MarkdownDataBase* database = nullptr;
        TopbarPaths factory;
        TaivShapeButton tocButton, homeButton, backButton, forwardButton, lightSchemeButton, selectButton,
            refreshButton, editButton;
        juce::Label searchBar;
        juce::Path searchPath;

    private:
        void openSearchResults (const juce::String& text);

        MarkdownPreview& parent;
    };

    explicit MarkdownPreview (MarkdownDatabaseHolder& holder);
    ~MarkdownPreview() override;

    MarkdownParser& getParser() override { return renderer; }

    virtual void databaseWasRebuild();
    void resolversUpdated() override;
    virtual void editCurrentPage (const DocLink& link, bool showExactContent) { juce::ignoreUnused (link, showExactContent); }
    virtual void refreshView() {}
    virtual void enableEditing (bool shouldBeEnabled) { juce::ignoreUnused (shouldBeEnabled); }

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    void closeSearchResults();

    enum EditingMenuIds
    {
        EditPage = 1000,
        CopyMarkdownLink = 1001,
        CopyLink = 1002,
        ShowFile = 1003,
        DebugContent = 1004
    };

    /** "Copy link" always; with editing on, the "Editing Tools" below it. */
    void addEditingMenuItems (juce::PopupMenu& m) const;

    /** Carries out a menu choice for a link; false for ids that are not editing items (and
        for "Show file" when there is nothing to show). */
    bool handleEditingMenuResult (int result, const DocLink& link);

    /** The editing menu for a link, through the dialog service; the choice is carried out
        later, and not at all once the viewer is gone. */
    void showEditingMenu (const DocLink& link);

    /** Where menus and questions go: the one set, else the enclosing tile's. */
    void setDialogService (DialogService* s) noexcept { dialogService = s; }
    DialogService* getDialogService() const;

    /** Shows a file or folder in the system's file viewer; tests replace it. */
    std::function<void (const juce::File&)> revealFile = [] (const juce::File& f) { f.revealToUser(); };

    /** Where Command-C puts the selected blocks; the system clipboard unless one is set. */
    void setClipboard (Clipboard* c) noexcept { clipboard = c; }
    Clipboard& getClipboard() const { return clipboard != nullptr ? *clipboard : Clipboard::getSystemClipboard(); }

    bool editingEnabled = false;
    juce::LookAndFeel_V3 laf;

    /** Pages shown again (back, forward, the same zoom) reuse their laid-out texts. */
    MarkdownRenderer::LayoutCache layoutCache;
    MarkdownRenderer renderer { {}, layoutCache };
    MarkdownDatabaseTreeview toc;
    CustomViewport viewport;
    InternalComponent internalComponent;
    class Topbar topbar;
    juce::File rootDirectory;
    std::unique_ptr<juce::Component> currentSearchResults;
    int viewOptions = 0xff;

private:
    Clipboard* clipboard = nullptr;
    DialogService* dialogService = nullptr;

    /** Forwards the rebuild to the viewer's own virtual. */
    struct RebuildListener : public MarkdownDatabaseHolder::DatabaseListener
    {
        explicit RebuildListener (MarkdownPreview& p) : parent (p) {}
        void databaseWasRebuild() override { parent.databaseWasRebuild(); }
        MarkdownPreview& parent;
    } rebuildListener { *this };

    /** Passes scrolls on to the renderer. */
    struct RendererScroller : public ViewportWithScrollCallback::Listener
    {
        explicit RendererScroller (MarkdownRenderer& r) : renderer (r) {}
        void visibleAreaScrolled (juce::Rectangle<int> area) override { renderer.visibleAreaScrolled (area); }
        MarkdownRenderer& renderer;
    } rendererScroller { renderer };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownPreview)
};

/** The search popup below the top bar: hits in the page and the heaviest matching items of
    the database. */
class MarkdownPreview::SearchResults : public juce::Component,
                                       public juce::Timer,
                                       public juce::Button::Listener
{
public:
    static constexpr int maxItems = 50;
    static constexpr int maxListHeight = 350;
    static constexpr int topRowHeight = 32;

    /** One listed item: its first keyword in a column, its description rendered beside it.
        A click opens its page and closes the search; a right click shows the editing menu
        for its link. */
    class ItemComponent : public juce::Component
    {
    public:
        explicit ItemComponent (const MarkdownDataBase::Item& item);
        ~ItemComponent() override;

        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        /** Sets the keyword column and, once, the description's height at the row width. */
        void layoutFor (int width);

        /** Opens the item's page in the enclosing viewer and closes its search later. */
        void gotoLink();

        static juce::Font getKeywordFont();

        bool hover = false, down = false;
        juce::Rectangle<int> keywordArea;
        MarkdownRenderer renderer;
        int cachedHeight = 0;
        MarkdownDataBase::Item item;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ItemComponent)
    };

    SearchResults (MarkdownPreview& parent, const MarkdownDataBase* database);
    ~SearchResults() override;

    /** Moves the keyboard selection down (or up), wrapping; the first entry when none was
        selected; scrolls it into view. */
    void selectNextItem (bool forward);

    /** Lower case, without "\/[]()`* ", cut to 64 characters. */
    static juce::String normalise (const juce::String& text);

    /** The items a search lists, in the order shown: up to 50 matches by weight for a
        keyword, at most one item whose link equals an address that starts with "/". */
    static juce::Array<MarkdownDataBase::Item> findItems (const MarkdownDataBase& db, const juce::String& searchString,
                                                          const juce::File& root);

    void setSearchString (const juce::String& s);
    void timerCallback() override;
    void buttonClicked (juce::Button* b) override;
    void updatePageLabel();
    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::String searchString;
    juce::Array<juce::Rectangle<float>> pageHits;
    juce::Array<MarkdownDataBase::Item> items;
    juce::OwnedArray<ItemComponent> itemComponents;
    juce::Array<ItemComponent*> displayedItems;
    int selectedIndex = 0;
    juce::WeakReference<ItemComponent> selectedItem;
    int currentHit = -1;
    juce::Label pageLabel;
    juce::TextButton prevButton { "<" }, nextButton { ">" };
    juce::Viewport viewport;
    juce::Component content;

private:
    MarkdownPreview& parent;
    const MarkdownDataBase* database;
};

/** The viewer the panel shows: editing is switched by the top bar's edit toggle, which
    points the database at a clone of the documentation repository (and back at the cache),
    and pages open in an editor tab of the layout. Questions go through the dialog service;
    the choices are carried out when they arrive, never while the viewer is gone. */
class TaivMarkdownPreview : public MarkdownPreview
{
public:
    using MarkdownPreview::MarkdownPreview;

    /** Opens the page's markdown file (a missing one is offered to be made from the page
        template), or with exactContent the text shown now, in a new tab of the layout's
        first tab component, as a "Markdown Editor" whose syncer keeps this viewer in step
        with the text. */
    void editCurrentPage (const DocLink& link, bool exactContent) override;

    /** Switches editing mode and starts the documentation updater (see the class note). */
    void enableEditing (bool shouldBeEnabled) override;

    /** The page file of a link: what a resolver edits, else the link's markdown file. */
    juce::File getFileToEdit (const DocLink& link) const;

    /** The updater dialog last started by a switch of editing mode (gone once done). */
    juce::Component* getLastUpdater() const noexcept { return lastUpdater.getComponent(); }

    /** Where the repository folder a user picks is kept: the settings of the global
        settings manager the holder is, when it is one. */
    static juce::Result storeRepositorySetting (MarkdownDatabaseHolder& holder, const juce::File& folder);

    /** Writes the page template for a missing markdown file (an existing one is kept) and
        returns the page's file. A "readme" page takes its folder's name as keyword. */
    static juce::File createMissingPage (const juce::File& file, const juce::String& author,
                                         juce::Time now = juce::Time::getCurrentTime());

private:
    void openInEditorTab (const juce::File& file, bool exactContent);
    void switchEditing (bool fastMode);
    void setEditButton (bool on);

    juce::Component::SafePointer<juce::Component> lastUpdater;
};

} // namespace taiv
