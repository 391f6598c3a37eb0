// Trains the zstd dictionaries that the plug-in carries, from sample data
// that this program makes itself with a fixed seed, so that every build
// produces the same dictionaries. Writes one ".dict" file per dictionary and
// a C++ source that embeds them.
//
// Usage: taiv_zstd_dictionary_trainer <output folder>

#include "core/platform/SystemNames.h"

#include <juce_data_structures/juce_data_structures.h>

#define ZDICT_STATIC_LINKING_ONLY
#include <zdict.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace
{

struct Samples
{
    std::vector<char> bytes;
    std::vector<size_t> sizes;

    void add (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        bytes.insert (bytes.end(), (const char*) out.getData(), (const char*) out.getData() + out.getDataSize());
        sizes.push_back (out.getDataSize());
    }
};

juce::String pick (juce::Random& r, std::initializer_list<const char*> names)
{
    return *(names.begin() + r.nextInt ((int) names.size()));
}

juce::String makeName (juce::Random& r)
{
    return pick (r, { "Gain", "Attack", "Release", "Ratio", "Threshold", "Knee", "Drive", "Mix", "Output",
                      "Input", "Tone", "Character", "Lookahead", "Sidechain", "Makeup", "Stereo" })
           + juce::String (r.nextInt (8) + 1);
}

// Module trees, as the preset dictionary sees them.
juce::ValueTree makeProcessor (juce::Random& r, int depth)
{
    static const char* types[] = { "SynthChain", "ScriptProcessor", "ScriptFX", "SimpleGain", "PolyFilterEffect",
                                   "Dynamics", "SimpleEnvelope", "AHDSR", "LFO", "Velocity", "SineSynth",
                                   "StreamingSampler", "MidiPlayer", "Saturator", "StereoFX" };
    juce::ValueTree p ("Processor");
    const juce::String type = types[r.nextInt (juce::numElementsInArray (types))];
    p.setProperty ("Type", type, nullptr);
    p.setProperty ("ID", type + juce::String (r.nextInt (20)), nullptr);
    p.setProperty ("Bypassed", r.nextInt (5) == 0, nullptr);

    for (int i = r.nextInt (8); --i >= 0;)
        p.setProperty (makeName (r), juce::roundToInt (r.nextFloat() * 2000.0f) / 100.0, nullptr);

    if (type.startsWith ("Script"))
        p.setProperty ("Script", "include(\"" + makeName (r) + ".js\");", nullptr);

    juce::ValueTree editor ("EditorStates");
    editor.setProperty ("BodyShown", r.nextBool(), nullptr);
    editor.setProperty ("Visible", r.nextBool(), nullptr);
    editor.setProperty ("Folded", r.nextBool(), nullptr);
    p.appendChild (editor, nullptr);

    juce::ValueTree children ("ChildProcessors");

    if (depth < 3)
        for (int i = r.nextInt (4); --i >= 0;)
            children.appendChild (makeProcessor (r, depth + 1), nullptr);

    p.appendChild (children, nullptr);

    if (depth == 0)
    {
        juce::ValueTree routing ("RoutingMatrix");
        routing.setProperty ("NumSourceChannels", 2, nullptr);
        routing.setProperty ("Channel0", 0, nullptr);
        routing.setProperty ("Send0", -1, nullptr);
        routing.setProperty ("Channel1", 1, nullptr);
        routing.setProperty ("Send1", -1, nullptr);
        p.appendChild (routing, nullptr);
        p.appendChild (juce::ValueTree ("macro_controls"), nullptr);
        p.appendChild (juce::ValueTree ("MidiAutomation"), nullptr);
        p.appendChild (juce::ValueTree ("MPEData"), nullptr);
    }

    return p;
}

juce::String makeScript (juce::Random& r)
{
    juce::String s;
    const int numControls = 2 + r.nextInt (10);

    for (int i = 0; i < numControls; ++i)
    {
        auto name = makeName (r);
        auto kind = pick (r, { "Knob", "Button", "ComboBox", "Label", "Panel" });
        s << "const var " << name << " = Content.add" << kind << "(\"" << name << "\", "
          << r.nextInt (600) << ", " << r.nextInt (400) << ");\n"
          << name << ".set(\"text\", \"" << name << "\");\n"
          << name << ".setControlCallback(on" << name << "Control);\n\n"
          << "inline function on" << name << "Control(component, value)\n{\n"
          << "\tlocal v = value * " << r.nextInt (100) << ";\n"
          << "\tif (v > " << r.nextInt (50) << ")\n\t\tConsole.print(\"" << name << ": \" + v);\n"
          << "\tSynth.getEffect(\"Dynamics\").setAttribute(" << r.nextInt (12) << ", v);\n};\n\n";
    }

    s << "function onNoteOn()\n{\n\tlocal n = Message.getNoteNumber();\n}\n"
      << "function onNoteOff()\n{\n}\nfunction onController()\n{\n}\n"
      << "function onTimer()\n{\n}\nfunction onControl(number, value)\n{\n}\n";
    return s;
}

juce::ValueTree makeNode (juce::Random& r, int depth)
{
    juce::ValueTree node ("Node");
    const juce::String path = depth < 2 && r.nextBool() ? pick (r, { "container.chain", "container.split", "container.frame2_block" })
                                                         : pick (r, { "core.gain", "math.mul", "math.tanh", "filters.svf",
                                                                      "dynamics.comp", "control.xfader", "core.smoother" });
    node.setProperty ("ID", path.fromLastOccurrenceOf (".", false, false) + juce::String (r.nextInt (10)), nullptr);
    node.setProperty ("FactoryPath", path, nullptr);
    node.setProperty ("Bypassed", false, nullptr);

    juce::ValueTree parameters ("Parameters");

    for (int i = r.nextInt (5); --i >= 0;)
    {
        juce::ValueTree parameter ("Parameter");
        parameter.setProperty ("MinValue", 0.0, nullptr);
        parameter.setProperty ("MaxValue", 1.0 + r.nextInt (100), nullptr);
        parameter.setProperty ("ID", makeName (r), nullptr);
        parameter.setProperty ("Value", r.nextFloat(), nullptr);
        parameters.appendChild (parameter, nullptr);
    }

    node.appendChild (parameters, nullptr);

    if (path.startsWith ("container"))
    {
        juce::ValueTree nodes ("Nodes");

        for (int i = 1 + r.nextInt (4); --i >= 0;)
            nodes.appendChild (makeNode (r, depth + 1), nullptr);

        node.appendChild (nodes, nullptr);
    }

    return node;
}

juce::ValueTree makeScriptTree (juce::Random& r)
{
    juce::ValueTree root ("ExternalFiles");
    juce::ValueTree scripts ("ExternalScripts");

    for (int i = 1 + r.nextInt (3); --i >= 0;)
    {
        juce::ValueTree script ("Script");
        script.setProperty ("FileName", "{PROJECT_FOLDER}" + makeName (r) + ".js", nullptr);
        script.setProperty ("Content", makeScript (r), nullptr);
        scripts.appendChild (script, nullptr);
    }

    juce::ValueTree networks ("Networks");
    juce::ValueTree network ("Network");
    network.setProperty ("ID", makeName (r), nullptr);
    network.appendChild (makeNode (r, 0), nullptr);
    networks.appendChild (network, nullptr);

    root.appendChild (scripts, nullptr);
    root.appendChild (juce::ValueTree ("CustomFonts"), nullptr);
    root.appendChild (juce::ValueTree ("MarkdownDocs"), nullptr);
    root.appendChild (networks, nullptr);
    return root;
}

juce::ValueTree makeUserPreset (juce::Random& r)
{
    juce::ValueTree preset ("Preset");
    preset.setProperty ("Version", "1.0." + juce::String (r.nextInt (10)), nullptr);
    juce::ValueTree content ("Content");

    for (int i = 2 + r.nextInt (16); --i >= 0;)
    {
        juce::ValueTree control ("Control");
        control.setProperty ("type", pick (r, { "ScriptSlider", "ScriptButton", "ScriptComboBox" }), nullptr);
        control.setProperty ("id", makeName (r), nullptr);
        control.setProperty ("value", juce::roundToInt (r.nextFloat() * 1000.0f) / 10.0, nullptr);
        content.appendChild (control, nullptr);
    }

    preset.appendChild (content, nullptr);
    preset.appendChild (juce::ValueTree ("MidiAutomation"), nullptr);
    preset.appendChild (juce::ValueTree ("MPEData"), nullptr);

    juce::ValueTree file ("PresetFile");
    file.setProperty ("FileName", makeName (r), nullptr);
    file.setProperty ("isDirectory", false, nullptr);
    file.appendChild (preset, nullptr);

    juce::ValueTree bank ("Bank");
    bank.setProperty ("FileName", pick (r, { "Factory", "Drums", "Bus", "Vocals", "Mastering" }), nullptr);
    bank.setProperty ("isDirectory", true, nullptr);
    bank.appendChild (file, nullptr);

    juce::ValueTree root ("UserPresets");
    root.appendChild (bank, nullptr);
    return root;
}

juce::ValueTree makeSampleMap (juce::Random& r)
{
    juce::ValueTree map ("samplemap");
    const auto name = makeName (r);
    map.setProperty ("ID", name, nullptr);
    map.setProperty ("RRGroupAmount", 1 + r.nextInt (4), nullptr);
    map.setProperty ("MicPositions", ";", nullptr);
    map.setProperty ("SaveMode", r.nextInt (3), nullptr);

    for (int i = 4 + r.nextInt (40); --i >= 0;)
    {
        juce::ValueTree sample ("sample");
        const int root = 24 + r.nextInt (80);
        const int lowVelocity = r.nextInt (4) * 32;
        sample.setProperty ("FileName", "{PROJECT_FOLDER}" + name + "/" + name + "_" + juce::String (root)
                                            + "_v" + juce::String (lowVelocity) + ".wav", nullptr);
        sample.setProperty ("Root", root, nullptr);
        sample.setProperty ("HiKey", root + r.nextInt (3), nullptr);
        sample.setProperty ("LoKey", root - r.nextInt (3), nullptr);
        sample.setProperty ("LoVel", lowVelocity, nullptr);
        sample.setProperty ("HiVel", lowVelocity + 31, nullptr);
        sample.setProperty ("RRGroup", 1 + r.nextInt (4), nullptr);
        sample.setProperty ("Volume", -r.nextInt (12), nullptr);
        sample.setProperty ("SampleStart", r.nextInt (2000), nullptr);
        sample.setProperty ("SampleEnd", 40000 + r.nextInt (400000), nullptr);

        if (r.nextBool())
        {
            sample.setProperty ("LoopEnabled", 1, nullptr);
            sample.setProperty ("LoopStart", 20000 + r.nextInt (10000), nullptr);
            sample.setProperty ("LoopEnd", 35000 + r.nextInt (10000), nullptr);
            sample.setProperty ("LoopXFade", r.nextInt (4000), nullptr);
        }

        map.appendChild (sample, nullptr);
    }

    return map;
}

struct Dictionary
{
    const char* name;       // symbol and file name
    unsigned int id;        // distinct for every dictionary
    size_t capacity;
    std::function<juce::ValueTree (juce::Random&)> makeSample;
    int numSamples;
};

bool train (const Dictionary& d, const juce::File& folder, juce::MemoryOutputStream& source)
{
    juce::Random random ((juce::int64) d.id);
    Samples samples;

    for (int i = 0; i < d.numSamples; ++i)
        samples.add (d.makeSample (random));

    std::vector<char> dictionary (d.capacity);

    ZDICT_fastCover_params_t params {};
    params.k = 200;
    params.d = 8;
    params.f = 20;
    params.accel = 1;
    params.nbThreads = 1;
    params.zParams.compressionLevel = 19;
    params.zParams.dictID = d.id;

    const auto size = ZDICT_trainFromBuffer_fastCover (dictionary.data(), dictionary.size(), samples.bytes.data(),
                                                       samples.sizes.data(), (unsigned) samples.sizes.size(), params);

    if (ZDICT_isError (size))
    {
        std::fprintf (stderr, "Training the %s dictionary failed: %s\n", d.name, ZDICT_getErrorName (size));
        return false;
    }

    if (! folder.getChildFile (juce::String (d.name) + ".dict").replaceWithData (dictionary.data(), size))
        return false;

    source << "extern const unsigned char " << d.name << "[] = {";

    for (size_t i = 0; i < size; ++i)
        source << (i % 24 == 0 ? "\n    " : "") << (int) (unsigned char) dictionary[i] << ",";

    source << "\n};\nextern const size_t " << d.name << "Size = " << (int) size << ";\n\n";
    return true;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 1;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (taiv::platform::textOfSystemName (argv[1])));
    folder.createDirectory();

    const Dictionary dictionaries[] = {
        { "preset",     0x54410001, 16384, [] (juce::Random& r) { return makeProcessor (r, 0); }, 1500 },
        { "javascript", 0x54410002, 65536, makeScriptTree, 1500 },
        { "userPreset", 0x54410003, 32768, makeUserPreset, 3000 },
        { "sampleMap",  0x54410004, 32768, makeSampleMap, 1500 },
    };

    // A stream grows geometrically; appending to a string copied it whole on
    // every byte, which took minutes under the thread sanitizer.
    juce::MemoryOutputStream source;
    source << "// Generated by the dictionary trainer; do not edit.\n#include <cstddef>\n\n"
           << "namespace taiv::zstd_dictionary_data\n{\n\n";

    for (auto& d : dictionaries)
        if (! train (d, folder, source))
            return 1;

    source << "} // namespace taiv::zstd_dictionary_data\n";

    const auto target = folder.getChildFile ("ZstdDictionaryData.cpp");

    // Rewriting an unchanged file would make every build recompile it.
    const auto text = source.toString();

    if (target.loadFileAsString() != text && ! target.replaceWithText (text, false, false, "\n"))
        return 1;

    return 0;
}
