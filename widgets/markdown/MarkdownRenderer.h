#pragma once

// The renderer of parsed markdown pages. Included by MarkdownParser.h.

#include <map>

namespace taiv
{

/** A parser that lays its page out by width (cached per width), draws it
    (culling elements outside the visible area after the first draw) and
    moves between pages: every move is one undoable "New Link" step, and
    going back restores the scroll position. Message thread. */
class MarkdownRenderer : public MarkdownParser
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void newTextParsed (juce::Result r) = 0;
        virtual void scrollRequested (float y) { juce::ignoreUnused (y); }

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Laid-out texts by content and width, kept by whoever shows pages so
        that a page shown again (back, forward, a zoom undone) skips the word
        wrap. Renderers hold it weakly. Message thread; oldest entries go
        first once it is full. */
    class LayoutCache
    {
    public:
        /** The flow of the text at the width, laid out on the first request. */
        const MarkdownTextFlow& getLayout (const juce::AttributedString& text, float width);

        int getNumLayouts() const noexcept { return layouts.size(); }
        void clear() { index.clear(); layouts.clear(); }

        static constexpr int maxLayouts = 4096;

    private:
        struct Layout
        {
            juce::int64 hash;
            float width;
            MarkdownTextFlow flow;
        };

        static juce::int64 getHash (const juce::AttributedString& text);

        juce::OwnedArray<Layout> layouts;
        std::map<std::pair<juce::int64, float>, Layout*> index;
        JUCE_DECLARE_WEAK_REFERENCEABLE (LayoutCache)
    };

    explicit MarkdownRenderer (const juce::String& text, LinkResolver* resolver = nullptr);
    MarkdownRenderer (const juce::String& text, LayoutCache& cache);

    MarkdownTextFlow layoutText (const juce::AttributedString& text, float width) override;
    ~MarkdownRenderer() override;

    void parse() override;
    void jumpToCurrentAnchor() override;
    bool navigateToLink (const DocLink& link) override;

    /** The page's height for the width; a new layout only when the width changed. */
    float getHeightForWidth (float width);

    /** Every element into its slice of the area; with a visible area, elements
        outside it are skipped unless the layout just changed. */
    void draw (juce::Graphics& g, juce::Rectangle<float> area, juce::Rectangle<int> visibleArea = {});

    /** Lays out again at the last width after an element changed its height. */
    void updateHeight();

    /** Asks the listeners, later on the message thread, to show the page from y. */
    void scrollToY (float y);
    void visibleAreaScrolled (juce::Rectangle<int> visibleArea) { currentY = (float) visibleArea.getY(); }

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeAllInstancesOf (l); }

    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    /** Where the components of the elements (buttons, footers) go; they move
        along when the target changes. */
    void setTargetComponent (juce::Component* target);

    /** Places the elements' components in the target at the last layout. */
    void updateCreatedComponents();

    float getLastWidth() const noexcept { return lastLayoutWidth; }
    float getLastHeight() const noexcept { return lastLayoutHeight; }
    bool wasLayoutChanged() const noexcept { return layoutChanged; }
    float getCurrentY() const noexcept { return currentY; }

    bool suspendScrolling = false;

private:
    struct NavigationAction;

    float relayout (float width);

    void removeCreatedComponents();

    juce::Component::SafePointer<juce::Component> targetComponent;
    juce::Array<juce::Component::SafePointer<juce::Component>> createdComponents;
    float currentY = 0.0f;
    juce::UndoManager undoManager { 30000, 30 };
    juce::Array<juce::WeakReference<Listener>> listeners;
    float lastLayoutHeight = -1.0f, lastLayoutWidth = -1.0f;
    bool layoutChanged = false;
    juce::WeakReference<LayoutCache> layoutCache;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownRenderer)
};

} // namespace taiv
