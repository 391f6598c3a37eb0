/*
 * Checks the two multi-sample editors, one choosing a sample map from a combo box and one taking
 * an SFZ file by drop or click, by the reference string they write into the buffer. makeBuffer()
 * registers a stub provider for both ids, so a reference such as "{XYZ::SFZ}/x/first.sfz" resolves
 * without a map or file on disk. The tests drive the controls directly and read the string back;
 * the click path also needs the message loop to run before the answer arrives.
 */
#include "MouseEvents.h"

#include "core/dialogs/DialogService.h"
#include "tests/support/MessageLoop.h"
#include "widgets/data_editors/MultiSampleEditors.h"

#include <gtest/gtest.h>

namespace taiv::test
{

namespace
{
/** A provider of either id that answers every source with one zone. */
struct AnyProvider : public MultiChannelAudioBuffer::XYZProviderBase
{
    explicit AnyProvider (const juce::Identifier& i) : id (i) {}
    juce::Identifier getId() const override { return id; }

    // Ignores the text and always succeeds, so a test can use names and paths that do not exist.
    bool parse (const juce::String&, juce::Array<MultiChannelAudioBuffer::XYZItem>& items) override
    {
        MultiChannelAudioBuffer::XYZItem item;
        item.keyRange = { 10, 20 };
        item.veloRange = { 0, 128 };
        item.data = new MultiChannelAudioBuffer::SampleReference();
        items.add (item);
        return true;
    }

    MultiChannelAudioBuffer::DataProvider::Ptr getDataProvider() override { return nullptr; }

    juce::Identifier id;
};

MultiChannelAudioBuffer::Ptr makeBuffer()
{
    MultiChannelAudioBuffer::Ptr b (new MultiChannelAudioBuffer());

    // The factory captures the id by value. It points to a string literal, so it stays valid
    // however long the buffer keeps the factory.
    for (auto* id : { "SampleMap", "SFZ" })
        b->registerXYZProvider (id, [id] (MultiChannelAudioBuffer&) -> MultiChannelAudioBuffer::XYZProviderBase*
                                { return new AnyProvider (id); });

    return b;
}

// Replies at once with the given file and ok set, and keeps the title and wildcard of the latest
// request for the test to compare.
struct ChosenFile : public DialogService::Answerer
{
    explicit ChosenFile (juce::File f) : file (f) {}

    void answer (const DialogService::Request& r, DialogService::Reply reply) override
    {
        lastTitle = r.title;
        lastWildcard = r.wildcard;
        DialogService::Answer a;
        a.ok = true;
        a.file = file;
        reply (a);
    }

    juce::File file;
    juce::String lastTitle, lastWildcard;
};
} // namespace

TEST (MultiSampleEditors, LayoutPutsTheSourceControlUnderTheMap)
{
    struct Case { int w, h; bool narrow; juce::Rectangle<int> display, control; };
    // At height 100 the parts add up as 10 gap, 52 display, 10 gap and 28 control. At 45 the
    // control keeps its 28 from y 17, which leaves the display no height; at 20 the control takes
    // everything. The narrow form insets the control by 5 on both sides, so 200 becomes 190, and 8
    // becomes 0 instead of a negative width.
    const Case cases[] = {
        { 200, 100, false, { 0, 10, 200, 52 }, { 0, 72, 200, 28 } },
        { 200, 100, true, { 0, 10, 200, 52 }, { 5, 72, 190, 28 } },
        { 8, 20, true, { 0, 0, 8, 0 }, { 5, 0, 0, 20 } }, // narrower than 10: the combo box gets no width
        { 100, 45, false, { 0, 7, 100, 0 }, { 0, 17, 100, 28 } },
    };

    for (const auto& c : cases)
    {
        const auto l = MultiSampleEditorLayout::compute (c.w, c.h, c.narrow);
        EXPECT_EQ (l.display, c.display) << c.w << "x" << c.h;
        EXPECT_EQ (l.control, c.control) << c.w << "x" << c.h;
    }
}

TEST (MultiSampleEditors, ChoosingASampleMapWritesItsReference)
{
    auto buffer = makeBuffer();
    XYZSampleMapProviderEditor editor ({ "Piano", "Strings/Soft" });
    editor.setSize (200, 100);
    editor.setComplexDataUIBase (buffer.get());

    EXPECT_EQ (editor.getComboBox().getNumItems(), 2);
    // Ids start at 1, as a JUCE combo box uses 0 for no selection; index 1 therefore has id 2.
    EXPECT_EQ (editor.getComboBox().getItemId (1), 2);
    EXPECT_EQ (editor.getComboBox().findColour (juce::ComboBox::textColourId), juce::Colour (0xffaaaaaa));
    EXPECT_EQ (editor.getComboBox().getBounds(), juce::Rectangle<int> (5, 72, 190, 28));

    // The synchronous notification runs the editor's handler before the call returns, so the
    // buffer can be read on the next line.
    editor.getComboBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (buffer->getAsString(), "{XYZ::SampleMap}Strings/Soft");
    EXPECT_EQ (buffer->getXYZItems().size(), 1);

    // A reference set elsewhere shows in the box.
    buffer->setFromString ("{XYZ::SampleMap}Piano");
    // Hands the event over directly instead of waiting for the buffer's updater.
    editor.onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::ContentReplaced, {});
    EXPECT_EQ (editor.getComboBox().getText(), "Piano");

    editor.setComplexDataUIBase (nullptr);
    editor.getComboBox().setSelectedId (2, juce::sendNotificationSync); // nothing to write into
    // Id 2 would have written "Strings/Soft", so the unchanged "Piano" shows that the editor let
    // go of the buffer.
    EXPECT_EQ (buffer->getAsString(), "{XYZ::SampleMap}Piano");
}

TEST (MultiSampleEditors, OnlySfzFilesDropAndTheFirstOneCounts)
{
    auto buffer = makeBuffer();
    // Declared before the editor that takes its address, so it is destroyed after it.
    DialogService dialogs;
    XYZSFZProviderEditor editor (&dialogs);
    editor.setSize (200, 100);
    editor.setComplexDataUIBase (buffer.get());
    auto& target = editor.getDropTarget();
    EXPECT_EQ (target.getBounds(), juce::Rectangle<int> (0, 72, 200, 28));

    EXPECT_FALSE (target.isInterestedInFileDrag ({ "/x/a.wav" }));
    EXPECT_FALSE (target.isInterestedInFileDrag ({}));
    EXPECT_TRUE (target.isInterestedInFileDrag ({ "/x/a.sfz", "/x/b.wav" }));

    target.fileDragEnter ({ "/x/a.sfz" }, 0, 0);
    EXPECT_TRUE (target.isHovering());
    target.fileDragExit ({ "/x/a.sfz" });
    EXPECT_FALSE (target.isHovering());

    // Dropped without asking isInterestedInFileDrag first: the drop has to check the extension
    // itself.
    target.filesDropped ({ "/x/a.wav" }, 0, 0);
    EXPECT_TRUE (buffer->getAsString().isEmpty());

    target.filesDropped ({ "/x/first.sfz", "/x/second.sfz" }, 0, 0);
    EXPECT_EQ (buffer->getAsString(), "{XYZ::SFZ}/x/first.sfz");

    // A click asks for a file through the dialog service.
    auto* answerer = new ChosenFile (juce::File ("/y/chosen.sfz"));
    // Ownership passes to the service; the raw pointer stays usable while the service keeps this
    // answerer.
    dialogs.setAnswerer (std::unique_ptr<DialogService::Answerer> (answerer));
    target.mouseDown (mouseEventAt (target, { 5.0f, 5.0f }));
    pumpMessages();
    EXPECT_EQ (answerer->lastTitle, "Load SFZ file");
    EXPECT_EQ (answerer->lastWildcard, "*.sfz");
    EXPECT_EQ (buffer->getAsString(), "{XYZ::SFZ}/y/chosen.sfz");

    // Painted off the desktop: the pill's dark fill.
    juce::Image image (juce::Image::ARGB, 200, 28, true);
    {
        // The inner block ends the graphics context before the pixel is read, so the drawing is
        // complete by then.
        juce::Graphics g (image);
        target.paint (g);
    }
    EXPECT_EQ (image.getPixelAt (100, 2).getARGB(), 0xff262626u);
}

} // namespace taiv::test
