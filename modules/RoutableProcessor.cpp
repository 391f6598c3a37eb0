/*
 * Keeps two tables that give each source channel at most one destination, one for normal
 * connections and one for sends, and derives the owner's channel pair from the first. Edits change
 * a table or a channel count under the write lock and end in refreshConnectionRange, which writes
 * the owner's four numbers and notifies with that lock still held. Level metering is separate and
 * stores its values in atomics without the lock.
 */
#include "modules/RoutableProcessor.h"
#include "core/valuetree/NumericProperty.h"

namespace taiv
{

RoutableProcessor::MatrixData::MatrixData (RoutableProcessor* o) : owner (o)
{
    // Both tables are declared without initial values, so all 16 entries are set here: sources 0
    // and 1 feed destinations 0 and 1, the rest start unconnected.
    for (int i = 0; i < numMaxChannels; ++i)
    {
        channelConnections[i] = i < 2 ? i : -1;
        sendConnections[i] = -1;
    }

    // The owner is still being constructed. Its four channel atomics are declared before the
    // matrix member, so they exist when this writes them, and connectionChanged runs the base's
    // empty version, not an override.
    refreshConnectionRange();
}

RoutableProcessor::MatrixData::~MatrixData()
{
    masterReference.clear();
}

// The lowest connected source becomes the left channel and the highest the right. If source 3
// alone feeds 5, both sides become 3 and 5. Sends do not count, and with no connection at all the
// four numbers keep their previous values.
void RoutableProcessor::MatrixData::refreshConnectionRange()
{
    for (int i = 0; i < numSourceChannels; ++i)
    {
        if (channelConnections[i] != -1)
        {
            owner->leftSourceChannel = i;
            owner->leftDestinationChannel = channelConnections[i].load();
            break;
        }
    }

    for (int i = numSourceChannels - 1; i >= 0; --i)
    {
        if (channelConnections[i] != -1)
        {
            owner->rightSourceChannel = i;
            owner->rightDestinationChannel = channelConnections[i].load();
            break;
        }
    }

    // Comes after both searches so that an override reads the new pair.
    owner->connectionChanged();
    sendChangeMessage();
}

void RoutableProcessor::MatrixData::setNumChannels (Channel& count, int newNumChannels, juce::NotificationType n, bool isSource)
{
    const auto c = juce::jmin (numMaxChannels, newNumChannels);

    if (c == count)
        return;

    {
        ReadWriteSpinLock::ScopedWriteLock sl (lock);
        count = juce::jmax (1, c);
        // Entries above a smaller count stay in the tables but drop out of the range; raising the
        // count brings them back.
        refreshConnectionRange();
    }

    // Only the plain value tells the owner: it resizes buffers and passes the
    // count on, which the synchronous and asynchronous requests must not trigger.
    if (n == juce::sendNotification)
    {
        if (isSource)
            owner->numSourceChannelsChanged();
        else
            owner->numDestinationChannelsChanged();
    }
}

void RoutableProcessor::MatrixData::setNumSourceChannels (int newNumChannels, juce::NotificationType n)
{
    setNumChannels (numSourceChannels, newNumChannels, n, true);
}

void RoutableProcessor::MatrixData::setNumDestinationChannels (int newNumChannels, juce::NotificationType n)
{
    setNumChannels (numDestinationChannels, newNumChannels, n, false);
}

bool RoutableProcessor::MatrixData::editConnection (Channel* connections, int sourceChannel, int destinationChannel, bool add)
{
    // Taken before the range check because the two counts change under the same lock.
    ReadWriteSpinLock::ScopedWriteLock sl (lock);

    if (sourceChannel < 0 || destinationChannel < 0
        || sourceChannel >= numSourceChannels || destinationChannel >= numDestinationChannels)
        return false;

    connections[sourceChannel] = add ? destinationChannel : -1;

    if (numAllowedConnections == 2)
        applyStereoPairRules (connections, sourceChannel, add);

    refreshConnectionRange();
    return true;
}

void RoutableProcessor::MatrixData::applyStereoPairRules (Channel* connections, int sourceChannel, bool added)
{
    int numConnected = 0;

    for (int i = 0; i < numSourceChannels; ++i)
        if (connections[i] != -1)
            ++numConnected;

    if (added && numConnected > 2)
    {
        // Drops the other sources of the new one's parity. With 0 and 1 connected, adding source 2
        // makes three; the loop visits the even sources and clears 0, leaving 1 and 2.
        for (int i = sourceChannel & 1; i < numSourceChannels; i += 2)
            if (i != sourceChannel)
                connections[i] = -1;
    }
    else if (! added && numConnected < 2)
    {
        // Falls back to the default connection of that side: if 1 and 2 are connected and 2 is
        // removed, one is left, so source 0 is connected to 0.
        const auto side = sourceChannel & 1;
        connections[side] = side;
    }
}

bool RoutableProcessor::MatrixData::addConnection (int s, int d) { return editConnection (channelConnections, s, d, true); }
bool RoutableProcessor::MatrixData::removeConnection (int s, int d) { return editConnection (channelConnections, s, d, false); }
bool RoutableProcessor::MatrixData::addSendConnection (int s, int d) { return editConnection (sendConnections, s, d, true); }
bool RoutableProcessor::MatrixData::removeSendConnection (int s, int d) { return editConnection (sendConnections, s, d, false); }

void RoutableProcessor::MatrixData::updateDisplayValues (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& destination) noexcept
{
    if (! editorShown.load())
        return;

    const auto numSamples = juce::jmin (source.getNumSamples(), destination.getNumSamples());

    auto update = [numSamples] (std::atomic<float>* levels, const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < juce::jmin (b.getNumChannels(), numMaxChannels); ++c)
        {
            const auto peak = b.hasBeenCleared() ? 0.0f : b.getMagnitude (c, 0, numSamples);
            const auto last = levels[c].load (std::memory_order_relaxed);
            // From a level of 0.5, a peak of 0.6 gives 0.6 and a peak of 0.2 gives 0.485.
            levels[c].store (peak > last ? peak : last * 0.97f, std::memory_order_relaxed);
        }
    };

    update (sourceLevels, source);
    update (destinationLevels, destination);
}

int RoutableProcessor::MatrixData::getConnectionForSourceChannel (int sourceChannel) const noexcept
{
    return juce::isPositiveAndBelow (sourceChannel, numMaxChannels) ? channelConnections[sourceChannel].load (std::memory_order_relaxed) : -1;
}

int RoutableProcessor::MatrixData::getSendForSourceChannel (int sourceChannel) const noexcept
{
    return juce::isPositiveAndBelow (sourceChannel, numMaxChannels) ? sendConnections[sourceChannel].load (std::memory_order_relaxed) : -1;
}

juce::ValueTree RoutableProcessor::MatrixData::exportAsValueTree() const
{
    juce::ValueTree v ("RoutingMatrix");
    v.setProperty ("NumSourceChannels", numSourceChannels.load(), nullptr);

    for (int i = 0; i < numSourceChannels; ++i)
    {
        v.setProperty ("Channel" + juce::String (i), channelConnections[i].load(), nullptr);
        v.setProperty ("Send" + juce::String (i), sendConnections[i].load(), nullptr);
    }

    return v;
}

void RoutableProcessor::MatrixData::restoreFromValueTree (const juce::ValueTree& v)
{
    if (! v.hasType ("RoutingMatrix"))
        return;

    {
        // This scope has to end before setNumSourceChannels, which takes the same lock itself. The
        // count is restored before the channels because the last loop reads that many entries.
        ReadWriteSpinLock::ScopedWriteLock sl (lock);

        for (int i = 0; i < numMaxChannels; ++i)
            channelConnections[i] = sendConnections[i] = -1;

        refreshConnectionRange();
    }

    setNumSourceChannels (readIntProperty (v, "NumSourceChannels", 2), juce::sendNotification);

    // Stored values are taken without the pair rules, but a channel no buffer
    // can have would later index past the owner's channels: it stays unconnected.
    auto readChannel = [&v] (const juce::String& name)
    {
        const auto c = readIntProperty (v, juce::Identifier (name), -1);
        return juce::isPositiveAndBelow (c, numMaxChannels) ? c : -1;
    };

    const ReadWriteSpinLock::ScopedWriteLock sl (lock);

    for (int i = 0; i < numSourceChannels; ++i)
    {
        channelConnections[i] = readChannel ("Channel" + juce::String (i));
        sendConnections[i] = readChannel ("Send" + juce::String (i));
    }

    refreshConnectionRange();
}

} // namespace taiv
