#include "plugin/FrontendProcessor.h"

// The one function the VST3 wrapper calls to create the plug-in's processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new taiv::FrontendProcessor();
}
