// Starts the engine from a packed project and fails when a script does not
// compile, a network has an error or the console reports one.
//
//   taiv_project_check <pack folder>
//
// Run by the build after the packer, so a broken project fails the build
// instead of the plug-in's start-up.

#include "core/platform/SystemNames.h"
#include "tools/project_packer/ProjectCheck.h"

#include <cstdlib>
#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: taiv_project_check <pack folder>\n";
        return 2;
    }

    // The engine reads and writes its settings below the home folder: keep the
    // build's user out of it.
    const auto home = juce::File::createTempFile ("project-check-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    int exitCode = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (taiv::platform::textOfSystemName (argv[1])));
        const auto result = taiv::ProjectCheck::checkPackedProject (folder);

        if (result.failed())
        {
            std::cerr << "taiv_project_check: the packed project is broken:\n" << result.getErrorMessage() << "\n";
            exitCode = 1;
        }
    }

    home.deleteRecursively();
    return exitCode;
}
