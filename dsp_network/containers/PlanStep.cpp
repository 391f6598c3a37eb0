#include "dsp_network/containers/PlanStep.h"

#include <cstring>

namespace scriptnode
{

void PlanStep::run (const PlanStep* step, const PlanStep* end, ProcessBlockData d) noexcept
{
    const int numChannels = d.numChannels;
    const int numSamples = d.numSamples;

    // The commonest step first.
    for (; step != end; ++step)
    {
        if (step->kind == Kind::Leaf)
        {
            d.channels = const_cast<float**> (step->channels);
            step->leaf->obj.process (d);
        }
        else if (step->kind == Kind::Node)
        {
            d.channels = const_cast<float**> (step->channels);
            step->node->process (d);
        }
        else if (step->kind == Kind::Copy)
        {
            for (int c = 0; c < numChannels; ++c)
                std::memcpy (step->channels[c], step->source[c], sizeof (float) * (size_t) numSamples);
        }
        else
        {
            // A plain loop the compiler vectorises: a library call costs more on short blocks.
            for (int c = 0; c < numChannels; ++c)
            {
                float* a = step->channels[c];
                const float* b = step->source[c];

                for (int k = 0; k < numSamples; ++k)
                    a[k] += b[k];
            }
        }
    }
}

} // namespace scriptnode
