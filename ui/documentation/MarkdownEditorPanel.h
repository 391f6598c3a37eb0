#pragma once

#include "ui/documentation/MarkdownPreviewSyncer.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "widgets/code_editor/FullEditor.h"

namespace taiv
{

/** "Markdown Editor": a code editor over the markdown text of a documentation page, opened
    by the editing preview beside itself. Owns the syncer that keeps the preview in step;
    saves the text to its page's file on ctrl+s (or command+s). Message thread. */
class MarkdownEditorPanel : public juce::Component,
                            public FloatingTileContent
{
public:
    explicit MarkdownEditorPanel (FloatingTile* parent);
    ~MarkdownEditorPanel() override;

    TAIV_TILE_TYPE_ID ("Markdown Editor")

    /** A new syncer replaces (and deletes) the old one. */
    void setSyncer (std::unique_ptr<mcl::MarkdownPreviewSyncer> newSyncer);
    mcl::MarkdownPreviewSyncer* getSyncer() const noexcept { return syncer.get(); }

    /** Writes the text to currentFile; fails without one or when the file cannot be written. */
    juce::Result save();

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    juce::CodeDocument doc;
    mcl::FullEditor editor { doc };
    juce::Component::SafePointer<MarkdownPreview> preview;
    juce::File currentFile;

private:
    std::unique_ptr<mcl::MarkdownPreviewSyncer> syncer;

    JUCE_DECLARE_NON_COPYABLE (MarkdownEditorPanel)
};

} // namespace taiv
