/*
 * Keeps a filter entered as broadcaster in the one filter data object it is linked to, and sends
 * its display coefficients there on linking and on each later publish.
 */
#include "dsp_network/filters/FilterDisplayLink.h"

namespace scriptnode::data
{

filter_base::~filter_base()
{
    if (auto* fd = filterData.get())
        fd->removeBroadcaster (this);
}

void filter_base::attachFilterData (taiv::FilterDataObject* newObject)
{
    // Holds the old object until this function returns, so it stays alive while linked still
    // points to it.
    taiv::FilterDataObject::Ptr old = filterData;

    if (old != nullptr && old.get() != newObject)
        old->removeBroadcaster (this);

    filterData = newObject;
    linked.store (newObject, std::memory_order_release);

    if (newObject != nullptr)
    {
        newObject->addBroadcaster (this);
        publishCoefficients();
    }
}

void filter_base::attachExternalData (const snex::ExternalData& d, int index)
{
    data::base::attachExternalData (d, index);
    attachFilterData (dynamic_cast<taiv::FilterDataObject*> (d.obj));
}

void filter_base::publishCoefficients()
{
    if (auto* fd = filterData.get())
        fd->setCoefficients (this, getDisplayCoefficients());
}

} // namespace scriptnode::data
