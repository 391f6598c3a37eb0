/*
 * Ties the analyser modules of a processor tree to displays that draw their ring buffers.
 * collectAnalysers finds the modules, createDisplay builds a display and binds it to the buffer,
 * and from then on a timer repaints it, with colours looked up at the hosting parent. The module
 * is held weakly and may go first, while the buffer is unbound by each display's own destructor.
 */
#include "widgets/data_editors/AudioAnalyserComponent.h"

#include "data/ExternalData.h"

namespace taiv
{

namespace
{
const juce::Identifier analyserTypeId ("Analyser");
} // namespace

SimpleRingBuffer* AudioAnalyserComponent::getAnalyserBuffer (Processor* module)
{
    if (module == nullptr || module->getType() != analyserTypeId)
        return nullptr;

    auto* holder = dynamic_cast<snex::ExternalDataHolder*> (module);

    if (holder == nullptr || holder->getNumDataObjects (snex::ExternalData::DataType::DisplayBuffer) == 0)
        return nullptr;

    return holder->getDisplayBuffer (0);
}

AudioAnalyserComponent::AudioAnalyserComponent (Processor* module)
    : analyser (module)
{
    setColour (RingBufferComponentBase::bgColour, juce::Colours::transparentBlack);
    startTimer (refreshIntervalMs);
}

AudioAnalyserComponent::~AudioAnalyserComponent()
{
    stopTimer();
}

juce::Colour AudioAnalyserComponent::getAnalyserColour (int colourId) const
{
    if (colourId < RingBufferComponentBase::bgColour || colourId > RingBufferComponentBase::lineColour)
        return juce::Colours::transparentBlack;

    // The parents are searched at every call, so a display moved to another panel takes that
    // panel's colours without being told.
    for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (auto* source = dynamic_cast<const ColourSource*> (p))
            return source->getAnalyserPanelColour (colourId);

    if (colourId == RingBufferComponentBase::bgColour)
        return findColour (RingBufferComponentBase::bgColour);

    return juce::Colour (0xFF555555);
}

void AudioAnalyserComponent::collectAnalysers (Processor* root, juce::Array<juce::WeakReference<Processor>>& list)
{
    if (root == nullptr)
        return;

    if (root->getType() == analyserTypeId)
        list.add (root);

    for (int i = 0; i < root->getNumChildProcessors(); ++i)
        collectAnalysers (root->getChildProcessor (i), list);
}

juce::Component* AudioAnalyserComponent::createDisplay (Processor* module, int index)
{
    auto* buffer = getAnalyserBuffer (module);

    // Tested before anything is allocated, so a failure leaves nothing to delete.
    if (buffer == nullptr)
        return nullptr;

    // Both pointers mean the same object through two unrelated base classes, so each is converted
    // from the concrete type, where the compiler knows the offsets.
    RingBufferComponentBase* base = nullptr;
    juce::Component* c = nullptr;

    switch (index)
    {
        case 0: { auto* d = new Goniometer (module); base = d; c = d; break; }
        case 1: { auto* d = new Oscilloscope (module); base = d; c = d; break; }
        case 2: { auto* d = new FFTDisplay (module); base = d; c = d; break; }
        default: return nullptr;
    }

    base->setComplexDataUIBase (buffer);
    return c;
}

//==============================================================================
Goniometer::Goniometer (Processor* module) : AudioAnalyserComponent (module) {}
// Unbinding happens here, while the display's overrides still exist; in the base destructors a
// virtual call would no longer reach them.
Goniometer::~Goniometer() { setComplexDataUIBase (nullptr); }

Oscilloscope::Oscilloscope (Processor* module) : AudioAnalyserComponent (module) {}
Oscilloscope::~Oscilloscope() { setComplexDataUIBase (nullptr); }

FFTDisplay::FFTDisplay (Processor* module) : AudioAnalyserComponent (module) {}
FFTDisplay::~FFTDisplay() { setComplexDataUIBase (nullptr); }

double FFTDisplay::getDisplaySampleRate() const
{
    auto* p = analyser.get();
    return p != nullptr && p->getSampleRate() > 0.0 ? p->getSampleRate() : 44100.0;
}

} // namespace taiv
