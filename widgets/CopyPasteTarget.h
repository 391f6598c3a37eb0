#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** A component that copies and pastes its data as text. One target at a time is
    the selected one, which draws an outline around itself. The clipboard behind
    it can be replaced (a headless host has no system clipboard). Message thread. */
class CopyPasteTarget
{
public:
    /** Where copied text goes and pasted text comes from. */
    struct Clipboard
    {
        virtual ~Clipboard() = default;
        virtual void copyText (const juce::String& text) = 0;
        virtual juce::String getText() = 0;
    };

    virtual ~CopyPasteTarget() { masterReference.clear(); }

    virtual juce::String getObjectTypeName() = 0;
    virtual void copyAction() = 0;
    virtual void pasteAction() = 0;

    void setSelectedAsCopyPasteTarget (bool shouldBeSelected) noexcept { selected = shouldBeSelected; }
    bool isSelectedAsCopyPasteTarget() const noexcept { return selected; }

    /** Null restores the system clipboard; the given one is not owned. */
    static void setClipboard (Clipboard* c) noexcept { clipboardOverride() = c; }

    static void copyToClipboard (const juce::String& text)
    {
        if (auto* c = clipboardOverride())
            c->copyText (text);
        else
            juce::SystemClipboard::copyTextToClipboard (text);
    }

    static juce::String getClipboardText()
    {
        if (auto* c = clipboardOverride())
            return c->getText();

        return juce::SystemClipboard::getTextFromClipboard();
    }

private:
    static Clipboard*& clipboardOverride() noexcept
    {
        static Clipboard* c = nullptr;
        return c;
    }

    bool selected = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CopyPasteTarget)
};

} // namespace taiv
