/*
 * Creates the editor component that suits a complex data object and attaches the object to it. The
 * type reported by getDataTypeFor picks the class, while a display buffer leaves the choice to its
 * property object.
 */
#include "data/ExternalData.h"
#include "widgets/data_editors/FilterGraph.h"
#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"
#include "widgets/data_editors/RingBufferComponentBase.h"
#include "widgets/data_editors/SliderPack.h"
#include "widgets/data_editors/TableEditor.h"

namespace snex
{

juce::Component* ExternalData::createEditor (taiv::ComplexDataUIBase* object)
{
    std::unique_ptr<juce::Component> editor;

    switch (getDataTypeFor (object))
    {
        case DataType::Table: editor = std::make_unique<taiv::TableEditor>(); break;
        case DataType::SliderPack: editor = std::make_unique<taiv::SliderPack>(); break;
        case DataType::AudioFile: editor = std::make_unique<taiv::MultiChannelAudioBufferDisplay>(); break;
        case DataType::FilterCoefficients: editor = std::make_unique<taiv::FilterGraph>(); break;
        case DataType::DisplayBuffer:
        {
            // The downcast relies on getDataTypeFor having reported DisplayBuffer for this object.
            auto* rb = static_cast<taiv::SimpleRingBuffer*> (object);
            editor.reset (taiv::RingBufferComponentBase::createComponentFor (rb->getPropertyObject().get()));
            break;
        }
        case DataType::NoType:
        case DataType::ConstantLookup: break;
    }

    // A null editor fails this cast too, so types without an editor skip the attachment.
    if (auto* e = dynamic_cast<taiv::ComplexDataUIBase::EditorBase*> (editor.get()))
        e->setComplexDataUIBase (object);

    // The caller takes ownership, and gets null for NoType and ConstantLookup.
    return editor.release();
}

} // namespace snex
