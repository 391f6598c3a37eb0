#pragma once

#include "script_objects/ScriptingObject.h"

#include <memory>

namespace scriptnode
{
class DspNetwork;
}

namespace taiv
{

class AudioRenderer;
class MainController;
class Processor;
class ProcessorWithScriptingContent;

namespace ScriptingApi
{

/** "Engine": the global object through which a script reaches the engine as a
    whole. Every script processor makes one when it registers its API objects;
    it holds the processor weakly and lives as long as the interpreter. The
    methods run on the thread that runs the script and take no lock, except the
    network lookup, which walks the module tree under the iterator lock. The
    few rows that do nothing by design answer undefined or void. */
class Engine : public ConstScriptingObject
{
public:
    explicit Engine (ProcessorWithScriptingContent* owner);
    ~Engine() override;

    juce::Identifier getObjectName() const override;

    ProcessorWithScriptingContent* getScriptProcessor() const noexcept { return owner.get(); }
    Processor* getProcessor() const;
    MainController* getMainController() const;

    /** The owner's network of that id, made when missing; void when the owner
        holds no networks. */
    juce::var createDspNetwork (const juce::String& id);

    /** The existing network of the first holder (depth first) with that module
        id that has it, made active; void when none has it. Never creates. */
    juce::var getDspNetworkReference (const juce::String& moduleId, const juce::String& networkId);

    /** Renders the events of the message holders offline on
        "AudioExportThread"; replaces (and first stops) the last render. */
    void renderAudio (const juce::var& events, const juce::var& callback);

    AudioRenderer* getCurrentRenderer() const noexcept { return renderer.get(); }

private:
    juce::WeakReference<ProcessorWithScriptingContent> owner;
    std::unique_ptr<AudioRenderer> renderer;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};

} // namespace ScriptingApi
} // namespace taiv
