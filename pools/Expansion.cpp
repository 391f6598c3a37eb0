#include "pools/Expansion.h"
#include "core/util/Utf8.h"

namespace taiv
{

Expansion::Expansion (MainControllerBase* mc, const juce::File& folder)
    : FileHandlerBase (mc),
      root (folder)
{
}

Expansion::~Expansion() = default;

juce::Result Expansion::initialise()
{
    name = {};

    const auto info = root.getChildFile ("expansion_info.xml");

    if (! info.existsAsFile())
        return juce::Result::ok();

    auto xml = utf8::parseXmlFile (info);

    if (xml == nullptr)
        return juce::Result::fail ("\"" + info.getFullPathName() + "\" could not be read");

    name = xml->getStringAttribute ("Name");
    return juce::Result::ok();
}

} // namespace taiv
