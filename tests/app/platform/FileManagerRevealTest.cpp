// Reveal in File Manager over a real, private session bus (the test runs under dbus-run-session): a file
// manager of our own on that bus receives the item; without one, or when it answers with an error, only the
// item's parent folder is opened, never the item.
#include "app/platform/DBusFileManagerReveal.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel::test {

// Answers ShowItems as a file manager does, or with an error when told to fail.
class FakeFileManager final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    bool fail = false;
    QList<QPair<QStringList, QString>> calls;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        calls.append({uris, startupId});
        if (fail) sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show"));
    }
};

namespace {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);
    }
    return true;
}

class FileManagerRevealTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the test runs inside dbus-run-session";
        item = FilePath::fromPath(homePath + "/Notes/Plan B.md");
    }
    // A second connection owns the file manager's name, so calls travel through the bus daemon.
    void startFileManager() {
        fileManagerBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager")));
        ASSERT_TRUE(fileManagerBus->registerObject(QString::fromLatin1(DBusFileManagerReveal::kPath), &fileManager,
                                                   QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(fileManagerBus->registerService(QString::fromLatin1(DBusFileManagerReveal::kService)));
    }
    void TearDown() override {
        if (fileManagerBus) {
            fileManagerBus->unregisterService(QString::fromLatin1(DBusFileManagerReveal::kService));
            fileManagerBus->unregisterObject(QString::fromLatin1(DBusFileManagerReveal::kPath));
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
        }
    }

    ScopedAppHome home;
    QString homePath = QString::fromStdString(home.path());
    FilePath item;
    QList<QUrl> opened;
    DBusFileManagerReveal::Opener opener = [this](const QUrl& url) {
        opened << url;
        return true;
    };
    FakeFileManager fileManager;
    std::unique_ptr<QDBusConnection> fileManagerBus;
};

TEST_F(FileManagerRevealTest, WithoutAFileManagerTheParentFolderOpens) {
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromLatin1(DBusFileManagerReveal::kService)));
    DBusFileManagerReveal reveal(opener);
    reveal.reveal(item);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(homePath + "/Notes")});
}

TEST_F(FileManagerRevealTest, AFileManagerOnTheBusIsAskedToShowTheItem) {
    startFileManager();
    DBusFileManagerReveal reveal(opener);
    reveal.reveal(item);
    ASSERT_TRUE(waitUntil([&] { return !fileManager.calls.isEmpty(); }));
    EXPECT_EQ(fileManager.calls.first().first, QStringList{"file://" + homePath + "/Notes/Plan%20B.md"});
    EXPECT_EQ(fileManager.calls.first().second, "");
    // Its answer came; nothing else is opened.
    QDBusMessage ping = QDBusMessage::createMethodCall(QString::fromLatin1(DBusFileManagerReveal::kService),
                                                       QString::fromLatin1(DBusFileManagerReveal::kPath),
                                                       QStringLiteral("org.freedesktop.DBus.Peer"),
                                                       QStringLiteral("Ping"));
    QDBusConnection::sessionBus().call(ping);
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(FileManagerRevealTest, AFileManagerThatFailsFallsBackToTheParentFolder) {
    startFileManager();
    fileManager.fail = true;
    DBusFileManagerReveal reveal(opener);
    reveal.reveal(item);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(fileManager.calls.size(), 1);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(homePath + "/Notes")});
}

}  // namespace
}  // namespace ombrel::test

#include "FileManagerRevealTest.moc"
