#pragma once

#include "widgets/PathFactory.h"

namespace snex
{

/** The icons of the complex data types, for the slot buttons of node data
    editors: "table", "sliderpack", "audiofile", "filter", "displaybuffer"
    (the lower-case type names). Any other name, including a type name not in
    lower case, gives an empty path. Message thread. */
class ExternalDataFactory : public taiv::PathFactory
{
public:
    juce::String getId() const override { return {}; }
    juce::Path createPath (const juce::String& name) const override;
    std::vector<Description> getList() const override;

    /** The five names in the order of the data types. */
    static const juce::StringArray& getNames();
};

} // namespace snex
