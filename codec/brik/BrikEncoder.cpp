/*
 * Stores float audio as blocks of B samples per channel, each an amounts word, a check word and
 * sub-blocks that together cover the block. encode() records one offset per block and then encodes
 * its channels in turn. A full block is cut into plain cycles, cycles of a searched length or a
 * planned mix, while a shorter rest gets plain cycles and a run of zeros. Cycles gather in
 * subBlocks before they reach the store. The work buffers are shared and overwritten from cycle to
 * cycle, whereas byteCounter and numBlocks run on across calls.
 */
#include "codec/brik/BrikEncoder.h"

#include "codec/brik/BrikFileHeader.h"

namespace brik
{

namespace
{
constexpr int B = Format::blockSize;

int floorLog2 (int c) noexcept
{
    // Counts the shifts that leave c above zero, so 1024 gives 10 and 1 gives 0.
    int r = 0;

    while ((c >>= 1) != 0)
        ++r;

    return r;
}
} // namespace

BrikEncoder::BrikEncoder()
{
    block.allocate (B);
    scratch.calloc (B);
    points.calloc (B);
    residuals.calloc (B);
    // Room for a whole block at 16 bits a sample, the largest payload packed in one go.
    packed.calloc (2 * B + 16);
    subBlocks.preallocate (2 * B + 1);
}

bool BrikEncoder::recordOffset (juce::uint32* table, int tableSize) noexcept
{
    // Refusing here stops encode() before a byte of the block is written, so no block is stored
    // without its table entry.
    if (table == nullptr || numBlocks >= (juce::uint32) tableSize)
        return false;

    // Offsets count from the first byte this encoder wrote, so the first entry is 0. Both channels
    // of a block share one entry.
    table[numBlocks++] = byteCounter;
    return true;
}

bool BrikEncoder::encode (const juce::AudioBuffer<float>& buffer, juce::OutputStream& store, juce::uint32* table,
                          int tableSize)
{
    const int n = buffer.getNumSamples();
    // Anything but two channels is stored as mono, from channel 0.
    const int numChannels = buffer.getNumChannels() == 2 ? 2 : 1;
    bool ok = true;
    int offset = 0;

    while (ok && n - offset >= B)
    {
        ok = recordOffset (table, tableSize);

        for (int ch = 0; ok && ch < numChannels; ++ch)
            ok = encodeFullBlock (buffer.getReadPointer (ch) + offset, store);

        offset += B;
    }

    if (ok && offset < n)
    {
        // The rest takes a table entry of its own and is filled up to a whole block, so the next
        // call begins on a block boundary again.
        ok = recordOffset (table, tableSize);

        for (int ch = 0; ok && ch < numChannels; ++ch)
            ok = encodeLastBlock (buffer.getReadPointer (ch) + offset, n - offset, store);
    }

    return ok;
}

bool BrikEncoder::writeNormalisationWord (juce::OutputStream& store)
{
    // The four amounts go out as single bytes in chunk order, as the decoder puts them back. They
    // belong to the samples last converted, so fromFloat() has to run first.
    byteCounter += 4;
    const auto* amounts = block.getNormalisation().getAmounts();
    return store.write (amounts, 4);
}

bool BrikEncoder::encodeFullBlock (const float* samples, juce::OutputStream& store)
{
    // Only mode 2 is passed on; with any other setting the samples are converted in mode 0.
    block.fromFloat (samples, B, settings.normalisation == 2 ? 2 : 0, settings.minimumShift);

    if (! writeNormalisationWord (store))
        return false;

    subBlocks.reset();
    const auto* x = block.getData();
    const int depth = requiredBitDepth (x, B);
    bool ok = true;

    // With the default limit of 6, a block that needs 6 bits is stored as plain cycles and one
    // that needs 7 goes on to the costlier forms.
    if (depth > settings.plainBlockDepthLimit && settings.adaptiveCycles)
    {
        ok = writeAdaptiveCycles();
    }
    else if (depth <= settings.plainBlockDepthLimit)
    {
        // The last cycle is cut to what is left: a cycle length of 1000 gives four cycles of 1000
        // samples and one of 96 in a block of 4096.
        if (settings.cycleLength > 0)
            for (int position = 0; ok && position < B; position += juce::jmin ((int) settings.cycleLength, B - position))
                ok = writePlainCycle (x + position, juce::jmin ((int) settings.cycleLength, B - position));
        else
            ok = writePlainCycle (x, B);
    }
    else
    {
        for (int position = 0; ok && position < B;)
        {
            int c;

            // The last four samples or fewer go into one plain cycle, too short to search or to
            // downsample.
            if (position >= B - 4)
                c = B - position;
            else if (settings.cycleLength > 0)
                c = juce::jmin ((int) settings.cycleLength, B - position);
            else
                c = searchCycleLength (position);

            ok = position >= B - 4 ? writePlainCycle (x + position, c) : writeCycle (x + position, c);
            position += c;
        }
    }

    if (! ok)
        subBlocks.reset();   // a block whose cycles failed keeps only its two words

    juce::uint8 check[4];
    const auto word = Format::createCheckWord (random);

    // Written low byte first on every platform, which is how the decoder reads its words.
    for (int i = 0; i < 4; ++i)
        check[i] = (juce::uint8) (word >> (8 * i));

    if (! store.write (check, 4))
        return false;

    byteCounter += 4;

    // The size is only known once all cycles are in memory, which is why they were not written
    // straight to the store.
    if (subBlocks.getDataSize() <= (size_t) (2 * B))
    {
        byteCounter += (juce::uint32) subBlocks.getDataSize();
        return store.write (subBlocks.getData(), subBlocks.getDataSize());
    }

    // Noise that no cycle shrinks is stored raw.
    juce::uint8 raw[3] = { 0x30, (juce::uint8) (B & 0xff), (juce::uint8) (B >> 8) };
    // The raw form is an ordinary plain cycle: 0x30 is 0x20 plus 16 bits, and a length of 4096 is
    // stored as 0x00, 0x10. The decoder needs no separate case for it.
    packers[16]->pack (packed.get(), x, B);
    byteCounter += 3 + 2 * B;
    return store.write (raw, 3) && store.write (packed.get(), 2 * B);
}

// Encodes the n samples left over, with n below B. For n = 1500 two chunks hold samples, so the
// amounts of the other two are cleared, and 2596 zeros fill the block. The chosen cycles are
// always plain here, whatever the downsampling settings say.
bool BrikEncoder::encodeLastBlock (const float* samples, int n, juce::OutputStream& store)
{
    block.fromFloat (samples, n, settings.normalisation == 2 ? 2 : 0, settings.minimumShift);

    // Chunks beyond the run hold no samples and need no shift.
    for (int chunk = (n + 1023) / 1024; chunk < 4; ++chunk)
        block.getNormalisation().getAmounts()[chunk] = 0;

    if (! writeNormalisationWord (store))
        return false;

    const auto word = Format::createCheckWord (random);
    juce::uint8 check[4];

    for (int i = 0; i < 4; ++i)
        check[i] = (juce::uint8) (word >> (8 * i));

    if (! store.write (check, 4))
        return false;

    byteCounter += 4;
    subBlocks.reset();
    const auto* x = block.getData();
    bool ok = true;

    if (settings.cycleLength > 0)
        for (int position = 0; ok && position < n; position += juce::jmin ((int) settings.cycleLength, n - position))
            ok = writePlainCycle (x + position, juce::jmin ((int) settings.cycleLength, n - position));
    else
        ok = writePlainCycle (x, n);

    // A zero-bit cycle that stands alone decodes as silence without a payload, so the padding
    // costs three bytes however long it is. It is never empty, as n is below B.
    const int padding = B - n;
    const juce::uint8 zeroCycle[3] = { 0x20, (juce::uint8) (padding & 0xff), (juce::uint8) (padding >> 8) };
    ok = ok && subBlocks.write (zeroCycle, 3);

    byteCounter += (juce::uint32) subBlocks.getDataSize();
    return ok && store.write (subBlocks.getData(), subBlocks.getDataSize());
}

bool BrikEncoder::writePlainCycle (const juce::int16* x, int n)
{
    if (n <= 0)
        return true;

    // The header carries the packer's own width rather than the depth asked for, since the decoder
    // picks its packer by that number.
    const auto* packer = packers[requiredBitDepth (x, n)];
    const juce::uint8 header[3] = { (juce::uint8) (0x20 + packer->getBitWidth()), (juce::uint8) (n & 0xff),
                                    (juce::uint8) (n >> 8) };

    if (! subBlocks.write (header, 3))
        return false;

    const int size = packer->packedSize (n);

    // With nothing to pack, the header alone is the whole cycle.
    if (size <= 0)
        return true;

    packer->pack (packed.get(), x, n);
    return subBlocks.write (packed.get(), (size_t) size);
}

bool BrikEncoder::writeCycle (const juce::int16* x, int c)
{
    // The stored form only describes downsampled cycles of 2^k samples.
    if (! settings.downsampledCycles || c < 8 || ! juce::isPowerOfTwo (c))
        return writePlainCycle (x, c);

    const int depth = requiredBitDepth (x, c);

    // Estimate of the outline, to decide between the two forms.
    auto* y = scratch.get();

    for (int i = 0; i < c; ++i)
        y[i] = x[i];

    for (int k = 0; k < c - 4; k += 4)
    {
        // Each term is divided on its own, so this can differ from the stored outline: two points
        // of 3 give 2 + 0 = 2 here, but (9 + 3) / 4 = 3 there. It only serves the size estimate;
        // prepareDownsampledCycle() builds the exact outline anew.
        y[k + 1] = (juce::int16) ((3 * x[k]) / 4 + x[k + 4] / 4);
        y[k + 2] = (juce::int16) (x[k] / 2 + x[k + 4] / 2);
        y[k + 3] = (juce::int16) (x[k] / 4 + (3 * x[k + 4]) / 4);
    }

    // The last group has no next point and runs to the cycle's last sample, three further on,
    // hence the thirds.
    y[c - 3] = (juce::int16) ((2 * x[c - 4]) / 3 + x[c - 1] / 3);
    y[c - 2] = (juce::int16) (x[c - 4] / 3 + (2 * x[c - 1]) / 3);

    for (int i = 0; i < c; ++i)
        y[i] = (juce::int16) (y[i] - x[i]);

    const int errorDepth = requiredBitDepth (y, c);
    // For c = 64 these are 17 points and 47 residuals, the same counts as in the stored form.
    // Headers are left out of the comparison.
    const int u = packers[depth]->packedSize ((c - 4) / 4 + 2);
    const int v = packers[errorDepth]->packedSize ((3 * c - 12) / 4 + 2);
    const int w = packers[depth]->packedSize (c);

    if (u + v == w)
        return writePlainCycle (x, c);

    return writeDownsampledCycle (x, c);
}

// Leaves its results in points and residuals, where they last only until the next call. c has to
// be a multiple of four.
int BrikEncoder::prepareDownsampledCycle (const juce::int16* x, int c, int& numResiduals)
{
    const int m = c / 4;
    auto* p = points.get();

    for (int i = 0; i < m; ++i)
        p[i] = x[4 * i];

    // The extra point is the last sample, so the outline never needs a sample from beyond the
    // cycle.
    p[m] = x[c - 1];

    // The outline exactly as the decoder rebuilds it.
    auto* y = scratch.get();

    for (int i = 0; i <= m - 2; ++i)
    {
        const int a = p[i], b = p[i + 1];
        y[4 * i] = (juce::int16) a;
        y[4 * i + 1] = (juce::int16) ((3 * a + b) / 4);
        y[4 * i + 2] = (juce::int16) ((a + b) / 2);
        y[4 * i + 3] = (juce::int16) ((a + 3 * b) / 4);
    }

    {
        const int i = m - 1, a = p[m - 1], b = p[m];
        y[4 * i] = (juce::int16) a;
        y[4 * i + 1] = (juce::int16) ((2 * a + b) / 3);
        y[4 * i + 2] = (juce::int16) ((a + 2 * b) / 3);
        y[4 * i + 3] = (juce::int16) b;
    }

    numResiduals = 0;

    // The order is outline minus sample, because the decoder subtracts. A difference too large for
    // 16 bits wraps and comes back exactly: outline 20000 and sample -20000 store -25536, and
    // 20000 + 25536 wraps to -20000.
    for (int pos = 0; pos < c - 1; ++pos)
        if ((pos & 3) != 0)
            residuals[numResiduals++] = (juce::int16) (y[pos] - x[pos]);

    // Matches what writeDownsampledCycle() puts out, three header bytes included, so planCycles()
    // can compare it with plainCycleSize().
    return 3 + packers[requiredBitDepth (p, m + 1)]->packedSize (m + 1)
             + packers[requiredBitDepth (residuals.get(), numResiduals)]->packedSize (numResiduals);
}

bool BrikEncoder::writeDownsampledCycle (const juce::int16* x, int c)
{
    const int m = c / 4;
    int numResiduals = 0;
    // Built again even after planning, since by then the shared buffers hold whichever cycle was
    // measured last.
    prepareDownsampledCycle (x, c, numResiduals);
    const auto* p = points.get();

    const auto* pointPacker = packers[requiredBitDepth (p, m + 1)];
    const auto* residualPacker = packers[requiredBitDepth (residuals.get(), numResiduals)];

    // The low byte takes the length's exponent and the high byte the residual width: 1024 samples
    // with 5-bit residuals give 0x050A. The first header byte is at least 0xC0, which sends the
    // decoder to its outline branch.
    const int field = (residualPacker->getBitWidth() << 8) + (floorLog2 (c) & 0x0f);
    const juce::uint8 header[3] = { (juce::uint8) (0xC0 + pointPacker->getBitWidth()), (juce::uint8) (field & 0xff),
                                    (juce::uint8) (field >> 8) };

    if (! subBlocks.write (header, 3))
        return false;

    if (const int size = pointPacker->packedSize (m + 1); size > 0)
    {
        pointPacker->pack (packed.get(), p, m + 1);

        if (! subBlocks.write (packed.get(), (size_t) size))
            return false;
    }

    if (const int size = residualPacker->packedSize (numResiduals); size > 0)
    {
        residualPacker->pack (packed.get(), residuals.get(), numResiduals);

        if (! subBlocks.write (packed.get(), (size_t) size))
            return false;
    }

    return true;
}

int BrikEncoder::plainCycleSize (const juce::int16* x, int n) const noexcept
{
    return 3 + packers[requiredBitDepth (x, n)]->packedSize (n);
}

// Cheapest cover of [start, start + length): one plain or downsampled cycle,
// or the best covers of both halves. Appends the chosen cycles to the plan.
int BrikEncoder::planCycles (int start, int length)
{
    const auto* x = block.getData() + start;
    const int plainSize = plainCycleSize (x, length);
    int numResiduals = 0;
    const int downsampledSize = settings.downsampledCycles ? prepareDownsampledCycle (x, length, numResiduals)
                                                           : std::numeric_limits<int>::max();
    const int wholeSize = juce::jmin (plainSize, downsampledSize);

    // Halving from 4096 stops at 32, so at most 128 cycles are planned, exactly what plan has room
    // for. Lengths stay powers of two, as the downsampled header requires.
    if (length > 32)
    {
        const int planned = numPlanned;
        const int half = length / 2;
        const int splitSize = planCycles (start, half) + planCycles (start + half, half);

        // A whole cycle of 900 bytes loses to halves of 300 and 500. On a tie the whole one is
        // kept, which means fewer cycles.
        if (splitSize < wholeSize)
            return splitSize;

        // Drops the entries both halves appended, so that the single cycle takes their place.
        numPlanned = planned;
    }

    plan[numPlanned++] = { start, length, downsampledSize < plainSize };
    return wholeSize;
}

bool BrikEncoder::writeAdaptiveCycles()
{
    // The plan has to be finished before anything is written, because a longer cycle can still
    // replace cycles already planned.
    numPlanned = 0;
    planCycles (0, B);

    for (int i = 0; i < numPlanned; ++i)
    {
        const auto& c = plan[i];
        const auto* x = block.getData() + c.start;

        if (! (c.downsampled ? writeDownsampledCycle (x, c.length) : writePlainCycle (x, c.length)))
            return false;
    }

    return true;
}

// Tries periods of 100 to 1023 samples and picks the one whose next period differs from it by the
// fewest bits. With fewer than 200 samples left no period fits, and all that remains becomes one
// cycle.
int BrikEncoder::searchCycleLength (int position) noexcept
{
    const auto* x = block.getData() + position;
    const int remaining = B - position;
    int bestDepth = 16, bestPeriod = -1;

    // Every candidate compares two whole periods, so it must fit the block.
    for (int period = 100; period < 1024 && 2 * period <= remaining; ++period)
    {
        for (int i = 0; i < period; ++i)
            scratch[i] = (juce::int16) (x[i] - x[i + period]);

        const int depth = requiredBitDepth (scratch.get(), period);

        // A period has to need fewer than 16 bits to be chosen at all, and on a tie the shorter
        // one, found first, stays.
        if (depth < bestDepth)
        {
            bestDepth = depth;
            bestPeriod = period;
        }
    }

    // The cycle is one sample longer than the period, so a period of 255 gives a cycle of 256, a
    // length that writeCycle() may downsample.
    return bestPeriod < 0 ? remaining : juce::jmin (bestPeriod + 1, remaining);
}

} // namespace brik
