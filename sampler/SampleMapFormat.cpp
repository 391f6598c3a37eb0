/*
 * Reads and writes the "samplemap" tree as XML and interprets its map-level properties. Both
 * readers go through one checking step, which hands a tree over only after the root tag and the
 * conversion have passed. Writing first checks that the document can be read back, so a refused
 * map leaves the file on disk as it was.
 */
#include "sampler/SampleMapFormat.h"
#include "core/valuetree/ValueTreeConversion.h"
#include "core/util/CheckedNumber.h"
#include "core/util/Utf8.h"

namespace taiv::SampleMapFormat
{

bool isMonolith (const juce::ValueTree& sampleMap)
{
    return checkedInt (sampleMap.getProperty ("SaveMode", 0), 0) == 2;
}

juce::StringArray getMicPositionNames (const juce::ValueTree& sampleMap)
{
    juce::StringArray names;
    names.addTokens (sampleMap.getProperty ("MicPositions").toString(), ";", {});

    // Walks backwards so that removing an entry doesn't shift the ones still to be checked.
    // Trimming serves only the test: "Close; ;Room" gives "Close" and "Room", while " Room" would
    // keep its space.
    for (int i = names.size(); --i >= 0;)
        if (names[i].trim().isEmpty())
            names.remove (i);

    return names;
}

int getNumMicPositions (const juce::ValueTree& sampleMap)
{
    const auto names = getMicPositionNames (sampleMap);

    if (! names.isEmpty())
        return names.size();

    // A map without samples gives an invalid child here, which has 0 children, so the result is 1.
    return juce::jmax (1, sampleMap.getChild (0).getNumChildren());
}

juce::Result checkTree (const juce::ValueTree& sampleMap)
{
    if (! sampleMap.isValid())
        return juce::Result::fail ("The sample map holds no tree");

    if (! sampleMap.hasType ("samplemap"))
        return juce::Result::fail ("The sample map's root element is " + sampleMap.getType().toString().quoted()
                                   + ", not \"samplemap\"");

    return juce::Result::ok();
}

void addMissingDefaults (juce::ValueTree& sampleMap)
{
    // A value already in the tree is kept. Without an undo manager the change can't be undone.
    if (! sampleMap.hasProperty ("CrossfadeGamma"))
        sampleMap.setProperty ("CrossfadeGamma", 1.0, nullptr);
}

namespace
{
juce::Result readFromXml (const std::unique_ptr<juce::XmlElement>& xml, juce::ValueTree& sampleMap)
{
    if (xml == nullptr)
        return juce::Result::fail ("The sample map is no valid XML");

    if (! xml->hasTagName ("samplemap"))
        return juce::Result::fail ("The sample map's root element is " + xml->getTagName().quoted() + ", not \"samplemap\"");

    auto tree = ValueTreeConversion::fromXml (*xml);

    if (! tree.isValid())
        return juce::Result::fail ("The sample map can't be read");

    // Assigned only after the checks above, so a failed read leaves the caller's tree alone. The
    // caller's handle now refers to the new tree; other handles to the old one keep the old data.
    sampleMap = tree;
    return juce::Result::ok();
}
} // namespace

juce::Result readFromText (const juce::String& xmlText, juce::ValueTree& sampleMap)
{
    return readFromXml (utf8::parseXml (xmlText), sampleMap);
}

juce::Result readFromFile (const juce::File& file, juce::ValueTree& sampleMap)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("The sample map " + file.getFullPathName() + " doesn't exist");

    const auto result = readFromXml (utf8::parseXmlFile (file), sampleMap);
    return result.wasOk() ? result : juce::Result::fail (result.getErrorMessage() + ": " + file.getFullPathName());
}

juce::Result writeToFile (const juce::ValueTree& sampleMap, const juce::File& file)
{
    if (! sampleMap.hasType ("samplemap"))
        return juce::Result::fail ("Only a \"samplemap\" tree can be written as a sample map");

    const auto xml = ValueTreeConversion::createXml (sampleMap);

    // A map its reader would refuse is not written over the file.
    if (xml != nullptr)
        if (const auto r = utf8::checkXmlReadsBack (*xml); r.failed())
            return juce::Result::fail ("The sample map can't be written to " + file.getFullPathName()
                                       + ", the engine would not read it back: " + r.getErrorMessage());

    // A failed conversion skips the check above and is reported here, together with a failed
    // write.
    if (xml == nullptr || ! xml->writeTo (file))
        return juce::Result::fail ("The sample map can't be written to " + file.getFullPathName());

    return juce::Result::ok();
}

} // namespace taiv::SampleMapFormat
