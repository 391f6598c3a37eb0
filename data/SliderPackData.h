#pragma once

#include "core/notify/SafeChangeBroadcaster.h"
#include "data/ComplexDataUIBase.h"
#include "data/VariantBuffer.h"

namespace taiv
{

/** A row of slider values shared by a module, its editors and scripts. The values
    live in one `juce::VariantBuffer` that a script may share. Reads and single
    writes take the data lock's read side (the audio thread too: it waits no longer
    than a buffer swap) and never allocate; swapping the buffer takes the write side. */
class SliderPackData : public SafeChangeBroadcaster,
                       public ComplexDataUIBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SliderPackData>;

    /** Follows a pack: edited values, a new buffer and the displayed index. */
    class Listener : public ComplexDataUIUpdaterBase::EventListener
    {
    public:
        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& value) override;

        virtual void sliderPackChanged (SliderPackData* data, int index) = 0;
        virtual void sliderAmountChanged (SliderPackData* /*data*/) {}
        virtual void displayedIndexChanged (SliderPackData* /*data*/, int /*index*/) {}

        /** The pack whose events the callbacks name; null once it is gone. */
        void setListenedPack (SliderPackData* p) { pack = p; }

    private:
        juce::WeakReference<SliderPackData> pack;
    };

    /** One undoable value change; does nothing and reports false once the pack is gone. */
    class SliderPackAction : public juce::UndoableAction
    {
    public:
        SliderPackAction (SliderPackData* data, int index, float oldValue, float newValue,
                          juce::NotificationType n);

        bool perform() override;
        bool undo() override;

    private:
        juce::WeakReference<SliderPackData> pack;
        int index;
        float oldValue, newValue;
        juce::NotificationType notification;
    };

    /** 16 values of 1.0, range 0..1, step 0.01; with an updater the hub delivers
        asynchronous events on its tick. */
    explicit SliderPackData (PooledUIUpdater* updater = nullptr);
    ~SliderPackData() override;

    bool setFromString (const juce::String& text) override;
    juce::String getAsString() const override;

    int getNumSliders() const;

    /** 0 outside the pack. */
    float getValue (int index) const;

    /** Stores the value (zero, subnormal, infinite and NaN as 0) and sends ContentEdit
        with the index, forced, even when the index is outside the pack. With undo and
        an undo manager the change goes through a SliderPackAction instead. */
    void setValue (int index, float value, juce::NotificationType n = juce::sendNotificationAsync,
                   bool useUndoManager = false);

    /** Keeps the first values, fills new ones with the default; 0, negatives and the
        current count change nothing. */
    /** A count from a script or a state: above this it is clamped, so that no
        count can ask for gigabytes. */
    static constexpr int maxNumSliders = 65536;

    /** 0, a negative count or the present one changes nothing. */
    void setNumSliders (int numSliders);

    /** Exchanges the buffer under the write side; the caller gets the old one. The
        synchronous ContentReplaced goes after the write side is released. */
    void swapBuffer (juce::VariantBuffer::BufferPtr& otherBuffer, bool notify);

    /** An array becomes a new buffer (sanitised), a Buffer is shared as it is; other
        values are ignored. Sends nothing. */
    void setFromVar (const juce::var& value);

    void setRange (double minValue, double maxValue, double stepSize);
    juce::Range<double> getRange() const noexcept { return { minValue, maxValue }; }
    double getStepSize() const noexcept { return stepSize; }

    float getDefaultValue() const noexcept { return defaultValue; }
    void setDefaultValue (float v) noexcept { defaultValue = v; }

    bool isFlashActive() const noexcept { return flashActive; }
    void setFlashActive (bool on) noexcept { flashActive = on; }
    bool isValueOverlayShown() const noexcept { return showValueOverlay; }
    void setShowValueOverlay (bool on) noexcept { showValueOverlay = on; }

    /** Sets the index editors show and posts it as the display value. */
    void setDisplayedIndex (int index);
    int getDisplayedIndex() const noexcept { return displayedIndex.load(); }

    /** The buffer itself, for code that reads the values directly. */
    juce::VariantBuffer::BufferPtr getDataArray() const;

    /** The count and values of a base-64 text, sanitised; empty when it holds none. */
    static juce::Array<float> decodeValues (const juce::String& text);

private:
    static juce::VariantBuffer::BufferPtr makeBuffer (int numValues);

    bool flashActive = true;
    bool showValueOverlay = true;
    juce::VariantBuffer::BufferPtr dataBuffer;
    std::atomic<int> displayedIndex { -1 };
    double minValue = 0.0, maxValue = 1.0, stepSize = 0.01;
    float defaultValue = 1.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SliderPackData)
};

} // namespace taiv
