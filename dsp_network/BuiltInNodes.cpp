#include "dsp_network/NodeFactory.h"
#include "dsp_network/containers/NodeContainerFactory.h"

#include <utility>
#include <vector>

namespace scriptnode
{

// Each family registers its node types from its own folder, in its list order.
using FamilyRegistration = void (*) (NodeFactory&);

namespace core { void registerNodes (NodeFactory&); }
namespace control { void registerNodes (NodeFactory&); }
namespace math { void registerNodes (NodeFactory&); }
namespace dynamics { void registerNodes (NodeFactory&); }
namespace filters { void registerNodes (NodeFactory&); }
namespace envelope { void registerNodes (NodeFactory&); }
namespace jdsp { void registerNodes (NodeFactory&); }
namespace routing { void registerNodes (NodeFactory&); }
namespace fx { void registerNodes (NodeFactory&); }
namespace analyse { void registerNodes (NodeFactory&); }

static const std::pair<const char*, FamilyRegistration> builtInFamilies[] = {
    { "container", registerContainerNodes },
    { "core", core::registerNodes },
    { "math", math::registerNodes },
    { "envelope", envelope::registerNodes },
    { "control", control::registerNodes },
    { "dynamics", dynamics::registerNodes },
    { "filters", filters::registerNodes },
    { "jdsp", jdsp::registerNodes },
    { "routing", routing::registerNodes },
    { "fx", fx::registerNodes },
    { "analyse", analyse::registerNodes },
};

namespace
{
struct FamilyItems
{
    juce::Identifier id;
    juce::Array<NodeFactory::Item> mono, poly;
};

/** The families' items, registered once for the process: their creation
    functions take the network they build for, so every network refers to the
    same lists instead of registering (and pooling each id) again. */
const std::vector<FamilyItems>& getBuiltInItems()
{
    static const auto families = []
    {
        std::vector<FamilyItems> all;

        for (auto& family : builtInFamilies)
        {
            NamedNodeFactory scratch (nullptr, family.first);
            family.second (scratch);
            all.push_back ({ scratch.getId(), scratch.getMonoItems(), scratch.getPolyItems() });
        }

        return all;
    }();

    return families;
}
} // namespace

void populateBuiltInFactory (NodeFactory& f)
{
    const auto id = f.getId();

    for (auto& family : getBuiltInItems())
        if (family.id == id)
            f.shareItems (family.mono, family.poly);
}

} // namespace scriptnode
