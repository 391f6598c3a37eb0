/*
 * Keeps a parsed page laid out at one width, draws it, places the elements' child components and
 * moves between links with undo. A parse drops the stored width. The next height request then
 * stacks the elements from top to bottom, records where the headlines sit and positions the
 * components, and drawing walks the same stack again. Navigation goes through the undo history to
 * the parser's own navigation, and scroll positions reach the listeners later on the message
 * thread.
 */
#include "widgets/markdown/MarkdownParser.h"

namespace taiv
{

struct MarkdownRenderer::NavigationAction : public juce::UndoableAction
{
    // Copies the scroll position and the link from the renderer before perform() changes them, so
    // undo() has a place to return to.
    NavigationAction (MarkdownRenderer& r, const DocLink& link)
        : lastY (r.currentY), lastLink (r.lastLink), newLink (link), renderer (&r)
    {
    }

    bool perform() override
    {
        auto* r = renderer.get();

        if (r == nullptr)
            return false;

        // The parser's own move: no second history step.
        r->MarkdownParser::navigateToLink (newLink);
        return true;
    }

    bool undo() override
    {
        auto* r = renderer.get();

        if (r == nullptr)
            return false;

        r->MarkdownParser::navigateToLink (lastLink);
        // Scrolls last, so the saved position wins over a scroll that the navigation may have
        // requested.
        r->scrollToY (lastY);
        return true;
    }

    const float lastY;
    const DocLink lastLink, newLink;
    juce::WeakReference<MarkdownRenderer> renderer;
};

MarkdownRenderer::MarkdownRenderer (const juce::String& text, LinkResolver* resolver)
    : MarkdownParser (text)
{
    if (resolver != nullptr)
        setLinkResolver (resolver);

    // The resolver is registered before this, so it is in place while the blocks are read.
    parse();
}

MarkdownRenderer::MarkdownRenderer (const juce::String& text, LayoutCache& cache)
    : MarkdownParser (text), layoutCache (&cache)
{
    parse();
}

MarkdownTextFlow MarkdownRenderer::layoutText (const juce::AttributedString& text, float width)
{
    if (auto* c = layoutCache.get())
        return c->getLayout (text, width);

    return MarkdownParser::layoutText (text, width);
}

// A change of colour or font alone gives another key, so equal words in two styles don't share a
// layout.
juce::int64 MarkdownRenderer::LayoutCache::getHash (const juce::AttributedString& text)
{
    // Everything the word wrap reads: the text and each run's range, font and colour.
    juce::String key (text.getText());

    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& a = text.getAttribute (i);
        key << "|" << a.range.getStart() << ":" << a.range.getEnd() << ":" << a.font.getTypefaceName() << ":"
            << a.font.getTypefaceStyle() << ":" << a.font.getHeight() << ":" << a.font.getStyleFlags() << ":"
            << (juce::int64) a.colour.getARGB();
    }

    return key.hashCode64();
}

// The reference points into the cache's own entry, and a later call that finds the cache full
// clears the entries; layoutText() hands out a copy for that reason. Widths must match exactly:
// 300 and 300.5 make two entries.
const MarkdownTextFlow& MarkdownRenderer::LayoutCache::getLayout (const juce::AttributedString& text, float width)
{
    const auto hash = getHash (text);
    const auto key = std::make_pair (hash, width);

    if (auto found = index.find (key); found != index.end())
        return found->second->flow;

    // A full cache starts over: pages shown long ago are the least likely back.
    if (layouts.size() >= maxLayouts)
        clear();

    auto* l = layouts.add (new Layout { hash, width, MarkdownTextFlow (text, false, width) });
    index[key] = l;
    return l->flow;
}

MarkdownRenderer::~MarkdownRenderer()
{
    removeCreatedComponents();

    // Pending scroll requests and history steps see the renderer gone.
    masterReference.clear();
}

// Only detaches the components and deletes none. Entries whose component is already gone read as
// null and are skipped.
void MarkdownRenderer::removeCreatedComponents()
{
    if (auto* t = targetComponent.getComponent())
        for (auto& c : createdComponents)
            if (c != nullptr)
                t->removeChildComponent (c.getComponent());

    createdComponents.clear();
}

void MarkdownRenderer::setTargetComponent (juce::Component* target)
{
    if (target == targetComponent.getComponent())
        return;

    // Has to run before the target changes, because it detaches from the current target.
    removeCreatedComponents();
    targetComponent = target;
    updateCreatedComponents();
}

void MarkdownRenderer::updateCreatedComponents()
{
    auto* t = targetComponent.getComponent();

    // A negative width means the page has no layout yet; getHeightForWidth() calls this again once
    // it has one.
    if (t == nullptr || lastLayoutWidth < 0.0f)
        return;

    float y = 0.0f;

    for (auto* e : elements)
    {
        y += (float) e->getTopMargin();

        if (auto* c = e->createComponent ((int) lastLayoutWidth))
        {
            c->setVisible (true);

            // This runs after each new layout, so a component that already has a parent is only
            // moved.
            if (c->getParentComponent() == nullptr)
                t->addAndMakeVisible (c);

            createdComponents.addIfNotAlreadyThere (c);

            c->setBounds (0, (int) y, c->getWidth(), c->getHeight());
        }

        y += e->getHeightForWidthCached (lastLayoutWidth);
    }
}

void MarkdownRenderer::parse()
{
    // The old page's components went with its elements.
    createdComponents.clear();

    lastLayoutWidth = -1.0f;
    lastLayoutHeight = -1.0f;
    MarkdownParser::parse();

    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->newTextParsed (currentParseResult);
}

// Recomputes each height even when the width is unchanged, for content that changed its size. The
// caller stores the returned total.
float MarkdownRenderer::relayout (float width)
{
    float y = 0.0f;

    for (auto* e : elements)
    {
        // The anchor lies above the top margin, so a jump keeps that space visible. With a first
        // element of margin 20 and height 30, a headline next gets anchorY 50, whatever its own
        // margin.
        if (auto* h = dynamic_cast<Headline*> (e))
            h->anchorY = y;

        y += (float) e->getTopMargin();
        e->cachedHeight = e->calculateHeight (width);
        e->lastWidth = width;
        y += e->cachedHeight;
    }

    return y;
}

float MarkdownRenderer::getHeightForWidth (float width)
{
    if (width == lastLayoutWidth)
        return lastLayoutHeight;

    float y = 0.0f;

    for (auto* e : elements)
    {
        if (auto* h = dynamic_cast<Headline*> (e))
            h->anchorY = y;

        y += (float) e->getTopMargin() + e->getHeightForWidthCached (width);
    }

    // Both values must be set before updateCreatedComponents(), which reads the stored width.
    lastLayoutWidth = width;
    lastLayoutHeight = y;
    layoutChanged = true;
    updateCreatedComponents();
    return lastLayoutHeight;
}

void MarkdownRenderer::draw (juce::Graphics& g, juce::Rectangle<float> area, juce::Rectangle<int> visibleArea)
{
    // An empty visible area means draw everything, and so does the first draw after a layout
    // change.
    const bool cull = ! visibleArea.isEmpty() && ! layoutChanged;

    for (auto* e : elements)
    {
        const auto h = e->getHeightForWidthCached (area.getWidth());
        area.removeFromTop (juce::jmin ((float) e->getTopMargin(), area.getHeight()));
        // Space is taken before the culling test, so skipped elements still push later ones down.
        // Heights are cut to what is left: in an area 100 high, a margin of 20 and a height of 90
        // leave the element 80.
        const auto elementArea = area.removeFromTop (juce::jmin (h, area.getHeight()));

        if (cull && ! elementArea.toNearestInt().intersects (visibleArea))
            continue;

        e->draw (g, elementArea);
    }

    layoutChanged = false;
}

void MarkdownRenderer::updateHeight()
{
    // Saved first, since a listener told below may scroll and change currentY.
    const auto y0 = currentY;
    const auto w = lastLayoutWidth;

    lastLayoutHeight = relayout (w);
    lastLayoutWidth = w;
    layoutChanged = true;
    updateCreatedComponents();

    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->newTextParsed (currentParseResult);

    scrollToY (y0);
}

void MarkdownRenderer::jumpToCurrentAnchor()
{
    // Without a layout there are no headline positions to jump to.
    if (lastLayoutWidth == -1.0f)
        return;

    const auto anchor = lastLink.toString (DocLink::Anchor);

    if (anchor.isEmpty())
    {
        scrollToY (0.0f);
        return;
    }

    lastLayoutHeight = relayout (lastLayoutWidth);

    for (auto* e : elements)
        if (auto* h = dynamic_cast<Headline*> (e); h != nullptr && h->anchor == anchor)
            scrollToY (h->anchorY);
}

bool MarkdownRenderer::navigateToLink (const DocLink& link)
{
    // Each link gets its own transaction, so one undo goes back one link. The undo manager takes
    // ownership of the action.
    undoManager.beginNewTransaction ("New Link");
    return undoManager.perform (new NavigationAction (*this, link));
}

void MarkdownRenderer::scrollToY (float y)
{
    // While suspended, the request is dropped: currentY keeps its value and no listener is told.
    if (suspendScrolling)
        return;

    currentY = y;

    juce::WeakReference<MarkdownRenderer> weakThis (this);

    // currentY is already updated when this is posted, but listeners hear of it on a later message
    // loop pass, when the renderer or a listener may be gone.
    juce::MessageManager::callAsync ([weakThis, y]
    {
        if (auto* r = weakThis.get())
            for (auto& l : r->listeners)
                if (auto* listener = l.get())
                    listener->scrollRequested (y);
    });
}

} // namespace taiv
