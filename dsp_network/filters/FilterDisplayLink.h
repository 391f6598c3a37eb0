#pragma once

#include "data/FilterDataObject.h"
#include "dsp/filters/FilterCoefficients.h"
#include "dsp_network/data/DataSlots.h"

#include <atomic>

namespace scriptnode::data
{

/** A filter's link to the filter data object that draws its response: it keeps
    one entry there with the filter's display coefficients. The data slot of a
    node (or a test) links and relinks it on the message thread; the audio thread
    only reads which object is linked. The filter keeps the linked object alive. */
class filter_base : public data::base,
                    public taiv::FilterDataObject::Broadcaster
{
public:
    filter_base() = default;

    /** Leaves the linked object, so that it keeps no dead entry. */
    ~filter_base() override;

    /** Leaves the old object's entries (its last entry fills the gap), enters the
        new one's (null: none) and publishes the coefficients there. Linking the
        same object again keeps its one entry and publishes again. */
    virtual void attachFilterData (taiv::FilterDataObject* newObject);

    /** The form in which a node's data slot hands over its object (with the
        object's write lock held): a filter data object is linked, anything else
        (or null) unlinks. */
    void attachExternalData (const snex::ExternalData& d, int index) override;

    /** The five coefficients the filter publishes. */
    virtual taiv::FilterCoefficients getDisplayCoefficients() const = 0;

    taiv::FilterDataObject* getFilterData() const noexcept { return linked.load (std::memory_order_acquire); }

protected:
    /** Stores the current coefficients in the linked object (message thread). */
    void publishCoefficients();

private:
    taiv::FilterDataObject::Ptr filterData;
    std::atomic<taiv::FilterDataObject*> linked { nullptr };

    JUCE_DECLARE_NON_COPYABLE (filter_base)
};

} // namespace scriptnode::data
