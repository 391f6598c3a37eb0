#pragma once

#include "dsp_network/DspNetwork.h"
#include "dsp_network/ProcessData.h"
#include "dsp_network/hosts/NetworkVoiceBlock.h"
#include "scripting/api/ScriptingApi.h"

namespace taiv
{

class JavascriptProcessor;
class ProcessorWithScriptingContent;
class ScriptParameterHandler;

/** What the script modules that host a network (the master and polyphonic
    script effects, the script synthesiser) set up alike. */
namespace ScriptNetworkModule
{

/** The channels one voice processes at most; further channels pass unchanged
    (a routing matrix allows sixteen). */
constexpr int maxChannels = 16;

/** Engine, Console, Settings, FileSystem, Content, Libraries and Buffer on the
    module's engine; returns the Engine object the module keeps. Script thread. */
juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> registerApiClasses (JavascriptProcessor& jp, ProcessorWithScriptingContent& owner,
                                                                          Processor& p);

/** The handler attributes go through: while the active network forwards
    controls to parameters its project node's (when enabled) or its own, else
    the content's. */
ScriptParameterHandler& getParameterHandler (scriptnode::DspNetwork* activeNetwork, ScriptParameterHandler& contentHandler);

/** Hands process the block of one voice over up to maxChannels channels of b
    from startSample; the network's root handler sees the voice index meanwhile.
    Audio thread, inside the network's read scope; never allocates. */
template <class ProcessFunction>
void processVoice (scriptnode::DspNetwork& n, juce::AudioBuffer<float>& b, int startSample, int numSamples, int voiceIndex,
                   ProcessFunction&& process)
{
    float* channels[maxChannels] = {};
    const auto numChannels = juce::jmin (maxChannels, b.getNumChannels());

    for (int c = 0; c < numChannels; ++c)
        channels[c] = b.getWritePointer (c) + startSample;

    scriptnode::ProcessBlockData d;
    d.channels = channels;
    d.numChannels = numChannels;
    d.numSamples = numSamples;

    auto& handler = scriptnode::NetworkVoiceBlock::getRootHandler (n);

    if (handler.isEnabled())
        handler.setVoiceIndex (voiceIndex);

    process (d);

    if (handler.isEnabled())
        handler.setVoiceIndex (-1);
}

} // namespace ScriptNetworkModule

} // namespace taiv
