/*
 * Checks the button row of the XYZ editor and the content below it. Providers are registered on
 * the buffer by id; the editor makes its buttons when the buffer is set, and a click changes the
 * buffer's provider and swaps the content. Clicks arrive through the message loop, so each one is
 * followed by a pump.
 */
#include "widgets/data_editors/XYZMultiChannelAudioBufferEditor.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{

struct NamedProvider : public MultiChannelAudioBuffer::XYZProviderBase
{
    explicit NamedProvider (const juce::Identifier& i) : id (i) {}
    juce::Identifier getId() const override { return id; }
    bool parse (const juce::String&, juce::Array<MultiChannelAudioBuffer::XYZItem>&) override { return true; }
    MultiChannelAudioBuffer::DataProvider::Ptr getDataProvider() override { return nullptr; }
    juce::Identifier id;
};

MultiChannelAudioBuffer::Ptr makeRegisteredBuffer()
{
    MultiChannelAudioBuffer::Ptr b (new MultiChannelAudioBuffer());

    // Capturing the pointer suffices, as string literals live as long as the program.
    for (auto* id : { "SampleMap", "SFZ" })
        b->registerXYZProvider (id, [id] (MultiChannelAudioBuffer&) -> MultiChannelAudioBuffer::XYZProviderBase*
                                { return new NamedProvider (id); });

    return b;
}

TEST (XYZEditor, OneButtonPerProviderAfterSingleSample)
{
    auto b = makeRegisteredBuffer();
    XYZMultiChannelAudioBufferEditor editor;
    editor.setSize (300, 200);
    editor.setComplexDataUIBase (b.get());

    ASSERT_EQ (editor.getNumButtons(), 3);
    EXPECT_EQ (editor.getButton (0)->getButtonText(), juce::String ("Single Sample"));
    EXPECT_EQ (editor.getButton (1)->getButtonText(), juce::String ("SampleMap"));
    EXPECT_EQ (editor.getButton (2)->getButtonText(), juce::String ("SFZ"));
    EXPECT_TRUE (editor.getButton (0)->getToggleState());

    // Three buttons share 300 pixels, 100 each, in a row 24 high, which leaves 200 - 24 = 176 for
    // the content.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (editor.getButton (i)->getBounds(), juce::Rectangle<int> (100 * i, 0, 100, 24)) << i;

    EXPECT_NE (dynamic_cast<MultiChannelAudioBufferDisplay*> (editor.getContent()), nullptr);
    EXPECT_EQ (editor.getContent()->getBounds(), juce::Rectangle<int> (0, 24, 300, 176));

    b->setRefusedProviders ({ "SFZ" });
    // Setting the same buffer again makes the buttons anew, now without the refused provider.
    editor.setComplexDataUIBase (b.get());
    EXPECT_EQ (editor.getNumButtons(), 2);
    test::pumpMessages();
}

TEST (XYZEditor, AProviderButtonShowsItsEditorAndSingleSampleClearsIt)
{
    auto b = makeRegisteredBuffer();
    // Creators are static and shared between editors, so the entry is removed again at the end of
    // the test.
    XYZMultiChannelAudioBufferEditor::setEditorCreator ("SFZ", [] (MultiChannelAudioBuffer&)
    {
        auto c = std::make_unique<juce::Component>();
        c->setName ("sfz editor");
        return c;
    });

    XYZMultiChannelAudioBufferEditor editor;
    editor.setSize (300, 20);
    editor.setComplexDataUIBase (b.get());
    EXPECT_EQ (editor.getContent()->getHeight(), 0) << "a row lower than 24 takes the whole height";

    editor.getButton (2)->triggerClick();
    test::pumpMessages();
    ASSERT_NE (b->getXYZProvider(), nullptr);
    EXPECT_EQ (b->getXYZProvider()->getId(), juce::Identifier ("SFZ"));
    EXPECT_EQ (editor.getContent()->getName(), juce::String ("sfz editor"));

    // Going back removes the provider from the buffer as well, and the default display returns.
    editor.getButton (0)->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (b->getXYZProvider(), nullptr);
    EXPECT_NE (dynamic_cast<MultiChannelAudioBufferDisplay*> (editor.getContent()), nullptr);

    XYZMultiChannelAudioBufferEditor::setEditorCreator ("SFZ", nullptr);
}

} // namespace
} // namespace taiv
