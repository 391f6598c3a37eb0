#include "modules/MidiProcessor.h"

namespace taiv
{

MidiProcessor::MidiProcessor (MainController* mc, const juce::String& id)
    : Processor (mc, id, 1)
{
}

MidiProcessor::~MidiProcessor()
{
    masterReference.clear();
}

} // namespace taiv
