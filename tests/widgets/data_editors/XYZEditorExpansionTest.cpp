/*
 * Checks that the sample map list in the XYZ editor follows the current expansion. One expansion
 * is written to a temporary folder and loaded through the handler; the list is then read from a
 * fresh editor, once without a current expansion and once with it.
 */
#include "controller/MainController.h"
#include "pools/ExpansionHandler.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "widgets/data_editors/MultiSampleEditors.h"
#include "widgets/data_editors/XYZMultiChannelAudioBufferEditor.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{

/** A sample-map provider of a controller, as the sampler's is. */
struct ControlledProvider : public MultiChannelAudioBuffer::XYZProviderBase,
                            public ControlledObject
{
    explicit ControlledProvider (MainControllerBase* mc) : ControlledObject (mc) {}
    juce::Identifier getId() const override { return "SampleMap"; }
    bool parse (const juce::String&, juce::Array<MultiChannelAudioBuffer::XYZItem>&) override { return true; }
    MultiChannelAudioBuffer::DataProvider::Ptr getDataProvider() override { return nullptr; }
};

// Builds a new buffer and editor on each call, so the list reflects the expansion that is current
// at that moment. If the content is not a sample map editor, the result is empty.
juce::StringArray listedMaps (MainController& mc)
{
    MultiChannelAudioBuffer::Ptr b (new MultiChannelAudioBuffer());
    b->registerXYZProvider ("SampleMap", [&mc] (MultiChannelAudioBuffer&) -> MultiChannelAudioBuffer::XYZProviderBase*
                            { return new ControlledProvider (&mc); });

    XYZMultiChannelAudioBufferEditor editor;
    editor.setSize (300, 200);
    editor.setComplexDataUIBase (b.get());
    // Button 0 is the single sample, so 1 is the registered provider. triggerClick posts a
    // message, so the content changes only after the pump.
    editor.getButton (1)->triggerClick();
    test::pumpMessages();

    juce::StringArray items;

    if (auto* maps = dynamic_cast<XYZSampleMapProviderEditor*> (editor.getContent()))
        for (int i = 0; i < maps->getComboBox().getNumItems(); ++i)
            items.add (maps->getComboBox().getItemText (i));

    return items;
}

TEST (XYZEditorExpansions, TheMapListIsTheCurrentExpansionsOwn)
{
    MainController mc;
    test::PrivateTempFolder root;
    ExpansionHandler handler (&mc);
    handler.setExpansionType<Expansion>();
    handler.setExpansionRootFolder (root.get());

    // Folder, info file and map have to exist before createAvailableExpansions looks for them.
    const auto strings = root.get().getChildFile ("Strings");
    strings.getChildFile ("SampleMaps").createDirectory();
    strings.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Strings\"/>");
    strings.getChildFile ("SampleMaps/Legato.xml").replaceWithText ("<samplemap ID=\"Legato\"/>");
    ASSERT_TRUE (handler.createAvailableExpansions());

    EXPECT_FALSE (listedMaps (mc).contains ("{EXP::Strings}Legato"));

    handler.setCurrentExpansion (handler.getExpansion (0), juce::dontSendNotification);
    // Equality also shows that no other maps are mixed in.
    EXPECT_EQ (listedMaps (mc), juce::StringArray ("{EXP::Strings}Legato"));
}

} // namespace
} // namespace taiv
