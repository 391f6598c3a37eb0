#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** The help object of a module type: its name, a description and one entry per
    parameter and per chain. Built on demand on the message thread. */
class ProcessorDocumentation
{
public:
    struct Entry
    {
        int index = 0;
        juce::Identifier id;
        juce::String label;
        juce::String description;
        juce::String extraText;
    };

    virtual ~ProcessorDocumentation() = default;

    void setModuleName (const juce::String& n) { name = n; }
    void setDescription (const juce::String& d) { description = d; }
    void addParameter (const Entry& e) { parameters.add (e); }
    void addChain (const Entry& e) { chains.add (e); }

    const juce::String& getModuleName() const noexcept { return name; }
    const juce::String& getDescription() const noexcept { return description; }
    const juce::Array<Entry>& getParameters() const noexcept { return parameters; }
    const juce::Array<Entry>& getChains() const noexcept { return chains; }

private:
    juce::String name, description;
    juce::Array<Entry> parameters, chains;
};

} // namespace taiv
