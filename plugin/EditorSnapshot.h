#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace taiv
{

class FrontendProcessor;
class FrontendProcessorEditor;

/** The editor drawn off-screen: what the snapshot verb of the headless host
    and the face tests look at. */
namespace EditorSnapshot
{
    /** Whether the interface has nothing left to paint: no script job queued
        or running. Posted repaints still need one pass of the message loop. */
    bool isInterfaceSettled (FrontendProcessor& processor);

    /** The editor's pixels at its current size; message thread. */
    juce::Image paint (FrontendProcessorEditor& editor);

    /** Opens an editor at the zoom, lets the scripts paint and writes it as
        PNG. Call from a thread other than the message thread, which must be
        running; gives up after timeoutMs. */
    juce::Result renderFromOtherThread (FrontendProcessor& processor, float zoom, juce::MemoryBlock& png,
                                        int timeoutMs = 10000);

    /** The private interface for the processor's component, or noInterface. */
    int32_t queryInterface (FrontendProcessor& processor, const char* iid, void** object);
}

} // namespace taiv
