#include "plugin/AutomationStateCheck.h"

#include "core/util/NumberText.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/Processor.h"
#include "core/valuetree/NumericProperty.h"

namespace taiv::AutomationStateCheck
{

namespace
{
thread_local int numDropped = 0;

bool isParameterIndex (Processor& module, int index)
{
    return juce::isPositiveAndBelow (index, module.getNumAttributes());
}

bool namesParameter (Processor& module, const juce::String& name)
{
    return module.getAttributeIndex (name) != -1;
}

void drop (juce::ValueTree parent, const juce::ValueTree& child, const juce::String& why)
{
    juce::Logger::writeToLog ("Automation entry ignored: " + why);
    parent.removeChild (child, nullptr);
    ++numDropped;
}
} // namespace

juce::ValueTree withParametersInRange (const juce::ValueTree& midiAutomation, Processor* root)
{
    numDropped = 0;
    auto result = midiAutomation.createCopy();

    for (int i = result.getNumChildren(); --i >= 0;)
    {
        const auto entry = result.getChild (i);
        const auto controller = readIntProperty (entry, "Controller", 1);

        if (! juce::isPositiveAndNotGreaterThan (controller, 127))
        {
            drop (result, entry, "controller " + juce::String (controller));
            continue;
        }

        auto* module = root != nullptr ? ModuleTreeQueries::getFirstProcessorWithId (root, entry.getProperty ("Processor").toString())
                                       : nullptr;

        if (module == nullptr)
            continue;

        // A name is looked up by the handler; digits are an index as they stand.
        const auto attribute = entry.getProperty ("Attribute", "-1").toString();

        if (attribute.containsAnyOf ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
            continue;

        if (! isParameterIndex (*module, numberText::readInt (attribute)))
            drop (result, entry, module->getId() + " has no parameter " + attribute);
    }

    return result;
}

juce::ValueTree withMacroParametersInRange (const juce::ValueTree& treeWithMacros, Processor* root)
{
    numDropped = 0;

    if (! treeWithMacros.getChildWithName ("macro_controls").isValid() || root == nullptr)
        return treeWithMacros;

    auto result = treeWithMacros.createCopy();
    auto macros = result.getChildWithName ("macro_controls");

    for (auto slot : macros)
    {
        for (int i = slot.getNumChildren(); --i >= 0;)
        {
            const auto connection = slot.getChild (i);
            auto* module = ModuleTreeQueries::getFirstProcessorWithId (root, connection.getProperty ("id").toString());

            if (module == nullptr)
                continue;

            const auto index = readIntProperty (connection, "parameter", -1);
            const auto name = connection.getProperty ("parameter_name").toString();

            if (! isParameterIndex (*module, index) && ! namesParameter (*module, name))
                drop (slot, connection, module->getId() + " has no parameter " + juce::String (index));
        }
    }

    return result;
}

int getNumDropped() noexcept
{
    return numDropped;
}

} // namespace taiv::AutomationStateCheck
