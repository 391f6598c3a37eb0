#include "widgets/MessageWithIcon.h"

#include "widgets/DialogBox.h"

namespace taiv
{

namespace
{
juce::Image drawMessageIconGlyph (int type)
{
    static const char* glyphs[] = { "i", "!", "?", "X" };

    juce::Image image (juce::Image::ARGB, MessageWithIcon::iconWidth, MessageWithIcon::iconHeight, true);
    juce::Graphics g (image);

    juce::GlyphArrangement ga;
    ga.addFittedText (juce::Font (64.0f, juce::Font::bold), glyphs[type], 0.0f, 0.0f,
                      (float) MessageWithIcon::iconWidth, (float) MessageWithIcon::iconHeight,
                      juce::Justification::centred, 1);

    juce::Path p;
    ga.createPath (p);

    if (! p.isEmpty())
        p.applyTransform (p.getTransformToScaleToFit (juce::Rectangle<float> (14.0f, 12.0f, 46.0f, 58.0f), true));

    g.setColour (juce::Colour (0xff90ffb1));
    g.fillPath (p);
    g.setColour (juce::Colour (0xccf0fff4));
    g.strokePath (p, juce::PathStrokeType (2.0f));
    return image;
}
} // namespace

juce::Image MessageWithIcon::getDefaultIcon (int type)
{
    if (! juce::isPositiveAndBelow (type, 4))
        return {};

    static juce::Image icons[4];

    if (! icons[type].isValid())
        icons[type] = drawMessageIconGlyph (type);

    return icons[type];
}

void MessageWithIcon::LookAndFeelMethods::drawMessageWithIcon (MessageWithIcon& m, juce::Graphics& g)
{
    const auto image = drawAlertWindowIcon (m.getIconType());

    if (image.isValid())
        g.drawImageAt (image, 0, 0);

    g.setColour (juce::Colour (0xff999999));

    auto area = m.getLocalBounds();
    area.removeFromLeft (juce::jmin (image.isValid() ? image.getWidth() : 0, area.getWidth()));
    m.getRenderer().draw (g, area.toFloat());
}

MarkdownStyleData MessageWithIcon::LookAndFeelMethods::getAlertWindowMarkdownStyleData()
{
    MarkdownStyleData s;
    s.fontSize = 14.0f;
    s.textColour = 0xccffffff;
    return s;
}

juce::Image MessageWithIcon::LookAndFeelMethods::drawAlertWindowIcon (int iconType)
{
    return getDefaultIcon (iconType);
}

//==============================================================================
MessageWithIcon::MessageWithIcon (int iconType, juce::LookAndFeel* lookAndFeel, const juce::String& message)
    : type (iconType),
      renderer ({})
{
    icon = getDefaultIcon (type);
    style = defaultMethods.getAlertWindowMarkdownStyleData();

    if (auto* alertMethods = dynamic_cast<juce::AlertWindow::LookAndFeelMethods*> (lookAndFeel))
    {
        style.f = alertMethods->getAlertWindowFont();
        style.boldFont = alertMethods->getAlertWindowTitleFont();
    }

    if (auto* methods = dynamic_cast<LookAndFeelMethods*> (lookAndFeel))
    {
        style = methods->getAlertWindowMarkdownStyleData();
        icon = methods->drawAlertWindowIcon (type);
    }

    renderer.setStyleData (style);

    if (message.isNotEmpty())
        renderer.setMarkdownText (message);

    // An empty message leaves just the icon.
    if (message.isNotEmpty())
    {
        const auto oneLine = style.f.withHeight (style.fontSize).getStringWidthFloat (message);
        textWidth = juce::jmin (oneLine + 30.0f, (float) maxTextWidth);
    }

    const auto textHeight = message.isNotEmpty() ? renderer.getHeightForWidth (textWidth) : 0.0f;
    const auto w = (int) textWidth;
    const auto h = (int) textHeight;

    if (icon.isValid())
        setSize (w + icon.getWidth(), juce::jmax (icon.getHeight(), h));
    else
        setSize (w, h);
}

MessageWithIcon::~MessageWithIcon() = default;

void MessageWithIcon::paint (juce::Graphics& g)
{
    // The nearest box around it decides, whichever kind it is.
    for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
    {
        if (dynamic_cast<juce::AlertWindow*> (p) == nullptr && dynamic_cast<DialogBox*> (p) == nullptr)
            continue;

        if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&p->getLookAndFeel()))
        {
            methods->drawMessageWithIcon (*this, g);
            return;
        }

        break;
    }

    defaultMethods.drawMessageWithIcon (*this, g);
}

} // namespace taiv
