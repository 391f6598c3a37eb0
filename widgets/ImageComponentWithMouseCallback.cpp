/*
 * Paints two script widgets: an image cut to the strip that fits the component, and a label with
 * three ways of drawing its text. The label shortens a text that is too long, leaves an ordinary
 * one to JUCE, and replaces a password by asterisks.
 */
#include "widgets/ImageComponentWithMouseCallback.h"

#include "widgets/ShownText.h"

namespace taiv
{

int ImageComponentWithMouseCallback::getStripHeight (int componentWidth, int componentHeight, int imageWidth)
{
    if (componentWidth <= 0)
        return 0;

    // Keeps the component's proportions in image pixels, rounded down: a component of 100 x 50 on
    // an image 200 wide shows 100 rows.
    return (int) ((float) componentHeight / (float) componentWidth * (float) imageWidth);
}

void ImageComponentWithMouseCallback::paint (juce::Graphics& g)
{
    if (! image.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return;

    g.setOpacity (juce::jlimit (0.0f, 1.0f, alpha));

    const auto stripHeight = getStripHeight (getWidth(), getHeight(), image.getWidth());
    // offset is the first source row, so with strips 100 high an offset of 200 shows the third.
    g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, offset, image.getWidth(), stripHeight, false);
}

//==============================================================================
juce::TextEditor* MultilineLabel::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    editor->setMultiLine (multiline, true);
    // On a single line the return key ends the edit instead.
    editor->setReturnKeyStartsNewLine (multiline);

    if (usePasswordCharacter && editor->getPasswordCharacter() != '*')
        editor->setPasswordCharacter ('*');

    return editor;
}

void MultilineLabel::paint (juce::Graphics& g)
{
    const auto length = getText().length();

    // The label keeps all of its text (it is the label's value and what its
    // editor edits); it draws only what any component shows of a text.
    if (! usePasswordCharacter && length > maxShownCharacters && ! isBeingEdited())
    {
        g.fillAll (findColour (juce::Label::backgroundColourId));
        g.setColour (findColour (juce::Label::textColourId));
        g.setFont (getFont());
        const auto area = getBorderSize().subtractedFrom (getLocalBounds());
        // As many lines as fit the height, at least one: 100 high with a font of 20 gives 5.
        g.drawFittedText (shownText (getText()), area, getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / getFont().getHeight())),
                          getMinimumHorizontalScale());
        g.setColour (findColour (juce::Label::outlineColourId));
        g.drawRect (getLocalBounds());
        return;
    }

    if (! usePasswordCharacter)
    {
        juce::Label::paint (g);
        return;
    }

    g.fillAll (findColour (juce::Label::backgroundColourId));

    // While the editor is open only the background and outline are painted, so no asterisks show
    // behind it.
    if (! isBeingEdited())
    {
        g.setColour (findColour (juce::Label::textColourId));
        g.setFont (getFont());

        const auto numCharacters = juce::jmin ((int) length, maxShownCharacters);
        g.drawFittedText (juce::String::repeatedString ("*", numCharacters),
                          getBorderSize().subtractedFrom (getLocalBounds()), getJustificationType(), 1, 0.0f);
    }

    g.setColour (findColour (juce::Label::outlineColourId));
    g.drawRect (getLocalBounds(), 2);
}

} // namespace taiv
