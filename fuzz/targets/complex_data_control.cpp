// The saved values of an interface with a table, a slider pack and an audio
// waveform: a binary "Content" tree as presets and the plug-in state carry
// it, whose "data", "fileName", "rangeStart" and "rangeEnd" go straight into
// the components' data objects.
#include "fuzz/FuzzTarget.h"

#include "core/valuetree/ValueTreeStream.h"
#include "scripting/api/ComplexDataScriptComponent.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_complex_data_control
{
using Content = taiv::ScriptingApi::Content;

/** Audio for references "{LEN}<n>" (n up to 4096), nothing else: a preset's
    file name must not reach the file system here. */
struct LengthOnlyProvider : public taiv::MultiChannelAudioBuffer::DataProvider
{
    taiv::MultiChannelAudioBuffer::SampleReference::Ptr loadFile (const juce::String& ref) override
    {
        if (! ref.startsWith ("{LEN}"))
            return nullptr;

        const auto n = juce::jlimit (0, 4096, ref.substring (5).getIntValue());
        taiv::MultiChannelAudioBuffer::SampleReference::Ptr r (new taiv::MultiChannelAudioBuffer::SampleReference());
        r->reference = ref;
        r->buffer.setSize (2, n);
        r->buffer.clear();
        r->sampleRate = 44100.0;
        return r;
    }
};

Content::Ptr makeContent()
{
    Content::Ptr content (new Content (nullptr));

    for (auto* type : { "ScriptTable", "ScriptSliderPack", "ScriptAudioWaveform" })
        content->addComponent (type, juce::String (type).fromFirstOccurrenceOf ("Script", false, false), 0, 0);

    if (auto* w = dynamic_cast<Content::ScriptAudioWaveform*> (content->getComponentWithName ("AudioWaveform")))
        if (auto* buffer = w->getShownBuffer())
            buffer->setProvider (new LengthOnlyProvider());

    return content;
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    if (size > 65536)
        return 0;

    // Through the checked reader, as the restores of presets and states read.
    juce::ValueTree tree;

    if (taiv::ValueTreeStream::read (data, size, tree).failed() || ! tree.isValid())
        return 0;

    auto content = makeContent();
    content->restoreFromValueTree (tree);

    // What was taken is written and read again.
    const auto values = content->exportAsValueTree();
    content->restoreFromValueTree (values);

    if (auto* pack = dynamic_cast<Content::ScriptSliderPack*> (content->getComponentWithName ("SliderPack")))
    {
        pack->getValue();
        pack->setAllValues (0.5);
    }

    if (auto* table = dynamic_cast<Content::ScriptTable*> (content->getComponentWithName ("Table")))
        table->getTableValue (0.5);

    content = nullptr;
    taiv::fuzz::deliverPostedMessages();
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    taiv::fuzz::initialiseJuce();

    auto emit = [&] (const char* name, const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        sink (name, out.getMemoryBlock());
    };

    auto content = makeContent();

    if (auto* table = dynamic_cast<Content::ScriptTable*> (content->getComponentWithName ("Table")))
        if (auto* t = dynamic_cast<taiv::Table*> (table->getShownData()))
            t->addTablePoint (0.4f, 0.8f);

    if (auto* pack = dynamic_cast<Content::ScriptSliderPack*> (content->getComponentWithName ("SliderPack")))
        pack->setValue (juce::Array<juce::var> { 0.25, 0.5, 1.0 });

    if (auto* w = dynamic_cast<Content::ScriptAudioWaveform*> (content->getComponentWithName ("AudioWaveform")))
        if (auto* buffer = w->getShownBuffer())
        {
            buffer->setFromString ("{LEN}1000");
            buffer->setRange ({ 100, 900 });
        }

    emit ("all_three", content->exportAsValueTree());

    // An older waveform state with only its file name, and a reversed range.
    juce::ValueTree older ("Content");
    juce::ValueTree control ("Control");
    control.setProperty ("type", "ScriptAudioWaveform", nullptr);
    control.setProperty ("id", "AudioWaveform", nullptr);
    control.setProperty ("value", 0, nullptr);
    control.setProperty ("fileName", "{LEN}300", nullptr);
    control.setProperty ("rangeStart", 200, nullptr);
    control.setProperty ("rangeEnd", 50, nullptr);
    older.appendChild (control, nullptr);
    emit ("older_waveform", older);

    content = nullptr;
    taiv::fuzz::deliverPostedMessages();
}

TAIV_FUZZ_TARGET ("complex_data_control", run, writeSeeds)
} // namespace fuzz_complex_data_control
