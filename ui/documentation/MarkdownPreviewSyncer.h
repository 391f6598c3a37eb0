#pragma once

#include "ui/documentation/MarkdownPreview.h"
#include "widgets/code_editor/TextEditor.h"

namespace mcl
{

/** Keeps a markdown editor and its preview in step: the preview shows the editor's text
    500 ms after the last key, and either side scrolls to the place the other shows. Owns
    neither; a viewer that closes first is let go. Message thread only. */
class MarkdownPreviewSyncer : public juce::Timer,
                              public juce::CodeDocument::Listener,
                              public juce::ScrollBar::Listener
{
public:
    static constexpr int updateDelayMs = 500;

    MarkdownPreviewSyncer (taiv::MarkdownPreview& preview, TextEditor& editor);
    ~MarkdownPreviewSyncer() override;

    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void codeDocumentTextInserted (const juce::String&, int) override { startTimer (updateDelayMs); }
    void codeDocumentTextDeleted (int, int) override { startTimer (updateDelayMs); }

    /** True: the preview follows the editor; false: the editor follows the preview. */
    void synchronise (bool fromEditor);

    /** The page position of an editor line by the start lines of the rendered elements. */
    static int getPagePositionForLine (const taiv::MarkdownRenderer& renderer, int line);

    /** The editor line at a page position. */
    static int getLineForPagePosition (const taiv::MarkdownRenderer& renderer, int y);

    int numTextUpdates = 0;

protected:
    /** Whether the viewer is on screen, where a new text is worth its layout. */
    virtual bool isPreviewShowing() const { return preview != nullptr && preview->isShowing(); }

private:
    bool syncing = false;
    // The viewer can close before the editor tab that owns this syncer.
    juce::Component::SafePointer<taiv::MarkdownPreview> preview;
    TextEditor& editor;
};

} // namespace mcl
