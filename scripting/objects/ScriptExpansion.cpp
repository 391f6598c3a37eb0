#include "scripting/objects/ScriptExpansion.h"

#include "core/util/NumberText.h"
#include "pools/ExpansionHandler.h"
#include "modules/Processor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{

namespace
{
ExpansionHandler* expansionHandlerOfScript (ProcessorWithScriptingContent* owner)
{
    return owner != nullptr ? ExpansionHandler::getForController (owner->getOwnerProcessor().getMainController())
                            : nullptr;
}
} // namespace

//==============================================================================
ScriptExpansionReference::ScriptExpansionReference (ProcessorWithScriptingContent* owner, Expansion* e)
    : ConstScriptingObject (owner, 0), expansion (e)
{
    addFunction ("getProperties", [] (ApiClass* o) -> juce::var
    {
        return static_cast<ScriptExpansionReference*> (o)->getProperties();
    });
}

juce::Identifier ScriptExpansionReference::getObjectName() const
{
    static const juce::Identifier name ("Expansion");
    return name;
}

juce::var ScriptExpansionReference::getProperties() const
{
    auto* properties = new juce::DynamicObject();

    if (auto* e = expansion.get())
        properties->setProperty ("Name", e->getName());

    return juce::var (properties);
}

//==============================================================================
ScriptExpansionHandler::ScriptExpansionHandler (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0)
{
    addFunction ("getExpansionList", [] (ApiClass* o) -> juce::var
    {
        return static_cast<ScriptExpansionHandler*> (o)->getExpansionList();
    });

    addFunction ("setCurrentExpansion", [] (ApiClass* o, const juce::var& name) -> juce::var
    {
        return static_cast<ScriptExpansionHandler*> (o)->setCurrentExpansion (numberText::toText (name));
    });
}

juce::Identifier ScriptExpansionHandler::getObjectName() const
{
    static const juce::Identifier name ("ExpansionHandler");
    return name;
}

juce::var ScriptExpansionHandler::getExpansionList()
{
    juce::Array<juce::var> list;

    if (auto* handler = expansionHandlerOfScript (getScriptProcessor()))
        for (int i = 0; i < handler->getNumExpansions(); ++i)
            list.add (juce::var (new ScriptExpansionReference (getScriptProcessor(), handler->getExpansion (i))));

    return juce::var (list);
}

bool ScriptExpansionHandler::setCurrentExpansion (const juce::String& name)
{
    auto* handler = expansionHandlerOfScript (getScriptProcessor());
    return handler != nullptr && handler->setCurrentExpansionByName (name);
}

} // namespace taiv
