// The edit approval queue on real index databases in a private HOME: what it publishes and when, and what accept
// and reject do to the note files and the proposals' rows, with the exact log lines.
#include "app/editor/EditApprovalQueue.h"
#include "app/platform/CoreConversions.h"
#include "app/workspace/NoteWriter.h"
#include "core/db/Connection.h"
#include "core/index/VaultIndex.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

// Puts proposals straight into the databases of two vaults, has the queue publish or decide them,
// and compares three results: the bytes of the note, the state of the row and the log. insert()
// does not tell the queue anything, so a new row shows in pending() only after refresh() or a
// polling tick, while decide() takes the proposal itself and needs no refresh first. sql() and
// state() open connections of their own, so they act on the database beside the queue, as another
// program would. Vault numbers index `vaults`: 0 is "One", 1 is "Two".
class EditApprovalQueueTest : public ::testing::Test {
protected:
    EditApprovalQueueTest() {
        for (const char* name : {"One", "Two"}) {
            const QString root = QString::fromStdString(home.path()) + "/" + name;
            QDir().mkpath(root);
            vaults.push_back(std::make_shared<VaultIndex>(toStdString(root), home.path() + "/indexes"));
        }
        // The log is attached before the vaults, so a line written while they are being set would
        // be caught as well.
        queue.setLog([this](const QString& line) { logLines << line; });
        queue.setVaults(vaults);
    }

    std::string root(int vault) const { return vaults.at(vault)->rootURL(); }

    // Creates no folders: the parent of `name` has to exist already. An existing note is emptied
    // first, so the file holds exactly `bytes`. The returned path is in the form insert() takes.
    std::string writeFile(int vault, const QString& name, const QByteArray& bytes) const {
        const QString path = toQString(root(vault)) + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return toStdString(path);
    }

    // The marker for a file that cannot be opened keeps a missing note apart from an empty one.
    static QByteArray bytesOf(const std::string& path) {
        QFile file(toQString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // An edit without `oldContent` carries nothing to compare the note with, and the queue then
    // accepts it whatever the file holds. `createdAt` sets the place among the proposals of the
    // same vault.
    EditProposal insert(int vault, const std::string& id, EditProposal::Kind kind, const std::string& path,
                        std::optional<std::string> newContent, double createdAt = 1,
                        std::optional<std::string> oldContent = std::nullopt) {
        EditProposal p;
        p.id = id;
        p.kind = kind;
        p.path = path;
        p.oldContent = std::move(oldContent);
        p.newContent = std::move(newContent);
        p.createdAt = createdAt;
        p.source = EditProposal::Source::mcp;
        vaults.at(vault)->write([&](VaultStores& s) { s.proposals().insertProposal(p); });
        return p;
    }

    // Changes rows or the table itself behind the VaultIndex; renaming the table is how the tests
    // make one vault's reads and writes fail.
    void sql(int vault, const std::string& statement) {
        db::Connection c(vaults.at(vault)->databaseFile());
        c.execute(statement);
    }

    std::string state(int vault, const std::string& id) const {
        db::Connection c(vaults.at(vault)->databaseFile());
        std::string s = "<none>";
        c.forEach("SELECT state FROM edit_proposals WHERE id = ?", {id}, [&](const db::Row& r) { s = r.text(0); });
        return s;
    }

    QStringList pendingIds() const {
        QStringList ids;
        for (const EditProposal& p : queue.pending()) ids << toQString(p.id);
        return ids;
    }

    // Accepts (or rejects, with `reject`) and waits for the answer; the error, or "" for success.
    QString decide(const EditProposal& p, bool reject = false, EditApprovalQueue::AcceptContext context = {}) {
        // Two levels: the outer optional says whether the answer has come, the inner one holds the
        // error, empty on success.
        std::optional<std::optional<QString>> answer;
        const auto done = [&](const std::optional<QString>& error) { answer = error; };
        if (!context.writer) context.writer = &writer;
        if (reject) queue.reject(p, done);
        else queue.accept(p, context, done);
        // qWaitFor keeps the event loop running, which lets an answer delivered through it arrive.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
        // A timeout returns the same empty string as a success, but the expectation above has
        // failed the test by then.
        return answer && *answer ? **answer : QString();
    }

    // Members are destroyed in reverse order, so `home` goes last, and the queue goes before the
    // writer and the vaults it works with. Keep this order when adding members.
    ScopedAppHome home;
    std::vector<std::shared_ptr<VaultIndex>> vaults;
    NoteWriter writer{WorkspaceServices{}};
    EditApprovalQueue queue;
    QStringList logLines;
};

TEST_F(EditApprovalQueueTest, PublishesOnlyWhenTheSequenceOfIdsChanges) {
    QSignalSpy published(&queue, &EditApprovalQueue::pendingChanged);
    EditApprovalQueue empty;
    QSignalSpy emptyPublished(&empty, &EditApprovalQueue::pendingChanged);
    empty.refresh();
    EXPECT_EQ(emptyPublished.count(), 0) << "no vaults: nothing to publish";

    // C and B are equally old, and C is inserted first. B, A, C can therefore only come from
    // taking vault 0 before vault 1 and sorting by age inside each vault.
    insert(1, "C", EditProposal::Kind::edit, root(1) + "/c.md", "c", 1);
    insert(0, "A", EditProposal::Kind::edit, root(0) + "/a.md", "a", 2);
    insert(0, "B", EditProposal::Kind::edit, root(0) + "/b.md", "b", 1);
    queue.refresh();
    EXPECT_EQ(pendingIds(), QStringList({"B", "A", "C"})) << "vault order, oldest first";
    queue.refresh();
    EXPECT_EQ(published.count(), 1);

    // Swaps the ages in vault 0: A goes from 2 to 1 and B from 1 to 2. The set of ids stays the
    // same, so the second signal comes from the order alone.
    sql(0, "UPDATE edit_proposals SET created_at = 3 - created_at");
    queue.refresh();
    EXPECT_EQ(published.count(), 2);
    EXPECT_EQ(pendingIds(), QStringList({"A", "B", "C"}));

    // A vault whose read fails drops out for as long as it fails.
    sql(1, "ALTER TABLE edit_proposals RENAME TO hidden_proposals");
    queue.refresh();
    EXPECT_EQ(pendingIds(), QStringList({"A", "B"}));
    sql(1, "ALTER TABLE hidden_proposals RENAME TO edit_proposals");
    queue.refresh();
    EXPECT_EQ(pendingIds(), QStringList({"A", "B", "C"}));
    // Two more signals since the count of 2: one when C dropped out with its vault, one when it
    // came back.
    EXPECT_EQ(published.count(), 4);

    // A change inside a kept id is no change.
    sql(0, "UPDATE edit_proposals SET new_content = 'other' WHERE id = 'A'");
    queue.refresh();
    EXPECT_EQ(published.count(), 4);
}

TEST_F(EditApprovalQueueTest, PollingKeepsOneTimerThatRefreshesEveryQuarterSecond) {
    EXPECT_FALSE(queue.isPolling());
    queue.startPolling();
    queue.startPolling();
    // Finds the timer as a child object of the queue; a second timer made by the repeated
    // startPolling() would show up here.
    const QList<QTimer*> timers = queue.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers.front()->interval(), 250);
    EXPECT_TRUE(timers.front()->isActive());

    // The spy has to be listening before the row goes in, or a tick could publish it unseen.
    QSignalSpy published(&queue, &EditApprovalQueue::pendingChanged);
    insert(0, "A", EditProposal::Kind::edit, root(0) + "/a.md", "a");
    EXPECT_TRUE(published.wait(2000)) << "the timer's refresh publishes a new row";
    EXPECT_EQ(pendingIds(), QStringList({"A"}));
}

TEST_F(EditApprovalQueueTest, AcceptWritesTheFileAndMarksTheOwningVaultOnly) {
    // The file matches the proposal's old content, which is what lets the edit through. The new
    // text has a CRLF and no final newline, so any tidying of line ends would show in the bytes.
    const std::string note = writeFile(1, "Plan.md", "old\n");
    insert(0, "OTHER", EditProposal::Kind::edit, root(0) + "/x.md", "x");
    const EditProposal p = insert(1, "E1", EditProposal::Kind::edit, note, "new\r\ntext", 1, "old\n");
    queue.refresh();
    EXPECT_EQ(decide(p), QString());
    EXPECT_EQ(bytesOf(note), QByteArray("new\r\ntext"));
    EXPECT_EQ(state(1, "E1"), "applied");
    EXPECT_EQ(state(0, "OTHER"), "pending");
    // No refresh() is called after decide(): OTHER stands alone because the queue dropped E1
    // itself before it answered.
    EXPECT_EQ(pendingIds(), QStringList({"OTHER"})) << "refreshed before the answer";
    EXPECT_EQ(logLines, QStringList({QString::fromStdString("EditApprovalQueue: accepted proposal id=E1 kind=edit path=" + note)}));
}

TEST_F(EditApprovalQueueTest, CreateMakesMissingFoldersAndNeverReplaces) {
    const std::string path = root(0) + "/New/Deep/Idea.md";
    const EditProposal p = insert(0, "C1", EditProposal::Kind::create, path, "# Idea\n");
    EXPECT_EQ(decide(p), QString());
    EXPECT_EQ(bytesOf(path), QByteArray("# Idea\n"));
    EXPECT_EQ(state(0, "C1"), "applied");

    // The path now exists, so a second create gets the same refusal as an outdated edit, and its
    // row stays pending.
    const EditProposal again = insert(0, "C2", EditProposal::Kind::create, path, "replaced");
    EXPECT_EQ(decide(again), "This note changed since the proposal was made");
    EXPECT_EQ(bytesOf(path), QByteArray("# Idea\n"));
    EXPECT_EQ(state(0, "C2"), "pending");
}

// A proposal's text is written byte for byte, as the note keeps its bytes: a leading byte-order mark included.
TEST_F(EditApprovalQueueTest, AnAcceptWritesTheProposedBytesByteOrderMarkIncluded) {
    // A hex escape takes in every hex digit that follows it. "\xBFold" works because "o" is not
    // one; text beginning with a to f or a digit would need the literal split after the mark.
    const std::string note = writeFile(0, "Marked.md", "\xEF\xBB\xBFold\n");
    const struct {
        const char* id;
        EditProposal::Kind kind;
        std::string path;
        std::optional<std::string> oldContent;
        QByteArray written;
    } cases[] = {
        {"EDIT", EditProposal::Kind::edit, note, "\xEF\xBB\xBFold\n", "\xEF\xBB\xBFnew\r\n"},
        {"CREATE", EditProposal::Kind::create, root(0) + "/Made.md", std::nullopt, "\xEF\xBB\xBF# Made\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const EditProposal p = insert(0, c.id, c.kind, c.path, c.written.toStdString(), 1, c.oldContent);
        EXPECT_EQ(decide(p), QString());
        EXPECT_EQ(bytesOf(c.path), c.written);
        EXPECT_EQ(state(0, c.id), "applied");
    }
}

TEST_F(EditApprovalQueueTest, RefusedAcceptsTouchNeitherFileNorRow) {
    const std::string note = writeFile(0, "Note.md", "changed by the user\n");
    // No one may write it, root included; the folder would let a rename replace it.
    const std::string readOnly = writeFile(0, "ReadOnly.md", "kept\n");
    QFile::setPermissions(toQString(readOnly), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QDir().mkpath(QString::fromStdString(home.path()) + "/elsewhere");
    // The link lies inside the vault but leads out of it, so a check on the spelling of the path
    // alone would let "/link/escape.md" through.
    QFile::link(QString::fromStdString(home.path()) + "/elsewhere", toQString(root(0)) + "/link");
    // Each row breaks one rule. UP ends outside by either reading: dropping names as text,
    // One/link/../../escape.md gives escape.md beside the vault, and following the link gives a
    // place higher still. "\xC3" opens a two-byte UTF-8 character and lacks the second byte. A
    // null `error` means that some message must come, whatever its wording.
    const struct {
        const char* id;
        EditProposal::Kind kind;
        std::string path;
        std::optional<std::string> newContent, oldContent;
        const char* error;
    } cases[] = {
        {"STALE", EditProposal::Kind::edit, note, "agent text", "as the agent saw it\n",
         "This note changed since the proposal was made"},
        {"EMPTY", EditProposal::Kind::edit, note, std::nullopt, std::nullopt, "proposal has no content"},
        {"OUT", EditProposal::Kind::edit, home.path() + "/outside.md", "x", std::nullopt,
         "proposal path is outside the open vaults"},
        {"LINK", EditProposal::Kind::create, root(0) + "/link/escape.md", "x", std::nullopt,
         "proposal path is outside the open vaults"},
        {"UP", EditProposal::Kind::create, root(0) + "/link/../../escape.md", "x", std::nullopt,
         "proposal path is outside the open vaults"},
        {"RELATIVE", EditProposal::Kind::create, "One/relative.md", "x", std::nullopt,
         "proposal path is outside the open vaults"},
        {"GONE", EditProposal::Kind::del, root(0) + "/missing.md", std::nullopt, std::nullopt, nullptr},
        {"READONLY", EditProposal::Kind::edit, readOnly, "agent text", std::nullopt, "Permission denied"},
        {"NOTUTF8", EditProposal::Kind::edit, note, "agent \xFF text", std::nullopt, "proposal content is not UTF-8 text"},
        {"NOTUTF8NEW", EditProposal::Kind::create, root(0) + "/Bytes.md", "\xC3", std::nullopt,
         "proposal content is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const EditProposal p = insert(0, c.id, c.kind, c.path, c.newContent, 1, c.oldContent);
        const QString error = decide(p);
        if (c.error) EXPECT_EQ(error, c.error);
        else EXPECT_FALSE(error.isEmpty());
        // A refused proposal stays pending, so it can still be decided later.
        EXPECT_EQ(state(0, c.id), "pending");
    }
    EXPECT_EQ(bytesOf(note), QByteArray("changed by the user\n"));
    EXPECT_EQ(bytesOf(readOnly), QByteArray("kept\n"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(home.path()) + "/elsewhere/escape.md"));
    EXPECT_FALSE(QFile::exists(toQString(root(0)) + "/Bytes.md"));
    EXPECT_TRUE(logLines.isEmpty()) << logLines.join('\n').toStdString();
}

// A vault opened through a symbolic link holds the notes of the real folder, under whichever of the two names a
// proposal gives them: another program may list the real folder.
TEST_F(EditApprovalQueueTest, AVaultOpenedThroughALinkAcceptsPathsOfItsRealFolder) {
    const QString real = QString::fromStdString(home.path()) + "/Notes";
    const QString link = QString::fromStdString(home.path()) + "/NotesLink";
    QDir().mkpath(real);
    ASSERT_TRUE(QFile::link(real, link));
    // Becomes vault 2. The queue works on the list it was given, so setVaults() has to be called
    // again after the push.
    vaults.push_back(std::make_shared<VaultIndex>(toStdString(link), home.path() + "/indexes"));
    queue.setVaults(vaults);
    const std::string note = writeFile(2, "Note.md", "old\n");
    // The cases build on each other: LINKED edits the note REAL has just rewritten, which passes
    // because neither gives an old content. CREATED also needs its folder made.
    const struct {
        const char* id;
        std::string path;
        const char* written;
    } cases[] = {
        {"REAL", toStdString(real) + "/Note.md", "by the real name\n"},
        {"LINKED", note, "by the link's name\n"},
        {"CREATED", toStdString(real) + "/New/Idea.md", "a new note\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const EditProposal p = insert(2, c.id, QString(c.id) == "CREATED" ? EditProposal::Kind::create
                                                                          : EditProposal::Kind::edit,
                                      c.path, c.written);
        EXPECT_EQ(decide(p), QString());
        EXPECT_EQ(bytesOf(c.path), QByteArray(c.written));
        EXPECT_EQ(state(2, c.id), "applied");
    }
}

TEST_F(EditApprovalQueueTest, AnEditAlreadyOnDiskIsOnlyMarked) {
    const std::string note = writeFile(0, "Note.md", "new\n");
    // The note no longer matches "old\n", which would normally refuse the edit as outdated. It
    // already equals the proposed text, though, so the accept succeeds and the row is marked.
    const EditProposal p = insert(0, "DONE", EditProposal::Kind::edit, note, "new\n", 1, "old\n");
    EXPECT_EQ(decide(p), QString());
    EXPECT_EQ(state(0, "DONE"), "applied");
}

TEST_F(EditApprovalQueueTest, DeleteMovesTheNoteToTheTrash) {
    const std::string note = writeFile(0, "Gone.md", "bye\n");
    const EditProposal p = insert(0, "D1", EditProposal::Kind::del, note, std::nullopt);
    EXPECT_EQ(decide(p), QString());
    EXPECT_FALSE(QFile::exists(toQString(note)));
    // The trash is looked up through the data location under the private HOME, in the freedesktop
    // layout where trashed files lie in Trash/files.
    EXPECT_TRUE(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files/Gone.md"));
    EXPECT_EQ(state(0, "D1"), "applied");
}

TEST_F(EditApprovalQueueTest, RejectMarksTheRowAndLeavesTheFile) {
    const std::string note = writeFile(0, "Note.md", "mine\n");
    const EditProposal p = insert(0, "R1", EditProposal::Kind::edit, note, "theirs\n");
    EXPECT_EQ(decide(p, true), QString());
    EXPECT_EQ(bytesOf(note), QByteArray("mine\n"));
    EXPECT_EQ(state(0, "R1"), "rejected");
    EXPECT_EQ(logLines, QStringList({"EditApprovalQueue: rejected proposal id=R1"}));

    // An id no vault holds is no recorded decision.
    EditProposal unknown = p;
    unknown.id = "NOWHERE";
    // The caller gets no error for an unknown id; only the log tells that nothing was recorded.
    EXPECT_EQ(decide(unknown, true), QString());
    EXPECT_EQ(logLines.last(), "EditApprovalQueue: no vault recorded the decision for id=NOWHERE");
}

TEST_F(EditApprovalQueueTest, AVaultThatCannotBeMarkedIsLoggedAndTheOthersAreStillMarked) {
    const std::string note = writeFile(1, "Note.md", "old\n");
    const EditProposal p = insert(1, "M1", EditProposal::Kind::edit, note, "new\n");
    // Breaks the vault that does not own M1 and comes first in the list, so marking has to carry
    // on past a failure to reach vault 1.
    sql(0, "ALTER TABLE edit_proposals RENAME TO hidden_proposals");
    EXPECT_EQ(decide(p), QString());
    EXPECT_EQ(state(1, "M1"), "applied");
    // Exactly two lines, the failed mark before the accept. The first is compared by its beginning
    // only, since the database's own error text follows.
    ASSERT_EQ(logLines.size(), 2);
    EXPECT_TRUE(logLines[0].startsWith("EditApprovalQueue: failed to mark state on a vault: ")) << logLines[0].toStdString();
    EXPECT_TRUE(logLines[1].startsWith("EditApprovalQueue: accepted proposal id=M1 kind=edit path="));
}

TEST_F(EditApprovalQueueTest, DecisionsWaitForAHeldWriteLockWithoutBlockingTheWindow) {
    const std::string note = writeFile(0, "Note.md", "old\n");
    const EditProposal accepted = insert(0, "W1", EditProposal::Kind::edit, note, "new\n");
    const EditProposal rejected = insert(0, "W2", EditProposal::Kind::edit, note, "other\n");
    db::Connection other(vaults[0]->databaseFile());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing anything. Other
    // connections can still read, which is why state() works below while the lock is held.
    other.execute("BEGIN IMMEDIATE");

    int answers = 0;
    queue.accept(accepted, {.writer = &writer}, [&](const std::optional<QString>& error) {
        EXPECT_FALSE(error);
        ++answers;
    });
    queue.reject(rejected, [&](const std::optional<QString>&) { ++answers; });
    // Checked before the event loop has run again, so accept() must have written the note before
    // it returned; only the row is left waiting.
    EXPECT_EQ(bytesOf(note), QByteArray("new\n")) << "the file is written at once";
    // The GUI thread keeps turning while the rows wait for the lock.
    bool ticked = false;
    QTimer::singleShot(50, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 2000));
    // Neither answer may come before its row is marked, although the note has already changed.
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(state(0, "W1"), "pending");

    // Releases the lock, after which both waiting decisions can be recorded and answered.
    other.execute("COMMIT");
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers == 2; }, 10000));
    EXPECT_EQ(state(0, "W1"), "applied");
    EXPECT_EQ(state(0, "W2"), "rejected");
}

}  // namespace
}  // namespace ombrel::test
