/*
 * Loads audio for a reference text through a pool and returns it as a separate sample with rate
 * and loop range. The handler chosen for a load is remembered, and getRootDirectory answers from
 * it.
 */
#include "pools/PooledAudioFileDataProvider.h"

#include "pools/FileHandlerBase.h"
#include "pools/ExpansionHandler.h"
#include "pools/PoolCollection.h"
#include "core/valuetree/NumericProperty.h"

namespace taiv
{

MultiChannelAudioBuffer::SampleReference::Ptr PooledAudioFileDataProvider::loadFile (const juce::String& text)
{
    if (text.isEmpty() || getMainController() == nullptr)
        return nullptr;

    auto* mc = getMainController();
    const PoolHelpers::Reference r (mc, text, FileHandlerBase::AudioFiles);

    auto* eh = ExpansionHandler::getForController (mc);
    FileHandlerBase* handler = eh != nullptr ? eh->findExpansionForReference (text) : nullptr;

    if (handler == nullptr)
        handler = &mc->getProjectFileHandler();

    // Set before the load, so even a load that fails moves the root directory to this handler.
    lastHandler = handler;

    auto* pool = handler->getPoolCollection()->getAudioSampleBufferPool();
    auto h = pool->loadFromReference (r, PoolHelpers::ReuseOrLoadWeak);

    if (h.get() == nullptr)
        return nullptr;

    MultiChannelAudioBuffer::SampleReference::Ptr s (new MultiChannelAudioBuffer::SampleReference());
    const auto metadata = h.getAdditionalData();

    s->sampleRate = checkedDouble (metadata.getProperty ("SampleRate", 0.0), 0.0);

    if ((bool) metadata.getProperty ("LoopEnabled", false))
    {
        const auto start = checkedInt (metadata.getProperty ("LoopStart", 0), 0, 0);
        // The stored end is taken as the last sample of the loop, while a Range ends one past it:
        // 100 to 999 becomes 100 to 1000. The limit of max - 1 keeps end + 1 from overflowing, and
        // an end before the start gives an empty range.
        const auto end = checkedInt (metadata.getProperty ("LoopEnd", 0), 0, 0, std::numeric_limits<int>::max() - 1);
        s->loopRange = end < start ? juce::Range<int> (start, start) : juce::Range<int> (start, end + 1);
    }

    s->buffer.makeCopyOf (*h.getData());
    s->reference = r.getReferenceString();
    return s;
}

juce::File PooledAudioFileDataProvider::getRootDirectory()
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return {};

    // The choice is kept: a later change of the current expansion has no effect here until
    // loadFile picks another handler.
    if (lastHandler == nullptr)
    {
        auto* eh = ExpansionHandler::getForController (mc);

        if (eh != nullptr && eh->getCurrentExpansion() != nullptr)
            lastHandler = eh->getCurrentExpansion();
        else
            lastHandler = &mc->getProjectFileHandler();
    }

    return lastHandler->getSubDirectory (FileHandlerBase::AudioFiles);
}

} // namespace taiv
