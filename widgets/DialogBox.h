#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The body of the engine's own dialogs: a title, an optional message, rows
    of labelled text boxes, combo boxes, progress bars and custom components,
    and a row of buttons. Unlike juce::AlertWindow it never puts itself on the
    desktop, so it lives as a child of the editor (and off screen in tests).
    Message thread. */
class DialogBox : public juce::Component
{
public:
    enum ColourIds
    {
        backgroundColourId = juce::AlertWindow::backgroundColourId,
        textColourId = juce::AlertWindow::textColourId,
        outlineColourId = juce::AlertWindow::outlineColourId
    };

    explicit DialogBox (const juce::String& title);
    ~DialogBox() override;

    void setMessage (const juce::String& newMessage);
    const juce::String& getMessage() const noexcept { return message; }

    void addTextEditor (const juce::String& name, const juce::String& initialContents,
                        const juce::String& onScreenLabel = {}, bool isPasswordBox = false);
    juce::TextEditor* getTextEditor (const juce::String& name) const;
    juce::String getTextEditorContents (const juce::String& name) const;

    void addComboBox (const juce::String& name, const juce::StringArray& items, const juce::String& onScreenLabel = {});
    juce::ComboBox* getComboBoxComponent (const juce::String& name) const;

    /** The bar reads progress while it shows: keep it alive as long as the box. */
    void addProgressBarComponent (double& progress);

    /** Not owned: the caller deletes it, after removing it or with the box gone. */
    void addCustomComponent (juce::Component* c);
    int getNumCustomComponents() const noexcept { return customComponents.size(); }
    juce::Component* getCustomComponent (int index) const { return customComponents[index]; }
    void removeCustomComponent (int index);

    /** The button's name and text are name; shortcut keys click it. */
    void addButton (const juce::String& name, int returnValue, const juce::KeyPress& shortcut1 = {},
                    const juce::KeyPress& shortcut2 = {});
    juce::Button* getButton (const juce::String& name) const;
    int getNumButtons() const noexcept { return buttons.size(); }

    /** Runs with the return value of the button clicked. */
    std::function<void (int)> onButtonClicked;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    static constexpr int margin = 16, titleHeight = 30, rowHeight = 24, labelHeight = 18, buttonHeight = 28;

private:
    struct Row
    {
        juce::Component* component = nullptr;
        juce::String label;
    };

    void addRow (juce::Component* c, const juce::String& label);
    void updateSize();
    juce::Font getTitleFont();
    juce::Font getTextFont();

    juce::String message;
    std::vector<Row> rows;
    juce::OwnedArray<juce::Component> ownedComponents;
    juce::Array<juce::Component*> customComponents;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::Array<int> returnValues;
    juce::Array<juce::KeyPress> shortcuts;
    juce::Array<int> shortcutButtons;
};

} // namespace taiv
