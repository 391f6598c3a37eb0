/*
 * Finds the name shown for a module's parameter, trying the script component's own property before
 * the attribute's id.
 */
#include "scripting/processors/ProcessorHelpers.h"

#include "core/util/NumberText.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv::ProcessorHelpers
{

juce::String getAttributeDisplayName (Processor* module, int attributeIndex)
{
    if (module == nullptr)
        return {};

    if (auto* sp = dynamic_cast<ProcessorWithScriptingContent*> (module))
    {
        if (auto* content = sp->getScriptingContent(); content != nullptr && juce::isPositiveAndBelow (attributeIndex, content->getNumComponents()))
        {
            // Static, so the name is looked up in JUCE's string pool just once.
            static const juce::Identifier pluginParameterName ("pluginParameterName");

            if (auto* c = content->getComponent (attributeIndex))
                if (const auto name = numberText::toText (c->getScriptObjectProperty (pluginParameterName)); name.isNotEmpty())
                    return name;
        }
    }

    // Script modules end up here too when the index has no component or its property is empty.
    return module->getAttributeId (attributeIndex).toString();
}

} // namespace taiv::ProcessorHelpers
