/*
 * Spreads one input over a list of outputs according to a selectable fade law. A mode text becomes
 * an index in an atomic; setValue reads that index once and has the list ask getFadeValue for
 * every output it sends. The law itself is a pure function of mode, output, count and input.
 * Changing the mode sends nothing by itself: the new law shows with the next input.
 */
#include "dsp_network/control/Xfader.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/NodeBase.h"

#include <climits>
#include <cmath>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace faders
{

const juce::StringArray& dynamic::getModeNames()
{
    // Same order as the Mode enum, since setMode stores the position found here.
    static const juce::StringArray names { "Switch", "Linear", "Overlap", "Squared", "RMS", "Harmonics" };
    return names;
}

void dynamic::initialise (NodeBase* n)
{
    mode.initialise (n);
    mode.setChangeCallback ([this] (juce::Identifier id, juce::var v) { setMode (id, v); }, true);

    auto outputs = n->getValueTree().getChildWithName (ids::SwitchTargets);

    // The count is written only when no switch target is stored, so a node that already has some
    // keeps its own number of outputs.
    if (! outputs.isValid() || outputs.getNumChildren() == 0)
        n->setNodeProperty (ids::NumParameters, 2);
}

void dynamic::setMode (const juce::Identifier&, const juce::var& newValue)
{
    // Exact and case-sensitive: "rms" is no mode.
    modeIndex.store (getModeNames().indexOf (newValue.toString(), false), std::memory_order_relaxed);
}

double dynamic::getFadeValue (int m, int i, int n, double x) noexcept
{
    auto clamp01 = [] (double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); };
    // Output i peaks at x = i / (n - 1) and falls to 0 at its neighbours' peaks. With three
    // outputs, x = 0.25 gives 0.5, 0.5 and 0. A single output would divide the range into nothing
    // and stay at 1, so the callers use 1 - x for it.
    auto linear = [&] { return clamp01 (1.0 - std::abs ((double) i - x * (double) (n - 1))); };

    switch (m)
    {
        case Switch:
        {
            const double product = (double) n * x;
            int k = INT_MIN;

            // Converting a double outside the int range is undefined, so such products and NaN
            // keep INT_MIN, which matches no output.
            if (product > (double) INT_MIN && product < (double) INT_MAX)
                k = (int) product;

            // The cap keeps x = 1 on the last output: with n = 4 the product is 4, but the highest
            // index is 3. Truncation goes towards zero, so x = 0.6 picks output 2 and x = -0.1
            // still picks output 0.
            return juce::jmin (k, n - 1) == i ? 1.0 : 0.0;
        }

        case Linear:
            return n == 1 ? 1.0 - x : linear();

        case Overlap:
            // Both outputs are full at x = 0.5 and only one fades on either side: x = 0.25 gives 1
            // and 0.5.
            if (n == 2)
                return i == 0 ? clamp01 (2.0 - 2.0 * x) : (i == 1 ? clamp01 (2.0 * x) : 0.0);

            if (n == 3)
                return i == 0 ? clamp01 (3.0 - 3.0 * x) : (i == 1 ? clamp01 (3.0 * x) : 0.0);

            if (n == 4 && i == 1)
                return clamp01 (1.0 - 4.0 * std::abs (x + 0.66));

            return 0.0;

        case Squared:
        {
            const double v = n == 1 ? 1.0 - x : linear();
            return v * v;
        }

        case RMS:
            // Neighbouring linear values add up to 1, so their roots keep the sum of squares at 1:
            // halfway, both outputs are about 0.707.
            return std::sqrt (n == 1 ? 1.0 - x : linear());

        case Harmonics:
            // A multiple of the input with no upper limit: 0.5 gives 0.5, 1, 1.5 and so on.
            return x * (double) (i + 1);

        default:
            return 0.0;
    }
}

} // namespace faders

namespace control
{

xfader::xfader()
    : pimpl::parameter_node_base<parameter::dynamic_list> (getStaticId()),
      pimpl::templated_mode (getStaticId(), "faders")
{
}

void xfader::initialise (NodeBase* n)
{
    // The list is initialised before the fader, which may write the output count to the node.
    p.initialise (n);
    fader.initialise (n);
}

void xfader::setValue (double x) noexcept
{
    const auto xf = (float) x;

    // Compared as float, the type the display keeps. A smaller change leaves the display flag
    // alone, but the outputs below still get the full double.
    if (xf != displayValue.load (std::memory_order_relaxed))
    {
        displayValue.store (xf, std::memory_order_relaxed);
        displayChanged.store (1, std::memory_order_relaxed);
    }

    // Read once before the loop, so a mode change during it cannot mix two laws in one set of
    // outputs.
    const int m = fader.getModeIndex();
    p.callEach (MaxSentOutputs, [m, x] (int i, int n) { return faders::dynamic::getFadeValue (m, i, n, x); });
}

void xfader::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec v (0, "Value", 0.0f, 1.0f, 0.0f);
    v.setCallback (this, [] (void* o, double value) { static_cast<xfader*> (o)->setValue (value); });
    list.add (v);
    parameter::WaitingValues<1>::tellWhenWaiting<xfader> (list);
}

} // namespace control
} // namespace scriptnode
