#pragma once

#include "dsp_network/NodeProperty.h"
#include "dsp_network/WaitingValues.h"
#include "dsp_network/containers/CloneHolder.h"
#include "dsp_network/control/ControlFrame.h"
#include "dsp_network/control/TableNodes.h"

#include <atomic>
#include <cstdint>

namespace taiv
{
class TaivEvent;
}

namespace scriptnode
{

namespace duplilogic
{

/** The clone cable's laws: the value of clone i of n from "Value" and "Gamma",
    picked by "Mode"; a text that names no mode gives every clone 0. */
struct dynamic
{
    enum Mode { Spread, Scale, Harmonics, Random, Triangle, Fixed, Nyquist, Ducker, NumModes };

    static const juce::StringArray& getModeNames();

    void initialise (NodeBase* n);
    void setMode (const juce::Identifier& id, const juce::var& newValue);
    int getModeIndex() const noexcept { return modeIndex.load (std::memory_order_relaxed); }

    /** Any thread; "Random" draws from the node's one generator. */
    double getValue (int i, int n, double v, double g) noexcept;

    /** The law of a mode; r is the uniform draw the "Random" law uses. */
    static double getValue (int modeIndex, int i, int n, double v, double g, double r) noexcept;

    NodePropertyT<juce::String> mode { "Mode", "Spread" };
    std::atomic<int> modeIndex { Spread };

private:
    double nextRandom() noexcept;

    // Seeded once per node: a generator per call, seeded from the clock, gave
    // every call within a millisecond the same values.
    std::atomic<uint64_t> randomState { 0 };
};

} // namespace duplilogic

namespace control
{

/** Sends each clone of a clone container its own value, by one of the laws. */
struct clone_cable : public pimpl::no_processing,
                     public pimpl::parameter_node_base<parameter::clone_holder>,
                     public wrap::clone_manager::Listener,
                     public pimpl::templated_mode
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("clone_cable"); return id; }
    static const char* getDescription() { return "Send different values to cloned nodes"; }
    static bool isNormalisedModulation() { return true; }

    clone_cable();
    ~clone_cable() override { masterReference.clear(); }

    void initialise (NodeBase* n) { obj.initialise (n); }
    void handleEvent (taiv::TaivEvent& e) noexcept;
    void numClonesChanged (int newNumClones) override { setNumClones ((double) newNumClones); }

    void setNumClones (double x) noexcept;
    void setValue (double x) noexcept;
    void setGamma (double x) noexcept;
    void createParameters (juce::Array<ParameterSpec>& list);

    void sendAll() noexcept;

    /** What the editor draws from: a setting that waits for the audio thread
        as its setter will take it, else the one set last. */
    struct Settings
    {
        int numClones;
        double value, gamma;
    };

    Settings getShownSettings() const noexcept;
    void showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept { waitingValues.note (index, waiting); }

    duplilogic::dynamic obj;
    std::atomic<double> value { 0.0 }, gamma { 0.0 };
    std::atomic<int> numClones { 0 };
    parameter::WaitingValues<3> waitingValues;

    JUCE_DECLARE_WEAK_REFERENCEABLE (clone_cable)
};

/** Gives each clone of a clone container its slider of a pack times "Value";
    the pack keeps as many sliders as there are clones. The count a network is
    loaded with is not known when the slot first hands over a stored pack, so
    the pack is fitted to the count only once the count has been set. A count
    changed on the audio thread resizes the pack later on the message thread. */
struct clone_pack : public data::base,
                    public pimpl::no_processing,
                    public wrap::clone_manager::Listener,
                    public pimpl::parameter_node_base<parameter::clone_holder>,
                    public taiv::ComplexDataUIUpdaterBase::EventListener,
                    public taiv::LockfreeAsyncUpdater
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("clone_pack"); return id; }
    static const char* getDescription() { return "control cloned parameters with a slider pack"; }
    static bool isNormalisedModulation() { return true; }

    clone_pack();
    ~clone_pack() override;

    void initialise (NodeBase* n) { node = n; }
    void attachExternalData (const snex::ExternalData& d, int index) override;
    void onComplexDataEvent (taiv::ComplexDataUIUpdaterBase::EventType t, const juce::var& v) override;

    /** Fits the pack to a count that changed on the audio thread. */
    void handleAsyncUpdate() override { fitPack(); }

    void numClonesChanged (int newNumClones) override { setNumClones ((double) newNumClones); }

    void setNumClones (double x);
    void setValue (double x) noexcept;
    void createParameters (juce::Array<ParameterSpec>& list);

    void sendAll() noexcept;

    pimpl::value_view view;
    std::atomic<double> value { 0.0 };
    std::atomic<int> numClones { 1 };
    std::atomic<bool> countKnown { false };

private:
    void fitPack();

    NodeBase* node = nullptr;
    juce::WeakReference<taiv::ComplexDataUIBase> listenedPack;

    JUCE_DECLARE_WEAK_REFERENCEABLE (clone_pack)
};

namespace pimpl
{
/** Clone counts from a parameter or a container: truncated, then 1..128. */
int clampNumClones (double x) noexcept;
} // namespace pimpl

} // namespace control
} // namespace scriptnode
