/*
 * Computes one value per clone and sends it to the clones of a container. clone_cable derives the
 * values from a formula picked by mode, clone_pack reads them from a slider pack and scales them.
 * In both, a setter stores its input in an atomic first and then calls sendAll, which reads the
 * stored settings and sends to the clones in index order. Note-ons can also set off a pass in
 * clone_cable, and a single slider edit in clone_pack updates just that clone.
 */
#include "dsp_network/control/CloneNodes.h"
#include "core/util/CheckedNumber.h"

#include "core/events/TaivEvent.h"
#include "dsp_network/NodeBase.h"
#include "dsp_network/containers/NodeContainer.h"

#include <cmath>

namespace scriptnode
{

namespace duplilogic
{

const juce::StringArray& dynamic::getModeNames()
{
    // The order has to match the Mode enum, because setMode stores the position in this list as
    // the mode.
    static const juce::StringArray names { "Spread", "Scale", "Harmonics", "Random", "Triangle", "Fixed", "Nyquist", "Ducker" };
    return names;
}

void dynamic::initialise (NodeBase* n)
{
    // Mixing in the object's address gives two nodes different seeds even when they are
    // initialised on the same clock tick.
    randomState.store ((uint64_t) juce::Time::getHighResolutionTicks() ^ (uint64_t) (juce::pointer_sized_uint) this ^ 0x9e3779b97f4a7c15ull);
    mode.initialise (n);
    mode.setChangeCallback ([this] (juce::Identifier id, juce::var v) { setMode (id, v); }, true);
}

void dynamic::setMode (const juce::Identifier&, const juce::var& newValue)
{
    // The match is case-sensitive. An unknown text gives -1, which falls to the default case of
    // getValue and yields 0.
    modeIndex.store (getModeNames().indexOf (newValue.toString(), false), std::memory_order_relaxed);
}

double dynamic::nextRandom() noexcept
{
    // splitmix64: a lost update between two senders only repeats a draw.
    auto z = randomState.fetch_add (0x9e3779b97f4a7c15ull, std::memory_order_relaxed) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result
    // can be 0 but never reaches 1.
    return (double) (z >> 11) * (1.0 / 9007199254740992.0);
}

double dynamic::getValue (int i, int n, double v, double g) noexcept
{
    const auto m = getModeIndex();
    // Draws only in Random mode, so the other modes leave the generator's state as it is.
    return getValue (m, i, n, v, g, m == Random ? nextRandom() : 0.0);
}

double dynamic::getValue (int m, int i, int n, double v, double g, double r) noexcept
{
    // The clone's place from 0 to 1: clone 1 of 5 is at 0.25. A single clone would divide by zero,
    // so it gets 0, and several laws below treat it separately.
    const double t = n > 1 ? (double) i / (double) (n - 1) : 0.0;
    const double pi = juce::MathConstants<double>::pi;

    switch (m)
    {
        case Spread:
        {
            if (n == 1)
                return 0.5;

            double d = t - 0.5;

            // Blends towards a half sine that meets the line at both ends and in the middle, so
            // only the clones between move outwards. At full gamma an offset of -0.25 becomes
            // about -0.35.
            if (g != 0.0)
                d = (1.0 - g) * d + g * 0.5 * std::sin (pi * d);

            return 0.5 + v * d;
        }

        case Scale:
        {
            // Without this a single clone, whose place is 0, would get 0 instead of the full
            // value.
            if (n == 1)
                return v;

            const double x = v * t;
            return g != 1.0 ? std::pow (x, 1.0 + g) : x;
        }

        case Harmonics:
            // Not limited to 1: with v = 0.4 the third clone gets 1.2.
            return v * (double) (i + 1);

        case Random:
        {
            const double c = n == 1 ? 0.5 : t;
            // Moves the clone's even place by up to v either way. With c = 0.5, v = 0.2 and r =
            // 0.75 the result is 0.6.
            return juce::jlimit (0.0, 1.0, c + v * (2.0 * r - 1.0));
        }

        case Triangle:
        {
            if (n == 1)
                return 1.0;

            // The distance from the middle, 1 at both ends. With v = 1 and no gamma, five clones
            // get 0, 0.5, 1, 0.5 and 0.
            double l = 2.0 * std::abs (t - 0.5);

            if (g != 0.0)
            {
                const double s = std::sin (pi * l * 0.5);
                l = (1.0 - g) * l + g * s * s;
            }

            return 1.0 - v * l;
        }

        case Fixed:
            return v;

        case Nyquist:
        {
            // Fades out clones whose multiple of v nears 1; the cap at 0.99 keeps the divisor from
            // reaching zero. With v = 0.25 and g = 0.5, clones 0 to 3 get x = 1, 1, 0.5 and 0, and
            // the smoothing below leaves these four values unchanged.
            const double x = juce::jlimit (0.0, 1.0, ((double) (i + 1) * v - 1.0) / (juce::jmin (g, 0.99) - 1.0));
            return juce::jlimit (0.0, 1.0, x * x * (3.0 - 2.0 * x));
        }

        case Ducker:
        {
            // An equal share per clone, raised by gamma: four clones get 0.25 each at g = 0, 0.5
            // at g = 0.5 and 1 at g = 1.
            const double d = 1.0 / (double) juce::jmax (n, 1);
            return g == 0.0 ? d : std::pow (d, 1.0 - g);
        }

        default:
            return 0.0;
    }
}

} // namespace duplilogic

namespace control
{

int pimpl::clampNumClones (double x) noexcept
{
    // Written as a negation so that NaN, which fails every comparison, also ends up as 1.
    if (! (x >= 1.0))
        return 1;

    return taiv::checkedInt (x, 1, 1, 128);
}

clone_cable::clone_cable()
    : pimpl::parameter_node_base<parameter::clone_holder> (getStaticId()),
      pimpl::templated_mode (getStaticId(), "duplilogic")
{
    NodeFlagRegistry::addNodeId (getStaticId().toString(), "IsCloneCableNode");
    p.setOwnerListener (this);
}

void clone_cable::sendAll() noexcept
{
    // The settings are read once before the loop, so all clones of one pass are computed from the
    // same three numbers.
    const int n = numClones.load (std::memory_order_relaxed);
    const double v = value.load (std::memory_order_relaxed);
    const double g = gamma.load (std::memory_order_relaxed);

    for (int i = 0; i < n; ++i)
        p.setValueForClone (obj.getValue (i, n, v, g), i);
}

void clone_cable::setNumClones (double x) noexcept
{
    // The count starts at 0 and a clamped one is at least 1, so a first count of 1 still gets
    // through and sends.
    if (x == (double) numClones.load (std::memory_order_relaxed))
        return;

    numClones.store (pimpl::clampNumClones (x), std::memory_order_relaxed);
    sendAll();
}

void clone_cable::setValue (double x) noexcept
{
    value.store (x, std::memory_order_relaxed);
    sendAll();
}

namespace
{
// NaN is caught first because jlimit's comparisons would let it through.
double limitGamma (double x) noexcept { return juce::jlimit (0.0, 1.0, std::isnan (x) ? 0.0 : x); }
} // namespace

void clone_cable::setGamma (double x) noexcept
{
    gamma.store (limitGamma (x), std::memory_order_relaxed);
    sendAll();
}

clone_cable::Settings clone_cable::getShownSettings() const noexcept
{
    // The indices are those of createParameters: 0 is the count, 1 the value, 2 gamma. Waiting
    // numbers get the same limits as in their setters, so the display does not jump once they are
    // applied.
    const auto n = waitingValues.get (0), v = waitingValues.get (1), g = waitingValues.get (2);

    return { n ? pimpl::clampNumClones (*n) : numClones.load (std::memory_order_relaxed),
             v.value_or (value.load (std::memory_order_relaxed)),
             g ? limitGamma (*g) : gamma.load (std::memory_order_relaxed) };
}

// Lets a note-on drive the clones: three modes take their value from its pitch, Random makes a new
// draw for each clone, and the other modes ignore it.
void clone_cable::handleEvent (taiv::TaivEvent& e) noexcept
{
    if (! e.isNoteOn())
        return;

    using D = duplilogic::dynamic;
    const auto m = obj.getModeIndex();

    if (m == D::Harmonics || m == D::Fixed || m == D::Nyquist)
    {
        // Equal temperament around note 69 at 440 Hz, with the transposition added first: note 81
        // gives 880 Hz.
        double f = 440.0 * std::pow (2.0, (double) (e.getNoteNumber() + e.getTransposeAmount() - 69) / 12.0);

        if (e.getCoarseDetune() != 0 || e.getFineDetune() != 0)
            f *= std::pow (2.0, ((double) e.getCoarseDetune() + (double) e.getFineDetune() / 100.0) / 12.0);

        // Scales 20000 Hz to 1, so 880 Hz is stored as 0.044 and Harmonics sends 0.088 to the
        // second clone. This replaces the last "Value" until either a parameter change or another
        // note sets it again.
        value.store (f / 20000.0, std::memory_order_relaxed);
        sendAll();
    }
    else if (m == D::Random)
    {
        sendAll();
    }
}

void clone_cable::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec c (0, "NumClones", 1.0f, 16.0f, 1.0f, 1.0f, 1.0f);
    c.setCallback (this, [] (void* o, double x) { static_cast<clone_cable*> (o)->setNumClones (x); });
    list.add (c);

    ParameterSpec v (1, "Value", 0.0f, 1.0f, 0.0f);
    v.setCallback (this, [] (void* o, double x) { static_cast<clone_cable*> (o)->setValue (x); });
    list.add (v);

    ParameterSpec g (2, "Gamma", 0.0f, 1.0f, 0.0f);
    g.setCallback (this, [] (void* o, double x) { static_cast<clone_cable*> (o)->setGamma (x); });
    list.add (g);

    parameter::WaitingValues<3>::tellWhenWaiting<clone_cable> (list);
}

//==============================================================================
clone_pack::clone_pack() : pimpl::parameter_node_base<parameter::clone_holder> (getStaticId())
{
    NodeFlagRegistry::addNodeId (getStaticId().toString(), "IsCloneCableNode");
    p.setOwnerListener (this);
}

clone_pack::~clone_pack()
{
    if (auto* o = listenedPack.get())
        o->getUpdater().removeEventListener (this);

    // Clears the weak references while the object is still whole, so that their holders read null
    // from here on.
    masterReference.clear();
}

void clone_pack::sendAll() noexcept
{
    pimpl::value_view::Reader r (view);

    if (! r.ok())
        return;

    // The pack can be shorter than the clone count while a resize is pending; clones beyond its
    // end get nothing in this pass.
    const int n = juce::jmin (numClones.load (std::memory_order_relaxed), view.numValues);
    const double v = value.load (std::memory_order_relaxed);

    for (int i = 0; i < n; ++i)
        p.setValueForClone ((double) view.values[i] * v, i);
}

void clone_pack::fitPack()
{
    if (! countKnown.load())
        return;

    // A resize allocates and waits for the pack's readers.
    if (node != nullptr && NetworkWriteScope::isAudioThread (node->getRootNetwork()))
    {
        // handleAsyncUpdate calls this method again later, and it then reads the count afresh, so
        // several changes in a row end at the latest one.
        triggerAsyncUpdate();
        return;
    }

    if (auto* pack = dynamic_cast<taiv::SliderPackData*> (externalData.obj))
        pack->setNumSliders (numClones.load());
}

void clone_pack::setNumClones (double x)
{
    const auto n = pimpl::clampNumClones (x);

    // The first count fits the pack even when it is the start value.
    if (countKnown.exchange (true) && n == numClones.load())
        return;

    // Stored before the fit, because fitPack and sendAll both read the count from the member.
    numClones.store (n);
    fitPack();
    sendAll();
}

void clone_pack::setValue (double x) noexcept
{
    value.store (x, std::memory_order_relaxed);
    sendAll();
}

void clone_pack::attachExternalData (const snex::ExternalData& d, int index)
{
    // The listener moves only when the object really changes; handing over the same pack again
    // neither removes nor adds it.
    if (d.obj != listenedPack.get())
    {
        if (auto* o = listenedPack.get())
            o->getUpdater().removeEventListener (this);

        listenedPack = d.obj;

        if (d.obj != nullptr)
            d.obj->getUpdater().addEventListener (this);
    }

    data::base::attachExternalData (d, index);
    // The view has to point at the new data before sendAll reads through it.
    view.assign (d);

    // A resize hands the pack over again at once; that hand-over sends.
    if (auto* pack = dynamic_cast<taiv::SliderPackData*> (d.obj); pack != nullptr && countKnown.load()
                                                                  && pack->getNumSliders() != numClones.load())
    {
        fitPack();
        return;
    }

    sendAll();
}

void clone_pack::onComplexDataEvent (taiv::ComplexDataUIUpdaterBase::EventType t, const juce::var& v)
{
    if (t != taiv::ComplexDataUIUpdaterBase::EventType::ContentEdit)
        return;

    if (auto* pack = dynamic_cast<taiv::SliderPackData*> (listenedPack.get()))
    {
        // The event carries the index of the edited slider. Anything that does not convert becomes
        // -1 and is dropped below.
        const int i = taiv::checkedInt (v, -1);

        if (i >= 0)
            p.setValueForClone ((double) pack->getValue (i) * value.load (std::memory_order_relaxed), i);
    }
}

void clone_pack::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec c (0, "NumClones", 1.0f, 16.0f, 1.0f, 1.0f, 1.0f);
    c.setCallback (this, [] (void* o, double x) { static_cast<clone_pack*> (o)->setNumClones (x); });
    // A new count resizes the pack under its own lock, off the audio thread only.
    c.guardsItself = true;
    list.add (c);

    ParameterSpec v (1, "Value", 0.0f, 1.0f, 1.0f);
    v.setCallback (this, [] (void* o, double x) { static_cast<clone_pack*> (o)->setValue (x); });
    list.add (v);
}

} // namespace control
} // namespace scriptnode
