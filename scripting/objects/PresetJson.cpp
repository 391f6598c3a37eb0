/*
 * Translates presets between value trees and script objects in both directions. Controls take a
 * path of their own, where the control's type decides how its data text is unpacked or packed; the
 * module, MIDI and MPE parts go through the generic treeToJson and treeFromJson pair. On the way
 * back the result starts as a copy of the given preset, and only the parts a script can edit are
 * replaced in it. The functions keep no state between calls, and each packing step has to mirror
 * its unpacking step or a round trip changes the preset.
 */
#include "scripting/objects/PresetJson.h"
#include "core/util/JsonParser.h"
#include "core/util/Utf8.h"
#include "scripting/api/ScriptErrorReport.h"

#include "core/util/CheckedNumber.h"

namespace taiv::PresetJson
{

namespace
{
const juce::Identifier controlDataId ("ControlData");
const juce::Identifier interfaceDataId ("InterfaceData");
const juce::Identifier contentId ("Content");
const juce::Identifier controlId ("Control");
const juce::Identifier versionId ("Version");
const juce::Identifier typeId ("type");
const juce::Identifier valueId ("value");
const juce::Identifier dataId ("data");
const juce::Identifier childIdId ("ChildId");
const juce::Identifier childrenId ("Children");
const juce::Identifier modulesId ("Modules");
const juce::Identifier midiAutomationId ("MidiAutomation");
const juce::Identifier mpeDataId ("MPEData");

// A host state nests the controls one level deeper, under InterfaceData. The returned tree refers
// to the same node as the one inside the preset, so presetFromJson can edit its copy through it;
// it is invalid where a level is missing.
juce::ValueTree contentTreeOf (const juce::ValueTree& preset)
{
    if (preset.hasType (controlDataId))
        return preset.getChildWithName (interfaceDataId).getChildWithName (contentId);

    return preset.getChildWithName (contentId);
}

juce::Array<float> decodeFloats (const juce::String& base64)
{
    // JUCE reads the size before the dot with getIntValue and allocates it:
    // a preset's text must not make it overflow or ask for gigabytes.
    constexpr juce::int64 maxBytes = 1 << 24;
    const auto dot = base64.indexOfChar ('.');
    // For "12.abc" the dot is at 2 and the size reads as 12. Text without a dot, or with the dot
    // in front, gets -1 and is refused below before anything is allocated.
    const auto size = dot > 0 ? numberText::readInt64 (base64.substring (0, dot)) : -1;

    juce::MemoryBlock mb;

    if (size < 0 || size > maxBytes || ! mb.fromBase64Encoding (base64))
        return {};

    juce::Array<float> floats;
    // Whole floats only: 14 bytes make 3 floats and the last 2 bytes are dropped.
    const auto num = (int) (mb.getSize() / sizeof (float));
    floats.resize (num);

    if (num > 0)
        std::memcpy (floats.getRawDataPointer(), mb.getData(), (size_t) num * sizeof (float));

    return floats;
}

juce::String encodeFloats (const juce::Array<float>& floats)
{
    juce::MemoryBlock mb (floats.begin(), (size_t) floats.size() * sizeof (float));
    return mb.toBase64Encoding();
}

juce::var unpackData (const juce::String& type, const juce::var& data)
{
    const auto text = numberText::toText (data);

    // No data stays void rather than becoming an empty array. packData goes the other way and
    // gives an empty string for void table data, so the two agree.
    if (text.isEmpty())
        return {};

    if (type == "ScriptTable")
    {
        const auto floats = decodeFloats (text);

        if (floats.isEmpty())
            return {};

        juce::Array<juce::var> points;

        // Each point is three consecutive floats. Seven floats give the points at 0 and 3, and the
        // incomplete seventh is left out.
        for (int i = 0; i + 2 < floats.size(); i += 3)
            points.add (juce::Array<juce::var> { floats[i], floats[i + 1], floats[i + 2] });

        return points;
    }

    if (type == "ScriptSliderPack")
    {
        juce::Array<juce::var> values;

        for (auto f : decodeFloats (text))
            values.add (f);

        return values;
    }

    if (type == "ScriptAudioWaveform")
        return text;

    return {};
}

juce::var packData (const juce::String& type, const juce::var& data)
{
    if (type == "ScriptTable" && data.isArray())
    {
        juce::Array<float> floats;

        for (const auto& point : *data.getArray())
        {
            if (! point.isArray())
                continue;

            for (int i = 0; i < 3; ++i)
            {
                // Array access past the end yields a void value, so a short point is filled up
                // with 0: [0.5, 1] is stored as 0.5, 1, 0. Each stored point must have exactly
                // three floats, or the reader would group all later ones wrongly.
                const auto& e = (*point.getArray())[i];
                floats.add (checkedFloat (e, 0.0f));
            }
        }

        return encodeFloats (floats);
    }

    if (type == "ScriptSliderPack" && data.isArray())
    {
        juce::Array<float> floats;

        for (const auto& v : *data.getArray())
            floats.add (checkedFloat (v, 0.0f));

        return encodeFloats (floats);
    }

    if (type == "ScriptAudioWaveform" && ! data.isUndefined() && ! data.isVoid())
        return numberText::toText (data);

    return juce::String();
}

juce::var controlToJson (const juce::ValueTree& control, bool unpackComplexData)
{
    auto* obj = new juce::DynamicObject();
    // Fetched ahead of the loop so that unpacking the data does not depend on where the type
    // stands among the properties.
    const auto type = control.getProperty (typeId).toString();

    for (int i = 0; i < control.getNumProperties(); ++i)
    {
        const auto name = control.getPropertyName (i);
        auto value = control.getProperty (name);

        if (unpackComplexData)
        {
            if (name == valueId && value.isString() && value.toString().startsWith ("JSON"))
            {
                juce::var parsed;

                // The four characters of the "JSON" prefix are cut off before parsing. A failure
                // is reported to the script user and the remaining properties are still converted.
                if (const auto r = utf8::parseJson (value.toString().substring (4), parsed); r.failed())
                    ScriptingApi::reportScriptError ("The stored value of " + control.getProperty ("id").toString().quoted() + " is not read: "
                                                     + r.getErrorMessage());

                value = parsed;
            }
            else if (name == dataId)
                value = unpackData (type, value);
        }

        obj->setProperty (name, value);
    }

    return juce::var (obj);
}

juce::ValueTree controlFromJson (const juce::var& entry, bool unpackComplexData)
{
    juce::ValueTree control (controlId);

    auto* obj = entry.getDynamicObject();

    // An entry that is no object still gives a bare control, so the entries after it keep their
    // positions.
    if (obj == nullptr)
        return control;

    for (const auto& p : obj->getProperties())
    {
        auto value = p.value;

        // Arrays and objects are turned into prefixed text whatever unpackComplexData says; the
        // flag only governs the data property below.
        if (p.name == valueId && (value.isArray() || value.getDynamicObject() != nullptr))
        {
            // Saved as missing where its reader would refuse the text.
            juce::String text;

            if (const auto r = json::write (value, text, false, 15); r.failed())
            {
                ScriptingApi::reportScriptError ("The value of " + obj->getProperty ("id").toString().quoted()
                                                 + " is saved as missing, the engine would not read it back: " + r.getErrorMessage());
                // Skips setProperty, so the control is left without a value property.
                continue;
            }

            value = "JSON" + text;
        }
        else if (p.name == dataId && unpackComplexData)
            value = packData (control.getProperty (typeId).toString(), value);

        control.setProperty (p.name, value, nullptr);
    }

    return control;
}

void replaceChild (juce::ValueTree& tree, const juce::var& object, const juce::Identifier& name)
{
    const auto old = tree.getChildWithName (name);

    if (old.isValid())
        tree.removeChild (old, nullptr);

    // The new child goes to the end, whatever position the old one had. If the object lacks the
    // property, an empty tree of that type is added, so the child exists afterwards in either
    // case.
    tree.addChild (treeFromJson (object, name, true), -1, nullptr);
}
} // namespace

juce::var treeToJson (const juce::ValueTree& tree)
{
    auto* obj = new juce::DynamicObject();
    juce::var result (obj);

    // An invalid tree becomes an empty object, so a preset without, say, Modules still offers the
    // script an object to fill.
    if (! tree.isValid())
        return result;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        obj->setProperty (tree.getPropertyName (i), tree.getProperty (tree.getPropertyName (i)));

    const auto numChildren = tree.getNumChildren();
    bool uniform = numChildren > 0;

    // One differing type is enough to drop the list form. Three children of type A become ChildId
    // "A" with a list of three; one A and one B become the properties "A" and "B".
    for (const auto& c : tree)
        uniform = uniform && c.getType() == tree.getChild (0).getType();

    juce::Array<juce::var> children;

    for (const auto& c : tree)
    {
        if (c.getNumProperties() == 0 && c.getNumChildren() == 0)
            obj->setProperty (c.getType(), juce::var (new juce::DynamicObject()));
        else if (uniform)
            children.add (treeToJson (c));
        else
            obj->setProperty (c.getType(), treeToJson (c));
    }

    if (uniform)
    {
        obj->setProperty (childIdId, tree.getChild (0).getType().toString());
        obj->setProperty (childrenId, children);
    }

    return result;
}

juce::ValueTree treeFromJson (const juce::var& value, const juce::Identifier& type, bool fromParent)
{
    const auto v = fromParent ? value.getProperty (type, juce::var()) : value;
    juce::ValueTree tree (type);

    auto* obj = v.getDynamicObject();

    if (obj == nullptr)
        return tree;

    // The presence of ChildId alone selects the list form; the two bookkeeping names are then kept
    // out of the tree's properties.
    if (obj->hasProperty (childIdId))
    {
        const auto childType = obj->getProperty (childIdId).toString();

        for (const auto& p : obj->getProperties())
            if (p.name != childIdId && p.name != childrenId)
                tree.setProperty (p.name, p.value, nullptr);

        // A tree type needs a name, so with an empty ChildId the children are passed over.
        if (childType.isNotEmpty())
            if (auto* children = obj->getProperty (childrenId).getArray())
                for (const auto& c : *children)
                    tree.addChild (treeFromJson (c, childType, false), -1, nullptr);

        return tree;
    }

    for (const auto& p : obj->getProperties())
    {
        if (p.value.isArray())
            tree.addChild (juce::ValueTree (p.name), -1, nullptr);
        else if (p.value.getDynamicObject() != nullptr)
            tree.addChild (treeFromJson (p.value, p.name, false), -1, nullptr);
        else
            tree.setProperty (p.name, p.value, nullptr);
    }

    return tree;
}

juce::var presetToJson (const juce::ValueTree& preset, bool unpackComplexData)
{
    auto* obj = new juce::DynamicObject();
    juce::var result (obj);

    juce::String version;

    // Without a stored version a host state reports "0.0.0" and a preset an empty string.
    if (preset.hasProperty (versionId))
        version = preset.getProperty (versionId).toString();
    else if (preset.hasType (controlDataId))
        version = "0.0.0";

    obj->setProperty ("version", version);

    juce::Array<juce::var> content;

    for (const auto& c : contentTreeOf (preset))
        content.add (controlToJson (c, unpackComplexData));

    obj->setProperty (contentId, content);
    obj->setProperty (modulesId, treeToJson (preset.getChildWithName (modulesId)));
    obj->setProperty (midiAutomationId, treeToJson (preset.getChildWithName (midiAutomationId)));
    obj->setProperty (mpeDataId, treeToJson (preset.getChildWithName (mpeDataId)));
    return result;
}

juce::ValueTree presetFromJson (const juce::ValueTree& preset, const juce::var& object, bool unpackComplexData)
{
    if (object.getDynamicObject() == nullptr)
        return preset;

    // A deep copy, so the caller's preset stays as it was. The object's "version" is not read
    // back; the copy keeps its own.
    auto result = preset.createCopy();
    auto content = contentTreeOf (result);

    if (content.isValid())
    {
        // The old controls go even if the object has no Content array, in which case the result
        // has none.
        content.removeAllChildren (nullptr);

        if (auto* entries = object.getProperty (contentId, {}).getArray())
            for (const auto& e : *entries)
                content.addChild (controlFromJson (e, unpackComplexData), -1, nullptr);
    }

    replaceChild (result, object, modulesId);
    replaceChild (result, object, midiAutomationId);
    replaceChild (result, object, mpeDataId);
    return result;
}

} // namespace taiv::PresetJson
