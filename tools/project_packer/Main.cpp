// Packs the authored project into the blocks the plug-in carries built in.
//
//   taiv_project_packer <project folder> <output folder> [--images FOLDER]...
//
// Writes ModuleTree.dat, ScriptTree.dat and UserPresets.dat (zstd frames of
// value trees, level 19, with the preset, scripts and user-preset
// dictionaries) and the four pool streams; the image pool takes the project's
// "Images" and every --images folder. Every block is expanded again and
// compared with its source tree before the tool succeeds, so a build never
// embeds a block that would not expand at start-up.

#include "core/platform/SystemNames.h"
#include "tools/project_packer/ProjectPacker.h"

#include <iostream>

int main (int argc, char* argv[])
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::Array<juce::File> imageFolders;
    bool argumentsOk = argc >= 3;

    for (int i = 3; argumentsOk && i < argc; i += 2)
    {
        argumentsOk = i + 1 < argc && juce::String (argv[i]) == "--images";

        if (argumentsOk)
            imageFolders.add (cwd.getChildFile (taiv::platform::textOfSystemName (argv[i + 1])));
    }

    if (! argumentsOk)
    {
        std::cerr << "usage: taiv_project_packer <project folder> <output folder> [--images FOLDER]...\n";
        return 2;
    }

    const auto project = cwd.getChildFile (taiv::platform::textOfSystemName (argv[1]));
    const auto output = cwd.getChildFile (taiv::platform::textOfSystemName (argv[2]));

    const auto result = taiv::ProjectPacker::packProject (project, output, imageFolders);

    if (result.failed())
    {
        std::cerr << "taiv_project_packer: " << result.getErrorMessage() << "\n";
        return 1;
    }

    return 0;
}
