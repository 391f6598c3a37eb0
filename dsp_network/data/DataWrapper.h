#pragma once

#include "dsp_network/ParameterRange.h"
#include "dsp_network/ProcessData.h"
#include "dsp_network/data/DataSlots.h"

#include <utility>

namespace scriptnode::wrap
{

/** A node object together with its one data slot (index 0): every call of the
    node's function table goes to the object, the slot hands it its data. The
    slot is built after the object (it attaches the embedded object at once) and
    destroyed before it. The object must derive from scriptnode::data::base. */
template <class T, class SlotType> class data : public scriptnode::data::pimpl::provider_base
{
public:
    data() : slot (obj, 0) {}

    template <typename U = T> static auto getDescription() -> decltype (U::getDescription()) { return U::getDescription(); }
    template <typename U = T> static auto isNormalisedModulation() -> decltype (U::isNormalisedModulation()) { return U::isNormalisedModulation(); }

    /** The object's own set-up, then the slot's binding to the node's tree. */
    void initialise (NodeBase* n)
    {
        if constexpr (HasInitialise<T>::value)
            obj.initialise (n);

        slot.initialise (n);
    }

    void prepare (PrepareSpecs ps) { obj.prepare (ps); }
    void reset() noexcept { obj.reset(); }
    void process (ProcessBlockData& d) noexcept { obj.process (d); }
    void processFrame (float* f, int numChannels) noexcept { obj.processFrame (f, numChannels); }

    template <typename U = T> auto handleEvent (taiv::TaivEvent& e) -> decltype (std::declval<U&>().handleEvent (e))
    {
        return obj.handleEvent (e);
    }

    template <typename U = T> auto processRecording (ProcessBlockData& d, double* values, uint8_t* sent) noexcept
        -> decltype (std::declval<U&>().processRecording (d, values, sent))
    {
        return obj.processRecording (d, values, sent);
    }

    template <typename U = T> auto handleModulation (double& v) noexcept -> decltype (std::declval<U&>().handleModulation (v))
    {
        return obj.handleModulation (v);
    }

    void createParameters (juce::Array<ParameterSpec>& list) { obj.createParameters (list); }

    scriptnode::data::pimpl::dynamic_base* getDataHandler() override { return &slot; }
    T& getWrappedObject() noexcept { return obj; }

    T obj;
    SlotType slot;

private:
    template <typename X, typename = void> struct HasInitialise : std::false_type {};
    template <typename X> struct HasInitialise<X, std::void_t<decltype (std::declval<X&>().initialise (std::declval<NodeBase*>()))>> : std::true_type {};
};

} // namespace scriptnode::wrap
