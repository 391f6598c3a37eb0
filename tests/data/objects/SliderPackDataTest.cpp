/*
 * Checks a slider pack from the caller's side: values go in through setValue, a var or a base64
 * text, come back through getValue and getAsString, and the listener calls made on the way are
 * recorded. Whole states are compared as plain float vectors, and texts are built from raw bytes
 * so that their length need not fit whole floats. Tests build their own packs, so no state passes
 * between them. Synchronous edits are checked right after the call, a posted one only after the
 * updater has ticked.
 */
#include "data/SliderPackData.h"
#include "tests/data/objects/DataTestHelpers.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace taiv
{
namespace
{

using EventType = ComplexDataUIUpdaterBase::EventType;

// The number before the dot is the byte count: four floats of 4 bytes give 16. Exports are
// compared with this text character by character, so any change to the byte layout or the encoding
// shows up here.
const char* const fourValueText = "16..........5C...vO...f+.";

// Copies the floats as raw bytes, then cuts the block to numBytes, which may fall inside a float:
// three floats are 12 bytes, and cutting them to 10 leaves two whole floats and two spare bytes.
juce::String textOfBytes (const std::vector<float>& values, size_t numBytes)
{
    juce::MemoryBlock b (values.data(), values.size() * sizeof (float));
    b.setSize (numBytes, true);
    return b.toBase64Encoding();
}

std::vector<float> valuesOf (const SliderPackData& p)
{
    std::vector<float> v;

    for (int i = 0; i < p.getNumSliders(); ++i)
        v.push_back (p.getValue (i));

    return v;
}

// Indices are kept in call order, so a test sees both how often and for which sliders it was
// called. The data pointer holds just the pack of the latest sliderPackChanged.
struct PackRecorder : public SliderPackData::Listener
{
    void sliderPackChanged (SliderPackData* d, int index) override { changed.add (index); data = d; }
    void sliderAmountChanged (SliderPackData*) override { ++resized; }
    void displayedIndexChanged (SliderPackData*, int index) override { displayed.add (index); }

    juce::Array<int> changed, displayed;
    int resized = 0;
    SliderPackData* data = nullptr;
};

TEST (SliderPackData, ANewPackHasSixteenOnes)
{
    SliderPackData p;
    EXPECT_EQ (valuesOf (p), std::vector<float> (16, 1.0f));
    EXPECT_EQ (p.getRange(), juce::Range<double> (0.0, 1.0));
    EXPECT_DOUBLE_EQ (p.getStepSize(), 0.01);
    // Sixteen sliders of 4 bytes each make the 64 at the start of the text.
    EXPECT_TRUE (p.getAsString().startsWith ("64."));
    EXPECT_TRUE (p.isFlashActive());
    EXPECT_TRUE (p.isValueOverlayShown());
    EXPECT_EQ (p.getUndoManager(), nullptr);
}

TEST (SliderPackData, GoldenTextBothWays)
{
    SliderPackData p;
    p.setFromVar (juce::Array<juce::var> { 0.0, 0.25, 0.5, 1.0 });
    EXPECT_EQ (p.getAsString(), fourValueText);

    SliderPackData restored;
    test::EventRecorder l;
    restored.getUpdater().addEventListener (&l);
    EXPECT_TRUE (restored.setFromString (fourValueText));
    EXPECT_EQ (valuesOf (restored), (std::vector<float> { 0, 0.25f, 0.5f, 1 }));
    // One event stands for all four values.
    EXPECT_EQ (l.count (EventType::ContentReplaced), 1);
}

TEST (SliderPackData, TextsResultStateAndEvents)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> unchanged (16, 1.0f);

    struct Case
    {
        const char* name;
        juce::String text;
        bool result;
        std::vector<float> values;
        int numReplaced;
    };

    // Only whole floats count: 25 bytes hold six of them and a spare byte that is dropped, while 3
    // bytes hold none and the text is refused. A refused text leaves the sixteen ones alone and
    // sends nothing. Empty text does the same but still returns true.
    const std::vector<Case> cases {
        { "empty text: the pack stays", "", true, unchanged, 0 },
        { "no dot", "abc", false, unchanged, 0 },
        { "negative count", "-5.A", false, unchanged, 0 },
        { "count beyond its characters", "2000000000.A", false, unchanged, 0 },
        { "3 bytes: no value", textOfBytes ({ 0.5f }, 3), false, unchanged, 0 },
        { "10 bytes: two values", textOfBytes ({ 0.5f, 0.25f, 0.75f }, 10), true, { 0.5f, 0.25f }, 1 },
        { "25 bytes: six values", textOfBytes ({ 1, 2, 3, 4, 5, 6, 7 }, 25), true, { 1, 2, 3, 4, 5, 6 }, 1 },
        { "NaN, inf and subnormals are stored as 0", textOfBytes ({ nan, inf, 1.0e-40f, 0.5f }, 16), true,
          { 0, 0, 0, 0.5f }, 1 },
    };

    for (const auto& c : cases)
    {
        SliderPackData p;
        test::EventRecorder l;
        p.getUpdater().addEventListener (&l);

        EXPECT_EQ (p.setFromString (c.text), c.result) << c.name;
        EXPECT_EQ (valuesOf (p), c.values) << c.name;
        EXPECT_EQ (l.count (EventType::ContentReplaced), c.numReplaced) << c.name;
    }
}

TEST (SliderPackData, SetValueStoresSafeValuesAndAlwaysSends)
{
    struct Case { int index; float value; float stored; };

    // 1.0e-40 is below the smallest normal float, about 1.2e-38, so it is stored as 0 like NaN and
    // infinity. Indices -1 and 99 lie outside the sixteen sliders: nothing is stored, yet the
    // event still goes out with the index as it was given.
    for (const auto& c : { Case { 3, 0.5f, 0.5f }, Case { 3, std::nanf (""), 0.0f },
                           Case { 3, std::numeric_limits<float>::infinity(), 0.0f }, Case { 3, 1.0e-40f, 0.0f },
                           Case { -1, 0.5f, 1.0f }, Case { 99, 0.5f, 1.0f } })
    {
        SliderPackData p;
        PackRecorder r;
        // The recorder is told its pack because r.data is checked below; tests that look only at
        // indices and counts leave this out.
        r.setListenedPack (&p);
        p.getUpdater().addEventListener (&r);

        p.setValue (c.index, c.value, juce::sendNotificationSync);
        EXPECT_EQ (p.getValue (3), c.index == 3 ? c.stored : 1.0f) << c.index << " " << c.value;
        // Reading outside the pack gives 0, neither the initial 1 nor the value just passed in.
        EXPECT_EQ (p.getValue (c.index), c.index == 3 ? c.stored : 0.0f);
        EXPECT_EQ (r.changed, juce::Array<int> { c.index });
        EXPECT_EQ (r.data, &p);
    }
}

TEST (SliderPackData, UndoRedoAndAGonePack)
{
    juce::UndoManager um;
    SliderPackData::Ptr p = new SliderPackData();
    p->setUndoManager (&um);
    PackRecorder r;
    p->getUpdater().addEventListener (&r);

    // Opens a transaction of its own, so that undo() takes back exactly this edit.
    um.beginNewTransaction();
    p->setValue (2, 0.3f, juce::sendNotificationSync, true);
    EXPECT_FLOAT_EQ (p->getValue (2), 0.3f);

    EXPECT_TRUE (um.undo());
    EXPECT_FLOAT_EQ (p->getValue (2), 1.0f);
    // One 2 comes from the edit and one from its undo, so listeners hear of both.
    EXPECT_EQ (r.changed, (juce::Array<int> { 2, 2 }));

    EXPECT_TRUE (um.redo());
    EXPECT_FLOAT_EQ (p->getValue (2), 0.3f);

    // Without undo the manager is bypassed.
    p->setValue (4, 0.1f, juce::sendNotificationSync, false);
    EXPECT_FALSE (um.canRedo());

    // Clearing p below drops the last reference, so neither this action nor the one in the undo
    // manager may own the pack. Once it is gone, perform and undo return false instead of reaching
    // for it.
    SliderPackData::SliderPackAction orphan (p.get(), 1, 1.0f, 0.2f, juce::sendNotificationSync);
    EXPECT_TRUE (orphan.perform());
    p = nullptr;
    EXPECT_FALSE (orphan.perform());
    EXPECT_FALSE (orphan.undo());
}

TEST (SliderPackData, NumberOfSliders)
{
    SliderPackData p;
    PackRecorder r;
    p.getUpdater().addEventListener (&r);

    p.setValue (0, 0.5f, juce::dontSendNotification);
    p.setNumSliders (4);
    p.setNumSliders (6);
    // Going from 16 to 4 to 6 keeps the 0.5 of slider 0, and the two added sliders start at 1.
    EXPECT_EQ (valuesOf (p), (std::vector<float> { 0.5f, 1, 1, 1, 1, 1 }));
    EXPECT_EQ (r.resized, 2);

    // 0 and -3 are ignored and 6 is the present count, so none of them adds a resize call.
    for (int n : { 0, -3, 6 })
    {
        p.setNumSliders (n);
        EXPECT_EQ (p.getNumSliders(), 6) << n;
    }

    EXPECT_EQ (r.resized, 2);
}

TEST (SliderPackData, FromVarSharesBuffersAndSanitisesArrays)
{
    SliderPackData p;
    test::EventRecorder l;
    p.getUpdater().addEventListener (&l);

    juce::var shared (new juce::VariantBuffer (3));
    p.setFromVar (shared);
    // Written through the var, not the pack: the pack holds the same buffer, not a copy, so it
    // sees the new sample.
    juce::VariantBuffer::fromVar (shared)->setSample (1, 0.75f);
    EXPECT_FLOAT_EQ (p.getValue (1), 0.75f);
    EXPECT_EQ (p.getDataArray().get(), juce::VariantBuffer::fromVar (shared));

    p.setFromVar (juce::Array<juce::var> { 0.5, std::nan (""), "x" });
    EXPECT_EQ (valuesOf (p), (std::vector<float> { 0.5f, 0, 0 }));

    p.setFromVar (42);
    EXPECT_EQ (p.getNumSliders(), 3);
    // A plain number is neither a buffer nor an array and changes nothing. Unlike setFromString,
    // none of the setFromVar calls reached the listener.
    EXPECT_TRUE (l.calls.empty());
}

TEST (SliderPackData, OutsideNumbersNeitherCastNorAllocateGigabytes)
{
    SliderPackData p;
    p.setNumSliders (std::numeric_limits<int>::max());
    EXPECT_EQ (p.getNumSliders(), SliderPackData::maxNumSliders);

    p.setNumSliders (std::numeric_limits<int>::min());
    EXPECT_EQ (p.getNumSliders(), SliderPackData::maxNumSliders);

    const auto inf = std::numeric_limits<double>::infinity();
    const auto top = std::numeric_limits<float>::max();
    // NaN and infinities become 0, while finite values beyond a float's range go to its largest
    // magnitude, since casting them directly would be undefined. The last two lie just at or past
    // the int range and must survive as floats; -2147483649 rounds to -2147483648 there.
    p.setFromVar (juce::Array<juce::var> { std::nan (""), inf, -inf, 1.0e300, -1.0e300, 2147483648.0, -2147483649.0 });
    EXPECT_EQ (valuesOf (p), (std::vector<float> { 0, 0, 0, top, -top, 2147483648.0f, -2147483649.0f }));
}

TEST (SliderPackData, RangeKeepsMaxAboveMin)
{
    SliderPackData p;
    // The maximum lies below the minimum, so it is raised to 0.5 and the range is empty.
    p.setRange (0.5, 0.2, 0.1);
    EXPECT_EQ (p.getRange(), juce::Range<double> (0.5, 0.5));
    EXPECT_DOUBLE_EQ (p.getStepSize(), 0.1);

    // Bounds that are no finite numbers keep the present ones; a negative step is none.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    p.setRange (0.0, 2.0, 0.25);
    p.setRange (nan, inf, -inf);
    EXPECT_EQ (p.getRange(), juce::Range<double> (0.0, 2.0));
    // The step of -inf counts as not finite, so 0.25 stays; the finite -1.0 further down gives 0
    // instead.
    EXPECT_DOUBLE_EQ (p.getStepSize(), 0.25);

    p.setRange (-1.0e300, 1.0e300, -1.0);
    EXPECT_EQ (p.getRange(), juce::Range<double> (-1.0e300, 1.0e300));
    EXPECT_DOUBLE_EQ (p.getStepSize(), 0.0);
}

TEST (SliderPackData, AudioThreadCallsNeverAllocate)
{
    SliderPackData p;
    test::EventRecorder l;
    p.getUpdater().addEventListener (&l);
    float sum = 0.0f;

    // Starts after the pack and listener are set up, so that their own allocations are not
    // counted.
    test::ScopedAllocationCounter counter;

    for (int i = 0; i < 100; ++i)
    {
        p.setValue (i % 16, 0.01f * (float) i, juce::sendNotificationAsync);
        sum += p.getValue (i % 16);
        p.setDisplayedIndex (i % 16);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    EXPECT_GT (sum, 0.0f);
}

TEST (SliderPackData, AnUpdaterDeliversItsPostedEdits)
{
    // Declared before the pack, which is given a pointer to it, so the updater is destroyed last.
    test::ManualUpdater updater;
    SliderPackData p (&updater);
    PackRecorder r;
    p.getUpdater().addEventListener (&r);

    p.setValue (5, 0.2f, juce::sendNotificationAsync);
    EXPECT_TRUE (r.changed.isEmpty());
    updater.tick();
    EXPECT_EQ (r.changed, juce::Array<int> { 5 });
}

} // namespace
} // namespace taiv
