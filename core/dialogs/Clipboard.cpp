/*
 * Forwards copy and paste to JUCE's system clipboard through one stateless object, made on the
 * first request and shared by the whole process.
 */
#include "core/dialogs/Clipboard.h"

namespace taiv
{

namespace
{
class SystemClipboardForwarder : public Clipboard
{
public:
    void copyText (const juce::String& text) override { juce::SystemClipboard::copyTextToClipboard (text); }
    juce::String getText() const override { return juce::SystemClipboard::getTextFromClipboard(); }
};
} // namespace

Clipboard& Clipboard::getSystemClipboard()
{
    static SystemClipboardForwarder systemClipboard;
    return systemClipboard;
}

} // namespace taiv
