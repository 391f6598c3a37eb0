#include "dsp_network/NodeFactory.h"

#include <utility>

namespace scriptnode
{

// Each family registers its node types from its own folder, in its list order;
// a family without an entry exists with its id and creates nothing yet.
using FamilyRegistration = void (*) (NodeFactory&);

namespace core { void registerNodes (NodeFactory&); }
namespace control { void registerNodes (NodeFactory&); }
namespace math { void registerNodes (NodeFactory&); }
namespace dynamics { void registerNodes (NodeFactory&); }
namespace filters { void registerNodes (NodeFactory&); }

static const std::pair<const char*, FamilyRegistration> builtInFamilies[] = {
    { "core", core::registerNodes },
    { "math", math::registerNodes },
    { "control", control::registerNodes },
    { "dynamics", dynamics::registerNodes },
    { "filters", filters::registerNodes },
};

void populateBuiltInFactory (NodeFactory& f)
{
    for (auto& family : builtInFamilies)
        if (family.second != nullptr && f.getId() == juce::Identifier (family.first))
            family.second (f);
}

} // namespace scriptnode
