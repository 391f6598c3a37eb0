#pragma once

#include "widgets/markdown/MarkdownParser.h"
#include "widgets/markdown/MarkdownStyleData.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The content of the engine's message boxes, questions and name prompt: an
    icon beside a markdown text, sized to the text. A look-and-feel can restyle
    the text, replace the icons and paint the whole component. Message thread. */
class MessageWithIcon : public juce::Component
{
public:
    enum IconType
    {
        Info = 0,
        Warning,
        Question,
        Error
    };

    static constexpr int iconWidth = 74, iconHeight = 82, maxTextWidth = 600;

    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** Icon at the top left, the text in the rest. */
        virtual void drawMessageWithIcon (MessageWithIcon& m, juce::Graphics& g);

        /** Font size 14, text white at alpha 0xcc. */
        virtual MarkdownStyleData getAlertWindowMarkdownStyleData();

        /** The built-in icon of the type; an invalid image outside 0 to 3. */
        virtual juce::Image drawAlertWindowIcon (int type);
    };

    /** lookAndFeel is the one the window will use; it is only read here. */
    MessageWithIcon (int iconType, juce::LookAndFeel* lookAndFeel, const juce::String& message);
    ~MessageWithIcon() override;

    void paint (juce::Graphics& g) override;

    int getIconType() const noexcept { return type; }
    const juce::Image& getIcon() const noexcept { return icon; }
    MarkdownRenderer& getRenderer() noexcept { return renderer; }
    const MarkdownStyleData& getStyle() const noexcept { return style; }
    float getTextWidth() const noexcept { return textWidth; }

    /** The engine's own drawing of an icon (74 x 82, transparent around a pale
        green glyph); an invalid image for other types. Made once per type. */
    static juce::Image getDefaultIcon (int type);

private:
    int type;
    MarkdownRenderer renderer;
    MarkdownStyleData style;
    juce::Image icon;
    float textWidth = 0.0f;
    LookAndFeelMethods defaultMethods;
};

} // namespace taiv
