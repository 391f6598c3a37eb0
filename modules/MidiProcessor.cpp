/*
 * Sets up the base and, on destruction, clears weak references to the processor.
 */
#include "modules/MidiProcessor.h"

namespace taiv
{

MidiProcessor::MidiProcessor (MainControllerBase* mc, const juce::String& id)
    : Processor (mc, id, 1)
{
}

MidiProcessor::~MidiProcessor()
{
    masterReference.clear();
}

} // namespace taiv
