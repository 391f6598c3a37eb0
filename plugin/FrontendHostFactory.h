#pragma once

#include "dsp_network/NodeFactory.h"

#include <memory>

namespace taiv
{

/** The node factory "project" that every DSP network of the front end gets:
    the nodes compiled into the product. This build compiles none, so it
    lists no types. Lives as long as its network; the project nodes it holds
    go before the factory base. */
class FrontendHostFactory : public scriptnode::NodeFactory
{
public:
    /** What the product's compiled nodes need kept alive. */
    struct ProjectNodes
    {
        virtual ~ProjectNodes() = default;
    };

    explicit FrontendHostFactory (scriptnode::DspNetwork* network,
                                  std::unique_ptr<ProjectNodes> nodes = nullptr);
    ~FrontendHostFactory() override;

    juce::Identifier getId() const override { return "project"; }

    bool hasProjectNodes() const noexcept { return projectNodes != nullptr; }

private:
    std::unique_ptr<ProjectNodes> projectNodes;

    JUCE_DECLARE_NON_COPYABLE (FrontendHostFactory)
};

} // namespace taiv
