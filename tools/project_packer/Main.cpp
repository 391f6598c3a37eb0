// Packs the authored project into the blocks the plug-in carries built in.
//
//   taiv_project_packer <project folder> <output folder>
//
// Writes ModuleTree.dat, ScriptTree.dat and UserPresets.dat (zstd frames of
// value trees, level 19, with the preset, scripts and user-preset
// dictionaries) and the four pool streams. Every block is expanded again and
// compared with its source tree before the tool succeeds, so a build never
// embeds a block that would not expand at start-up.

#include "tools/project_packer/ProjectPacker.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: taiv_project_packer <project folder> <output folder>\n";
        return 2;
    }

    const juce::File project (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    const auto result = taiv::ProjectPacker::packProject (project, output);

    if (result.failed())
    {
        std::cerr << "taiv_project_packer: " << result.getErrorMessage() << "\n";
        return 1;
    }

    return 0;
}
