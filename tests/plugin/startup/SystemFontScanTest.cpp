// Loading the plug-in without an editor must not have JUCE scan the system's
// fonts (hundreds of font files, seconds on a slow machine). JUCE's FreeType
// font list starts FreeType once, right before that scan, whatever asks for a
// typeface first: a system font by name, the engine's own faces or a face the
// project embeds. This executable holds only this test, so its process starts
// without a scan, and the definition below stands in front of FreeType's own
// and counts the start.

#include "plugin/EditorSnapshot.h"
#include "scripting/api/ScriptPanel.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/graphics/ScriptedDrawActions.h"
#include "tests/plugin/product/ProductEngine.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <dlfcn.h>

#include <atomic>
#include <thread>

struct FT_LibraryRec_;

namespace
{
std::atomic<int> freeTypeStarts { 0 };
}

extern "C" int FT_Init_FreeType (FT_LibraryRec_** library)
{
    using Init = int (*) (FT_LibraryRec_**);
    static const auto real = reinterpret_cast<Init> (dlsym (RTLD_NEXT, "FT_Init_FreeType"));

    ++freeTypeStarts;
    return real (library);
}

namespace
{
using namespace taiv;

const test::TemporaryHome temporaryHome;

/** Delivers messages until the script thread has had nothing to do for three
    passes in a row: the paint routines that onInit asked for have run. */
bool settle (FrontendProcessor& processor)
{
    int calm = 0;
    const test::Watchdog watchdog ("the interface's settling: three calm passes of the script thread", 60);

    while (calm < 3)
    {
        test::pumpMessages();
        calm = EditorSnapshot::isInterfaceSettled (processor) ? calm + 1 : 0;
        std::this_thread::yield();
    }

    return calm >= 3;
}

TEST (StartupFonts, LoadingTheProductWithoutAnEditorScansNoSystemFont)
{
    ASSERT_EQ (freeTypeStarts.load(), 0) << "something in this process made a typeface before the test";

    // A VST3 host on Linux creates the plug-in on a thread of its own, not on
    // the plug-in's message thread: the repaints that onInit asks for then run
    // on the script thread once the interface is built.
    std::unique_ptr<test::ProductEngine> created;
    std::thread hostThread ([&created] { created = std::make_unique<test::ProductEngine>(); });
    hostThread.join();

    auto& engine = *created;
    engine.prepare (48000.0, 512);
    ASSERT_TRUE (settle (*engine.processor));

    // The preset menu's paint routine has run and named the project's font.
    auto* content = engine.getInterface()->getScriptingContent();
    auto* menu = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (content->getComponentWithName ("PresetMenu"));
    ASSERT_NE (menu, nullptr);

    DrawActions::Handler::Iterator actions (&menu->getDrawActionHandler());
    const ScriptedDrawActions::setFont* setFont = nullptr;

    for (int i = 0; i < actions.getNumActions() && setFont == nullptr; ++i)
        setFont = dynamic_cast<const ScriptedDrawActions::setFont*> (actions.getAction (i));

    ASSERT_NE (setFont, nullptr) << "the paint routine ran";
    EXPECT_FALSE (setFont->font.isMade());

    EXPECT_EQ (freeTypeStarts.load(), 0) << "a typeface was made while the plug-in loaded";

    // Drawing is what makes it: the replay finds the project's face by its name.
    EXPECT_EQ (setFont->getFont().getTypefaceName(), "Oxygen-Sans");
    EXPECT_EQ (setFont->getFont().getHeight(), 14.0f);
    EXPECT_EQ (freeTypeStarts.load(), 1) << "the count sees the start it guards against";
}
} // namespace
