/*
 * Puts a plug-in through generated program material, once at its defaults and once per requested
 * preset, and leaves WAV files, a level plot and a picture of the editor in the output folder. For
 * a preset, a table row becomes control values, which are edited into a copy of the saved default
 * state and restored into the host. The state is then read back and compared before the material
 * is rendered under that preset's name. splitState and joinState open and close the state around
 * such an edit. A failure in loading, in a preset, in the plot or in the editor picture ends the
 * run with 1.
 */
#include "tools/headless_host/Demo.h"

#include "tools/headless_host/AudioFiles.h"
#include "tools/headless_host/LevelPlot.h"
#include "tools/headless_host/NumberArgs.h"
#include "tools/headless_host/ProgramMaterial.h"

#include <iostream>

namespace taiv::host
{

namespace
{
    // A 1 kHz tone, the same in both channels. The level is the peak, not the RMS: -50 dB gives an
    // amplitude of about 0.00316.
    juce::AudioBuffer<float> sine (double rate, double seconds, float peakDb)
    {
        juce::AudioBuffer<float> b (2, juce::roundToInt (rate * seconds));
        const auto amplitude = juce::Decibels::decibelsToGain (peakDb);

        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));

        return b;
    }

    /** The gain a quiet sine gets, in dB: what the plug-in adds without compressing. */
    double measureQuietGain (HeadlessHost& host, double rate)
    {
        const auto in = sine (rate, 1.0, -50.0f);
        juce::AudioBuffer<float> out;
        host.render (in, out);
        // Only the second half counts, so settling in the first half second stays out of the
        // figure. At 48 kHz that is samples 24000 to 47999 of the first channel, for input and
        // output alike.
        const auto half = in.getNumSamples() / 2;
        return juce::Decibels::gainToDecibels (out.getRMSLevel (0, half, half))
               - juce::Decibels::gainToDecibels (in.getRMSLevel (0, half, half));
    }

    juce::StringArray cellsOf (const juce::String& line)
    {
        // Empty cells between two tabs are kept, so a cell's index still matches its header
        // column.
        auto cells = juce::StringArray::fromTokens (line, "\t", "");

        for (auto& c : cells)
            c = c.trim();

        return cells;
    }
}

juce::Result Demo::readPreset (const juce::File& table, const juce::String& name, juce::NamedValueSet& values)
{
    juce::StringArray lines;
    table.readLines (lines);
    juce::StringArray header;

    for (const auto& line : lines)
    {
        if (line.trim().isEmpty() || line.trimStart().startsWithChar ('#'))
            continue;

        const auto cells = cellsOf (line);

        if (header.isEmpty())
        {
            // The first line that is neither blank nor a # comment is the header; the rows after
            // it are searched for the name.
            header = cells;
            continue;
        }

        if (cells[0] != name)
            continue;

        // The loop below pairs cells and header by index, so a row with a missing or an extra cell
        // is refused rather than read shifted.
        if (cells.size() != header.size())
            return juce::Result::fail (table.getFileName() + ": the row of " + name + " does not match the header");

        // Column 0 is the preset's name. A heading may carry a note after a colon that is no part
        // of the control id: "Gain:dB" sets "Gain", and "Gain" alone stays as it is.
        for (int i = 1; i < cells.size(); ++i)
            values.set (header[i].upToFirstOccurrenceOf (":", false, false), numberArg (cells[i], 0.0, -1.0e9, 1.0e9));

        return juce::Result::ok();
    }

    // A table that can't be read yields no lines and ends here too.
    return juce::Result::fail ("No preset named '" + name + "' in " + table.getFullPathName());
}

namespace
{
    /** The plug-in's block and where it sits: inside JUCE's VST3 wrapper or alone. */
    struct StateParts
    {
        std::unique_ptr<juce::XmlElement> wrapper;
        juce::ValueTree tree;
        juce::MemoryBlock trailing;   // the wrapper's own bytes after the plug-in's tree
    };

    juce::Result splitState (const juce::MemoryBlock& state, StateParts& parts)
    {
        juce::MemoryBlock block (state);

        // Null when the bytes are not JUCE's binary XML form; the block then stays the copy of the
        // whole state made above.
        parts.wrapper = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        if (parts.wrapper != nullptr)
        {
            const auto* component = parts.wrapper->getChildByName ("IComponent");

            // This is JUCE's own base-64 text, which starts with the byte count and a dot.
            // Standard base-64 doesn't fit here; toBase64Encoding in joinState writes the matching
            // form.
            if (component == nullptr || ! block.fromBase64Encoding (component->getAllSubText()))
                return juce::Result::fail ("The host's state holds no plug-in block");
        }

        juce::MemoryInputStream in (block, false);
        parts.tree = juce::ValueTree::readFromStream (in);

        if (! parts.tree.isValid())
            return juce::Result::fail ("The plug-in's state is no value tree");

        // The stream stops right behind the tree, so its position splits the block: a tree of 900
        // bytes in a block of 1000 leaves 100 trailing bytes. joinState puts them back unchanged.
        const auto used = (size_t) in.getPosition();
        parts.trailing = juce::MemoryBlock (static_cast<const char*> (block.getData()) + used, block.getSize() - used);
        return juce::Result::ok();
    }

    // The reverse of splitState. It needs parts that splitState filled successfully, since it
    // relies on the wrapper's "IComponent" element being there.
    void joinState (StateParts& parts, juce::MemoryBlock& result)
    {
        juce::MemoryBlock block;

        {
            // The inner scope matters: the stream allocates ahead and trims the block to the
            // written size only when it is destroyed, which must happen before the block is used
            // below.
            juce::MemoryOutputStream out (block, false);
            parts.tree.writeToStream (out);
            out.write (parts.trailing.getData(), parts.trailing.getSize());
        }

        result.reset();

        if (parts.wrapper == nullptr)
        {
            result = block;
            return;
        }

        auto* component = parts.wrapper->getChildByName ("IComponent");
        // Only this element's text is replaced; the wrapper's other elements go back as they came.
        component->deleteAllChildElements();
        component->addTextElement (block.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (*parts.wrapper, result);
    }
}

juce::Result Demo::applyToState (const juce::MemoryBlock& state, const juce::NamedValueSet& values, juce::MemoryBlock& result)
{
    StateParts parts;

    // A failure returns before `result` is touched, so the caller's block keeps its content.
    if (auto r = splitState (state, parts); r.failed())
        return r;

    // Value trees are handles to shared data: edits to this child and to `content` change
    // parts.tree itself, which joinState then writes.
    auto interfaceData = parts.tree.getOrCreateChildWithName ("InterfaceData", nullptr);
    auto content = interfaceData.getChildWithProperty ("Processor", "Interface");

    if (! content.isValid())
    {
        content = juce::ValueTree ("Content");
        content.setProperty ("Processor", "Interface", nullptr);
        interfaceData.appendChild (content, nullptr);
    }

    for (const auto& v : values)
    {
        auto control = content.getChildWithProperty ("id", v.name.toString());

        if (! control.isValid())
        {
            control = juce::ValueTree ("Control");
            control.setProperty ("type", "ScriptSlider", nullptr);
            control.setProperty ("id", v.name.toString(), nullptr);
            content.appendChild (control, nullptr);
        }

        // A control that was already stored keeps its other properties; only its value changes.
        control.setProperty ("value", v.value, nullptr);
    }

    joinState (parts, result);
    return juce::Result::ok();
}

juce::Result Demo::readInterfaceValues (const juce::MemoryBlock& state, juce::NamedValueSet& values)
{
    StateParts parts;

    if (auto r = splitState (state, parts); r.failed())
        return r;

    values.clear();
    // A missing child gives an invalid tree with no children, so a state without stored controls
    // is a success with an empty set.
    const auto content = parts.tree.getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Interface");

    for (const auto& control : content)
        values.set (control["id"].toString(), control["value"]);

    return juce::Result::ok();
}

juce::Result Demo::checkPresetApplied (const juce::String& name, const juce::NamedValueSet& preset,
                                       const juce::NamedValueSet& defaults, const juce::NamedValueSet& applied)
{
    auto same = [] (const juce::var& a, const juce::var& b)
    {
        // The tolerance grows with the expected value but never falls below 0.0001: around 2000 a
        // difference of 0.2 passes, around 0.5 only 0.0001. This absorbs rounding on the way
        // through the plug-in.
        return std::abs ((double) a - (double) b) <= 1.0e-4 * juce::jmax (1.0, std::abs ((double) b));
    };

    bool changesSomething = false;

    for (const auto& v : preset)
    {
        if (! applied.contains (v.name) || ! same (applied[v.name], v.value))
            return juce::Result::fail ("The preset '" + name + "' did not reach the plug-in: " + v.name.toString() + " is "
                                       + (applied.contains (v.name) ? applied[v.name].toString() : juce::String ("missing"))
                                       + " instead of " + v.value.toString());

        // A control the default state does not hold counts as a change, as there is no stored
        // value to compare with.
        if (! defaults.contains (v.name) || ! same (defaults[v.name], v.value))
            changesSomething = true;
    }

    // An empty preset ends here as well, because the loop above never ran.
    if (! changesSomething)
        return juce::Result::fail ("The preset '" + name + "' changes nothing: every value is the default");

    return juce::Result::ok();
}

int Demo::run (const Options& o)
{
    juce::String error;
    auto host = HeadlessHost::load (o.bundle, o.sampleRate, o.blockSize, error);

    if (host == nullptr)
    {
        std::cerr << "taiv_host: " << error << std::endl;
        return 1;
    }

    const auto material = ProgramMaterial::generate (o.sampleRate, o.seconds);
    // Taken before any setting is applied. Every setting starts from this block, so no preset
    // inherits values from the one before it.
    const auto defaults = host->saveState();

    // "Defaults" is a reserved name: the loop below skips the table for it and restores the saved
    // state unedited.
    juce::StringArray settings { "Defaults" };
    settings.addArray (o.presets);
    juce::Array<LevelTrace> traces;

    o.outputFolder.createDirectory();
    AudioFiles::writeWav (o.outputFolder.getChildFile ("demo-input.wav"), material, o.sampleRate);

    for (const auto& setting : settings)
    {
        auto state = defaults;
        juce::NamedValueSet values;

        if (setting != "Defaults")
        {
            auto r = readPreset (o.presetTable, setting, values);

            if (r.wasOk())
                r = applyToState (defaults, values, state);

            if (r.failed())
            {
                std::cerr << "taiv_host: " << r.getErrorMessage() << std::endl;
                return 1;
            }
        }

        // The state goes in first, so the plug-in is prepared with the setting's values already in
        // place.
        host->restoreState (state);
        host->prepare (o.sampleRate, o.blockSize);

        // What the plug-in now holds, read back: a preset that did not arrive
        // or changes nothing would render the defaults under another name.
        if (setting != "Defaults")
        {
            juce::NamedValueSet defaultValues, applied;
            auto r = readInterfaceValues (defaults, defaultValues);

            if (r.wasOk())
                r = readInterfaceValues (host->saveState(), applied);

            if (r.wasOk())
                r = checkPresetApplied (setting, values, defaultValues, applied);

            if (r.failed())
            {
                std::cerr << "taiv_host: " << r.getErrorMessage() << std::endl;
                return 1;
            }
        }

        // Measured before the material is rendered, so that the material is the last thing the
        // plug-in processed when the editor is drawn after the loop.
        const auto quietGain = measureQuietGain (*host, o.sampleRate);
        juce::AudioBuffer<float> output;
        host->render (material, output);

        const auto trace = LevelTrace::measure (setting, material, output, o.sampleRate, quietGain);
        std::cout << trace.toText() << "  levels in:\n" << Levels::measure (material).toText()
                  << "  levels out:\n" << Levels::measure (output).toText();
        traces.add (trace);

        // "Drum Bus" becomes "demo-drum-bus.wav".
        const auto wavName = "demo-" + setting.toLowerCase().replaceCharacter (' ', '-') + ".wav";
        AudioFiles::writeWav (o.outputFolder.getChildFile (wavName), output, o.sampleRate);
    }

    const auto png = o.outputFolder.getChildFile ("demo-levels.png");

    if (auto r = writeLevelPlot (traces, png); r.failed())
    {
        std::cerr << "taiv_host: " << r.getErrorMessage() << std::endl;
        return 1;
    }

    std::cout << "Wrote " << png.getFullPathName() << "\n";

    // The editor as the last render left it: its meter shows that render's reduction.
    juce::MemoryBlock editorPng;
    const auto editorFile = o.outputFolder.getChildFile ("editor.png");

    if (auto r = host->renderEditorSnapshot (1.0f, editorPng); r.failed())
    {
        std::cerr << "taiv_host: " << r.getErrorMessage() << std::endl;
        return 1;
    }

    // The data goes through a temporary file first, so a failed write does not leave a
    // half-written picture in place of an older one.
    if (! editorFile.replaceWithData (editorPng.getData(), editorPng.getSize()))
    {
        std::cerr << "taiv_host: can't write " << editorFile.getFullPathName() << std::endl;
        return 1;
    }

    std::cout << "Wrote " << editorFile.getFullPathName() << "\n";
    return 0;
}

} // namespace taiv::host
