// An expansion package installed as a script installs it: the metadata that
// names the expansion, the header that becomes its "info.zqy" and the
// samples, unpacked into a sample folder of this process.
#include "fuzz/FuzzTarget.h"
#include "fuzz/ProductInstance.h"

#include "pools/ExpansionHandler.h"
#include "tests/support/PackageWriter.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_expansion_package
{
int run (const uint8_t* data, size_t size)
{
    static auto& mc = taiv::fuzz::makeKeptController();
    static const auto folder = taiv::fuzz::getPrivateFolder().getChildFile ("expansion_package");
    static const auto root = folder.getChildFile ("Expansions");
    static const auto samples = folder.getChildFile ("Samples");
    static const auto package = folder.getChildFile ("package.pz1");

    // What the last input installed goes.
    taiv::fuzz::removeFolder (root);
    taiv::fuzz::removeFolder (samples);
    root.createDirectory();

    if (! taiv::fuzz::writeInputFile (package, data, size))
        return 0;

    {
        taiv::ExpansionHandler handler (&mc);
        handler.setExpansionType<taiv::Expansion>();
        handler.setExpansionRootFolder (root);

        const auto target = handler.getInstallTargetFolder (package);

        if (target != juce::File() && target.getParentDirectory() != root)
            __builtin_trap();

        handler.installFromResourceFile (package, samples);

        // Nothing of an install lands beside the root but in the sample folder.
        if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 3)
            __builtin_trap();
    }

    taiv::fuzz::deliverPostedMessages();
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    int index = 0;

    for (auto* name : { "Pads", "../Up" })
    {
        auto whole = taiv::test::PackageWriter::create (name, 1);
        sink ("package_" + juce::String (index++), whole);

        // The same, cut in its sample.
        whole.setSize (whole.getSize() - 100);
        sink ("package_" + juce::String (index++), whole);
    }
}

TAIV_FUZZ_TARGET ("expansion_package", run, writeSeeds)
} // namespace fuzz_expansion_package
