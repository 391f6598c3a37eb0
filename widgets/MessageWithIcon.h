#pragma once

#include "widgets/markdown/MarkdownStyleData.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The content of the engine's message boxes: an icon beside a markdown text.
    So far only its drawing interface exists, which look-and-feels implement. */
class MessageWithIcon : public juce::Component
{
public:
    /** What a message box asks its look-and-feel once, when it is built. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** The style of the message text. */
        virtual MarkdownStyleData getAlertWindowMarkdownStyleData() { return {}; }
    };
};

} // namespace taiv
