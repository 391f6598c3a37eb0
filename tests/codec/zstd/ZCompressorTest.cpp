/*
 * Exercises a compressor that turns value trees, texts and raw blocks into zstd frames and back,
 * with a dictionary chosen by its template parameter. Data is first written as plain bytes, then
 * compressed into a frame that records its content size. Expansion reads that size and checks it
 * against a limit, decompresses, and rebuilds the tree or text. Failures come back as a result
 * with a message, so the tests compare messages as well as data. Some frames are built with zstd
 * directly, to cover input that the compressor itself would not write.
 */
#include "codec/zstd/EmbeddedFrame.h"
#include "tests/support/NestedTrees.h"
#include "codec/zstd/ZCompressor.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

namespace
{

using NoDictionary = zstd::ZCompressor<zstd::NoDictionaryProvider<void>>;
using PresetCompressor = zstd::ZCompressor<taiv::PresetDictionaryProvider>;
using ScriptCompressor = zstd::ZCompressor<taiv::JavascriptDictionaryProvider>;
using UserPresetCompressor = zstd::ZCompressor<taiv::UserPresetDictionaryProvider>;
using SampleMapCompressor = zstd::ZCompressor<taiv::SampleMapDictionaryProvider>;

// The same count gives an equivalent tree each time, so tests call this again for the expected
// value instead of keeping the first one.
juce::ValueTree makeTree (int numChildren)
{
    juce::ValueTree tree ("Processor");
    tree.setProperty ("Type", "SynthChain", nullptr);
    tree.setProperty ("ID", "Master Chain", nullptr);
    tree.setProperty ("Gain", 0.75, nullptr);
    juce::ValueTree children ("ChildProcessors");

    for (int i = 0; i < numChildren; ++i)
    {
        juce::ValueTree child ("Processor");
        child.setProperty ("Type", "SimpleGain", nullptr);
        child.setProperty ("ID", "Gain" + juce::String (i), nullptr);
        child.setProperty ("Bypassed", i % 3 == 0, nullptr);
        children.appendChild (child, nullptr);
    }

    tree.appendChild (children, nullptr);
    return tree;
}

// Reads the size from the frame header without decompressing. For an unknown size or a bad header
// zstd returns values near the top of the 64-bit range, so the comparisons in the tests fail then.
size_t recordedContentSize (const juce::MemoryBlock& frame)
{
    return (size_t) ZSTD_getFrameContentSize (frame.getData(), frame.getSize());
}

// JUCE's comparison of empty blocks passes null to memcmp; compare by hand.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // Sizes are compared first, so memcmp only runs on two blocks of the same, non-zero length.
    return a.getSize() == b.getSize() && (a.isEmpty() || memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

// The seed fixes the content, so a failure can be repeated with the same bytes.
juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    juce::Random r (seed);
    r.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

// Round trips of every data kind, with every provider.
template <typename Compressor>
class CompressorRoundTrip : public ::testing::Test {};

using AllCompressors = ::testing::Types<NoDictionary, PresetCompressor, ScriptCompressor,
                                        UserPresetCompressor, SampleMapCompressor>;
// Instantiates the typed tests below once per listed compressor, so a new provider only needs
// adding to the type list.
TYPED_TEST_SUITE (CompressorRoundTrip, AllCompressors);

TYPED_TEST (CompressorRoundTrip, ValueTreeTextBlockAndFile)
{
    // The first argument selects the sides: 0 compresses only, 1 expands only, 2 does both. The
    // second is the zstd compression level.
    TypeParam compressor (2, 19);

    const auto tree = makeTree (20);
    juce::MemoryBlock frame;
    ASSERT_TRUE (compressor.compress (tree, frame).wasOk());

    juce::MemoryOutputStream treeBytes;
    tree.writeToStream (treeBytes);
    // The frame holds exactly what writeToStream produces, with no wrapper around it.
    EXPECT_EQ (recordedContentSize (frame), treeBytes.getDataSize());

    juce::ValueTree restored;
    ASSERT_TRUE (compressor.expand (frame, restored).wasOk());
    EXPECT_TRUE (restored.isEquivalentTo (tree));

    // The last character before the line break takes two bytes in UTF-8, so a size counted in
    // characters would be wrong here.
    const juce::String text = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("Content.addKnob(\"Knob\", 0, 0); \xc3\xa4\n")), 40);
    ASSERT_TRUE (compressor.compress (text, frame).wasOk());
    // The text is stored with its terminating zero, hence one byte more than the UTF-8 length.
    EXPECT_EQ (recordedContentSize (frame), text.getNumBytesAsUTF8() + 1);
    juce::String restoredText;
    ASSERT_TRUE (compressor.expand (frame, restoredText).wasOk());
    EXPECT_EQ (restoredText, text);

    const auto original = randomBytes (3000, 7);
    auto block = original;
    // With a single block argument both directions work in place, and the block is replaced by the
    // result. The copy in original is what the round trip is checked against.
    ASSERT_TRUE (compressor.compress (block).wasOk());
    EXPECT_NE (block, original);
    ASSERT_TRUE (compressor.expand (block).wasOk());
    EXPECT_EQ (block, original);

    juce::TemporaryFile file;
    ASSERT_TRUE (compressor.compress (tree, file.getFile()).wasOk());
    juce::ValueTree fromFile;
    ASSERT_TRUE (compressor.expand (file.getFile(), fromFile).wasOk());
    EXPECT_TRUE (fromFile.isEquivalentTo (tree));
}

// The small frame must be cut to its own size even when the same compressor has just handled a
// much larger one. Leftover bytes from the 500-child tree must not reach the second result, which
// also has to replace the tree from the first expansion.
TYPED_TEST (CompressorRoundTrip, LargerEarlierFrameDoesNotLeakIntoSmallerOne)
{
    TypeParam compressor;
    juce::MemoryBlock big, small;
    ASSERT_TRUE (compressor.compress (makeTree (500), big).wasOk());
    ASSERT_TRUE (compressor.compress (makeTree (1), small).wasOk());

    juce::ValueTree tree;
    ASSERT_TRUE (compressor.expand (big, tree).wasOk());
    ASSERT_TRUE (compressor.expand (small, tree).wasOk());
    EXPECT_TRUE (tree.isEquivalentTo (makeTree (1)));
}

TEST (ZCompressor, DictionaryFramesRecordTheirDictionaryId)
{
    auto idOf = [] (auto& compressor)
    {
        juce::MemoryBlock frame;
        // A fatal assertion returns without a value and would not compile in a lambda that returns
        // an ID, so this check is a non-fatal one.
        EXPECT_TRUE (compressor.compress (makeTree (3), frame).wasOk());
        return ZSTD_getDictID_fromFrame (frame.getData(), frame.getSize());
    };

    NoDictionary none;
    PresetCompressor preset;
    ScriptCompressor script;
    UserPresetCompressor userPreset;
    SampleMapCompressor sampleMap;

    EXPECT_EQ (idOf (none), 0u);
    // The set drops duplicates, so a size of 4 proves that the four IDs all differ. If two
    // providers shared an ID, a frame could be expanded with the wrong dictionary without the
    // mismatch being noticed.
    const std::set<unsigned> ids { idOf (preset), idOf (script), idOf (userPreset), idOf (sampleMap) };
    EXPECT_EQ (ids.size(), 4u);
    // In a zstd frame an ID of 0 means that none is recorded, which is what the compressor without
    // a dictionary gives above.
    EXPECT_EQ (ids.count (0u), 0u);
}

TEST (ZCompressor, DictionariesAreStandardZstdDictionaries)
{
    for (auto bytes : { taiv::PresetDictionaryProvider::getDictionaryData(),
                        taiv::JavascriptDictionaryProvider::getDictionaryData(),
                        taiv::UserPresetDictionaryProvider::getDictionaryData(),
                        taiv::SampleMapDictionaryProvider::getDictionaryData() })
    {
        // The magic number and the ID take four bytes each, so a usable dictionary is longer than
        // 8. Asserting it first keeps the indexing below in bounds.
        ASSERT_GT (bytes.getSize(), 8u);
        const auto* b = static_cast<const unsigned char*> (bytes.getData());
        // This is zstd's dictionary magic number 0xEC30A437 in little-endian order. Without it
        // zstd would take the bytes as raw content, which has no ID.
        EXPECT_EQ (b[0], 0x37);
        EXPECT_EQ (b[1], 0xA4);
        EXPECT_EQ (b[2], 0x30);
        EXPECT_EQ (b[3], 0xEC);
        EXPECT_NE (ZSTD_getDictID_fromDict (bytes.getData(), bytes.getSize()), 0u);
    }
}

TEST (ZCompressor, DictionaryHelpsItsDataKind)
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Piano", nullptr);

    // Four samples keep the map small. A short input has little repetition of its own to use, so
    // property names found in a dictionary make a visible difference.
    for (int i = 0; i < 4; ++i)
    {
        juce::ValueTree s ("sample");
        s.setProperty ("FileName", "{PROJECT_FOLDER}Piano/Piano_" + juce::String (60 + i) + "_v0.wav", nullptr);
        s.setProperty ("Root", 60 + i, nullptr);
        s.setProperty ("LoVel", 0, nullptr);
        s.setProperty ("HiVel", 127, nullptr);
        map.appendChild (s, nullptr);
    }

    juce::MemoryBlock withDictionary, without;
    SampleMapCompressor sampleMap;
    NoDictionary none;
    ASSERT_TRUE (sampleMap.compress (map, withDictionary).wasOk());
    ASSERT_TRUE (none.compress (map, without).wasOk());
    EXPECT_LT (withDictionary.getSize(), without.getSize());
}

TEST (ZCompressor, FrameOfAnotherDictionaryIsRefused)
{
    SampleMapCompressor sampleMap;
    UserPresetCompressor userPreset;
    juce::MemoryBlock frame;
    ASSERT_TRUE (sampleMap.compress (makeTree (10), frame).wasOk());

    juce::ValueTree tree;
    // Both sides have a dictionary, but the frame records the ID of the sample map one. The
    // mismatch must be reported under its own message, not as damaged data.
    const auto result = userPreset.expand (frame, tree);
    ASSERT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "Dictionary mismatch");
}

TEST (ZCompressor, ContentThatDoesNotReadBackFails)
{
    NoDictionary compressor;
    juce::MemoryBlock frame;

    // An invalid tree is written as an empty type name, a property count of 0 and a child count of
    // 0, one byte each. Compression accepts that, and only reading it back fails.
    ASSERT_TRUE (compressor.compress (juce::ValueTree(), frame).wasOk());
    EXPECT_EQ (recordedContentSize (frame), 3u);
    juce::ValueTree tree ("Old");
    EXPECT_EQ (compressor.expand (frame, tree).getErrorMessage(), "Creation from memory failed");
    // A failed read must not leave the old tree in place, where a caller could mistake it for the
    // result.
    EXPECT_FALSE (tree.isValid());

    // An empty text is just its terminating zero. It compresses, but its expansion counts as a
    // failure, so callers cannot round-trip an empty string.
    ASSERT_TRUE (compressor.compress (juce::String(), frame).wasOk());
    EXPECT_EQ (recordedContentSize (frame), 1u);
    juce::String text ("old");
    EXPECT_EQ (compressor.expand (frame, text).getErrorMessage(), "Creation from memory failed");
    EXPECT_TRUE (text.isEmpty());

    // A text frame whose bytes are no UTF-8: JUCE's reader would walk past them.
    juce::MemoryBlock broken ("ab\xe2\x82", 4);
    ASSERT_TRUE (compressor.compress (broken).wasOk());
    text = "old";
    EXPECT_EQ (compressor.expand (broken, text).getErrorMessage(), "Creation from memory failed");
    EXPECT_TRUE (text.isEmpty());
}

// A tree the expanding side would refuse is not compressed, and the reason
// says why: it was compressed, and expanded to nothing (a documentation
// blob, a pool's tree).
TEST (ZCompressor, ATreeItsExpandingSideRefusesIsNotCompressed)
{
    NoDictionary compressor;

    juce::ValueTree deep ("Root");
    taiv::test::appendChain (deep, "Level", 64);

    juce::ValueTree lowest ("Root");
    // This is -2^31, the one 32-bit integer whose positive counterpart does not fit in an int. The
    // text after the number does not save the tree from being refused.
    lowest.setProperty ("Content", "-2147483648 is the least int", nullptr);

    const std::pair<juce::ValueTree, juce::String> cases[] = {
        { deep, "The tree would not be read back: The tree is nested deeper than 64 levels" },
        { lowest, "The tree would not be read back: The tree holds the text \"-2147483648 is the least int\", a number JUCE's readers fault on" },
    };

    for (const auto& [tree, reason] : cases)
    {
        juce::MemoryBlock frame;
        // The refusal happens while compressing, when the caller still has the tree, and the
        // message carries the specific reason behind a common prefix.
        EXPECT_EQ (compressor.compress (tree, frame).getErrorMessage(), reason);
    }

    // One level fewer reads back.
    juce::MemoryBlock frame;
    deep.getChild (0).removeAllChildren (nullptr);
    ASSERT_TRUE (compressor.compress (deep, frame).wasOk());
    juce::ValueTree back;
    EXPECT_TRUE (compressor.expand (frame, back).wasOk());
}

// Incompressible data used to fail because the frame buffer was only as
// large as the input.
TEST (ZCompressor, IncompressibleDataStillCompresses)
{
    NoDictionary compressor;

    // The sizes lie around a change in the frame header: up to 255 the content size can fit in one
    // byte, from 256 it takes two, and 100000 needs four. Size 0 covers a frame without content.
    for (size_t size : { (size_t) 0, (size_t) 1, (size_t) 255, (size_t) 256, (size_t) 257, (size_t) 100000 })
    {
        const auto original = randomBytes (size, (juce::int64) size);
        auto block = original;
        ASSERT_TRUE (compressor.compress (block).wasOk()) << size;
        // Random bytes do not shrink, so the frame ends up at least as large as its content. The
        // output buffer has to allow for that extra room.
        EXPECT_GE (block.getSize(), size);
        ASSERT_TRUE (compressor.expand (block).wasOk()) << size;
        EXPECT_TRUE (sameBytes (block, original)) << size;
    }
}

// One way of damaging a frame. The function gets the good frame by const reference and returns a
// changed copy, so the cases cannot affect each other.
struct BadFrame
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& goodFrame)> make;
    const char* expectedText;   // null: any failure text
};

TEST (ZCompressor, DamagedFramesFailWithATextAndLeaveTheBlock)
{
    NoDictionary compressor;
    juce::MemoryBlock good;
    ASSERT_TRUE (compressor.compress (makeTree (200), good).wasOk());

    // Where no size can be read, the exact message is fixed. Where the header may still be
    // readable, decompression has to find the damage, and only a non-empty message is required.
    const BadFrame cases[] = {
        { "empty", [] (auto&) { return juce::MemoryBlock(); }, "Can't resolve content size" },
        { "shorter than a header", [] (auto& f) { return juce::MemoryBlock (f.getData(), 3); }, "Can't resolve content size" },
        { "not a frame", [] (auto&) { return juce::MemoryBlock ("hello world, no zstd here", 25); }, "Can't resolve content size" },
        { "truncated", [] (auto& f) { return juce::MemoryBlock (f.getData(), f.getSize() / 2); }, nullptr },
        { "last byte missing", [] (auto& f) { return juce::MemoryBlock (f.getData(), f.getSize() - 1); }, nullptr },
        { "corrupted body", [] (auto& f)
          {
              auto b = f;
              // Starting at byte 12 leaves the magic number intact, so the data still looks like a
              // frame. Bytes 12, 19, 26 and so on change, because XOR with a non-zero value always
              // alters a byte.
              for (size_t i = 12; i < b.getSize(); i += 7)
                  b[i] = (char) (b[i] ^ 0x5a);
              return b;
          }, nullptr },
        { "trailing garbage", [] (auto& f)
          {
              auto b = f;
              // The frame in front is complete, yet extra bytes behind it must make the whole
              // block fail instead of being ignored.
              b.append ("xyzxyzxyz", 9);
              return b;
          }, nullptr },
    };

    for (auto& c : cases)
    {
        const auto bad = c.make (good);
        juce::ValueTree tree;
        const auto result = compressor.expand (bad, tree);
        ASSERT_TRUE (result.failed()) << c.name;
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty()) << c.name;

        if (c.expectedText != nullptr)
        {
            EXPECT_EQ (result.getErrorMessage(), c.expectedText) << c.name;
        }

        // Expanding in place replaces the block only on success. After a failure the caller must
        // still have the original bytes, which is why a copy is expanded and compared with the
        // input.
        auto inPlace = bad;
        EXPECT_TRUE (compressor.expand (inPlace).failed()) << c.name;
        EXPECT_TRUE (sameBytes (inPlace, bad)) << c.name;
    }

    // The compressor stays usable after failures.
    juce::ValueTree tree;
    EXPECT_TRUE (compressor.expand (good, tree).wasOk());
}

TEST (ZCompressor, FrameWithoutContentSizeIsRefused)
{
    const auto content = randomBytes (1000, 3);
    auto* stream = ZSTD_createCStream();
    ZSTD_initCStream (stream, 3);
    // The whole input goes in with the final call, so zstd would know its size and record it.
    // Switching the flag off is what produces a frame without it.
    ZSTD_CCtx_setParameter (stream, ZSTD_c_contentSizeFlag, 0);
    // The bound plus some slack leaves room for the whole frame, so the single call below can
    // finish it.
    juce::MemoryBlock frame (ZSTD_compressBound (content.getSize()) + 64);
    ZSTD_outBuffer out { frame.getData(), frame.getSize(), 0 };
    ZSTD_inBuffer in { content.getData(), content.getSize(), 0 };
    ZSTD_compressStream2 (stream, &out, &in, ZSTD_e_end);
    ZSTD_freeCStream (stream);
    // Only the first out.pos bytes were written, and the rest of the block is unused space.
    frame.setSize (out.pos);

    NoDictionary compressor;
    EXPECT_EQ (compressor.expand (frame).getErrorMessage(), "Can't resolve content size");
}

// A frame header may claim any content size; it must not decide how much
// memory expansion takes.
TEST (ZCompressor, OversizedContentIsRefusedBeforeAllocation)
{
    NoDictionary compressor;
    juce::MemoryBlock frame;
    // The content is 5001 bytes, 5000 letters and a terminating zero, while the frame itself is
    // tiny. The limit of 4096 set below therefore has to be checked against the recorded size, not
    // the frame size.
    ASSERT_TRUE (compressor.compress (juce::String::repeatedString ("a", 5000), frame).wasOk());

    compressor.setMaximumContentSize (4096);
    juce::String text;
    const auto result = compressor.expand (frame, text);
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("exceeds the limit of 4096 bytes")) << result.getErrorMessage();

    // A crafted header claiming 1 TiB, with the default limit.
    NoDictionary fresh;
    // The size field is little-endian. Its sixth byte is 1, which stands for 2^(5 * 8) = 2^40
    // bytes, in a frame of only 16 bytes.
    const unsigned char header[] = { 0x28, 0xB5, 0x2F, 0xFD,    // magic
                                     0xC0,                      // 8-byte content size, single segment
                                     0, 0, 0, 0, 0, 1, 0, 0,    // 2^40
                                     0x01, 0x00, 0x00 };        // an empty last raw block
    juce::MemoryBlock crafted (header, sizeof (header));
    const auto crafted1 = fresh.expand (crafted);
    ASSERT_TRUE (crafted1.failed());
    EXPECT_TRUE (crafted1.getErrorMessage().contains ("exceeds the limit")) << crafted1.getErrorMessage();

    juce::MemoryBlock target;
    // This lower-level function reports failure by throwing a juce::String instead of returning a
    // result. The target staying empty shows that it was not resized to the claimed size first.
    EXPECT_THROW (NoDictionary::decompressBlock (crafted, crafted.getSize(), target, nullptr, nullptr), juce::String);
    EXPECT_EQ (target.getSize(), 0u);
}

TEST (ZCompressor, MissingFileFailsToExpand)
{
    NoDictionary compressor;
    juce::ValueTree tree;
    const taiv::test::PrivateTempFolder folder ("zstd");
    const auto missing = folder.getChildFile ("missing.zst");
    // A file that does not exist gives the same message as an empty frame, so callers cannot tell
    // the two apart by the text.
    EXPECT_EQ (compressor.expand (missing, tree).getErrorMessage(), "Can't resolve content size");
}

TEST (ZCompressor, ConvertWritesPlainByteForms)
{
    juce::TemporaryFile file;
    // These functions write the same byte forms that the compressor puts into its frames, but
    // uncompressed: "abc" becomes four bytes including its terminating zero.
    ASSERT_TRUE (zstd::convert (juce::String ("abc"), file.getFile()).wasOk());
    juce::MemoryBlock bytes;
    file.getFile().loadFileAsData (bytes);
    EXPECT_EQ (bytes, juce::MemoryBlock ("abc", 4));

    juce::String text;
    ASSERT_TRUE (zstd::convert (file.getFile(), text).wasOk());
    EXPECT_EQ (text, "abc");

    const auto tree = makeTree (4);
    ASSERT_TRUE (zstd::convert (tree, file.getFile()).wasOk());
    juce::ValueTree restored;
    ASSERT_TRUE (zstd::convert (file.getFile(), restored).wasOk());
    EXPECT_TRUE (restored.isEquivalentTo (tree));

    ASSERT_TRUE (zstd::convert (juce::String ("not a tree"), file.getFile()).wasOk());
    // Text bytes do not make a tree, and the message matches the one the compressor gives for
    // content that does not read back.
    EXPECT_EQ (zstd::convert (file.getFile(), restored).getErrorMessage(), "Creation from memory failed");
}

TEST (ZCompressor, OneSidedCompressorsReportTheMissingSide)
{
    // One object can only compress and the other only expand. Using the side that was not
    // requested must return a failed result, even though the frame and the tree are valid.
    NoDictionary compressOnly (0, 19), expandOnly (1, 19);
    juce::MemoryBlock frame;
    ASSERT_TRUE (compressOnly.compress (makeTree (1), frame).wasOk());
    juce::ValueTree tree;
    EXPECT_TRUE (expandOnly.expand (frame, tree).wasOk());
    EXPECT_TRUE (compressOnly.expand (frame, tree).failed());
    EXPECT_TRUE (expandOnly.compress (makeTree (1), frame).failed());
}

TEST (ZCompressor, CompressionSideIsPreparedOnFirstCompressionOnly)
{
    // The compression side is built when first needed, so objects that only read never pay for it.
    PresetCompressor writer;
    juce::MemoryBlock frame;
    ASSERT_TRUE (writer.compress (makeTree (8), frame).wasOk());
    EXPECT_TRUE (writer.hasCompressionSide());

    PresetCompressor reader;
    EXPECT_FALSE (reader.hasCompressionSide());
    juce::ValueTree tree;
    ASSERT_TRUE (reader.expand (frame, tree).wasOk());
    EXPECT_FALSE (reader.hasCompressionSide()) << "expanding needs no compression dictionary";

    // Prepared late, it still compresses with the dictionary: same frame.
    juce::MemoryBlock again;
    ASSERT_TRUE (reader.compress (tree, again).wasOk());
    EXPECT_TRUE (reader.hasCompressionSide());
    EXPECT_TRUE (sameBytes (again, frame));

    NoDictionary expandOnly (1, 19);
    // Asking an expand-only object to compress must not build the missing side as a side effect.
    EXPECT_TRUE (expandOnly.compress (makeTree (1), again).failed());
    EXPECT_FALSE (expandOnly.hasCompressionSide());
}

TEST (ZCompressor, LateCompressionSideKeepsTheLevel)
{
    juce::MemoryBlock text;
    // Appends the first 20 to 26 bytes of each line. The shortest line has 28, so the copy stays
    // inside the string, and the total is 45995 bytes.
    for (int i = 0; i < 2000; ++i)
        text.append (juce::String ("line " + juce::String (i % 37) + " of a repetitive text\n").toRawUTF8(), 20 + (size_t) i % 7);

    for (const int level : { 1, 3, 19 })
    {
        NoDictionary compressor (2, level);
        juce::MemoryBlock frame (text);
        ASSERT_TRUE (compressor.compress (frame).wasOk());

        juce::MemoryBlock expected (ZSTD_compressBound (text.getSize()));
        // A one-shot zstd call at the same level serves as the reference. If the late set-up fell
        // back to a default level, the frames for the other levels would differ from it.
        const auto size = ZSTD_compress (expected.getData(), expected.getSize(), text.getData(), text.getSize(), level);
        ASSERT_FALSE (ZSTD_isError (size));
        expected.setSize (size);
        EXPECT_TRUE (sameBytes (frame, expected)) << "level " << level;
    }
}

TEST (EmbeddedFrame, FailureNamesTheFrame)
{
    PresetCompressor compressor;
    juce::MemoryBlock frame;
    ASSERT_TRUE (compressor.compress (makeTree (5), frame).wasOk());

    juce::ValueTree tree;
    // The provider is given as a template argument and no compressor object is needed. The label
    // is used to name the frame in error messages.
    EXPECT_TRUE (zstd::expandEmbeddedFrame<taiv::PresetDictionaryProvider> (frame.getData(), frame.getSize(), "module tree", tree).wasOk());
    EXPECT_TRUE (tree.isEquivalentTo (makeTree (5)));

    // The preset frame is expanded with the script dictionary, so the ID check fails. The message
    // puts "Embedded" and the label in front of the compressor's own text, which tells a reader
    // which embedded frame is at fault.
    const auto result = zstd::expandEmbeddedFrame<taiv::JavascriptDictionaryProvider> (frame.getData(), frame.getSize(), "script tree", tree);
    ASSERT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "Embedded script tree: Dictionary mismatch");
}

} // namespace
