/*
 * Lets a page's markdown be edited in a tile and written back to its file. The preview that opens
 * the panel fills the document, the file and the syncer; the save shortcut goes through save, and
 * a failure is shown by the tile's dialog service.
 */
#include "ui/documentation/MarkdownEditorPanel.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "ui/floating_tiles/FloatingTile.h"

namespace taiv
{

MarkdownEditorPanel::MarkdownEditorPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    addAndMakeVisible (editor);
    editor.getEditor().setLineWrap (true);

    if (parent != nullptr)
        if (auto* mc = parent->getMainController())
            editor.getEditor().setUIUpdater (mc->getGlobalUIUpdater());
}

MarkdownEditorPanel::~MarkdownEditorPanel()
{
    // The syncer listens to the editor and the document: it goes before them.
    syncer.reset();
}

void MarkdownEditorPanel::setSyncer (std::unique_ptr<mcl::MarkdownPreviewSyncer> newSyncer)
{
    syncer = std::move (newSyncer);
}

juce::Result MarkdownEditorPanel::save()
{
    if (currentFile == juce::File())
        return juce::Result::fail ("This text has no file: it shows the preview's current content");

    // Writes UTF-8 without a byte order mark and with \n line ends on every platform.
    if (! currentFile.replaceWithText (doc.getAllContent(), false, false, "\n"))
        return juce::Result::fail ("Can't write " + currentFile.getFullPathName());

    return juce::Result::ok();
}

void MarkdownEditorPanel::resized()
{
    editor.setBounds (getLocalBounds());
}

bool MarkdownEditorPanel::keyPressed (const juce::KeyPress& key)
{
    if (key.getModifiers().isCommandDown() && juce::CharacterFunctions::toLowerCase (key.getTextCharacter()) == 's')
    {
        const auto result = save();

        if (result.failed())
            if (auto* tile = getParentTile())
                if (auto* service = tile->getDialogService())
                    service->showMessage ("Can't save", result.getErrorMessage(), DialogService::Info);

        // The key counts as handled even when saving failed, so the shortcut goes no further.
        return true;
    }

    return false;
}

} // namespace taiv
