// Any ".wvo" collection file: decoded with the caps and the tree checker, then
// imported into a private root; nothing may land outside that root.
#include "fuzz/FuzzTarget.h"

#include "controller/PresetBrowserFiles.h"

#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_preset_collection
{
namespace ex = taiv::PresetBrowserFiles::Exchange;

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    const auto base = taiv::fuzz::getPrivateFolder().getChildFile ("collection");
    const auto root = base.getChildFile ("root");
    root.createDirectory();

    const auto file = base.getChildFile ("input.wvo");

    if (! taiv::fuzz::writeInputFile (file, data, size))
        return 0;

    juce::ValueTree tree;

    // Import only small trees: the file writes would cost more than the decoding.
    if (ex::readCollectionFile (file, tree).wasOk() && tree.getNumChildren() <= 16)
    {
        const auto count = ex::importCollection (root, {}, tree, true);

        if (count.imported + count.notUpdated != tree.getNumChildren())
            std::abort();

        // The root and the input are all the base folder may hold.
        if (base.getNumberOfChildFiles (juce::File::findFilesAndDirectories) != 2)
            std::abort();
    }

    taiv::fuzz::removeFolder (base);
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    juce::ValueTree c ("PresetCollection");

    for (const auto* path : { "Keys/Soft/Warm Pad.preset", "../escape.preset", "A/.hidden/x.preset" })
    {
        juce::ValueTree p ("Preset");
        p.setProperty ("FilePath", path, nullptr);
        c.appendChild (p, nullptr);
    }

    sink ("three_paths", ex::compressTree (c));
    sink ("empty", ex::compressTree (juce::ValueTree ("PresetCollection")));
    sink ("other_type", ex::compressTree (juce::ValueTree ("Preset")));
}

TAIV_FUZZ_TARGET ("preset_collection", run, writeSeeds)
} // namespace fuzz_preset_collection
