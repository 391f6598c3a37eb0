#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
#include "plugin/UserPresetFiles.h"

// The one function the VST3 wrapper calls to create the plug-in's processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return taiv::createFrontendProcessor (taiv::EmbeddedProject::getBuiltIn(),
                                          taiv::UserPresetFiles::getFolder()).release();
}
