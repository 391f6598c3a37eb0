#include "plugin/ScriptInterfaceAccess.h"

#include "modules/ModuleTreeWalker.h"
#include "scripting/processors/JavascriptMidiProcessor.h"

namespace taiv
{

juce::Array<Processor*> ScriptInterfaceAccess::getFrontInterfaces (Processor* root)
{
    juce::Array<Processor*> result;

    if (root == nullptr)
        return result;

    ModuleTreeWalker<JavascriptMidiProcessor> walker (root);

    while (auto* p = walker.getNextProcessor())
        if (p->isFront())
            result.add (p);

    return result;
}

juce::ValueTree ScriptInterfaceAccess::exportContent (Processor* p)
{
    if (auto* script = dynamic_cast<JavascriptMidiProcessor*> (p))
        if (auto* content = script->getScriptingContent())
            return content->exportAsValueTree();

    return {};
}

void ScriptInterfaceAccess::restoreContent (Processor* p, const juce::ValueTree& tree)
{
    if (auto* script = dynamic_cast<JavascriptMidiProcessor*> (p))
        if (auto* content = script->getScriptingContent())
            content->restoreControlValues (tree);
}

} // namespace taiv
