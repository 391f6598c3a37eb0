#pragma once

#include "core/ids/IdentifierTable.h"

#include <juce_data_structures/juce_data_structures.h>

/** Element, property and flag names of stored DSP networks, built at load time and
    never changed, so any thread reads them without a lock. */
namespace scriptnode::NetworkTreeIds
{

#define TAIV_NETWORK_TREE_IDS(X) \
    X (Network) \
    X (Node) \
    X (Nodes) \
    X (NodeColour) \
    X (Comment) \
    X (Parameter) \
    X (Parameters) \
    X (Connections) \
    X (Connection) \
    X (Properties) \
    X (Property) \
    X (StepSize) \
    X (MidPoint) \
    X (Inverted) \
    X (Bookmark) \
    X (Bookmarks) \
    X (MinValue) \
    X (MaxValue) \
    X (UpperLimit) \
    X (SkewFactor) \
    X (ShowParameters) \
    X (ShowClones) \
    X (DisplayedClones) \
    X (Bypassed) \
    X (SoulPatch) \
    X (Debug) \
    X (NumParameters) \
    X (Value) \
    X (ID) \
    X (Index) \
    X (NodeId) \
    X (NumClones) \
    X (ParameterId) \
    X (Type) \
    X (Folded) \
    X (FactoryPath) \
    X (Frozen) \
    X (EmbeddedData) \
    X (SwitchTargets) \
    X (SwitchTarget) \
    X (ModulationTargets) \
    X (ModulationTarget) \
    X (Automated) \
    X (ModulationChain) \
    X (SplitSignal) \
    X (ValueTarget) \
    X (Expression) \
    X (Callback) \
    X (undefined) \
    X (FillMode) \
    X (AddToSignal) \
    X (UseFreqDomain) \
    X (IsVertical) \
    X (ResetValue) \
    X (UseResetValue) \
    X (RoutingMatrix) \
    X (SampleIndex) \
    X (File) \
    X (PublicComponent) \
    X (Code) \
    X (ComplexData) \
    X (Table) \
    X (SliderPack) \
    X (AudioFile) \
    X (CodeLibrary) \
    X (ClassId) \
    X (AllowSubBlocks) \
    X (Mode) \
    X (BlockSize) \
    X (IsPolyphonic) \
    X (UseRingBuffer) \
    X (IsProcessingTaivEvent) \
    X (IsControlNode) \
    X (HasModeTemplateArgument) \
    X (ModeNamespaces) \
    X (IsOptionalSnexNode) \
    X (TemplateArgumentIsPolyphonic) \
    X (IsCloneCableNode) \
    X (IsRoutingNode) \
    X (IsPublicMod) \
    X (UseUnnormalisedModulation) \
    X (AllowPolyphonic) \
    X (AllowCompilation) \
    X (UncompileableNode) \
    X (CompileChannelAmount) \
    X (HasTail)

TAIV_DECLARE_IDENTIFIERS (TAIV_NETWORK_TREE_IDS)

/** Every name of the table in declaration order. */
juce::Array<juce::Identifier> getAll();

/** The value a reader assumes for a missing property: empty text for Comment and
    Expression, 0 for NodeColour, false for Folded, Inverted, Automated and the two
    Allow flags, true for HasTail, -1 for EmbeddedData, 2 for CompileChannelAmount,
    1.0 for SkewFactor, else 0.0. */
juce::var getDefaultValue (const juce::Identifier& id);

/** Gives a Network element the options it lacks: Version "0.0.0", AllowPolyphonic as
    the network is created, AllowCompilation false, CompileChannelAmount 2, HasTail true.
    Stored values are kept. */
void addMissingNetworkOptions (juce::ValueTree network, bool allowPolyphonic);

} // namespace scriptnode::NetworkTreeIds
