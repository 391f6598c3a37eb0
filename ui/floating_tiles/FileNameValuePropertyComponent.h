#pragma once

#include "widgets/look_and_feel/PopupLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class DialogService;

/** A property-panel row for a folder path held in a value: a text field that
    takes a typed path only when it names an existing folder, and a "Browse"
    button that asks the dialog service for a folder. Message thread. */
class FileNameValuePropertyComponent : public juce::PropertyComponent
{
public:
    class MyFunkyFilenameComponent : public juce::Component,
                                     public juce::Button::Listener,
                                     public juce::TextEditor::Listener
    {
    public:
        MyFunkyFilenameComponent (FileNameValuePropertyComponent& owner, int chooserMode);
        ~MyFunkyFilenameComponent() override;

        void resized() override;
        void buttonClicked (juce::Button* b) override;
        void textEditorReturnKeyPressed (juce::TextEditor&) override { updateValueFromText(); }
        void textEditorFocusLost (juce::TextEditor&) override { updateValueFromText(); }

        /** Takes the typed text when it is empty or names an existing folder
            from "~" or "/"; anything else leaves the value. */
        void updateValueFromText();

        juce::TextEditor textField;
        juce::TextButton browseButton { "Browse" };

    private:
        const int mode;
        FileNameValuePropertyComponent& parent;
        PopupLookAndFeel laf;
    };

    FileNameValuePropertyComponent (const juce::String& name, int mode, juce::Value v);

    void refresh() override;

    /** Where the chooser is asked; without one the enclosing tile's is used. */
    void setDialogService (DialogService* service) noexcept { dialogService = service; }
    DialogService* findDialogService();

    MyFunkyFilenameComponent& getEditor() noexcept { return editor; }

    juce::Value value;

private:
    DialogService* dialogService = nullptr;
    MyFunkyFilenameComponent editor;
};

} // namespace taiv
