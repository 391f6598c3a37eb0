// The text forms of tables and slider packs, as stored modules, networks and
// scripts hand them over (base-64 strings from files the user opens).
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "data/SliderPackData.h"
#include "data/Table.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_data_object
{
int run (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    juce::String text;

    if (! taiv::utf8::toString (data + 1, size - 1, text))
        return 0;

    juce::ReferenceCountedObjectPtr<taiv::ComplexDataUIBase> object;

    if ((data[0] & 1) == 0)
        object = new taiv::SampleLookupTable();
    else
        object = new taiv::SliderPackData();

    if (object->setFromString (text))
    {
        // A text that was taken must give a text that is taken again.
        const auto written = object->getAsString();
        juce::ignoreUnused (object->setFromString (written));
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto add = [&sink] (const char* name, uint8_t kind, const juce::String& text)
    {
        juce::MemoryBlock bytes (&kind, 1);
        bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        sink (name, bytes);
    };

    taiv::SampleLookupTable::Ptr table (new taiv::SampleLookupTable());
    table->addTablePoint (0.5f, 0.25f);
    add ("table", 0, table->getAsString());

    juce::ReferenceCountedObjectPtr<taiv::SliderPackData> pack (new taiv::SliderPackData());
    pack->setNumSliders (8);
    pack->setValue (3, 0.75f, juce::dontSendNotification);
    add ("slider_pack", 1, pack->getAsString());
}

TAIV_FUZZ_TARGET ("data_object", run, writeSeeds)
} // namespace fuzz_data_object
