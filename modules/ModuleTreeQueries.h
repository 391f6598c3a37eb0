#pragma once

#include "modules/ModuleTreeWalker.h"
#include "data/ExternalData.h"

namespace taiv
{

/** Finding, naming, listing and copying modules of the tree, for interface
    panels, script components and the script API. Lookups answer null, an empty
    text, an empty list or -1 and never throw. They read the tree on the calling
    thread; the walks take the iterator lock while they collect. */
namespace ModuleTreeQueries
{

/** Attribute indices below 0 that name module-wide switches. */
enum SpecialAttribute
{
    NoAttribute = -1,
    IntensityAttribute = -2,
    BypassAttribute = -3,
    EnabledAttribute = -4
};

/** The first module with exactly this id, root included, in walk order. */
Processor* getFirstProcessorWithId (Processor* root, const juce::String& id);

/** The parent module, or with getOwnerSynth the sound generator that owns the
    module; searches the tree when the parent links do not answer. */
Processor* findParentProcessor (Processor* module, bool getOwnerSynth);

/** Ids of the modules below root with at least one data object of the type. */
juce::StringArray getIdsOfProcessorsWithData (Processor* root, snex::ExternalData::DataType type);

/** The wanted name (or the module's id) without its trailing number, followed by
    how many modules up to this one share that stem. */
juce::String createUniqueId (Processor* module, const juce::String& wantedName);

/** Gives a new module and the modules that came with it ids unique in the
    tree: a synth chain (or group) recurses into its sound generators and keeps
    its own modules' ids; any other module renames the modules of its chains,
    one level deep. The root keeps its id; the controller is not told. */
void makeIdsUnique (Processor* module);

juce::String getAttributeName (Processor* module, int attributeIndex);

/** " " first, then every module id of the tree except the one left out and the
    chains that are not sound generators. */
juce::StringArray getListOfModuleIds (Processor* moduleToLeaveOut);

/** "Bypass", "Enabled", "Intensity" for modulators, then the attribute ids. */
juce::StringArray getListOfParameterIds (Processor* module);

/** -2 "Intensity", -3 "Bypass", -4 "Enabled", else the attribute index or -1. */
int getAttributeIndexForId (Processor* module, const juce::Identifier& id);

/** The module state, gzipped at level 9, as Base64; optionally on the clipboard in quotes. */
juce::String exportStateAsBase64 (Processor* module, bool copyToClipboard, bool contentOnly);

/** Restores a state made by exportStateAsBase64; the module keeps its own id.
    A damaged or oversized text fails and leaves the module as it was. */
juce::Result restoreStateFromBase64 (Processor* module, const juce::String& base64, bool contentOnly);

/** The root of the tree the module lives in: the controller's root chain, or the
    topmost module reachable through parent links. */
Processor* getRootOf (Processor* module);

} // namespace ModuleTreeQueries

} // namespace taiv
