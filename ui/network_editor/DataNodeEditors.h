#pragma once

#include "dsp_network/data/DataSlots.h"

#include <juce_core/juce_core.h>

#include <cstddef>

namespace scriptnode
{

/** Registers the slot editors of the nodes that hold a data object (tables,
    slider packs, audio files, filter curves and analyser buffers); called by
    registerNodeEditors(). */
void registerDataNodeEditors();

namespace data
{

/** The slot of a data wrapper from the address the editor registry hands
    over: a wrapped node reports the object inside the wrapper (its first
    member), not the wrapper. */
template <typename Wrapper> pimpl::dynamic_base* getSlotOfWrappedObject (void* o)
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Winvalid-offsetof")
    constexpr auto objectOffset = offsetof (Wrapper, obj);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    if (o == nullptr)
        return nullptr;

    auto* wrapper = reinterpret_cast<Wrapper*> (static_cast<char*> (o) - objectOffset);
    jassert (static_cast<void*> (&wrapper->getWrappedObject()) == o);
    return &wrapper->slot;
}

} // namespace data
} // namespace scriptnode
