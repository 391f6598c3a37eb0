#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
#include "plugin/UserPresetFiles.h"
#include "core/platform/Platform.h"

// A project may stream many sample files at once: the limit on open files is
// raised when the library loads, before the host asks the factory for anything.
[[maybe_unused]] static const bool openFileLimitRaised = taiv::platform::raiseOpenFileLimit();

// The one function the VST3 wrapper calls to create the plug-in's processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's message thread stops with the last instance, and its start for the
    // next one loads JUCE's X libraries anew (and unloads them again where there
    // is no display) while the host's thread waits: from the first instance on
    // they stay loaded, and that start finds them.
    [[maybe_unused]] static const int xLibrariesKept = taiv::platform::keepLibrariesLoaded (
        { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXrender.so.1", "libXrandr.so.2" });

    return taiv::createFrontendProcessor (taiv::EmbeddedProject::getBuiltIn(),
                                          taiv::UserPresetFiles::getFolder()).release();
}
