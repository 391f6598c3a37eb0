/*
 * Checks that data objects of five kinds get an editor of the matching class, and that the
 * property popup of a ring buffer writes back to the buffer it was opened with. The popup is
 * caught by installing a replacement function that stores its arguments in a static slot. The test
 * then plays the user by calling the stored apply callback, also after dropping its own reference
 * to the buffer.
 */
#include "data/ExternalData.h"
#include "tests/support/MessageLoop.h"
#include "widgets/InterfacePopups.h"
#include "widgets/data_editors/FilterGraph.h"
#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"
#include "widgets/data_editors/RingBufferComponentBase.h"
#include "widgets/data_editors/SliderPack.h"
#include "widgets/data_editors/TableEditor.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{
using DataType = snex::ExternalData::DataType;

// Each instantiation is a plain function, so its address fits the function pointer in the case
// table.
template <typename Editor> bool isA (juce::Component* c) { return dynamic_cast<Editor*> (c) != nullptr; }

/** Keeps what the last JSON editor was shown with, in place of the interface's popup. */
struct CapturedJsonEditor
{
    // Replaces the shared popup functions, so an instance must exist before the code that opens a
    // popup runs.
    CapturedJsonEditor()
    {
        InterfacePopups::Functions f;
        f.showJsonEditor = [] (juce::Component&, const juce::String& name, const juce::var& value, juce::Rectangle<int> size,
                               InterfacePopups::ApplyCallback onApply)
        {
            last() = { name, value, size, std::move (onApply) };
            return true;
        };
        InterfacePopups::setFunctions (f);
    }

    ~CapturedJsonEditor()
    {
        // Puts back empty functions and clears the slot. The slot is static, so without this the
        // captured value and callback would stay alive after the test.
        InterfacePopups::setFunctions ({});
        last() = {};
    }

    struct Shown
    {
        juce::String name;
        juce::var value;
        juce::Rectangle<int> size;
        InterfacePopups::ApplyCallback apply;
    };

    static Shown& last()
    {
        static Shown s;
        return s;
    }
};
} // namespace

TEST (ExternalDataEditor, EachDataTypeGetsItsEditorShowingTheObject)
{
    struct Case
    {
        DataType type;
        bool (*check) (juce::Component*);
    };

    const Case cases[] = {
        { DataType::Table, isA<TableEditor> },
        { DataType::SliderPack, isA<SliderPack> },
        { DataType::AudioFile, isA<MultiChannelAudioBufferDisplay> },
        { DataType::FilterCoefficients, isA<FilterGraph> },
        { DataType::DisplayBuffer, isA<RingBufferComponentBase> },
    };

    for (const auto& c : cases)
    {
        // The smart pointer is declared before the editor, so the object outlives the editor even
        // when an assertion leaves the loop early.
        ComplexDataUIBase::Ptr object (snex::ExternalData::create (c.type));
        ASSERT_NE (object, nullptr) << (int) c.type;
        std::unique_ptr<juce::Component> editor (snex::ExternalData::createEditor (object.get()));
        ASSERT_NE (editor, nullptr) << (int) c.type;
        EXPECT_TRUE (c.check (editor.get())) << (int) c.type;

        if (auto* t = dynamic_cast<TableEditor*> (editor.get()))
        {
            EXPECT_EQ (t->getEditedTable(), object.get());
        }
        if (auto* p = dynamic_cast<SliderPack*> (editor.get()))
        {
            EXPECT_EQ (p->getData(), object.get());
        }
        if (auto* a = dynamic_cast<MultiChannelAudioBufferDisplay*> (editor.get()))
        {
            EXPECT_EQ (a->getAudioBuffer(), object.get());
        }

        // The editor goes first, while its object still exists, and messages it may have left
        // behind are then delivered before the next case.
        editor.reset();
        taiv::test::pumpMessages();
    }

    EXPECT_EQ (snex::ExternalData::createEditor (nullptr), nullptr);
}

TEST (ExternalDataEditor, ThePropertyPopupAppliesToThePropertyObjectItOpenedWith)
{
    const CapturedJsonEditor popup;
    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    juce::Component anchor;
    ASSERT_TRUE (RingBufferComponentBase::showProperties (rb.get(), anchor));

    auto& shown = CapturedJsonEditor::last();
    EXPECT_EQ (shown.name, "Properties");
    EXPECT_EQ (shown.size, juce::Rectangle<int> (0, 0, 500, 400));
    ASSERT_TRUE (shown.apply != nullptr);
    auto* listed = shown.value.getDynamicObject();
    ASSERT_NE (listed, nullptr);
    EXPECT_TRUE (listed->hasProperty (SimpleRingBuffer::BufferLength));

    // Every listed property goes to the property object, which sizes its buffer.
    auto* edited = new juce::DynamicObject();
    edited->setProperty (SimpleRingBuffer::BufferLength, 4096);
    // Wrapping the raw pointer in a var hands its lifetime to the var's reference count.
    shown.apply (juce::var (edited));
    EXPECT_EQ (rb->getBufferLength(), 4096);

    // Not an object: nothing changes.
    shown.apply (juce::var ("BufferLength: 8"));
    EXPECT_EQ (rb->getBufferLength(), 4096);

    // The popup may outlive the buffer: a late apply reaches nothing freed.
    rb = nullptr;
    auto* late = new juce::DynamicObject();
    late->setProperty (SimpleRingBuffer::BufferLength, 1024);
    shown.apply (juce::var (late));
}

} // namespace taiv
