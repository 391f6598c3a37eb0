/*
 * Fills a script engine with the objects a network module's script can use, and picks the handler
 * that its attributes go through. registerApiClasses works once on the engine it is given and
 * hands the Engine object back. getParameterHandler keeps no state, so a change of network or
 * holder shows at its next call.
 */
#include "scripting/processors/ScriptNetworkModule.h"

#include "modules/Processor.h"
#include "modules/ScriptParameterHandler.h"
#include "scripting/VariantBuffer.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/api/ScriptingApiSettings.h"
#include "scripting/engine/RootObject.h"
#include "scripting/objects/DspFactory.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv::ScriptNetworkModule
{

juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> registerApiClasses (JavascriptProcessor& jp, ProcessorWithScriptingContent& owner,
                                                                          Processor& p)
{
    // Held by a counted pointer from the start, so the reference returned below stays valid
    // whatever the engine does with the raw pointer it gets.
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject (new ScriptingApi::Engine (&owner));

    auto* engine = jp.getScriptEngine();
    engine->getRootObject()->setProperty ("Content", juce::var (owner.getScriptingContent()));
    engine->addApiObject (engineObject.get());
    engine->addApiObject (new ScriptingApi::Console (&owner));
    engine->addApiObject (new ScriptingApi::Settings (&owner));
    engine->addApiObject (new ScriptingApi::FileSystem (&owner));
    engine->getRootObject()->setProperty ("Libraries", juce::var (new DspFactory::LibraryLoader (&p)));
    engine->getRootObject()->setProperty ("Buffer", juce::var (new juce::VariantBuffer::Factory()));
    return engineObject;
}

ScriptParameterHandler& getParameterHandler (scriptnode::DspNetwork* activeNetwork, ScriptParameterHandler& contentHandler)
{
    // A null network ends the condition before n is used, and the content's handler is returned.
    if (auto* n = activeNetwork; n != nullptr && n->isForwardingControlsToParameters())
    {
        if (n->getProjectNodeHolder().isEnabled())
            return n->getProjectNodeHolder();

        return n->getParameterHandler();
    }

    return contentHandler;
}

} // namespace taiv::ScriptNetworkModule
