/*
 * Implements a property row that edits a path in a shared juce::Value, by typing or through a
 * chooser. Both ways write to the value of the row; refresh copies the value back into the text
 * field. The nested editor reaches the value and the dialog service through its parent row, which
 * owns it.
 */
#include "ui/floating_tiles/FileNameValuePropertyComponent.h"

#include "core/dialogs/DialogService.h"
#include "core/ids/Typefaces.h"
#include "core/util/NumberText.h"
#include "core/platform/Platform.h"
#include "ui/floating_tiles/FloatingTile.h"

namespace taiv
{

FileNameValuePropertyComponent::MyFunkyFilenameComponent::MyFunkyFilenameComponent (FileNameValuePropertyComponent& owner,
                                                                                    int chooserMode)
    : mode (chooserMode),
      parent (owner)
{
    addAndMakeVisible (textField);
    textField.setFont (Typefaces::getBoldFont (14.0f));
    textField.setTextToShowWhenEmpty ("No folder selected", juce::Colour (0xff808080));
    textField.addListener (this);

    addAndMakeVisible (browseButton);
    browseButton.setLookAndFeel (&laf);
    browseButton.addListener (this);
}

FileNameValuePropertyComponent::MyFunkyFilenameComponent::~MyFunkyFilenameComponent()
{
    // laf is declared after browseButton and is therefore destroyed before it, so the button has
    // to let go of it here.
    browseButton.setLookAndFeel (nullptr);
}

void FileNameValuePropertyComponent::MyFunkyFilenameComponent::resized()
{
    // At a width of 200 the button takes 140 to 200 and the text field 0 to 135; below 60 the
    // button takes all the room.
    const auto buttonWidth = juce::jmin (getWidth(), 60);
    browseButton.setBounds (getWidth() - buttonWidth, 0, buttonWidth, getHeight());
    textField.setBounds (0, 0, juce::jmax (0, getWidth() - buttonWidth - 5), getHeight());
}

void FileNameValuePropertyComponent::MyFunkyFilenameComponent::buttonClicked (juce::Button*)
{
    auto* dialogs = parent.findDialogService();

    if (dialogs == nullptr)
        return;

    // The answer may arrive after the row has been deleted, for instance when the panel is
    // rebuilt, so the callback holds a SafePointer instead of this.
    juce::Component::SafePointer<FileNameValuePropertyComponent> safeOwner (&parent);

    auto onChosen = [safeOwner] (const juce::File& f)
    {
        // Nothing chosen: the value stays.
        if (safeOwner == nullptr || f == juce::File())
            return;

        safeOwner->value.setValue (f.getFullPathName());
        safeOwner->refresh();
    };

    if (mode == 1)
        dialogs->chooseFolder ("Select Folder", {}, onChosen);
    else
        dialogs->chooseFile ("Select Folder", {}, {}, false, onChosen);
}

void FileNameValuePropertyComponent::MyFunkyFilenameComponent::updateValueFromText()
{
    const auto text = textField.getText();

    if (text.isEmpty())
    {
        parent.value.setValue (juce::String());
        return;
    }

    // The prefix is tested first, so relative text is turned down without a look at the file
    // system.
    if ((text.startsWithChar ('~') || text.startsWithChar ('/')) && platform::fileOfAbsolutePath (text).isDirectory())
        parent.value.setValue (text);
}

//==============================================================================
FileNameValuePropertyComponent::FileNameValuePropertyComponent (const juce::String& name, int mode, juce::Value v)
    : juce::PropertyComponent (name, 25),
      editor (*this, mode)
{
    // Makes both values share one source, so a change made here reaches the holder of v.
    value.referTo (v);
    addAndMakeVisible (editor);
    refresh();
}

void FileNameValuePropertyComponent::refresh()
{
    editor.textField.setText (taiv::numberText::toText (value.getValue()), juce::dontSendNotification);
}

// A service set on the row wins over that of the enclosing tile; with neither, a click on the
// button does nothing.
DialogService* FileNameValuePropertyComponent::findDialogService()
{
    if (dialogService != nullptr)
        return dialogService;

    if (auto* tile = findParentComponentOfClass<FloatingTile>())
        return tile->getDialogService();

    return nullptr;
}

} // namespace taiv
