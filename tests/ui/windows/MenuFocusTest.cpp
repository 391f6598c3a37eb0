#include "core/dialogs/DialogService.h"
#include "core/platform/Platform.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/XPointer.h"
#include "tests/ui/windows/FocusNotes.h"
#include "ui/InteractiveDialogAnswerer.h"

#include <gtest/gtest.h>

#include <optional>

// A menu the user opens over a window, shown by the answerer the plug-in's
// dialog service uses, in a real window. Needs an X display; CTest runs this
// binary on an X server of its own (tests/tools/window/run-under-xvfb).

namespace
{
using namespace taiv;

// The X server works at its own pace on a busy machine.
constexpr int stepTimeoutMs = 20000;

struct Face : public juce::Component
{
    Face()
    {
        setOpaque (true);
        setBounds (100, 100, 300, 120);
    }

    void paint (juce::Graphics& g) override { g.fillAll (colour); }

    const juce::Colour colour { 0xff2060a0 };
};

bool showsItself (Face& face)
{
    const auto image = test::xpointer::snapshot (face.getPeer()->getNativeHandle());

    if (! image.isValid())
        return false;

    const auto centre = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    return std::abs ((int) centre.getRed() - (int) face.colour.getRed()) < 8
        && std::abs ((int) centre.getBlue() - (int) face.colour.getBlue()) < 8;
}

struct FocusCase
{
    const char* what;
    bool windowHoldsTheFocus;
};

// JUCE counts the process as in the background, and closes a menu unseen at
// its first tick then: after a session's reopening with the editor open a
// click on the face sometimes found it so, the window holding the focus
// while JUCE had missed the note of it, or another window holding it.
const FocusCase focusCases[] = {
    { "the window holds the focus and JUCE missed the note", true },
    { "no window holds the focus", false },
};

/** JUCE made to count the process as in the background as the case says, then
    a menu shown over the window and its item picked with the pointer. */
void pickFromAMenuOpenedInTheBackground (const FocusCase& c)
{
    Face face;
    face.addToDesktop (0);
    face.setVisible (true);
    ASSERT_TRUE (test::pumpUntil ([&] { return showsItself (face); }, stepTimeoutMs)) << "step: show the window";

    ASSERT_TRUE (test::focus_notes::moveFocus (&face, true));
    ASSERT_TRUE (test::pumpUntil ([] { return juce::Process::isForegroundProcess(); }, stepTimeoutMs))
        << "step: give the window the focus";
    ASSERT_TRUE (test::focus_notes::moveFocus (nullptr, true));
    ASSERT_TRUE (test::pumpUntil ([] { return ! juce::Process::isForegroundProcess(); }, stepTimeoutMs))
        << "step: take the focus away";

    if (c.windowHoldsTheFocus)
    {
        ASSERT_TRUE (test::focus_notes::moveFocus (&face, false));
        ASSERT_TRUE (face.getPeer()->isFocused()) << "step: give the window the focus unnoted";
    }

    test::pumpMessages();
    ASSERT_FALSE (juce::Process::isForegroundProcess()) << "step: JUCE counts the process as in the background";

    DialogService service;
    service.setAnswerer (std::make_unique<InteractiveDialogAnswerer>());
    juce::PopupMenu menu;
    menu.addItem (7, "Drum Bus Glue");

    std::optional<int> chosen;
    const auto windows = test::xpointer::getTopLevelWindows();
    service.showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&face), [&chosen] (int id) { chosen = id; });

    // Many ticks of the menu's.
    test::pumpFor (600);
    ASSERT_FALSE (chosen.has_value()) << "the menu closed unseen: " << *chosen << " chosen";
    EXPECT_EQ (service.getNumPending(), 1);

    std::optional<juce::Rectangle<int>> shown;
    ASSERT_TRUE (test::pumpUntil ([&] { return (shown = test::xpointer::findNewWindow (windows)).has_value(); }, stepTimeoutMs))
        << "step: show the menu: no menu window";

    // A menu takes no click in its first quarter of a second.
    test::xpointer::moveTo (shown->getCentre());
    test::pumpFor (300);
    test::xpointer::click (shown->getCentre());
    ASSERT_TRUE (test::pumpUntil ([&] { return chosen.has_value(); }, stepTimeoutMs)) << "step: pick the item";
    EXPECT_EQ (*chosen, 7);
    EXPECT_EQ (service.getNumPending(), 0);
}
} // namespace

TEST (MenuOverAWindow, AMenuOpenedWhileJuceCountsTheProcessAsInTheBackgroundStaysOpenAndTakesThePick)
{
    ASSERT_TRUE (test::xpointer::prepareXlibAsAHostDoes()) << "step: make Xlib safe for threads";

    if (! platform::hasDesktop())
        GTEST_SKIP() << "needs an X display; CTest runs it under run-under-xvfb";

    if (! test::xpointer::isAvailable())
        GTEST_SKIP() << "the display has no test extension to move the pointer";

    for (const auto& c : focusCases)
    {
        SCOPED_TRACE (c.what);
        pickFromAMenuOpenedInTheBackground (c);
    }
}
