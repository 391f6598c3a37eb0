#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
#include "controller/SampleManager.h"
#include "plugin/UserPresetFiles.h"

namespace taiv
{

static std::unique_ptr<juce::InputStream> openBlock (const EmbeddedProject::Block& block)
{
    if (block.data == nullptr)
        return {};

    // Refers to the constant block; nothing is copied.
    return std::make_unique<juce::MemoryInputStream> (block.data, block.size, false);
}

std::unique_ptr<FrontendProcessor> createFrontendProcessor (const EmbeddedProject& project, const juce::File& presetFolder)
{
    juce::ValueTree moduleTree;
    expandProjectBlock<PresetDictionaryProvider> (project.moduleTree, "module tree", moduleTree);

    auto imageStream = openBlock (project.imagePool);
    auto audioStream = openBlock (project.audioPool);
    auto sampleMapStream = openBlock (project.sampleMapPool);
    auto midiStream = openBlock (project.midiPool);

    // The networks, scripts, fonts and documents are only read (a network is
    // built from a copy): every instance takes the same tree.
    juce::ValueTree scriptTree;
    getSharedProjectBlock<JavascriptDictionaryProvider> (project.scriptTree, "script tree", scriptTree);

    auto processor = std::make_unique<FrontendProcessor> (moduleTree, std::move (imageStream), std::move (audioStream),
                                                          std::move (sampleMapStream), std::move (midiStream),
                                                          &scriptTree);

    const auto presets = UserPresetFiles::writeFactoryPresetsIfMissing (project.userPresets.data,
                                                                        project.userPresets.size, presetFolder);

    if (presets.failed())
        juce::Logger::writeToLog (presets.getErrorMessage());

    // The presets are loaded from where they were written.
    processor->setUserPresetFolder (presetFolder);

    // A broken settings file is reported and its defaults kept.
    const auto settings = GlobalSettingManager::loadGeneralSettings (processor.get());
    processor->setGeneralSettingsResult (settings);

    if (settings.failed())
        juce::Logger::writeToLog (settings.getErrorMessage());

    processor->getSampleManager().getProjectHandler().applySampleState();
    return processor;
}

} // namespace taiv
