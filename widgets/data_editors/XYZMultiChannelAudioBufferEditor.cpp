/*
 * Lets the user pick how a multichannel buffer gets its samples and shows the matching editor
 * below a row of radio buttons. Setting a buffer creates one button per available provider; a
 * click sets the provider on the buffer, and rebuildContent then looks up an editor creator by the
 * provider's id. The creators live in one table shared by all instances, so a registration affects
 * each later rebuild.
 */
#include "widgets/data_editors/XYZMultiChannelAudioBufferEditor.h"

#include "core/MainControllerBase.h"
#include "core/dialogs/DialogService.h"
#include "pools/ExpansionHandler.h"
#include "pools/FileHandlerBase.h"
#include "pools/PoolCollection.h"
#include "sampler/MultiSampleProviders.h"
#include "widgets/data_editors/MultiSampleEditors.h"

namespace taiv
{
namespace
{

std::map<juce::String, XYZMultiChannelAudioBufferEditor::EditorCreator>& editorCreators()
{
    // The sampler's two providers show their own editors unless replaced.
    static std::map<juce::String, XYZMultiChannelAudioBufferEditor::EditorCreator> creators {
        { "SampleMap",
          [] (MultiChannelAudioBuffer& b) -> std::unique_ptr<juce::Component>
          {
              juce::StringArray maps;

              // If the provider is no ControlledObject, or there is no controller or pool, the
              // editor is still made, with an empty list.
              if (auto* p = dynamic_cast<ControlledObject*> (b.getXYZProvider().get()))
                  if (auto* mc = p->getMainController())
                      if (auto* pool = ExpansionHandler::getCurrentFileHandler (*mc).getPoolCollection()->getSampleMapPool())
                          for (const auto& r : pool->getListOfAllReferences (true))
                              maps.add (r.getReferenceString());

              return std::make_unique<XYZSampleMapProviderEditor> (maps);
          } },
        { "SFZ",
          [] (MultiChannelAudioBuffer& b) -> std::unique_ptr<juce::Component>
          {
              DialogService* dialogs = nullptr;

              if (auto* p = dynamic_cast<ControlledObject*> (b.getXYZProvider().get()))
                  if (auto* mc = p->getMainController())
                      dialogs = &mc->getDialogService();

              return std::make_unique<XYZSFZProviderEditor> (dialogs);
          } }
    };

    return creators;
}

} // namespace

XYZMultiChannelAudioBufferEditor::XYZMultiChannelAudioBufferEditor() = default;

XYZMultiChannelAudioBufferEditor::~XYZMultiChannelAudioBufferEditor()
{
    content = nullptr;
    buttons.clear();
}

void XYZMultiChannelAudioBufferEditor::setEditorCreator (const juce::Identifier& providerId, EditorCreator creator)
{
    // Replaces an existing entry for the same id. An empty creator makes rebuildContent fall back
    // to the plain buffer display.
    editorCreators()[providerId.toString()] = std::move (creator);
}

void XYZMultiChannelAudioBufferEditor::setComplexDataUIBase (ComplexDataUIBase* newData)
{
    auto* b = dynamic_cast<MultiChannelAudioBuffer*> (newData);

    // Null or another data type is ignored, leaving the former buffer and its buttons in place.
    if (b == nullptr)
        return;

    buffer = b;
    buttons.clear();

    auto addButton = [this] (const juce::String& name)
    {
        auto* tb = buttons.add (new juce::TextButton (name));
        tb->setClickingTogglesState (true);
        tb->setRadioGroupId (radioGroup);
        tb->addListener (this);
        addAndMakeVisible (tb);
        return tb;
    };

    const auto active = b->getXYZProvider() != nullptr ? b->getXYZProvider()->getId() : juce::Identifier();
    // A null id means no provider is set, which selects this button. The listener is already
    // attached, so the state is set without a notification that could reach buttonClicked.
    addButton ("Single Sample")->setToggleState (active.isNull(), juce::dontSendNotification);

    for (const auto& id : b->getAvailableXYZProviders())
        addButton (id.toString())->setToggleState (id == active, juce::dontSendNotification);

    rebuildContent();
}

void XYZMultiChannelAudioBufferEditor::buttonClicked (juce::Button* b)
{
    auto* data = buffer.get();

    if (data == nullptr)
        return;

    // Provider buttons carry the id as their caption, so the text leads back to the provider. The
    // buttons are not recreated here, which keeps the clicked one alive during its own callback.
    data->setXYZProvider (juce::Identifier (b->getButtonText()));
    rebuildContent();
}

void XYZMultiChannelAudioBufferEditor::rebuildContent()
{
    auto* b = buffer.get();

    if (b == nullptr)
        return;

    std::unique_ptr<juce::Component> newContent;

    if (auto provider = b->getXYZProvider())
    {
        auto& creators = editorCreators();

        if (auto it = creators.find (provider->getId().toString()); it != creators.end() && it->second != nullptr)
            newContent = it->second (*b);

        // Creators only build the component; one that is also an EditorBase receives the buffer
        // here.
        if (auto* e = dynamic_cast<ComplexDataUIBase::EditorBase*> (newContent.get()))
            e->setComplexDataUIBase (b);
    }

    if (newContent == nullptr)
        newContent = std::make_unique<MultiChannelAudioBufferDisplay> (b);

    if (content != nullptr)
        removeChildComponent (content.get());

    content = std::move (newContent);
    addAndMakeVisible (*content);
    // The new child has no bounds yet and this component's size has not changed, so the layout is
    // run by hand.
    resized();
}

void XYZMultiChannelAudioBufferEditor::resized()
{
    const auto rowHeight = juce::jmin (24, getHeight());

    if (! buttons.isEmpty())
    {
        // Integer division can leave a few pixels free at the right: three buttons in a width of
        // 100 get 33 each.
        const auto w = getWidth() / buttons.size();
        auto x = 0;

        for (auto* b : buttons)
        {
            b->setBounds (x, 0, juce::jmax (0, juce::jmin (w, getWidth() - x)), rowHeight);
            x += w;
        }
    }

    // The row height is at most the full height, so the content's height never turns negative; in
    // a height of 10 it becomes 0.
    if (content != nullptr)
        content->setBounds (0, rowHeight, getWidth(), getHeight() - rowHeight);
}

} // namespace taiv
