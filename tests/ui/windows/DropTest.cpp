#include "core/platform/Platform.h"
#include "tests/support/ForeignDrop.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/WellFormedText.h"
#include "tests/support/XPointer.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// Files another program drops on a window, through the X server. Needs an X
// display; CTest runs this binary on an X server of its own
// (tests/tools/window/run-under-xvfb).

namespace
{
using namespace taiv;

// The X server works at its own pace on a busy machine.
constexpr int dropTimeoutMs = 20000;

/** A window that takes every file dropped on it. */
struct Target : public juce::Component, public juce::FileDragAndDropTarget
{
    Target() { setBounds (100, 100, 200, 200); }

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int, int) override { dropped = files; }

    juce::StringArray dropped;
};

/** A path's bytes as a file manager writes them into its list: "file://",
    every byte but the letters, digits, "/" and "-._~" %-escaped, or with the
    bytes above ASCII as they are, as some programs write them. */
std::string uriOf (const std::string& pathBytes, bool escapeAboveAscii)
{
    std::string uri = "file://";

    for (const auto c : pathBytes)
    {
        const auto b = (unsigned char) c;

        if (std::isalnum (b) || std::strchr ("/-._~", c) != nullptr || (b >= 0x80 && ! escapeAboveAscii))
            uri += c;
        else
            uri += "%" + juce::String::toHexString ((int) b).paddedLeft ('0', 2).toUpperCase().toStdString();
    }

    return uri;
}

/** Names of no UTF-8, one of UTF-8 and one of the characters a URI escapes. */
std::vector<std::string> namesToDrop()
{
    auto names = test::namesThatAreNoUtf8 (".wav");
    names.push_back ("Caf\xc3\xa9 Pad.wav");
    names.push_back ("50% + more $5.wav");
    return names;
}
} // namespace

// A dropped file of any name reads as when it is listed, and opens: JUCE
// made texts of the list's bytes and of each name's escapes as they were, no
// UTF-8 for a name that is none, which named no file and which the next copy
// of the text wrote past.
TEST (DropFromAnotherProgram, AFileOfAnyNameReadsAsWhenItIsListedAndOpens)
{
    ASSERT_TRUE (test::xpointer::prepareXlibAsAHostDoes()) << "step: make Xlib safe for threads";

    if (! platform::hasDesktop())
        GTEST_SKIP() << "needs an X display; CTest runs it under run-under-xvfb";

    test::PrivateTempFolder folder ("taiv_drop");
    const auto names = namesToDrop();

    Target target;
    target.addToDesktop (0);
    target.setVisible (true);
    ASSERT_TRUE (test::pumpUntil ([&] { return target.getPeer() != nullptr && target.isShowing(); }, dropTimeoutMs))
        << "step: show the window";

    for (const auto& name : names)
    {
        ASSERT_TRUE (test::writeFileNamed (folder.get(), name, "RIFF")) << name;
        const auto file = folder.get().getChildFile (platform::textOfSystemName (name.c_str()));
        ASSERT_TRUE (file.existsAsFile()) << name;

        for (const bool escaped : { true, false })
        {
            SCOPED_TRACE (name + (escaped ? ", escaped" : ", as it is"));
            target.dropped.clear();

            const auto centre = target.localPointToGlobal (target.getLocalBounds().getCentre());
            const test::ForeignDrop drop ((unsigned long) (juce::pointer_sized_uint) target.getPeer()->getNativeHandle(),
                                          centre.x, centre.y, uriOf (test::bytesOf (file), escaped) + "\r\n");
            ASSERT_TRUE (test::pumpUntil ([&] { return ! target.dropped.isEmpty() || drop.hasFailed(); }, dropTimeoutMs))
                << "step: drop";
            ASSERT_FALSE (drop.hasFailed()) << "step: reach the display";

            ASSERT_EQ (target.dropped.size(), 1);
            EXPECT_EQ (target.dropped[0], file.getFullPathName());
            EXPECT_TRUE (test::isWellFormed (target.dropped[0]));
            EXPECT_TRUE (juce::File (target.dropped[0]).existsAsFile());
        }
    }
}

// The texts a drop reads (the files' paths, as the test above asserts) copy
// as they are. Apart from the drops: a death test's child runs its test
// again from the start, and on a busy machine a drop of the child's once
// never arrived.
TEST (DropFromAnotherProgram, TheTextsADropReadsCopyAsTheyAre)
{
    test::PrivateTempFolder folder ("taiv_drop_copies");
    const auto names = namesToDrop();
    std::vector<juce::String> texts;

    for (const auto& name : names)
    {
        ASSERT_TRUE (test::writeFileNamed (folder.get(), name, "RIFF")) << name;
        const auto file = folder.get().getChildFile (platform::textOfSystemName (name.c_str()));
        ASSERT_TRUE (file.existsAsFile()) << name;
        texts.push_back (file.getFullPathName());
    }

    test::expectCopiedSafely (texts);
}
