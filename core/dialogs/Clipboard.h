#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** Where copied text goes and pasted text comes from. The plug-in uses the
    system clipboard; tests hand in their own so they never touch the desktop's.
    Message thread. */
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    virtual void copyText (const juce::String& text) = 0;
    virtual juce::String getText() const = 0;

    /** The desktop's clipboard, one for the process. */
    static Clipboard& getSystemClipboard();
};

/** Keeps the text in memory: what headless runs and tests use. */
class MemoryClipboard : public Clipboard
{
public:
    void copyText (const juce::String& text) override { content = text; }
    juce::String getText() const override { return content; }

private:
    juce::String content;
};

} // namespace taiv
