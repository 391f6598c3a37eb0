#pragma once

#include "pools/SharedPool.h"

#include <array>

namespace taiv
{

/** The resource pools of one project or expansion, one slot per sub-folder
    kind: audio files (0), images on the shared cache (1), sample maps (2),
    MIDI files (3), sampler sounds (5, made by the controller, which knows the
    sampler layer) and, where expansions were enabled at construction, texts
    (10); the other slots stay null. Owned by its file handler and built with
    it; no pool is added or replaced afterwards. */
class PoolCollection : public ControlledObject
{
public:
    PoolCollection (MainControllerBase* mc, FileHandlerBase* handler);
    ~PoolCollection() override;

    /** The pool of a kind, or null. */
    PoolBase* getPoolBase (int kind) const noexcept
    {
        return juce::isPositiveAndBelow (kind, (int) dataPools.size()) ? dataPools[(size_t) kind].get() : nullptr;
    }

    AudioSampleBufferPool* getAudioSampleBufferPool() const noexcept { return typed<AudioSampleBufferPool> (FileHandlerBase::AudioFiles); }
    ImagePool* getImagePool() const noexcept { return typed<ImagePool> (FileHandlerBase::Images); }
    SampleMapPool* getSampleMapPool() const noexcept { return typed<SampleMapPool> (FileHandlerBase::SampleMaps); }
    MidiFilePool* getMidiFilePool() const noexcept { return typed<MidiFilePool> (FileHandlerBase::MidiFiles); }
    AdditionalDataPool* getAdditionalDataPool() const noexcept { return typed<AdditionalDataPool> (FileHandlerBase::AdditionalSourceCode); }

    /** The sampler's sound pool; null without a controller that makes one. */
    PoolBase* getSampleSoundPool() const noexcept { return getPoolBase (FileHandlerBase::Samples); }

    FileHandlerBase* getParentHandler() const noexcept { return parentHandler; }

private:
    template <typename PoolType>
    PoolType* typed (int kind) const noexcept { return static_cast<PoolType*> (getPoolBase (kind)); }

    std::array<std::unique_ptr<PoolBase>, (size_t) FileHandlerBase::numSubDirectories> dataPools;
    FileHandlerBase* parentHandler;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolCollection)
    JUCE_DECLARE_NON_COPYABLE (PoolCollection)
};

namespace PoolHelpers
{
/** The reference text of every slot of an image pool, in pool order; a slot
    whose entry is gone gives the empty text. The choice lists of filmstrips
    and image components show them. */
juce::StringArray getImageReferenceStrings (const ImagePool& pool);
} // namespace PoolHelpers

} // namespace taiv
