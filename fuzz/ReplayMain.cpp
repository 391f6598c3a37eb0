#include "core/platform/SystemNames.h"
#include "fuzz/FuzzTarget.h"

#include <iostream>

// Runs fuzz targets without fuzzing: over their seeds and over files (the
// checked-in corpus and saved crash inputs), so that a fixed fault stays
// fixed in every build, also without clang.
//
//   taiv_fuzz_replay list
//   taiv_fuzz_replay seeds <target> <folder>          writes the seeds as files
//   taiv_fuzz_replay replay <target> [file|folder]...  runs the seeds, then the files

namespace
{
using taiv::fuzz::Target;

const Target* findTarget (const juce::String& name)
{
    for (auto& t : taiv::fuzz::getTargets())
        if (name == t.name)
            return &t;

    std::cerr << "No fuzz target \"" << name << "\"\n";
    return nullptr;
}

int runOne (const Target& t, const juce::String& what, const juce::MemoryBlock& bytes)
{
    // A copy of exactly the input's size, so that reading one byte too far is caught.
    std::vector<uint8_t> input (static_cast<const uint8_t*> (bytes.getData()),
                                static_cast<const uint8_t*> (bytes.getData()) + bytes.getSize());
    std::cout << "  " << what << " (" << input.size() << " bytes)" << std::endl;
    return t.run (input.data(), input.size());
}
int finish()
{
    for (auto& calls = taiv::fuzz::getShutdownCalls(); ! calls.empty(); calls.pop_back())
        calls.back()();

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    taiv::fuzz::initialiseJuce();
    const juce::String mode = argc > 1 ? argv[1] : "";

    if (mode == "list")
    {
        for (auto& t : taiv::fuzz::getTargets())
            std::cout << t.name << "\n";

        return 0;
    }

    if (argc < 3 || (mode != "seeds" && mode != "replay"))
    {
        std::cerr << "usage: taiv_fuzz_replay list | seeds <target> <folder> | replay <target> [file|folder]...\n";
        return 2;
    }

    const auto* target = findTarget (argv[2]);

    if (target == nullptr)
        return 2;

    if (mode == "seeds")
    {
        if (argc < 4)
            return 2;

        const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (taiv::platform::textOfSystemName (argv[3])));
        folder.createDirectory();
        int count = 0;

        target->writeSeeds ([&] (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
            ++count;
        });

        std::cout << count << " seeds of " << target->name << " in " << folder.getFullPathName() << "\n";
        return finish();
    }

    int numInputs = 0;

    target->writeSeeds ([&] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        runOne (*target, "seed " + name, bytes);
        ++numInputs;
    });

    for (int i = 3; i < argc; ++i)
    {
        const juce::File path (juce::File::getCurrentWorkingDirectory().getChildFile (taiv::platform::textOfSystemName (argv[i])));
        juce::Array<juce::File> files;

        if (path.isDirectory())
            files = path.findChildFiles (juce::File::findFiles, true, "*");
        else if (path.existsAsFile())
            files.add (path);

        files.sort();

        for (auto& f : files)
        {
            if (f.getFileName().startsWithChar ('.'))
                continue;

            juce::MemoryBlock bytes;
            f.loadFileAsData (bytes);
            runOne (*target, f.getFullPathName(), bytes);
            ++numInputs;
        }
    }

    std::cout << target->name << ": " << numInputs << " inputs ran clean\n";

    return finish();
}
