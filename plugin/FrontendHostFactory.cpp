#include "plugin/FrontendHostFactory.h"

namespace taiv
{

FrontendHostFactory::FrontendHostFactory (scriptnode::DspNetwork* network, std::unique_ptr<ProjectNodes> nodes)
    : scriptnode::NodeFactory (network),
      projectNodes (std::move (nodes))
{
}

FrontendHostFactory::~FrontendHostFactory()
{
    // The nodes may still reach into the network through the factory base.
    projectNodes.reset();
}

} // namespace taiv
