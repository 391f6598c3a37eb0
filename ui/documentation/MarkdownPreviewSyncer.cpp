/*
 * Couples a text editor with its rendered markdown page in both directions. Edits restart a timer
 * whose callback passes the text to the preview, and scroll bar moves go through synchronise(),
 * which converts between editor lines and page positions. The syncing flag is shared by these
 * paths and stops a scroll made by one side from being sent back by the other.
 */
#include "ui/documentation/MarkdownPreviewSyncer.h"

namespace mcl
{

MarkdownPreviewSyncer::MarkdownPreviewSyncer (taiv::MarkdownPreview& p, TextEditor& e) : preview (&p), editor (e)
{
    editor.getCodeDocument().addListener (this);
}

MarkdownPreviewSyncer::~MarkdownPreviewSyncer()
{
    stopTimer();
    editor.getCodeDocument().removeListener (this);
    // The constructor registers only with the document. JUCE ignores the removal of a listener
    // that is not registered, so these calls hold whether or not the scroll bars were connected.
    editor.getVerticalScrollBar().removeListener (this);

    if (preview != nullptr)
        preview->viewport.getVerticalScrollBar().removeListener (this);
}

void MarkdownPreviewSyncer::timerCallback()
{
    if (preview == nullptr)
    {
        stopTimer();
        return;
    }

    // Setting the text can move the page, so scrolling is suspended and syncing is raised
    // meanwhile. The old values are kept and put back rather than simply cleared.
    const auto wasSuspended = preview->renderer.suspendScrolling;
    preview->renderer.suspendScrolling = true;
    const auto wasSyncing = syncing;
    syncing = true;

    if (isPreviewShowing())
    {
        preview->internalComponent.setNewText (editor.getCodeDocument().getAllContent(), false);
        ++numTextUpdates;
    }

    // Makes the timer fire once per pause in typing. syncing is restored before synchronise(),
    // which would otherwise return at once.
    stopTimer();
    syncing = wasSyncing;
    preview->renderer.suspendScrolling = wasSuspended;
    synchronise (true);
}

void MarkdownPreviewSyncer::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    const auto fromEditor = bar == &editor.getVerticalScrollBar();

    // A scroll bar tells its last listener first: the side that owns the bar may not have
    // followed it yet, so it follows here (once more later changes nothing).
    if (! syncing)
    {
        if (fromEditor)
        {
            // The editor's offset is negative and scaled by zoom: a range start of 100 at zoom 1.5
            // gives -150.
            editor.verticalScroll = (float) -newRangeStart * editor.zoom;
            editor.scrollVertically (0.0f);
        }
        else if (preview != nullptr)
        {
            preview->viewport.setViewPosition (preview->viewport.getViewPositionX(), juce::roundToInt (newRangeStart));
        }
    }

    synchronise (fromEditor);
}

int MarkdownPreviewSyncer::getPagePositionForLine (const taiv::MarkdownRenderer& renderer, int line)
{
    float y = 0.0f;

    for (int i = 0; i < renderer.getNumElements(); ++i)
    {
        auto* e = renderer.getElement (i);
        const auto h = (float) e->getTopMargin() + e->cachedHeight;
        auto* next = i + 1 < renderer.getNumElements() ? renderer.getElement (i + 1) : nullptr;

        // Without a following element that has text, the range of lines is empty and this element
        // matches no line.
        if (next == nullptr || next->getRawText().isEmpty())
            next = e;

        const auto a = e->getLineNumber();
        const auto b = juce::jmax (a, next->getLineNumber());

        if (a <= line && line < b)
            return (int) (y + std::trunc (h) * (float) (line - a) / (float) (b - a));

        y += std::trunc (h);
    }

    return 0;
}

int MarkdownPreviewSyncer::getLineForPagePosition (const taiv::MarkdownRenderer& renderer, int v)
{
    float y = 0.0f;

    for (int i = 0; i < renderer.getNumElements(); ++i)
    {
        auto* e = renderer.getElement (i);
        const auto h = std::trunc ((float) e->getTopMargin() + e->cachedHeight);
        y += h;

        if (y > (float) v)
        {
            auto* next = i + 1 < renderer.getNumElements() ? renderer.getElement (i + 1) : nullptr;
            const auto a = e->getLineNumber();
            const auto span = (next != nullptr && next->getRawText().isNotEmpty()) ? next->getLineNumber() - a : 0;
            return a + juce::roundToInt ((1.0f - (y - (float) v) / h) * (float) span);
        }
    }

    return 0;
}

void MarkdownPreviewSyncer::synchronise (bool fromEditor)
{
    if (syncing || preview == nullptr || ! editor.isVisible() || ! preview->isVisible())
        return;

    const juce::ScopedValueSetter<bool> svs (syncing, true);

    if (fromEditor)
    {
        const auto target = getPagePositionForLine (preview->renderer, editor.getVisibleLineRange().getStart());

        if (preview->viewport.getViewedComponent() != nullptr)
            preview->viewport.setViewPosition (0, target);

        return;
    }

    auto& doc = editor.getTextDocument();
    const auto line = juce::jmin (getLineForPagePosition (preview->renderer, preview->viewport.getViewPositionY()),
                                  doc.getNumLines());
    // Row positions are unscaled, hence the factor zoom below. The index is limited to the last
    // row, and an empty list scrolls to the top.
    const auto& rows = doc.rowPositions;
    const auto top = rows.isEmpty() ? 0.0f : rows[juce::jmin (line, rows.size() - 1)];
    editor.verticalScroll = -top * editor.zoom;
    editor.scrollVertically (0.0f);
}

} // namespace mcl
