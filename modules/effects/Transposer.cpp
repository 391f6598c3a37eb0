/*
 * Shifts the transpose field of note-on events by one stored amount, which is saved and restored
 * through the single attribute.
 */
#include "modules/effects/Transposer.h"
#include "core/util/CheckedNumber.h"

namespace taiv
{

Transposer::Transposer (MainControllerBase* mc, const juce::String& id)
    : MidiProcessor (mc, id)
{
    parameterNames.add ("TransposeAmount");
}

juce::ValueTree Transposer::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();
    v.setProperty ("TransposeAmount", (double) getAttribute (0), nullptr);
    return v;
}

void Transposer::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);
    setInternalAttribute (0, checkedFloat (v.getProperty ("TransposeAmount", 0.0), 0.0f));
}

void Transposer::processEvent (TaivEvent& e)
{
    // The mask keeps the low eight bits, which are then read as signed: 127 + 1 gives 128 and
    // becomes -128, while -3 is masked to 253 and becomes -3 again.
    if (e.isNoteOn())
        // In 64 bits: a stored amount near the int range would overflow the sum.
        e.setTransposeAmount ((int8_t) (uint8_t) (((juce::int64) e.getTransposeAmount() + transposeAmount) & 0xFF));
}

} // namespace taiv
