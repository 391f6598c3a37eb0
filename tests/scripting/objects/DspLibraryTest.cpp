/*
 * Loads a real dynamic library the way a script does and watches its modules live, run and die.
 * The fixture copies the built test library into a private folder and points the shared registry
 * there before a test asks the loader for a factory. That factory creates modules, which come back
 * wrapped in a juce::var; the raw DspInstance pointers taken from those vars are borrowed and last
 * only as long as a reference is held. The tests then process small buffers, pass text in and out,
 * try names that must not load, and unload the library under a live module.
 */
#include "tests/scripting/ScriptHarness.h"
#include "tests/scripting/objects/ObjectsFixture.h"

#include "data/VariantBuffer.h"
#include "scripting/objects/DspFactory.h"
#include "scripting/objects/DspInstance.h"
#include "core/platform/SystemNames.h"
#include "tests/support/EndlessPipe.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/WellFormedText.h"

namespace taiv::test
{
namespace
{
/** The test library copied into a private "lib" folder that the registry reads. */
struct DspLibrary : public ApiFixture
{
    DspLibrary()
    {
        lib = temp.get().getChildFile ("lib");
        lib.createDirectory();
        juce::File (TAIV_TEST_DSP_LIBRARY).copyFileTo (lib.getChildFile ("testlib" + DynamicDspFactory::getLibraryExtension()));
        loader = new DspFactory::LibraryLoader (processor);
        // Pairs with the one release() in the destructor. The folder has to be set before a test
        // calls load, because names are looked up relative to it.
        DspFactoryRegistry::acquire()->setLibraryFolder (lib);
    }

    ~DspLibrary() override
    {
        // The destructor body runs before the members are destroyed, so the loader and the
        // temporary folder still exist when the registry is released.
        DspFactoryRegistry::release();
    }

    // Fetches the method as a property holding a native function and calls it with o as its
    // "this". The arguments structure only points into args, which therefore has to stay alive for
    // the call. Wrapping o in a var takes a reference, so o must already be owned elsewhere or it
    // would be deleted when self goes.
    juce::var call (juce::DynamicObject& o, const char* method, juce::Array<juce::var> args = {})
    {
        const juce::var self (&o);
        const juce::var::NativeFunctionArgs a (self, args.begin(), args.size());
        return o.getProperty (method).getNativeFunction() (a);
    }

    // The var from the call dies with this statement, so the result is usable only while something
    // else keeps the factory referenced. An answer of another type becomes a null pointer, which
    // the tests check first.
    DynamicDspFactory* load (const char* name)
    {
        return dynamic_cast<DynamicDspFactory*> (call (*loader, "load", { name }).getObject());
    }

    PrivateTempFolder temp { "taiv_dsp_library" };
    juce::File lib;
    juce::ReferenceCountedObjectPtr<DspFactory::LibraryLoader> loader;
};
} // namespace

TEST_F (DspLibrary, ModulesOfALibraryRunAndAreFreedByIt)
{
    auto* f = load ("testlib");
    ASSERT_NE (f, nullptr);
    EXPECT_EQ ((int) f->getErrorCode(), 0);
    EXPECT_EQ (juce::JSON::toString (f->getModuleList(), true), "[\"gain\"]");

    auto module = f->createModule ("gain");
    auto* m = dynamic_cast<DspInstance*> (module.getObject());
    ASSERT_NE (m, nullptr);
    // An unknown name yields no object and no error; the live count of 1 below confirms that these
    // two calls left no module behind.
    EXPECT_TRUE (f->createModule ("other").isUndefined() || f->createModule ("other").isVoid());

    m->prepareToPlay (44100.0, 4);
    juce::VariantBuffer::BufferPtr b (new juce::VariantBuffer (4));
    (*b)[0] = 0.25f;
    m->processBlock (juce::var (b.get()));
    // 0.25 became 0.5, so the library's own code has processed the buffer.
    EXPECT_EQ ((*b)[0], 0.5f);

    // The loaded library itself: opening it again gives the same image.
    juce::DynamicLibrary probe (lib.getChildFile ("testlib" + DynamicDspFactory::getLibraryExtension()).getFullPathName());
    // The cast must match the exported function's real signature, since nothing checks it.
    auto numLive = reinterpret_cast<int (*)()> (probe.getFunction ("getNumLiveModules"));
    ASSERT_NE (numLive, nullptr);
    EXPECT_EQ (numLive(), 1);
    // Drops the test's reference to the module; m dangles from here on and must not be used.
    module = juce::var();
    EXPECT_EQ (numLive(), 0) << "destroyed by the library";
}

// A module's text reads as every name of the system reads (its bytes need
// not be UTF-8: a path), and goes back to it as those bytes: a path the
// library holds names the folder it names. JUCE made it a text of the bytes
// as they were.
TEST_F (DspLibrary, AModulesTextReadsAsTheSystemsNamesAndGoesBackAsItsBytes)
{
    auto* f = load ("testlib");
    ASSERT_NE (f, nullptr);
    auto module = f->createModule ("gain");
    auto* m = dynamic_cast<DspInstance*> (module.getObject());
    ASSERT_NE (m, nullptr);

    // The byte e9 followed by the end of the text is not valid UTF-8, so this first value already
    // needs the special reading.
    const auto first = m->getStringParameter (0);
    EXPECT_TRUE (isWellFormed (first));
    EXPECT_EQ (first, platform::textOfSystemName ("/Samples\xe9"));
    EXPECT_EQ (std::string (platform::SystemName (first).get()), "/Samples\xe9");

    for (const auto& name : namesThatAreNoUtf8 (""))
    {
        // The folder really exists on disk, so the isDirectory check on the returned text shows
        // that the path still opens the same folder after the round trip.
        const auto folder = makeFolderNamed (temp.get(), name);
        ASSERT_TRUE (folder.isDirectory()) << name;

        m->setStringParameter (0, folder.getFullPathName());
        const auto text = m->getStringParameter (0);
        EXPECT_TRUE (isWellFormed (text)) << name;
        EXPECT_EQ (text, folder.getFullPathName()) << name;
        EXPECT_TRUE (juce::File (text).isDirectory()) << name;
    }

    const juce::String wellFormed (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x82\xac"));
    m->setStringParameter (0, wellFormed);
    EXPECT_EQ (m->getStringParameter (0), wellFormed) << "UTF-8 as it is";
    module = juce::var();
}

TEST_F (DspLibrary, AMissingLibraryOrAPathGivesErrorTwo)
{
    // "../lib/testlib" leads back to the very file the fixture copied, so its error comes from the
    // path in the name and not from an absent file.
    for (auto* name : { "missing", "../lib/testlib", "/tmp/testlib", "sub/testlib" })
    {
        auto* f = load (name);
        ASSERT_NE (f, nullptr) << name;
        EXPECT_EQ ((int) f->getErrorCode(), DynamicDspFactory::MissingLibrary) << name;
    }
}

// A pipe named like a library is none: the factory ends at once, where the
// system's loader waited in the pipe's open.
TEST_F (DspLibrary, APipeNamedLikeALibraryIsMissing)
{
    for (const auto kind : { EndlessPipe::Kind::feeding, EndlessPipe::Kind::silent })
    {
        const auto kindName = kind == EndlessPipe::Kind::feeding ? "a pipe that feeds zeros" : "a pipe nobody writes";
        EndlessPipe pipe (lib.getChildFile ("piped" + DynamicDspFactory::getLibraryExtension()), kind);
        ASSERT_TRUE (pipe.isReady());

        // Starts at a value that differs from the expected code, so a factory that never finishes
        // also fails the last check.
        int errorCode = -1;
        EXPECT_TRUE (pipe.returnsInTime ([&]
        {
            // Built directly from a name and a folder, without the registry. The var owns the
            // factory, so its destruction also falls within the timed call.
            const juce::var factory (new DynamicDspFactory ("piped", lib));
            errorCode = (int) dynamic_cast<DynamicDspFactory*> (factory.getObject())->getErrorCode();
        })) << kindName;
        EXPECT_EQ (errorCode, DynamicDspFactory::MissingLibrary) << kindName;
    }
}

TEST_F (DspLibrary, UnloadingToRecompileEmptiesLiveModulesFirst)
{
    auto* f = load ("testlib");
    ASSERT_NE (f, nullptr);
    auto module = f->createModule ("gain");
    auto* m = dynamic_cast<DspInstance*> (module.getObject());
    ASSERT_NE (m, nullptr);
    m->prepareToPlay (44100.0, 4);

    f->unloadToRecompile();
    // The instance outlives its module: m stays valid because the var still holds it, while the
    // module inside is gone.
    EXPECT_EQ (m->getModule(), nullptr) << "destroyed through the library before it closed";
    EXPECT_EQ (m->getInfo(), "No module loaded");

    // An empty module leaves the audio alone.
    juce::VariantBuffer::BufferPtr b (new juce::VariantBuffer (4));
    (*b)[0] = 0.25f;
    m->processBlock (juce::var (b.get()));
    EXPECT_EQ ((*b)[0], 0.25f);

    // The refusal arrives as a thrown juce::String, not as an empty var as for an unknown name.
    try
    {
        f->createModule ("gain");
        ADD_FAILURE() << "no module while unloaded";
    }
    catch (const juce::String& message)
    {
        EXPECT_EQ (message, "Can't load modules for \"unloaded for recompile\" Libraries");
    }

    f->reloadAfterRecompile();
    // The new module's var ends with this statement, so the pointer is only compared with null.
    EXPECT_NE (dynamic_cast<DspInstance*> (f->createModule ("gain").getObject()), nullptr);
    module = juce::var();
}

} // namespace taiv::test
