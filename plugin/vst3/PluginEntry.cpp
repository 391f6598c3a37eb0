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
    return taiv::createFrontendProcessor (taiv::EmbeddedProject::getBuiltIn(),
                                          taiv::UserPresetFiles::getFolder()).release();
}
