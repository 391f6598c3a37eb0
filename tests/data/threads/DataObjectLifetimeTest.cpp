#include "data/MultiChannelAudioBuffer.h"
#include "data/SliderPackData.h"
#include "data/Table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// A data object that one thread holds only weakly (a host's state request
// reading the table of a module) while another lets its last reference go (the
// module replaced or removed): the weak references are clear before any of its
// destructors runs, and a reader that found it reads it whole.

namespace taiv
{
namespace
{

/** A data object that notes, as its own destructor starts, whether a weak
    reference to it could still find it. */
template <typename Data>
struct Tracked : public Data
{
    explicit Tracked (std::function<void (bool stillFound)> told) : tell (std::move (told)) { self = this; }

    ~Tracked() override
    {
        alive.store (false);
        tell (self.get() != nullptr);
    }

    ComplexDataUIBase::WeakPtr self;
    std::function<void (bool)> tell;
    std::atomic<bool> alive { true };
};

template <typename Holder, typename Data>
void letGo (std::function<void (bool)> told)
{
    Holder h (new Tracked<Data> (std::move (told)));
    h = nullptr;
}

template <typename Element, typename Data>
void letGoFromAnArray (std::function<void (bool)> told)
{
    juce::ReferenceCountedArray<Element> list;
    list.add (new Tracked<Data> (std::move (told)));
    list.clear();
}

TEST (DataObjectLifetime, AWeakReferenceIsClearBeforeAnyDestructorRuns)
{
    using Road = std::function<void (std::function<void (bool)>)>;

    const std::pair<const char*, Road> roads[] = {
        { "a data pointer", letGo<ComplexDataUIBase::Ptr, SampleLookupTable> },
        { "a table pointer", letGo<Table::Ptr, SampleLookupTable> },
        { "a lookup-table pointer", letGo<SampleLookupTable::Ptr, SampleLookupTable> },
        { "a pack pointer", letGo<SliderPackData::Ptr, SliderPackData> },
        { "an audio-file pointer", letGo<MultiChannelAudioBuffer::Ptr, MultiChannelAudioBuffer> },
        { "a module's list of tables", letGoFromAnArray<Table, SampleLookupTable> },
        { "a module's list of packs", letGoFromAnArray<SliderPackData, SliderPackData> },
        { "a module's list of audio files", letGoFromAnArray<MultiChannelAudioBuffer, MultiChannelAudioBuffer> },
        { "a list of any data", letGoFromAnArray<ComplexDataUIBase, SliderPackData> },
    };

    for (const auto& [name, road] : roads)
    {
        int destroyed = 0;
        bool stillFound = true;

        road ([&] (bool found)
        {
            ++destroyed;
            stillFound = found;
        });

        EXPECT_EQ (destroyed, 1) << name;
        EXPECT_FALSE (stillFound) << name;
    }
}

// The reader finds each object through a weak reference it copies from the
// holder; the holder lets the object go meanwhile, round after round.
TEST (DataObjectLifetime, AReaderReadsAnObjectWholeOrNotAtAllWhileItsLastReferenceGoes)
{
    std::mutex published;
    ComplexDataUIBase::WeakPtr current;
    std::atomic<bool> done { false };
    std::atomic<int> found { 0 }, foundGoing { 0 };

    std::thread reader ([&]
    {
        while (! done.load())
        {
            ComplexDataUIBase::WeakPtr ref;

            {
                const std::lock_guard<std::mutex> sl (published);
                ref = current;
            }

            ComplexDataUIBase::readIfAlive (ref, [&] (ComplexDataUIBase& data)
            {
                auto& table = dynamic_cast<Tracked<SampleLookupTable>&> (data);

                if (! table.alive.load() || table.getAsString().isEmpty())
                    ++foundGoing;

                ++found;
            });
        }
    });

    constexpr int rounds = 2000;

    for (int i = 0; i < rounds || found.load() < 100; ++i)
    {
        Table::Ptr table (new Tracked<SampleLookupTable> ([] (bool) {}));
        table->addTablePoint (0.5f, (float) (i % 100) / 100.0f);

        {
            const std::lock_guard<std::mutex> sl (published);
            current = table.get();
        }

        table = nullptr;
    }

    done = true;
    reader.join();

    EXPECT_EQ (foundGoing.load(), 0) << "of " << found.load() << " objects found";
}

} // namespace
} // namespace taiv
