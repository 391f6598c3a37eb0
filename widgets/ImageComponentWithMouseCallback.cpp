#include "widgets/ImageComponentWithMouseCallback.h"

namespace taiv
{

int ImageComponentWithMouseCallback::getStripHeight (int componentWidth, int componentHeight, int imageWidth)
{
    if (componentWidth <= 0)
        return 0;

    return (int) ((float) componentHeight / (float) componentWidth * (float) imageWidth);
}

void ImageComponentWithMouseCallback::paint (juce::Graphics& g)
{
    if (! image.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return;

    g.setOpacity (juce::jlimit (0.0f, 1.0f, alpha));

    const auto stripHeight = getStripHeight (getWidth(), getHeight(), image.getWidth());
    g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, offset, image.getWidth(), stripHeight, false);
}

//==============================================================================
juce::TextEditor* MultilineLabel::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    editor->setMultiLine (multiline, true);
    editor->setReturnKeyStartsNewLine (multiline);

    if (usePasswordCharacter && editor->getPasswordCharacter() != '*')
        editor->setPasswordCharacter ('*');

    return editor;
}

void MultilineLabel::paint (juce::Graphics& g)
{
    const auto length = getText().length();

    // JUCE fits every glyph of the text into the box, which takes seconds for a
    // text of a million characters; no label shows more than a prefix of it.
    if (! usePasswordCharacter && length > maxPaintedCharacters && ! isBeingEdited())
    {
        g.fillAll (findColour (juce::Label::backgroundColourId));
        g.setColour (findColour (juce::Label::textColourId));
        g.setFont (getFont());
        const auto area = getBorderSize().subtractedFrom (getLocalBounds());
        g.drawFittedText (getText().substring (0, maxPaintedCharacters), area, getJustificationType(),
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

    if (! isBeingEdited())
    {
        g.setColour (findColour (juce::Label::textColourId));
        g.setFont (getFont());

        const auto numCharacters = juce::jmin ((int) length, maxPaintedCharacters);
        g.drawFittedText (juce::String::repeatedString ("*", numCharacters),
                          getBorderSize().subtractedFrom (getLocalBounds()), getJustificationType(), 1, 0.0f);
    }

    g.setColour (findColour (juce::Label::outlineColourId));
    g.drawRect (getLocalBounds(), 2);
}

} // namespace taiv
