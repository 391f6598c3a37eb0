#pragma once

#include "core/notify/LockfreeAsyncUpdater.h"
#include "core/valuetree/ChildListener.h"
#include "dsp_network/DynamicList.h"
#include "dsp_network/WaitingValues.h"
#include "dsp_network/control/ControlFrame.h"
#include "dsp_network/data/DataSlots.h"

#include <atomic>

namespace scriptnode::control
{

namespace pimpl
{

/** The values of the data object a node reads, as its slot last handed them over.
    The view keeps the object and (for packs) its value buffer alive, so a switch
    or resize on another thread never frees what a reader is reading; the swap of
    the view takes its lock's write side, a reader only tries the read side and
    skips its send while a swap runs (the swap sends again anyway). */
struct value_view
{
    /** Takes the values of the data; called under the object's write lock. */
    void assign (const snex::ExternalData& d);

    /** The one-shot hold of a reader; never waits. */
    struct Reader
    {
        explicit Reader (value_view& v) noexcept : view (v), hold (v.lock) {}

        bool ok() const noexcept { return hold.ok(); }

        value_view& view;
        taiv::ReadWriteSpinLock::ScopedTryReadLock hold;
    };

    const float* values = nullptr;
    int numValues = 0;
    taiv::ComplexDataUIBase* object = nullptr;

private:
    taiv::ReadWriteSpinLock lock;
    taiv::ComplexDataUIBase::Ptr keptObject;
    juce::VariantBuffer::BufferPtr keptBuffer;
};

} // namespace pimpl

/** Reshapes "Value" through a 512-value lookup table, interpolating linearly. */
struct cable_table : public data::base,
                     public pimpl::parameter_node_base<parameter::dynamic_base_holder>,
                     public pimpl::no_processing
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("cable_table"); return id; }
    static const char* getDescription() { return "Modify a modulation signal using a lookup table"; }
    static bool isNormalisedModulation() { return true; }

    cable_table() : pimpl::parameter_node_base<parameter::dynamic_base_holder> (getStaticId()) {}

    void attachExternalData (const snex::ExternalData& d, int index) override;
    void setValue (double x) noexcept;
    void createParameters (juce::Array<ParameterSpec>& list);

    /** A value waits for the audio thread: the table's ruler moves to it at once. */
    void showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept;

    /** Position x of the 512 value scale between its two neighbours; at least 512 values. */
    static float lookup (const float* v, double x) noexcept;

    pimpl::value_view view;
    std::atomic<double> lastInput { 0.0 };

private:
    void sendLookup (double x) noexcept;
};

/** Sends the slider of a pack that "Value" picks, the pack split into equal steps. */
struct cable_pack : public data::base,
                    public pimpl::parameter_node_base<parameter::dynamic_base_holder>,
                    public pimpl::no_processing
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("cable_pack"); return id; }
    static const char* getDescription() { return "Uses a slider pack to modify a modulation signal"; }
    static bool isNormalisedModulation() { return true; }

    cable_pack() : pimpl::parameter_node_base<parameter::dynamic_base_holder> (getStaticId()) {}

    void attachExternalData (const snex::ExternalData& d, int index) override;
    void setValue (double x) noexcept;
    void createParameters (juce::Array<ParameterSpec>& list);

    /** A value waits for the audio thread: the pack shows its step at once. */
    void showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept;

    /** The step of x among n values (n at least 1). */
    static int getStepIndex (int n, double x) noexcept;

    pimpl::value_view view;
    std::atomic<double> lastInput { 0.0 };
};

/** Sets the number of values of its pack from "NumSliders" (1..128). A change
    asked on the audio thread is carried out on the message thread: the resize
    allocates and takes the pack's write lock. */
struct pack_resizer : public data::base,
                      public pimpl::no_processing,
                      public taiv::LockfreeAsyncUpdater
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("pack_resizer"); return id; }
    static const char* getDescription() { return "Dynamically resizes a slider pack"; }
    static bool isNormalisedModulation() { return true; }

    void initialise (NodeBase* n) { node = n; }
    void attachExternalData (const snex::ExternalData& d, int index) override;
    void setNumSliders (double x);
    void createParameters (juce::Array<ParameterSpec>& list);

    /** Halves to the even neighbour, then 1..128. */
    static int getNumSliders (double x) noexcept;

    /** Carries out a pending resize now (the message thread's step). */
    void handleAsyncUpdate() override;

private:
    void resize (int n);

    NodeBase* node = nullptr;
    std::atomic<int> pendingSize { 0 };
    juce::WeakReference<taiv::ComplexDataUIBase> pack;
};

/** Spreads "Value" over up to eight outputs, each scaled by its slider. */
struct sliderbank : public data::base,
                    public pimpl::parameter_node_base<parameter::dynamic_list>,
                    public pimpl::no_processing,
                    public taiv::ComplexDataUIUpdaterBase::EventListener
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("sliderbank"); return id; }
    static const char* getDescription() { return "Scale a value with a slider pack and send it to multiple targets"; }
    static bool isNormalisedModulation() { return true; }

    static constexpr int maxOutputs = 8;

    sliderbank() : pimpl::parameter_node_base<parameter::dynamic_list> (getStaticId()) {}
    ~sliderbank() override;

    void initialise (NodeBase* n) { p.initialise (n); }
    void attachExternalData (const snex::ExternalData& d, int index) override;
    void onComplexDataEvent (taiv::ComplexDataUIUpdaterBase::EventType t, const juce::var& value) override;
    void setValue (double x) noexcept;
    void createParameters (juce::Array<ParameterSpec>& list);

    pimpl::value_view view;
    std::atomic<double> lastInput { 0.0 };

private:
    void sendAll (double x) noexcept;

    juce::WeakReference<taiv::ComplexDataUIBase> listenedPack;
};

/** The slider bank's slot: the pack follows the number of outputs. */
class sliderbank_pack : public data::dynamic::sliderpack
{
public:
    sliderbank_pack (data::base& receiver, int slotIndex) : sliderpack (receiver, slotIndex) {}

    void initialise (NodeBase* n) override;

private:
    void followOutputs();

    taiv::valuetree::ChildListener outputListener;
    juce::ValueTree switchTargets;
};

} // namespace scriptnode::control
