/*
 * Builds a documentation database holder on a private temporary folder, first with no
 * Documentation folder and then with one holding an unreadable cache file. The second case
 * attaches a processor backed by a real renderer, so what a rebuild registers can be counted on
 * that renderer.
 */
#include "ui/ProjectDocDatabaseHolder.h"

#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

struct RendererProcessor : public MarkdownContentProcessor
{
    explicit RendererProcessor (MarkdownDatabaseHolder& h) : MarkdownContentProcessor (h) {}
    MarkdownParser& getParser() override { return renderer; }
    // Constructed after the base class, so getParser() refers to a live renderer only once the
    // base constructor has returned.
    MarkdownRenderer renderer { {} };
};

TEST (ProjectDocDatabaseHolder, WithoutADocumentationFolderTheDatabaseStaysEmpty)
{
    PrivateTempFolder data;
    ProjectDocDatabaseHolder holder (nullptr, data.get());

    EXPECT_FALSE (holder.databaseDirectoryInitialised());
    EXPECT_TRUE (holder.getDatabase().isEmpty());
    EXPECT_TRUE (holder.shouldUseCachedData());
    EXPECT_FALSE (holder.isOnlineDatabase());
    EXPECT_TRUE (holder.getBaseURL().isEmpty());
    // getChildFile() only composes a path, so this comparison cannot create the folder that the
    // last check expects to be absent.
    EXPECT_EQ (holder.getCachedDocFolder(), data.get().getChildFile ("Documentation"));
    EXPECT_EQ (holder.getDatabaseRootDirectory(), holder.getCachedDocFolder());
    EXPECT_FALSE (holder.getCachedDocFolder().exists()) << "nothing is made or scanned";
}

TEST (ProjectDocDatabaseHolder, ProcessorsGetFreshResolversAtEveryRebuild)
{
    PrivateTempFolder data;
    const auto docs = data.get().getChildFile ("Documentation");
    docs.createDirectory();
    docs.getChildFile ("content.dat").replaceWithText ("cache");

    ProjectDocDatabaseHolder holder (nullptr, data.get());
    EXPECT_TRUE (holder.databaseDirectoryInitialised());
    EXPECT_FALSE (holder.isCachedContentMissing()) << "an unreadable cache is not a missing one";

    RendererProcessor viewer (holder);
    EXPECT_EQ (viewer.renderer.getNumLinkResolvers(), 1) << "registered after the rebuild: only its own default until the next";

    // The second round shows that a rebuild replaces earlier registrations: if it appended, the
    // counts would grow past 2 resolvers and 1 provider.
    for (int i = 0; i < 2; ++i)
    {
        holder.rebuildDatabase();
        EXPECT_EQ (viewer.renderer.getNumLinkResolvers(), 2);
        ASSERT_EQ (viewer.renderer.getNumImageProviders(), 1);
        auto* provider = dynamic_cast<DatabaseCrawler::Provider*> (viewer.renderer.getImageProvider (0));
        ASSERT_NE (provider, nullptr);
        EXPECT_EQ (provider->getRoot(), docs);
    }
}

} // namespace
} // namespace taiv::test
