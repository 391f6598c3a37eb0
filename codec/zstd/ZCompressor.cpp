/*
 * Turns trees, texts and files into bytes, those bytes into zstd frames, and back again.
 * Compressing a tree or a text runs toBytes and then compressBlock; expanding one runs
 * expandIntoWorkingBuffer and then fromBytes. The block-level functions throw their failure text
 * as a juce::String, which the operations returning a juce::Result catch. Both directions of one
 * object share a working buffer that only grows, so the length of the current result travels
 * separately from the buffer's size. The convert functions use the same byte forms without zstd.
 */
#include "codec/zstd/ZCompressor.h"

#include "core/platform/Platform.h"
#include "core/util/Utf8.h"
#include "core/valuetree/ValueTreeStream.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <limits>

namespace zstd
{

namespace
{
const char* writingFailed  = "Writing to memory failed";
const char* creationFailed = "Creation from memory failed";

// Byte forms of the data kinds, shared by compress, expand and convert.
// Each returns a failure text or an empty string.

juce::String toBytes (const juce::ValueTree& tree, juce::MemoryBlock& bytes)
{
    {
        // The stream replaces what the block held and trims it to the written length only when it
        // is destroyed, so this scope has to close before the size is read for the check below.
        juce::MemoryOutputStream out (bytes, false);
        tree.writeToStream (out);
    }

    // What the expanding side would refuse is not compressed (no tree reads
    // as none there, as before).
    if (! tree.isValid())
        return {};

    const auto r = taiv::ValueTreeStream::check (bytes.getData(), bytes.getSize());
    return r.wasOk() ? juce::String() : "The tree would not be read back: " + r.getErrorMessage();
}

// The text is written as UTF-8 with a terminating zero, so "abc" becomes four bytes and an empty
// text one byte.
juce::String toBytes (const juce::String& text, juce::MemoryBlock& bytes)
{
    juce::MemoryOutputStream out (bytes, false);
    return out.writeString (text) ? juce::String() : juce::String (writingFailed);
}

juce::String toBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    // Nothing at the path reads as no bytes, as many as it holds.
    if (! file.exists())
    {
        // With no bytes, a later expansion fails in readContentSize and a conversion to a tree
        // fails in fromBytes, so a missing file still ends as a failure there.
        bytes.reset();
        return {};
    }

    // No size limit applies to the file itself; for a frame, the content limit is checked later
    // against its header.
    const auto r = taiv::platform::readRegularFile (file, std::numeric_limits<juce::int64>::max(), bytes);
    return r.wasOk() ? juce::String() : r.getErrorMessage();
}

// The target is emptied first, so that a tree left over from before the call cannot pass the
// validity test that decides the result.
juce::String fromBytes (const void* data, size_t size, juce::ValueTree& tree)
{
    // The content came from outside: only a well-formed stream is handed to
    // JUCE's reader, which trusts the counts inside it.
    tree = {};
    taiv::ValueTreeStream::read (data, size, tree);
    return tree.isValid() ? juce::String() : juce::String (creationFailed);
}

// Success means a non-empty text: bytes that decode to nothing are reported as a failure too.
juce::String fromBytes (const void* data, size_t size, juce::String& text)
{
    // JUCE's UTF-8 reader walks past the end of a broken sequence.
    juce::String decoded;

    if (! taiv::utf8::toString (data, size, decoded))
    {
        text = {};
        return creationFailed;
    }

    text = decoded;
    return text.isNotEmpty() ? juce::String() : juce::String (creationFailed);
}

juce::String fromBytes (const void* data, size_t size, const juce::File& file)
{
    // This also makes missing parent folders, which the write below needs.
    file.create();
    return file.replaceWithData (data, size) ? juce::String() : juce::String (creationFailed);
}

// Maps the convention of the byte helpers, where an empty text means success, to a juce::Result.
juce::Result toResult (const juce::String& failure)
{
    return failure.isEmpty() ? juce::Result::ok() : juce::Result::fail (failure);
}

// Compresses a value kind through its bytes; compression failures arrive as thrown texts.
template <typename Input, typename Compress>
juce::Result compressThroughBytes (const Input& input, juce::MemoryBlock& output, Compress&& compress)
{
    juce::MemoryBlock bytes;

    if (auto failure = toBytes (input, bytes); failure.isNotEmpty())
        return juce::Result::fail (failure);

    // The output is assigned only once compress has returned, so a thrown failure leaves its
    // earlier content in place.
    try { output = compress (bytes); }
    catch (const juce::String& failure) { return juce::Result::fail (failure); }

    return juce::Result::ok();
}

// Converts between kinds that are not compressed frames, through their bytes.
template <typename Input, typename Output>
juce::Result convertThroughBytes (const Input& input, Output& output)
{
    juce::MemoryBlock bytes;

    if (auto failure = toBytes (input, bytes); failure.isNotEmpty())
        return juce::Result::fail (failure);

    return toResult (fromBytes (bytes.getData(), bytes.getSize(), output));
}

} // namespace

void throwIfError (size_t zstdResult)
{
    // zstd returns lengths and error codes in the same size_t, so a result must pass through here
    // before it is used as a length.
    if (ZSTD_isError (zstdResult))
        throw juce::String (ZSTD_getErrorName (zstdResult));
}

size_t readContentSize (const void* frame, size_t size, size_t maximumContentSize)
{
    ZSTD_frameHeader header {};

    // Zero means a complete header. A positive count asks for more bytes and an error code is not
    // zero either, so truncated and foreign data both end here.
    if (frame == nullptr || ZSTD_getFrameHeader (&header, frame, size) != 0)
        throw juce::String ("Can't resolve content size");

    // This has to come before the size checks: for a skippable frame the field holds the length of
    // the skipped data, not of any content.
    if (header.frameType == ZSTD_skippableFrame)
        return 0;

    if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN || header.frameContentSize == ZSTD_CONTENTSIZE_ERROR)
        throw juce::String ("Can't resolve content size");

    // A size equal to the limit passes: with the default of 268435456 bytes, a header stating
    // 268435457 is the first to be refused.
    if (header.frameContentSize > maximumContentSize)
        throw "Content size of " + juce::String ((juce::int64) header.frameContentSize)
              + " bytes exceeds the limit of " + juce::String ((juce::int64) maximumContentSize) + " bytes";

    return (size_t) header.frameContentSize;
}

// An expansion dictionary is only read, by any number of contexts at once, so
// every compressor of a provider shares one, prepared on first use: each
// embedded frame a plug-in instance expands would otherwise copy and prepare
// the whole dictionary again.
template <typename P>
static ZDictionary<juce::MemoryBlock>::Ptr getSharedExpansionDictionary()
{
    // Each provider type has its own static, and C++ guarantees that it is initialised once even
    // when several threads arrive together. A null result for empty bytes is kept just the same.
    static const ZDictionary<juce::MemoryBlock>::Ptr dictionary = []() -> ZDictionary<juce::MemoryBlock>::Ptr
    {
        const auto bytes = P::getDictionaryData();

        if (bytes.isEmpty())
            return nullptr;

        return new ZDictionary<juce::MemoryBlock> (bytes, ZDictionary<juce::MemoryBlock>::Kind::expansion);
    }();

    return dictionary;
}

template <typename P>
ZCompressor<P>::ZCompressor (int mode, int compressionLevel)
    : level (compressionLevel),
      compressionWanted (mode == compressOnly || mode == compressAndExpand)
{
    // In the compress-only mode the context stays null, which decompressBlock reports as a
    // failure.
    if (mode == expandOnly || mode == compressAndExpand)
    {
        expansionContext = ZSTD_createDCtx();

        if constexpr (P::hasDictionary)
            expansionDictionary = getSharedExpansionDictionary<P>();
    }
}

template <typename P>
void ZCompressor<P>::prepareCompressionSide()
{
    // The context doubles as the mark that this side is ready. It is created last, so after a
    // failure the next compression runs the whole preparation again.
    if (compressionContext != nullptr)
        return;

    if constexpr (P::hasDictionary)
    {
        // Unlike the expansion dictionary, this one belongs to the single compressor.
        const auto dictionaryBytes = P::getDictionaryData();

        if (! dictionaryBytes.isEmpty())
            compressionDictionary = new ZDictionary<juce::MemoryBlock> (dictionaryBytes,
                                                                        ZDictionary<juce::MemoryBlock>::Kind::compression);
    }

    compressionContext = ZSTD_createCCtx();

    if (compressionContext == nullptr)
        throw juce::String ("Can't create a compression context");
}

template <typename P>
ZCompressor<P>::~ZCompressor()
{
    // Both calls accept null, so a side that was never prepared needs no test.
    ZSTD_freeCCtx (compressionContext);
    ZSTD_freeDCtx (expansionContext);
}

template <typename P>
juce::MemoryBlock ZCompressor<P>::compressBlock (const juce::MemoryBlock& input)
{
    if (! compressionWanted)
        throw juce::String ("This compressor was built for expansion only");

    prepareCompressionSide();

    // Room for the worst case, so that data which does not shrink still
    // compresses instead of failing.
    const auto capacity = juce::jmax ((size_t) 256, ZSTD_compressBound (input.getSize()));
    // The buffer is kept between calls and only ever grows, so repeated compressions of similar
    // size do not allocate it again.
    workingBuffer.ensureSize (capacity, true);

    size_t result;

    // Without a prepared dictionary the frame is a plain one, and only then does the level given
    // to the constructor count.
    if (compressionDictionary != nullptr && compressionDictionary->getCompressionDictionary() != nullptr)
        result = ZSTD_compress_usingCDict (compressionContext, workingBuffer.getData(), workingBuffer.getSize(),
                                           input.getData(), input.getSize(),
                                           compressionDictionary->getCompressionDictionary());
    else
        result = ZSTD_compress_usingDict (compressionContext, workingBuffer.getData(), workingBuffer.getSize(),
                                          input.getData(), input.getSize(), nullptr, 0, level);

    throwIfError (result);
    // Returns a copy of just the frame's bytes, so the caller's block does not depend on the next
    // use of the buffer.
    return { workingBuffer.getData(), result };
}

template <typename P>
void ZCompressor<P>::decompressBlock (const juce::MemoryBlock& input, size_t size, juce::MemoryBlock& target,
                                      ZSTD_DCtx_s* context, const ZSTD_DDict_s* dictionary, size_t maximumContentSize)
{
    // A size beyond the block is cut to the block, so zstd is never told of more bytes than there
    // are.
    size = juce::jmin (size, input.getSize());
    const auto contentSize = readContentSize (input.getData(), size, maximumContentSize);

    if (context == nullptr)
        throw juce::String ("This compressor was built for compression only");

    // At least one byte is kept, so that the target has a valid address even for a frame without
    // content.
    if (target.getSize() < juce::jmax (contentSize, (size_t) 1))
        target.setSize (juce::jmax (contentSize, (size_t) 1));

    // The capacity passed is the stated content size, not the target's size: a 100-byte frame
    // expanded into a 4096-byte target may write 100 bytes and no more.
    const auto result = ZSTD_decompress_usingDDict (context, target.getData(), contentSize,
                                                    input.getData(), size, dictionary);
    throwIfError (result);

    if (result != contentSize)
        throw juce::String ("The frame holds less content than its header states");
}

template <typename P>
size_t ZCompressor<P>::expandIntoWorkingBuffer (const juce::MemoryBlock& frame)
{
    // The header is read against this object's limit before the buffer grows, so an oversized
    // claim costs no memory.
    const auto contentSize = readContentSize (frame.getData(), frame.getSize(), maximumContentSize);

    if (workingBuffer.getSize() < contentSize)
        workingBuffer.setSize (contentSize);

    decompressBlock (frame, frame.getSize(), workingBuffer, expansionContext,
                     expansionDictionary != nullptr ? expansionDictionary->getExpansionDictionary() : nullptr,
                     maximumContentSize);

    // Callers must use this length: after 4096 bytes of content, a 100-byte frame leaves 3996
    // older bytes behind it in the buffer.
    return contentSize;
}

template <typename P>
juce::MemoryBlock ZCompressor<P>::expandBlock (const juce::MemoryBlock& frame)
{
    const auto contentSize = expandIntoWorkingBuffer (frame);
    return { workingBuffer.getData(), contentSize };
}

template <typename P>
juce::Result ZCompressor<P>::compress (const juce::ValueTree& input, juce::MemoryBlock& output)
{
    return compressThroughBytes (input, output, [this] (const juce::MemoryBlock& b) { return compressBlock (b); });
}

template <typename P>
juce::Result ZCompressor<P>::compress (const juce::String& input, juce::MemoryBlock& output)
{
    return compressThroughBytes (input, output, [this] (const juce::MemoryBlock& b) { return compressBlock (b); });
}

template <typename P>
juce::Result ZCompressor<P>::compress (const juce::ValueTree& input, const juce::File& output)
{
    juce::MemoryBlock bytes, frame;

    if (auto failure = toBytes (input, bytes); failure.isNotEmpty())
        return juce::Result::fail (failure);

    // The frame is complete before the file is touched, so a failed compression leaves an existing
    // file as it was.
    try { frame = compressBlock (bytes); }
    catch (const juce::String& failure) { return juce::Result::fail (failure); }

    output.create();

    if (! output.replaceWithData (frame.getData(), frame.getSize()))
        return juce::Result::fail ("Can't write " + output.getFullPathName());

    return juce::Result::ok();
}

template <typename P>
juce::Result ZCompressor<P>::compress (juce::MemoryBlock& block)
{
    // The block is both input and output; this works because compressBlock writes to the working
    // buffer and returns a new block.
    try { block = compressBlock (block); }
    catch (const juce::String& failure) { return juce::Result::fail (failure); }

    return juce::Result::ok();
}

// A tree or a text is read straight from the working buffer: the content is
// not copied out into a block of its own first.
template <typename P>
juce::Result ZCompressor<P>::expand (const juce::MemoryBlock& input, juce::ValueTree& output)
{
    try
    {
        const auto contentSize = expandIntoWorkingBuffer (input);
        return toResult (fromBytes (workingBuffer.getData(), contentSize, output));
    }
    catch (const juce::String& failure) { return juce::Result::fail (failure); }
}

template <typename P>
juce::Result ZCompressor<P>::expand (const juce::MemoryBlock& input, juce::String& output)
{
    try
    {
        const auto contentSize = expandIntoWorkingBuffer (input);
        return toResult (fromBytes (workingBuffer.getData(), contentSize, output));
    }
    catch (const juce::String& failure) { return juce::Result::fail (failure); }
}

template <typename P>
juce::Result ZCompressor<P>::expand (const juce::File& input, juce::ValueTree& output)
{
    juce::MemoryBlock frame;

    // Here toBytes reads the file's raw bytes, which are the frame itself.
    if (auto failure = toBytes (input, frame); failure.isNotEmpty())
        return juce::Result::fail (failure);

    return expand (frame, output);
}

template <typename P>
juce::Result ZCompressor<P>::expand (juce::MemoryBlock& block)
{
    try { block = expandBlock (block); }
    catch (const juce::String& failure) { return juce::Result::fail (failure); }

    return juce::Result::ok();
}

juce::Result convert (const juce::File& input, juce::ValueTree& output)
{
    return convertThroughBytes (input, output);
}

// The file is const because only what lies at its path changes; fromBytes has an overload for
// exactly that.
juce::Result convert (const juce::ValueTree& input, const juce::File& output)
{
    return convertThroughBytes (input, output);
}

juce::Result convert (const juce::File& input, juce::String& output)
{
    return convertThroughBytes (input, output);
}

juce::Result convert (const juce::String& input, const juce::File& output)
{
    return convertThroughBytes (input, output);
}

// The member bodies are visible only here, so a further provider needs a line in this list and a
// matching extern line in the header.
template class ZCompressor<NoDictionaryProvider<void>>;
template class ZCompressor<taiv::PresetDictionaryProvider>;
template class ZCompressor<taiv::JavascriptDictionaryProvider>;
template class ZCompressor<taiv::UserPresetDictionaryProvider>;
template class ZCompressor<taiv::SampleMapDictionaryProvider>;

} // namespace zstd
