/*
 * Turns the state of an MPE modulator into clipboard text and back. write exports the value tree
 * as XML, while isValid and paste send their text through the same parseAccepted, so both agree on
 * what is taken.
 */
#include "modules/modulators/MpeValuesText.h"
#include "core/valuetree/ValueTreeConversion.h"

#include "core/util/Utf8.h"

namespace taiv::MpeValuesText
{

namespace
{
std::unique_ptr<juce::XmlElement> parseAccepted (const juce::String& text)
{
    // The size is tested before parsing, so an overlong text costs no parse; the limit counts
    // UTF-8 bytes, not characters.
    if (text.isEmpty() || text.getNumBytesAsUTF8() > (size_t) maxTextLength)
        return nullptr;

    auto xml = utf8::parseXml (text);

    if (xml == nullptr || ! xml->hasTagName ("Processor") || ! xml->hasAttribute ("ID")
        || xml->getStringAttribute ("Type") != "MPEModulator")
        return nullptr;

    return xml;
}
} // namespace

juce::String write (const MPEModulator& m)
{
    const auto xml = ValueTreeConversion::createXml (m.exportAsValueTree());

    // A state that gives no XML becomes an empty string, which parseAccepted refuses.
    if (xml == nullptr)
        return {};

    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\n";
    return xml->toString (format);
}

bool isValid (const juce::String& text)
{
    return parseAccepted (text) != nullptr;
}

juce::Result paste (MPEModulator& m, const juce::String& text)
{
    auto xml = parseAccepted (text);

    if (xml == nullptr)
        return juce::Result::fail ("The clipboard contains no valid MPE data.");

    // The values of any MPE modulator fit any other; the target keeps its name.
    xml->setAttribute ("ID", m.getId());
    m.restoreFromValueTree (ValueTreeConversion::fromXml (*xml));
    m.sendChangeMessage();
    return juce::Result::ok();
}

} // namespace taiv::MpeValuesText
