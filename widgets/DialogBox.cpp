/*
 * Builds a dialog body whose size follows its content. Adding a row, a button or a message ends in
 * updateSize, which adds up the heights and sets the size, and resized then hands out the same
 * heights from top to bottom. paint draws the title, the message and the row labels into the gaps
 * that resized left free, so the three must keep the same arithmetic. A button click, by mouse or
 * by shortcut key, reaches the owner through onButtonClicked with the button's return value.
 */
#include "widgets/DialogBox.h"

namespace taiv
{

DialogBox::DialogBox (const juce::String& title)
    : juce::Component (title)
{
    setWantsKeyboardFocus (true);
    updateSize();
}

DialogBox::~DialogBox()
{
    // The caller owns these and they are still used here, so one that is deleted earlier must have
    // been taken out with removeCustomComponent first.
    for (auto* c : customComponents)
        removeChildComponent (c);
}

juce::Font DialogBox::getTitleFont()
{
    if (auto* m = dynamic_cast<juce::AlertWindow::LookAndFeelMethods*> (&getLookAndFeel()))
        return m->getAlertWindowTitleFont();

    return juce::Font (17.0f, juce::Font::bold);
}

juce::Font DialogBox::getTextFont()
{
    if (auto* m = dynamic_cast<juce::AlertWindow::LookAndFeelMethods*> (&getLookAndFeel()))
        return m->getAlertWindowMessageFont();

    return juce::Font (15.0f);
}

void DialogBox::setMessage (const juce::String& newMessage)
{
    message = newMessage;
    updateSize();
    repaint();
}

void DialogBox::addRow (juce::Component* c, const juce::String& label)
{
    rows.push_back ({ c, label });
    addAndMakeVisible (c);
    updateSize();
}

void DialogBox::addTextEditor (const juce::String& name, const juce::String& initialContents,
                               const juce::String& onScreenLabel, bool isPasswordBox)
{
    auto* t = new juce::TextEditor (name, isPasswordBox ? (juce::juce_wchar) 0x2022 : 0);
    ownedComponents.add (t);
    t->setText (initialContents, false);
    addRow (t, onScreenLabel);
}

juce::TextEditor* DialogBox::getTextEditor (const juce::String& name) const
{
    for (auto& r : rows)
        if (auto* t = dynamic_cast<juce::TextEditor*> (r.component); t != nullptr && t->getName() == name)
            return t;

    return nullptr;
}

juce::String DialogBox::getTextEditorContents (const juce::String& name) const
{
    auto* t = getTextEditor (name);
    return t != nullptr ? t->getText() : juce::String();
}

void DialogBox::addComboBox (const juce::String& name, const juce::StringArray& items, const juce::String& onScreenLabel)
{
    auto* box = new juce::ComboBox (name);
    ownedComponents.add (box);
    // Ids start at 1 because JUCE keeps 0 for no selection.
    box->addItemList (items, 1);
    box->setSelectedItemIndex (0, juce::dontSendNotification);
    addRow (box, onScreenLabel);
}

juce::ComboBox* DialogBox::getComboBoxComponent (const juce::String& name) const
{
    for (auto& r : rows)
        if (auto* b = dynamic_cast<juce::ComboBox*> (r.component); b != nullptr && b->getName() == name)
            return b;

    return nullptr;
}

void DialogBox::addProgressBarComponent (double& progress)
{
    addRow (ownedComponents.add (new juce::ProgressBar (progress)), {});
}

void DialogBox::addCustomComponent (juce::Component* c)
{
    if (c == nullptr)
        return;

    // Must come before addRow, whose updateSize looks in customComponents for the height: a
    // component 100 high would otherwise be counted as a row of 24.
    customComponents.add (c);
    addRow (c, {});
}

void DialogBox::removeCustomComponent (int index)
{
    // An index out of range gives null, so nothing happens.
    if (auto* c = customComponents[index])
    {
        customComponents.remove (index);
        removeChildComponent (c);
        rows.erase (std::remove_if (rows.begin(), rows.end(), [c] (const Row& r) { return r.component == c; }), rows.end());
        updateSize();
    }
}

void DialogBox::addButton (const juce::String& name, int returnValue, const juce::KeyPress& shortcut1,
                           const juce::KeyPress& shortcut2)
{
    auto* b = buttons.add (new juce::TextButton (name));
    returnValues.add (returnValue);

    for (auto& k : { shortcut1, shortcut2 })
        if (k.isValid())
        {
            shortcuts.add (k);
            // Runs parallel to shortcuts and holds the index of the button just added, so two keys
            // on the first button give two entries of 0.
            shortcutButtons.add (buttons.size() - 1);
        }

    b->onClick = [this, returnValue]
    {
        if (onButtonClicked)
            onButtonClicked (returnValue);
    };

    addAndMakeVisible (b);
    updateSize();
}

juce::Button* DialogBox::getButton (const juce::String& name) const
{
    for (auto* b : buttons)
        if (b->getName() == name)
            return b;

    return nullptr;
}

bool DialogBox::keyPressed (const juce::KeyPress& key)
{
    for (int i = 0; i < shortcuts.size(); ++i)
        if (shortcuts.getReference (i) == key)
            if (auto* b = buttons[shortcutButtons[i]])
            {
                // Posts the click as a message, so onButtonClicked runs after keyPressed has
                // returned.
                b->triggerClick();
                return true;
            }

    return false;
}

void DialogBox::updateSize()
{
    auto w = 300 + 2 * margin;

    for (auto& r : rows)
        w = juce::jmax (w, r.component->getWidth() + 2 * margin);

    // Allows 90 for each button, 80 plus a gap of 10: four of them need 392 with the margins.
    w = juce::jmax (w, buttons.size() * 90 + 2 * margin);

    auto h = margin + titleHeight;

    if (message.isNotEmpty())
    {
        // An estimate of the wrapped lines from the unwrapped width: 700 of text in 300 of space
        // gives 3. resized and paint repeat it, and a different result there would shift the rows
        // against the message.
        const auto lines = juce::jmax (1, (int) std::ceil (getTextFont().getStringWidthFloat (message) / (float) (w - 2 * margin)));
        h += lines * (int) std::ceil (getTextFont().getHeight()) + 8;
    }

    for (auto& r : rows)
    {
        if (r.label.isNotEmpty())
            h += labelHeight;

        h += (juce::isPositiveAndBelow (customComponents.indexOf (r.component), customComponents.size())
                  ? juce::jmax (rowHeight, r.component->getHeight())
                  : rowHeight) + 6;
    }

    if (! buttons.isEmpty())
        h += buttonHeight + 10;

    setSize (w, h + margin);
    // setSize calls resized only when the size changes. A second button leaves a box at its
    // minimum width as it is, so without this call the button would get no bounds.
    resized();
}

void DialogBox::resized()
{
    auto area = getLocalBounds().reduced (margin);
    area.removeFromTop (titleHeight);

    if (message.isNotEmpty())
    {
        const auto lines = juce::jmax (1, (int) std::ceil (getTextFont().getStringWidthFloat (message) / (float) area.getWidth()));
        area.removeFromTop (lines * (int) std::ceil (getTextFont().getHeight()) + 8);
    }

    for (auto& r : rows)
    {
        if (r.label.isNotEmpty())
            area.removeFromTop (labelHeight);

        const auto isCustom = customComponents.contains (r.component);
        const auto h = isCustom ? juce::jmax (rowHeight, r.component->getHeight()) : rowHeight;
        auto row = area.removeFromTop (h);
        area.removeFromTop (6);

        if (isCustom)
            r.component->setBounds (row.withSizeKeepingCentre (juce::jmin (row.getWidth(), r.component->getWidth()), h));
        else
            r.component->setBounds (row);
    }

    if (buttons.isEmpty())
        return;

    // Taken from the bottom edge, independent of the rows above. Three buttons take 260, so the
    // first starts 130 left of the centre.
    auto buttonRow = getLocalBounds().reduced (margin).removeFromBottom (buttonHeight);
    const auto total = buttons.size() * 80 + (buttons.size() - 1) * 10;
    auto x = buttonRow.getCentreX() - total / 2;

    for (auto* b : buttons)
    {
        b->setBounds (x, buttonRow.getY(), 80, buttonHeight);
        x += 90;
    }
}

void DialogBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (backgroundColourId));

    g.setColour (findColour (outlineColourId));
    g.drawRect (getLocalBounds());

    auto area = getLocalBounds().reduced (margin);
    g.setColour (findColour (textColourId));
    g.setFont (getTitleFont());
    g.drawText (getName(), area.removeFromTop (titleHeight), juce::Justification::centredTop, true);

    g.setFont (getTextFont());

    if (message.isNotEmpty())
    {
        const auto lines = juce::jmax (1, (int) std::ceil (getTextFont().getStringWidthFloat (message) / (float) area.getWidth()));
        // One line more than estimated, as breaking at words can need more room than the plain
        // width suggests.
        g.drawFittedText (message, area.removeFromTop (lines * (int) std::ceil (getTextFont().getHeight()) + 8),
                          juce::Justification::centredLeft, lines + 1);
    }

    // Labels are not components of their own: each is drawn in the 18 pixels above its component,
    // which resized left free.
    for (auto& r : rows)
        if (r.label.isNotEmpty())
            g.drawText (r.label, r.component->getBounds().translated (0, -labelHeight).withHeight (labelHeight),
                        juce::Justification::centredLeft, true);
}

} // namespace taiv
