/*
 * Keeps a list of named parameter ranges, read from an XML file in a settings folder, or filled
 * with built-in ranges when that file yields no document. Constructing the object loads the list;
 * savePreset adds to memory first and then to the file. Both write through writeTree, which checks
 * that the text can be read back before it replaces the file. A file that has content but does not
 * parse is not overwritten, which is why load and savePreset look at its size after a failed
 * parse.
 */
#include "dsp_network/RangePresets.h"
#include "core/valuetree/ValueTreeConversion.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/platform/Platform.h"
#include "core/util/Utf8.h"

#include <cmath>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace
{
const juce::Identifier rangesId ("Ranges");
const juce::Identifier rangeId ("Range");

/** The number stored under id when it is one and finite; fallback otherwise. */
double readNumber (const juce::ValueTree& v, const juce::Identifier& id, double fallback)
{
    // A missing property converts to 0, which would turn an absent MaxValue into 0 instead of its
    // fallback of 1.
    if (! v.hasProperty (id))
        return fallback;

    const auto x = (double) v[id];
    return std::isfinite (x) ? x : fallback;
}

/** The whole document, or null when the file is missing, empty or no XML. */
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& f)
{
    return taiv::utf8::parseXmlFile (f);
}
} // namespace

//==============================================================================
juce::ValueTree RangePresets::Preset::exportAsValueTree() const
{
    juce::ValueTree v (rangeId);
    v.setProperty (ids::ID, id, nullptr);

    // The file tells an inverted range by its order of ends alone.
    if (range.inverted)
    {
        // The built-in "Inverted 0-1" is stored with MinValue 1 and MaxValue 0; on loading,
        // getDoubleRange swaps them back and sets the flag.
        v.setProperty (ids::MaxValue, range.rng.start, nullptr);
        v.setProperty (ids::MinValue, range.rng.end, nullptr);
    }
    else
    {
        v.setProperty (ids::MinValue, range.rng.start, nullptr);
        v.setProperty (ids::MaxValue, range.rng.end, nullptr);
    }

    v.setProperty (ids::StepSize, range.rng.interval, nullptr);
    v.setProperty (ids::SkewFactor, range.rng.skew, nullptr);
    return v;
}

void RangePresets::Preset::restoreFromValueTree (const juce::ValueTree& v)
{
    // Outside text: a NaN or infinite end would make a range nothing can map.
    juce::ValueTree clean (rangeId);
    clean.setProperty (ids::MinValue, readNumber (v, ids::MinValue, 0.0), nullptr);
    clean.setProperty (ids::MaxValue, readNumber (v, ids::MaxValue, 1.0), nullptr);
    clean.setProperty (ids::StepSize, readNumber (v, ids::StepSize, 0.0), nullptr);
    clean.setProperty (ids::SkewFactor, readNumber (v, ids::SkewFactor, 1.0), nullptr);

    // Equal or descending ends are sorted out in here, but the identity flag comes back false, so
    // it is computed afterwards; a stored 0..1 range with skew 1 then passes values straight
    // through.
    range = RangeHelpers::getDoubleRange (clean);
    range.updateIdentityFlag();
    id = v[ids::ID].toString();
}

//==============================================================================
RangePresets::RangePresets() : RangePresets (getDefaultFolder()) {}

RangePresets::RangePresets (const juce::File& folder)
{
    load (folder);
}

static juce::File& getRangePresetFolderOverride()
{
    // Created on the first call, so the override can be set at any point of start-up. An empty
    // File means no override.
    static juce::File folder;
    return folder;
}

juce::File RangePresets::getDefaultFolder()
{
    if (getRangePresetFolderOverride() != juce::File())
        return getRangePresetFolderOverride();

    return taiv::platform::getUserApplicationDataFolder().getChildFile ("TAIV");
}

void RangePresets::setDefaultFolder (const juce::File& folder)
{
    // An object that is already loaded keeps its fileName; the change reaches those constructed by
    // default afterwards.
    getRangePresetFolderOverride() = folder;
}

void RangePresets::load (const juce::File& folder)
{
    if (! folder.isDirectory())
        folder.createDirectory();

    fileName = folder.getChildFile ("RangePresets").withFileExtension ("xml");

    if (auto xml = parseFile (fileName))
    {
        fileReadable = true;
        auto v = taiv::ValueTreeConversion::fromXml (*xml);
        // The index is the 1-based position in the file and is not stored, so reordering the file
        // renumbers the presets.
        int counter = 1;

        for (auto child : v)
        {
            Preset p;
            p.restoreFromValueTree (child);
            p.index = counter++;
            presets.add (p);
        }

        // A document that parses but has no children leaves the list empty; the built-ins are not
        // added to it.
        return;
    }

    createBuiltIns();

    // Only a file that holds nothing is (re)created: a file someone wrote and
    // that does not parse keeps its content for them to repair.
    if (! fileName.existsAsFile() || fileName.getSize() == 0)
        fileReadable = writeTree (fileName, exportAsValueTree()).wasOk();
}

void RangePresets::createBuiltIns()
{
    // Built-ins start linear, and createDefaultRange bends those whose middle lies inside the
    // range. For "Decibel Gain", -12 sits at 0.88 of -100..0, which gives a skew of about 5.42, so
    // 0.5 maps to -12.
    auto r = [] (double start, double end, double step, bool inverted = false)
    {
        return ParameterRange (start, end, step, 1.0, inverted);
    };

    createDefaultRange ("0-1", r (0.0, 1.0, 0.0), 0.5);
    createDefaultRange ("Inverted 0-1", r (0.0, 1.0, 0.0, true), -1.0);
    createDefaultRange ("Decibel Gain", r (-100.0, 0.0, 0.1), -12.0);
    createDefaultRange ("1-16 steps", r (1.0, 16.0, 1.0), NoMiddle);
    createDefaultRange ("Osc LFO", r (0.0, 10.0, 0.0), NoMiddle);
    createDefaultRange ("Osc Freq", r (20.0, 20000.0, 0.0), 1000.0);
    createDefaultRange ("Linear 0-20k Hz", r (0.0, 20000.0, 0.0), NoMiddle);
    createDefaultRange ("Freq Ratio Harmonics", r (1.0, 16.0, 1.0), NoMiddle);
    createDefaultRange ("Freq Ratio Detune Coarse", r (0.5, 2.0, 0.0), 1.0);
    createDefaultRange ("Freq Ratio Detune Fine", r (1.0 / 1.1, 1.1, 0.0), 1.0);
}

void RangePresets::createDefaultRange (const juce::String& name, const ParameterRange& range, double middle)
{
    Preset p;
    p.range = range;
    p.id = name;
    p.index = presets.size() + 1;

    const auto start = range.rng.start, end = range.rng.end;

    // The end is excluded because log (1) is 0 and would leave no finite skew. A middle outside
    // the range keeps the skew the caller passed in.
    if (start <= middle && middle < juce::jmax (end, start))
    {
        // The formula below fits a skew that bends the range from its start; a symmetric one bends
        // each half around the centre.
        p.range.rng.symmetricSkew = false;
        // A middle at the start would give a skew of 0, which maps every value
        // to the end: the smallest skew is used instead.
        const double skew = std::log (0.5) / std::log ((middle - start) / (end - start));
        p.range.rng.skew = std::isfinite (skew) ? juce::jlimit (0.001, 100.0, skew) : 0.001;
    }

    p.range.updateIdentityFlag();
    presets.add (p);
}

juce::ValueTree RangePresets::exportAsValueTree() const
{
    juce::ValueTree v (rangesId);

    for (auto& p : presets)
        v.appendChild (p.exportAsValueTree(), nullptr);

    return v;
}

juce::Result RangePresets::savePreset (const juce::String& name, const ParameterRange& range)
{
    createDefaultRange (name, range, NoMiddle);

    juce::ValueTree onDisk;

    // The preset is appended to what the file holds now, not to this object's list, so entries
    // written by another instance since loading survive.
    if (auto xml = parseFile (fileName))
    {
        onDisk = taiv::ValueTreeConversion::fromXml (*xml);
        onDisk.appendChild (presets.getReference (presets.size() - 1).exportAsValueTree(), nullptr);
    }
    else if (fileName.existsAsFile() && fileName.getSize() > 0)
    {
        return juce::Result::fail ("The range presets file " + fileName.getFullPathName()
                                   + " cannot be read; the preset is kept until the editor closes");
    }
    else
    {
        // With no file or an empty one the whole list goes out, the new preset already in it.
        onDisk = exportAsValueTree();
    }

    return writeTree (fileName, onDisk);
}

juce::Result RangePresets::writeTree (const juce::File& f, const juce::ValueTree& ranges)
{
    auto xml = taiv::ValueTreeConversion::createXml (ranges);

    if (xml == nullptr)
        return juce::Result::fail ("The range presets could not be written");

    // What the reader would refuse is not written over the file.
    const auto text = xml->toString();

    if (const auto r = taiv::utf8::checkXmlReadsBack (text); r.failed())
        return juce::Result::fail ("The range presets could not be written to " + f.getFullPathName()
                                   + ", the engine would not read them back: " + r.getErrorMessage());

    // The temporary file sits beside its target, and its destructor removes it if the replacement
    // does not happen. The text is written as UTF-8 without a byte order mark.
    juce::TemporaryFile temp (f);

    // A failed write leaves the old file as it was, never half written.
    if (! temp.getFile().replaceWithText (text, false, false, "\n")
        || ! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("The range presets could not be written to " + f.getFullPathName());

    return juce::Result::ok();
}

} // namespace scriptnode
