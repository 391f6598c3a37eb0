#include "core/dialogs/Clipboard.h"
#include "core/platform/Platform.h"
#include "tests/support/ForeignClipboard.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/WellFormedText.h"
#include "tests/support/XPointer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// The clipboard of another program, read through the X server. Needs an X
// display; CTest runs this binary on an X server of its own
// (tests/tools/window/run-under-xvfb).

namespace
{
using namespace taiv;

// The X server works at its own pace on a busy machine.
constexpr int clipboardTimeoutMs = 20000;
} // namespace

// Another program's clipboard holds bytes that are no UTF-8: the text the
// engine and JUCE's own text editors read of it is well-formed, each piece of
// no UTF-8 U+FFFD, and a well-formed one reads as it is. JUCE kept the bytes
// as they were, which the next copy of the text (a paste into a text editor)
// wrote past its block.
TEST (ClipboardOfAnotherProgram, ItsTextReadsAsAWellFormedText)
{
    ASSERT_TRUE (test::xpointer::prepareXlibAsAHostDoes()) << "step: make Xlib safe for threads";

    if (! platform::hasDesktop())
        GTEST_SKIP() << "needs an X display; CTest runs it under run-under-xvfb";

    auto cases = test::illFormedBytes();
    cases.push_back ({ "well-formed UTF-8", "Pad \xc3\xa9 \xe2\x82\xac" });
    std::vector<juce::String> texts;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const test::ForeignClipboard clipboard (c.bytes);
        ASSERT_TRUE (clipboard.waitUntilOwned (clipboardTimeoutMs)) << "step: own the clipboard";

        juce::String text;
        ASSERT_TRUE (test::pumpUntil ([&] { return (text = Clipboard::getSystemClipboard().getText()).isNotEmpty(); }, clipboardTimeoutMs))
            << "step: read the clipboard";
        EXPECT_TRUE (test::isWellFormed (text));
        EXPECT_TRUE (text.startsWith ("Pad "));

        if (utf8::isValid (c.bytes.data(), c.bytes.size()))
        {
            EXPECT_EQ (text, juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size()));
        }

        juce::TextEditor editor;
        editor.setText ("before ");
        editor.moveCaretToEnd();
        ASSERT_TRUE (test::pumpUntil ([&] { editor.paste(); return editor.getText() != "before "; }, clipboardTimeoutMs))
            << "step: paste into a text editor";
        EXPECT_TRUE (test::isWellFormed (editor.getText()));
        EXPECT_TRUE (editor.getText().startsWith ("before Pad "));

        texts.push_back (text);
        texts.push_back (editor.getText());
    }

    test::expectCopiedSafely (texts);
}
