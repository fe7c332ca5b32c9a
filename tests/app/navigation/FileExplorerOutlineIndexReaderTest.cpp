// The sidebar's index reads on real indexed vaults: the tag list summed over the vaults, only the latest tag read
// announced, and the categories read again only when a vault's revision moves or categories were written without
// a pass, kept until the new read lands.
// Every read lands on a worker's signal; the tests wait on it.
#include "app/navigation/FileExplorerOutlineIndexReader.h"
#include "tests/app/navigation/IndexedVaults.h"

#include <QSignalSpy>

namespace ombrel::test {
namespace {

using namespace FileExplorerOutlineView;

using SidebarIndexReaderTest = IndexedVaultTest;
// core has a TagCount of its own, one vault's.
using Tags = QList<FileExplorerOutlineView::TagCount>;

TEST_F(SidebarIndexReaderTest, TagsAreSummedOverTheVaultsAndOnlyTheLatestReadIsAnnounced) {
    const auto one = indexedVault("one", {{"a.md", "#work\n"}, {"b.md", "#beta #work\n"}});
    const auto two = indexedVault("two", {{"c.md", "#work #alpha\n"}, {"d.md", "plain\n"}});
    IndexReader reader;
    QSignalSpy read(&reader, &IndexReader::tagsRead);
    reader.readTags({one});
    reader.readTags({one, two});  // asked for before the first landed: the first is never announced
    ASSERT_TRUE(read.wait(5000));
    const Tags summed{{"alpha", 1}, {"beta", 1}, {"work", 3}};
    EXPECT_EQ(read.at(0).at(0).value<Tags>(), summed);

    // Reads land in the order asked, so once a later one has landed nothing earlier is still on its way.
    reader.readTags({});
    ASSERT_TRUE(read.wait(5000));
    ASSERT_EQ(read.count(), 2);
    EXPECT_EQ(read.at(1).at(0).value<Tags>(), Tags{});
}

TEST_F(SidebarIndexReaderTest, CategoriesAreReadPerRevisionAndKeptUntilTheNextReadLands) {
    const auto index = indexedVault("vault", {{"idea.md", "i\n"}, {"plain.md", "p\n"}});
    const FilePath idea = FilePath::fromPath(rootOf("vault") + "/idea.md");
    const FilePath plain = FilePath::fromPath(rootOf("vault") + "/plain.md");
    auto setCategory = [&](const char* category) {
        const auto file = index->file(idea.path().toStdString());
        ASSERT_TRUE(file);
        index->write([&](VaultStores& s) { s.categories().setCategory(file->id, category, 1, file->contentHash, true); });
    };
    setCategory("idea");
    IndexReader reader;
    QSignalSpy read(&reader, &IndexReader::categoriesRead);

    reader.updateCategories(true, {{index, 1}});
    EXPECT_EQ(reader.category(idea), std::nullopt) << "nothing before the first read lands";
    ASSERT_TRUE(read.wait(5000));
    EXPECT_EQ(reader.category(idea), NoteCategory::idea);
    EXPECT_EQ(reader.category(plain), std::nullopt);

    // The same revision is not read again; a new one is, and until it lands the vault keeps what it had. Reads
    // land in the order asked: once the last one has, every earlier one has been announced or dropped.
    reader.updateCategories(true, {{index, 1}});
    setCategory("project");
    reader.updateCategories(true, {{index, 2}});
    EXPECT_EQ(reader.category(idea), NoteCategory::idea);
    ASSERT_TRUE(waitUntil([&] { return reader.category(idea) == NoteCategory::project; }));
    EXPECT_EQ(read.count(), 2);

    // Off answers nothing at once and forgets what was read; a text that names no category shows none.
    reader.updateCategories(false, {});
    EXPECT_EQ(reader.category(idea), std::nullopt);
    setCategory("Project");
    reader.updateCategories(true, {{index, 2}});
    ASSERT_TRUE(read.wait(5000));
    EXPECT_EQ(reader.category(idea), std::nullopt);

    // A vault no longer listed is forgotten, and its read still on the way is dropped when it lands.
    setCategory("todo");
    const int before = read.count();
    reader.updateCategories(true, {{index, 3}});
    reader.updateCategories(true, {});
    setCategory("archive");
    reader.updateCategories(true, {{index, 4}});
    ASSERT_TRUE(waitUntil([&] { return reader.category(idea) == NoteCategory::archive; }));
    EXPECT_EQ(read.count(), before + 1);

    // A category written without a pass (the revision stays): once told, the reader reads the vault again, and
    // until that read lands the vault keeps what it had.
    setCategory("journal");
    reader.updateCategories(true, {{index, 4}});
    reader.categoriesWritten();
    reader.updateCategories(true, {{index, 4}});
    EXPECT_EQ(reader.category(idea), NoteCategory::archive);
    ASSERT_TRUE(waitUntil([&] { return reader.category(idea) == NoteCategory::journal; }));
    EXPECT_EQ(read.count(), before + 2);
}

}  // namespace
}  // namespace ombrel::test
