// Binary value trees from outside (host state blocks, preset and project
// files) through the checker, then read as the restores read them. The
// audio thread's look at a state's layout goes by hand beside the reader:
// whatever the reader takes, the look must let through.
#include "fuzz/FuzzTarget.h"

#include "core/ids/StateIds.h"
#include "core/valuetree/NumericProperty.h"
#include "core/valuetree/ValueTreeStream.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_value_tree
{
void readEverything (const juce::ValueTree& v)
{
    for (int i = 0; i < v.getNumProperties(); ++i)
    {
        const auto name = v.getPropertyName (i);
        const auto& value = v.getProperty (name);
        juce::ignoreUnused (name.toString(), value.toString(), (double) value, taiv::checkedInt (value, 0));
    }

    for (const auto& child : v)
        readEverything (child);
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    juce::ValueTree v;

    const bool laidOutAsAState = taiv::ValueTreeStream::isLaidOutAsATree (data, size, taiv::StateIds::ControlData);

    if (taiv::ValueTreeStream::read (data, size, v).wasOk())
    {
        // A block the restore would take, refused by the audio thread's look.
        if (! taiv::ValueTreeStream::isLaidOutAsATree (data, size, v.getType())
            || (v.hasType (taiv::StateIds::ControlData) && ! laidOutAsAState))
            __builtin_trap();

        readEverything (v);
        // The reader drops empty binary values, which JUCE compares with a
        // null pointer to memcmp: comparing what it built is safe. A tree
        // from outside may have names no XML element can have and objects as
        // values; JUCE asserts on both as it writes them, here on purpose.
        juce::ignoreUnused (v.toXmlString(), v.isEquivalentTo (v.createCopy()));
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    juce::ValueTree v ("Root");
    v.setProperty ("int", 42, nullptr);
    v.setProperty ("double", 0.25, nullptr);
    v.setProperty ("text", juce::String::fromUTF8 ("caf\xc3\xa9"), nullptr);
    v.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    v.setProperty ("yes", true, nullptr);
    v.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    v.setProperty ("bytes", juce::MemoryBlock ("\x00\x01\x02", 3), nullptr);

    juce::ValueTree child ("Child");
    child.setProperty ("ID", "c1", nullptr);
    child.appendChild (juce::ValueTree ("Grandchild"), nullptr);
    v.appendChild (child, nullptr);

    juce::MemoryOutputStream out;
    v.writeToStream (out);
    sink ("rich_tree", out.getMemoryBlock());

    juce::ValueTree state (taiv::StateIds::ControlData);
    juce::ValueTree control ("Control");
    control.setProperty ("id", "Input", nullptr);
    control.setProperty ("value", 5.7, nullptr);
    state.appendChild (control, nullptr);
    state.setProperty (taiv::StateIds::HostTempo, 120.0, nullptr);

    juce::MemoryOutputStream stateOut;
    state.writeToStream (stateOut);
    sink ("state", stateOut.getMemoryBlock());
}

TAIV_FUZZ_TARGET ("value_tree", run, writeSeeds)
} // namespace fuzz_value_tree
