/*
 * Loads DSP libraries as a script would and checks what the loader and the factories it hands out
 * report. One test goes through a compiled script and reads the answers from Globals. The others
 * invoke the native methods on the C++ objects, so they can look into a factory that failed to
 * open its library. A failed load still gives a factory, which carries the error code and stays
 * listed under its name. The registry holds the folder that is searched, so a test acquires it,
 * points it at a folder of its own and releases it at the end.
 */
#include "scripting/objects/CoreDspModules.h"
#include "scripting/objects/DspFactory.h"
#include "tests/scripting/processors/ScriptProcessorFixture.h"

namespace taiv::test
{
namespace
{

struct LibrariesFixture : public ScriptProcessorFixture
{
    juce::var globalValue (const char* name) { return mc.getGlobalVariableObject()->getProperty (name); }

    // Invokes a native method with the object itself as its target. The object must already be
    // owned by a counted pointer: the local var takes a reference and gives it back on return,
    // which would delete an object nobody else holds.
    juce::var call (juce::DynamicObject& o, const char* name, juce::Array<juce::var> args = {})
    {
        // The arguments hold a reference to their object: it must outlive them.
        const juce::var self (&o);
        juce::var::NativeFunctionArgs a (self, args.getRawDataPointer(), args.size());
        return o.invokeMethod (name, a);
    }
};

TEST_F (LibrariesFixture, ScriptsListAndLoadTheCoreFactory)
{
    // The list is taken before the first load, so the expected text shows that core is listed
    // without being loaded.
    const auto r = compileWith ("Globals.list = Libraries.list();\n"
                                "const core = Libraries.load(\"core\");\n"
                                "Globals.core = core.getErrorCode();\n"
                                "Globals.modules = core.getModuleList().length;\n"
                                "Globals.same = Libraries.load(\"core\") == core;\n"
                                "Globals.none = core.createModule(\"nothing\");\n");
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();

    EXPECT_EQ (globalValue ("list").toString(), "Available static libraries: \ncore\nAvailable dynamic libraries: \n");
    EXPECT_EQ ((int) globalValue ("core"), 0);
    EXPECT_EQ ((int) globalValue ("modules"), (int) ScriptingDsp::getCoreModuleNames().size());
    EXPECT_TRUE ((bool) globalValue ("same"));
    EXPECT_TRUE (globalValue ("none").isUndefined() || globalValue ("none").isVoid());
}

TEST_F (LibrariesFixture, ALibraryThatCannotBeOpenedReportsWhy)
{
    // The holder only lends a unique path, used here as a folder. It cannot delete a folder that
    // still has files in it, so the last line empties and removes it before the holder goes.
    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    // A file with the right name and extension but plain text inside is found and then fails to
    // open, which sets NoValidLibrary apart from MissingLibrary.
    folder.getChildFile ("broken" + DynamicDspFactory::getLibraryExtension()).replaceWithText ("not a library");

    juce::ReferenceCountedObjectPtr<DspFactory::LibraryLoader> loader (new DspFactory::LibraryLoader (processor));
    auto* registry = DspFactoryRegistry::acquire();
    registry->setLibraryFolder (folder);

    struct Case
    {
        const char* name;
        int code;
    };

    // Only "broken" has a file in the folder. The other names lead to paths where nothing was
    // written.
    for (auto c : { Case { "missing", DynamicDspFactory::MissingLibrary }, Case { "../broken", DynamicDspFactory::MissingLibrary },
                    Case { "sub/broken", DynamicDspFactory::MissingLibrary }, Case { "broken", DynamicDspFactory::NoValidLibrary } })
    {
        auto f = call (*loader, "load", { c.name });
        auto* factory = dynamic_cast<DynamicDspFactory*> (f.getObject());
        ASSERT_NE (factory, nullptr) << c.name;
        EXPECT_EQ ((int) call (*factory, "getErrorCode"), c.code) << c.name;
        // The error codes are also properties of the factory, so a script can compare against a
        // name instead of a number.
        EXPECT_EQ ((int) factory->getProperty ("MissingLibrary"), 2);
        // With a failed library this call returns nothing, while after unloadToRecompile below it
        // throws.
        EXPECT_TRUE (call (*factory, "createModule", { "delay" }).isVoid()) << c.name;
        EXPECT_EQ (factory->getProcessor(), processor);
        EXPECT_EQ (call (*loader, "load", { c.name }).getObject(), factory) << "loaded once per name";
    }

    // The second argument reaches the library's factory; a missing one is empty.
    auto* withArgument = dynamic_cast<DynamicDspFactory*> (call (*loader, "load", { "second", "key-123" }).getObject());
    ASSERT_NE (withArgument, nullptr);
    EXPECT_EQ (withArgument->getLoadArgument(), "key-123");
    auto* withNumber = dynamic_cast<DynamicDspFactory*> (call (*loader, "load", { juce::var ("third"), juce::var (42) }).getObject());
    ASSERT_NE (withNumber, nullptr);
    // A number is handed on as its text: 42 arrives as "42".
    EXPECT_EQ (withNumber->getLoadArgument(), "42");
    EXPECT_EQ (dynamic_cast<DynamicDspFactory*> (call (*loader, "load", { "missing" }).getObject())->getLoadArgument(), "");

    // Names stand in the order of their first load, failed ones too. "missing" was loaded three
    // times by now and is listed once.
    EXPECT_EQ (call (*loader, "list").toString(),
               "Available static libraries: \ncore\nAvailable dynamic libraries: \nmissing\n../broken\nsub/broken\nbroken\nsecond\nthird");

    // Unloaded for recompiling, a library makes no modules until it is reloaded.
    auto* broken = dynamic_cast<DynamicDspFactory*> (call (*loader, "load", { "broken" }).getObject());
    call (*broken, "unloadToRecompile");
    // Unloading twice and reloading once checks that unloads are not counted.
    call (*broken, "unloadToRecompile");
    EXPECT_TRUE (broken->isUnloadedForRecompile());
    EXPECT_THROW (broken->createModule ("delay"), juce::String);
    call (*broken, "reloadAfterRecompile");
    EXPECT_FALSE (broken->isUnloadedForRecompile());
    // The file is still plain text, so the reload ends with the same error as the first load.
    EXPECT_EQ ((int) broken->getErrorCode(), DynamicDspFactory::NoValidLibrary);

    DspFactoryRegistry::release();
    loader = nullptr;
    folder.deleteRecursively();
}

TEST_F (LibrariesFixture, ALoaderWithoutAProcessorAnswersNothing)
{
    juce::ReferenceCountedObjectPtr<DspFactory::LibraryLoader> loader (new DspFactory::LibraryLoader (nullptr));
    // Without a processor the methods are not even registered, so a caller can ask before calling.
    EXPECT_FALSE (loader->hasMethod ("load"));
    EXPECT_FALSE (loader->hasMethod ("list"));

    // Calling the functions on another object gives nothing either.
    juce::ReferenceCountedObjectPtr<DspFactory::LibraryLoader> real (new DspFactory::LibraryLoader (processor));
    juce::DynamicObject::Ptr other (new juce::DynamicObject());
    const juce::var self (other.get());
    juce::var::NativeFunctionArgs a (self, nullptr, 0);
    // The function comes from the real loader but works on the target in its arguments, here a
    // plain object that is no loader.
    EXPECT_TRUE (real->getProperty ("list").getNativeFunction() (a).isVoid());
}

} // namespace
} // namespace taiv::test
