// zstd frames from outside (embedded blocks, pool files, presets) expanded into
// value trees, texts and memory blocks, with and without each built-in dictionary.
// The first byte picks the dictionary and the kind of content.
#include "fuzz/FuzzTarget.h"

#include "codec/zstd/ZCompressor.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_zstd_frames
{
constexpr size_t maxContent = 16 << 20;   // beyond this a fuzzer run only measures memory

template <typename Provider>
void expandAs (int kind, const juce::MemoryBlock& frame)
{
    // Being a function-local static, the compressor is built on the first call for its Provider
    // and then serves every later input of the process, so its set-up cost is paid once and not
    // per run.
    static zstd::ZCompressor<Provider> compressor (zstd::ZCompressor<Provider>::expandOnly, 1);
    compressor.setMaximumContentSize (maxContent);

    if (kind == 0)
    {
        juce::ValueTree v;
        compressor.expand (frame, v);
    }
    else if (kind == 1)
    {
        juce::String text;
        compressor.expand (frame, text);
    }
    else
    {
        // This form of expand takes a block it may change, while frame is const, so it works on a
        // copy.
        auto block = frame;
        compressor.expand (block);
    }
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    // The selector byte has to exist before it is read. An input of exactly one byte goes on with
    // an empty frame.
    if (size < 1)
        return 0;

    const juce::MemoryBlock frame (data + 1, size - 1);
    // Byte 7 gives 7 % 3 = 1, a text, and (7 / 3) % 5 = 2, the Javascript dictionary. From 15 on
    // the choices repeat, so no byte value is refused.
    const int kind = data[0] % 3;

    switch ((data[0] / 3) % 5)
    {
        case 0:  expandAs<zstd::NoDictionaryProvider<void>> (kind, frame); break;
        case 1:  expandAs<taiv::PresetDictionaryProvider> (kind, frame); break;
        case 2:  expandAs<taiv::JavascriptDictionaryProvider> (kind, frame); break;
        case 3:  expandAs<taiv::UserPresetDictionaryProvider> (kind, frame); break;
        default: expandAs<taiv::SampleMapDictionaryProvider> (kind, frame); break;
    }

    return 0;
}

template <typename Provider>
void seedsOf (int dictionary, const taiv::fuzz::SeedSink& sink)
{
    zstd::ZCompressor<Provider> compressor (zstd::ZCompressor<Provider>::compressOnly, 3);

    juce::ValueTree tree ("Preset");
    tree.setProperty ("Version", "1.0.0", nullptr);
    juce::ValueTree module ("Processor");
    module.setProperty ("Type", "SynthChain", nullptr);
    module.setProperty ("ID", "Master Chain", nullptr);
    module.setProperty ("Gain", 1.0, nullptr);
    tree.appendChild (module, nullptr);

    const juce::String text ("Content.makeFrontInterface(600, 500);\nconst var knob = Content.addKnob(\"Ratio\", 10, 10);\n");
    // The length is given because the data begins with a zero byte, which would end a C string at
    // once: four control bytes and six characters make 10.
    juce::MemoryBlock bytes ("\x00\x01\x02\x03 block", 10);

    auto add = [&] (int kind, const juce::MemoryBlock& frame, const char* what)
    {
        juce::MemoryBlock input;
        // Makes room for one byte in front of the frame; the next line overwrites it with the
        // selector.
        input.append ("", 1);
        // The reverse of the split in run: dictionary 4 with kind 2 gives 14, and 14 % 3 = 2, 14 /
        // 3 = 4. The numbers here and there must change together.
        static_cast<uint8_t*> (input.getData())[0] = (uint8_t) (dictionary * 3 + kind);
        input.append (frame.getData(), frame.getSize());
        sink (juce::String (what) + "_" + juce::String (dictionary), input);
    };

    juce::MemoryBlock frame;

    if (compressor.compress (tree, frame).wasOk())
        add (0, frame, "tree");

    if (compressor.compress (text, frame).wasOk())
        add (1, frame, "text");

    // The one-argument compress works in place, so the raw bytes go into frame first and replace
    // the text's frame.
    frame = bytes;

    if (compressor.compress (frame).wasOk())
        add (2, frame, "block");
}

// Each number must match the case in run that uses the same provider; otherwise a seed is expanded
// with another dictionary than it was compressed with.
void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    seedsOf<zstd::NoDictionaryProvider<void>> (0, sink);
    seedsOf<taiv::PresetDictionaryProvider> (1, sink);
    seedsOf<taiv::JavascriptDictionaryProvider> (2, sink);
    seedsOf<taiv::UserPresetDictionaryProvider> (3, sink);
    seedsOf<taiv::SampleMapDictionaryProvider> (4, sink);
}

TAIV_FUZZ_TARGET ("zstd_frames", run, writeSeeds)
} // namespace fuzz_zstd_frames
