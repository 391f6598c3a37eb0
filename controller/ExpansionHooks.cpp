/*
 * Installs two static hooks, a state exporter and a preset writer, through which the expansion
 * classes reach code of this layer without including it.
 */
#include "controller/ExpansionHooks.h"

#include "controller/UserPresetFileFormat.h"
#include "core/MainControllerBase.h"
#include "modules/Processor.h"
#include "pools/ExpansionHandler.h"
#include "pools/IntermediateExpansion.h"

namespace taiv
{

namespace
{
juce::ValueTree exportRootChainState (MainControllerBase& mc)
{
    // Without a root chain, the exporter returns an invalid tree.
    auto* root = mc.getMainSynthChain();
    return root != nullptr ? root->exportAsValueTree() : juce::ValueTree();
}
} // namespace

void registerExpansionHooks()
{
    ExpansionHandler::setDefaultStateExporter (&exportRootChainState);
    IntermediateExpansion::setUserPresetWriter (&UserPresetFiles::extractFolderTree);
}

} // namespace taiv
