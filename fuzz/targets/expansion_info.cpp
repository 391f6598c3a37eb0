// An expansion's "expansion_info.xml" as it arrives in a downloaded or copied
// expansion folder, and the head of a sample-resource archive whose
// "ZqyName" names the folder an install goes into.
#include "fuzz/FuzzTarget.h"

#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_expansion_info
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    const auto root = taiv::fuzz::getPrivateFolder().getChildFile ("expansions");
    const auto folder = root.getChildFile ("Fuzzed");
    folder.createDirectory();

    if (! taiv::fuzz::writeInputFile (folder.getChildFile ("expansion_info.xml"), data, size))
        return 0;

    {
        taiv::Expansion e (nullptr, folder);
        juce::ignoreUnused (e.initialise());
        juce::ignoreUnused (e.getWildcard());
    }

    // The same bytes as an archive head: the target must stay below the root.
    taiv::ExpansionHandler handler (nullptr);
    handler.setExpansionRootFolder (root);
    const auto archive = taiv::fuzz::getPrivateFolder().getChildFile ("archive.pz1");

    if (taiv::fuzz::writeInputFile (archive, data, size))
    {
        const auto target = handler.getInstallTargetFolder (archive);

        if (target != juce::File() && target.getParentDirectory() != root)
            __builtin_trap();
    }

    folder.deleteRecursively();
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    const juce::String info ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<ExpansionInfo Name=\"Pads\" Version=\"1.0.0\" ProjectName=\"Quandrel ZARN\"\n"
                             "               ProjectVersion=\"1.0.0\" Tags=\"warm;soft\"/>\n");
    sink ("info", juce::MemoryBlock (info.toRawUTF8(), info.getNumBytesAsUTF8()));

    for (auto* json : { "{\"ZqyName\": \"Pads\"}", "{\"ZqyName\": \"../up\"}" })
    {
        juce::MemoryOutputStream out;
        out.writeInt (0);
        out.write (json, strlen (json));
        out.writeByte (0);
        out.writeInt (1);
        sink (juce::String ("archive_") + juce::String::toHexString (juce::String (json).hashCode()), out.getMemoryBlock());
    }
}

TAIV_FUZZ_TARGET ("expansion_info", run, writeSeeds)
} // namespace fuzz_expansion_info
