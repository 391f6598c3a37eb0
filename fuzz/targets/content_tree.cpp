// An interface definition as a script module stores it: the binary
// "ContentProperties" tree whose components the Content builds again, then
// the values of the built components saved and restored.
#include "fuzz/FuzzTarget.h"

#include "core/valuetree/ValueTreeStream.h"
#include "scripting/api/ScriptingApiContent.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_content_tree
{
using Content = taiv::ScriptingApi::Content;

// Takes one input through a whole life of an interface: read, build, reset each component, export,
// restore, rebuild, clear. Rejected input returns 0 early, just as a finished run does.
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    // 65536 bytes still pass; one more ends the run before anything is parsed.
    if (size > 65536)
        return 0;

    // As the engine reads a stored tree: through the checked reader.
    juce::ValueTree tree;

    if (taiv::ValueTreeStream::read (data, size, tree).failed())
        return 0;

    // Built anew for each input, so no component or value carries over from the input before.
    Content::Ptr content (new Content (nullptr));
    content->setPropertyTree (tree, true);

    // The count is asked for again on each pass, so the index stays in range even if a call in the
    // body changes the number of components.
    for (int i = 0; i < content->getNumComponents(); ++i)
    {
        auto* c = content->getComponent (i);
        c->resetValueToDefault();

        if (auto* combo = dynamic_cast<Content::ScriptComboBox*> (c))
            combo->getItemText();
        else if (auto* image = dynamic_cast<Content::ScriptImage*> (c))
            image->getImage();
    }

    // The export follows the resets, so the saved values are those the loop left behind, and they
    // go back into the same components they came from.
    const auto values = content->exportAsValueTree();
    content->restoreFromValueTree (values);
    content->rebuildComponentsFromPropertyTree();
    // An empty tree takes the place of the definition while the components built from it still
    // exist.
    content->setPropertyTree ({}, false);
    return 0;
}

// Builds one "Component" node. The given properties are set last, so they win over the fixed ones:
// passing { "x", 50 } would replace the 10.
juce::ValueTree component (const char* type, const char* id,
                           std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree c ("Component");
    c.setProperty ("type", type, nullptr);
    c.setProperty ("id", id, nullptr);
    c.setProperty ("x", 10, nullptr);
    c.setProperty ("y", 20, nullptr);

    for (const auto& [name, value] : properties)
        c.setProperty (name, value, nullptr);

    return c;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto emit = [&] (const char* name, const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        sink (name, out.getMemoryBlock());
    };

    juce::ValueTree all ("ContentProperties");
    const juce::ValueTree components[] = {
        component ("ScriptSlider", "Knob", { { "mode", "Frequency" },
                                             { "filmstripImage", "{PROJECT_FOLDER}knob.png" } }),
        component ("ScriptButton", "Button", { { "saveInPreset", true }, { "filmstripImage", "Use default skin" } }),
        component ("ScriptLabel", "Label", { { "text", "Gain" }, { "saveInPreset", true }, { "editable", false } }),
        component ("ScriptComboBox", "Combo", { { "items", "Low\n\nHigh\n" }, { "defaultValue", 2 } }),
        component ("ScriptImage", "Image", { { "fileName", "/missing/image.png" }, { "blendMode", "Multiply" },
                                             { "alpha", 0.5 } }),
        component ("ScriptTable", "Table", { { "tableIndex", 2 }, { "processorId", "Somewhere" } }),
        component ("ScriptSliderPack", "Pack", { { "sliderAmount", 8 }, { "min", 2 }, { "stepSize", 0.5 } }),
        component ("ScriptAudioWaveform", "Wave", { { "sampleIndex", 1 }, { "enableRange", false } }),
    };

    // A ValueTree is a handle to a shared node, so this hangs the array's own nodes under the root
    // instead of copying them. Each node can have just one parent.
    for (const auto& c : components)
        all.appendChild (c, nullptr);

    emit ("every_type", all);

    juce::ValueTree nested ("ContentProperties");
    // "Back" carries a blend mode name that is meant to match none. Of its two children, "Caption"
    // also names it as parentComponent, while "Choice" is placed by nesting alone and has a single
    // item of 300 characters.
    auto parent = component ("ScriptImage", "Back", { { "blendMode", "NoSuchMode" } });
    parent.appendChild (component ("ScriptLabel", "Caption", { { "parentComponent", "Back" } }), nullptr);
    const auto longItem = juce::String::repeatedString ("x", 300);
    parent.appendChild (component ("ScriptComboBox", "Choice", { { "items", longItem } }), nullptr);
    nested.appendChild (parent, nullptr);
    emit ("nested", nested);

    // Children stored under one panel that name the other: building them
    // moves them out of the child arrays the rebuild walks.
    juce::ValueTree moving ("ContentProperties");
    auto first = component ("ScriptPanel", "First", {});
    auto second = component ("ScriptPanel", "Second", {});

    // The references cross: A, B and C lie under "Second" but name "First", and D lies under
    // "First" but names "Second", so both child arrays are affected.
    for (auto* id : { "A", "B", "C" })
        second.appendChild (component ("ScriptButton", id, { { "parentComponent", "First" } }), nullptr);

    first.appendChild (component ("ScriptSlider", "D", { { "parentComponent", "Second" } }), nullptr);
    moving.appendChild (first, nullptr);
    moving.appendChild (second, nullptr);
    emit ("children_naming_another_panel", moving);
}

TAIV_FUZZ_TARGET ("content_tree", run, writeSeeds)
} // namespace fuzz_content_tree
