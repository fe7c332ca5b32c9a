// A copy kept in the Trash stands in for the only other copy, which its caller removes or overwrites right
// after: the copy, its info file and the folders that name them are on disk before its name is returned.
#include "app/platform/DesktopTrash.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/FileSystemConditions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace ombrel {
namespace {

using test::ScopedAppHome;

// One sync as storeCopy asked for it: what it was for and, for a file, what the file held then.
struct SyncStep {
    QString path;
    bool isFolder = false;
    QByteArray content;
};

class DesktopTrashTest : public ::testing::Test {
protected:
    // Records every sync, then does it; refuses the one whose path ends in `refuse` with EIO.
    DesktopTrash::Sync recording(QString refuse = {}) {
        return [this, refuse](int descriptor, const QString& path) {
            const bool isFolder = QFileInfo(path).isDir();
            QFile file(path);
            steps.push_back({path, isFolder, !isFolder && file.open(QIODevice::ReadOnly) ? file.readAll() : ""});
            if (!refuse.isEmpty() && path.endsWith(refuse)) return EIO;
            return DesktopTrash::syncToDisk(descriptor, path);
        };
    }
    static QStringList entries(const QString& folder) {
        return QDir(DesktopTrash::folder() + "/" + folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    QStringList syncedFolders() const {
        QStringList out;
        for (const SyncStep& step : steps)
            if (step.isFolder) out << step.path;
        out.sort();
        return out;
    }

    ScopedAppHome home;
    const QString homePath = QString::fromStdString(home.path());
    const QString trash = homePath + "/.local/share/Trash";
    const FilePath original = FilePath::fromPath(homePath + "/notes/Plan.md");
    std::vector<SyncStep> steps;
};

TEST_F(DesktopTrashTest, TheCopyItsInfoAndTheirFoldersAreOnDiskBeforeTheNameIsReturned) {
    ASSERT_EQ(DesktopTrash::folder(), trash);
    struct Case {
        std::string what;
        QString name;
        QStringList folders;  // every folder that got an entry
    };
    const std::vector<Case> cases = {
        {"into a home without a Trash: each folder made is synced in its parent", "Plan.md",
         QStringList{homePath, homePath + "/.local", homePath + "/.local/share", trash, trash + "/files",
                     trash + "/info"}},
        {"beside an earlier copy", "Plan (2).md", QStringList{trash + "/files", trash + "/info"}},
    };
    for (const Case& c : cases) {
        steps.clear();
        QString error;
        const QByteArray bytes = "text of " + c.name.toUtf8();
        const std::optional<QString> name = DesktopTrash::storeCopy(original, bytes, &error, recording());
        ASSERT_EQ(name, c.name) << c.what << ": " << error.toStdString();

        // The files first, each once it holds all of its bytes; then their folders.
        ASSERT_GE(steps.size(), 2u) << c.what;
        EXPECT_EQ(steps[0].path, trash + "/info/" + c.name + ".trashinfo") << c.what;
        EXPECT_TRUE(steps[0].content.startsWith("[Trash Info]\nPath=")) << c.what;
        EXPECT_TRUE(steps[0].content.contains("\nDeletionDate=")) << c.what;
        EXPECT_EQ(steps[1].path, trash + "/files/" + c.name) << c.what;
        EXPECT_EQ(steps[1].content, bytes) << c.what;
        for (std::size_t i = 2; i < steps.size(); ++i) EXPECT_TRUE(steps[i].isFolder) << c.what;
        EXPECT_EQ(syncedFolders(), c.folders) << c.what;
    }
}

TEST_F(DesktopTrashTest, AFailedSyncIsAFailureThatLeavesNoEntry) {
    for (const QString refused : {"/info/Plan.md.trashinfo", "/files/Plan.md", "/Trash/files", "/Trash/info",
                                  "/share/Trash", "/.local/share"}) {
        QDir(homePath + "/.local").removeRecursively();  // every folder is made again
        steps.clear();
        QString error;
        EXPECT_EQ(DesktopTrash::storeCopy(original, "text", &error, recording(refused)), std::nullopt)
            << refused.toStdString();
        EXPECT_EQ(error, "Input/output error") << refused.toStdString();
        EXPECT_EQ(entries("files"), QStringList()) << refused.toStdString();
        EXPECT_EQ(entries("info"), QStringList()) << refused.toStdString();
    }
    QString error;
    EXPECT_EQ(DesktopTrash::storeCopy(original, "text", &error, recording()), "Plan.md")
        << "no failed attempt holds on to the name";
}


// With the Trash's file system full (a copy only part of which fits), the refusal says why in the system's words,
// and no entry is left behind.
TEST_F(DesktopTrashTest, AFullDiskIsNamedAndLeavesNoEntry) {
    test::SmallFileSystem small;
    if (!small.mounted()) GTEST_SKIP() << small.whyNot();
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(small.path()));
    QString error;
    const std::optional<QString> first = DesktopTrash::storeCopy(original, "text", &error);
    small.fill();
    const std::string filler = small / ".filler";
    ASSERT_EQ(::truncate(filler.c_str(), static_cast<off_t>(std::filesystem::file_size(filler) - 8192)), 0);
    const std::optional<QString> second = DesktopTrash::storeCopy(original, QByteArray(64 * 1024, 'x'), &error);
    const QStringList files = entries("files"), infos = entries("info");
    qputenv("XDG_DATA_HOME", dataHome);
    ASSERT_EQ(first, "Plan.md");
    EXPECT_EQ(second, std::nullopt);
    EXPECT_EQ(error.toStdString(), "No space left on device");
    EXPECT_EQ(files, QStringList{"Plan.md"});
    EXPECT_EQ(infos, QStringList{"Plan.md.trashinfo"});
}

}  // namespace
}  // namespace ombrel
