// The executor's dispatch, get_backlinks, get_tags and the writing tools, over real indexes of temporary vaults.
#include "tests/app/agent/AgentToolFixture.h"

#include "core/db/Connection.h"
#include "core/sys/Clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <filesystem>
#include <fstream>

namespace ombrel::test {
namespace {

namespace fs = std::filesystem;

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QString q(const std::string& text) { return QString::fromStdString(text); }

class AgentNoteTools : public AgentToolTest {};

TEST_F(AgentNoteTools, DispatchIsByExactNameAndEveryToolAnswersBadInputWithItsOwnError) {
    EXPECT_EQ(run("Search_notes", "{}"), failure("Unknown tool: Search_notes"));
    EXPECT_EQ(run("", "{}"), failure("Unknown tool: "));
    // Input that is not JSON: get_tags lists, every other tool names its arguments.
    const std::pair<const char*, ToolResult> cases[] = {
        {"search_notes", failure("Error: 'query' parameter required")},
        {"get_backlinks", failure("Error: 'note_path' required")},
        {"get_tags", answer("No tags in the vault.")},
        {"fetch_url", failure("Error: 'url' must be a valid http(s) URL")},
        {"create_note", failure("Error: 'path' and 'content' required")},
        {"apply_edit", failure("Error: 'path' and 'new_content' required")},
        {"delete_note", failure("Error: 'path' required")},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(run(name, "not json"), expected) << name;
    // A value of another kind counts as absent.
    EXPECT_EQ(run("create_note", R"({"path": "/tmp/x.md", "content": 5})"),
              failure("Error: 'path' and 'content' required"));
    EXPECT_EQ(run("apply_edit", R"({"path": "", "new_content": ""})"),
              failure("Error: 'path' and 'new_content' required"));
}

TEST_F(AgentNoteTools, WithNoVaultNothingIsFoundAndNothingIsInside) {
    EXPECT_EQ(run("get_backlinks", R"({"note_path": "X"})"), answer("No backlinks found for \"X\"."));
    EXPECT_EQ(run("get_tags", "{}"), answer("No tags in the vault."));
    EXPECT_EQ(run("get_tags", R"({"tag": "x"})"), answer("No files tagged #x."));
    EXPECT_EQ(run("create_note", R"({"path": "/tmp/x.md", "content": ""})"),
              failure("Error: path is not inside any open vault: /tmp/x.md"));
    EXPECT_EQ(run("delete_note", R"({"path": "/tmp/x.md"})"),
              failure("Error: path is not inside any open vault: /tmp/x.md"));
}

TEST_F(AgentNoteTools, BacklinksListEveryVaultsLinksAndMentionsWithAbsoluteCitations) {
    AgentVault a, b;
    for (const AgentVault* v : {&a, &b}) v->write("Lonely.md", "# Lonely\nnothing here\n");
    // "Thorium.md" is a path in vault b; in vault a only the link "Thorium" finds the note.
    a.write("Elements/Thorium.md", "# Thorium\n");
    b.write("Thorium.md", "# Thorium\n");
    a.write("Reactor.md", "intro\nSee [[Thorium]] for fuel.\n");
    a.write("Notes/Fuel.md", "  Thorium is cheap.  \n");
    b.write("Cycle.md", "[[Thorium]]\n");
    open({&a, &b});

    const ToolResult result = run("get_backlinks", R"({"note_path": "Thorium.md"})");
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.text, QStringLiteral("Backlinks to \"Thorium.md\":\n\n"
                                          "- Reactor (L2)\n"
                                          "\nUnlinked mentions:\n"
                                          "- Fuel (L1)\n    Thorium is cheap.\n"
                                          "- Cycle (L1)\n"));
    ASSERT_EQ(result.citations.size(), 3);
    EXPECT_EQ(result.citations[0].path, q(a.root() + "/Reactor.md"));
    EXPECT_EQ(result.citations[0].snippet, QStringLiteral("Reactor"));  // links keep no context line
    EXPECT_EQ(result.citations[1].path, q(a.root() + "/Notes/Fuel.md"));
    EXPECT_EQ(result.citations[1].snippet, QStringLiteral("Thorium is cheap."));
    EXPECT_EQ(result.citations[2].path, q(b.root() + "/Cycle.md"));
    EXPECT_NE(result.citations[0].id, result.citations[1].id);

    // A note that exists but nothing names.
    EXPECT_EQ(run("get_backlinks", R"({"note_path": "Lonely"})"), answer("No backlinks found for \"Lonely\"."));
}

TEST_F(AgentNoteTools, MentionsOfEachVaultHaveTheirOwnHeading) {
    AgentVault a, b;
    for (const AgentVault* v : {&a, &b}) {
        v->write("Thorium.md", "# Thorium\n");
        v->write("Other.md", "Thorium again\n");
    }
    open({&a, &b});
    const ToolResult result = run("get_backlinks", R"({"note_path": "Thorium"})");
    EXPECT_EQ(result.text, QStringLiteral("Backlinks to \"Thorium\":\n\n"
                                          "\nUnlinked mentions:\n- Other (L1)\n    Thorium again\n"
                                          "\nUnlinked mentions:\n- Other (L1)\n    Thorium again\n"));
    EXPECT_EQ(result.citations.size(), 2);
}

TEST_F(AgentNoteTools, TagsAreSummedOverVaultsCountedAndCapped) {
    AgentVault a, b;
    for (int i = 0; i < 58; ++i) a.write("t" + std::to_string(i) + ".md", "#tag" + std::to_string(100 + i) + "\n");
    a.write("j1.md", "#journal #pair\n");
    a.write("j2.md", "#pair\n");
    b.write("j3.md", "#journal\n");
    b.write("j4.md", "#journal\n");
    open({&a, &b});

    const ToolResult list = run("get_tags", R"({"tag": ""})");
    EXPECT_FALSE(list.isError);
    EXPECT_TRUE(list.citations.isEmpty());
    const QStringList lines = list.text.split('\n');
    EXPECT_EQ(lines[0], QStringLiteral("Tags in vault (60 total):"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("- #journal (3 notes)"));
    EXPECT_EQ(lines[3], QStringLiteral("- #pair (2 notes)"));
    EXPECT_EQ(lines[4], QStringLiteral("- #tag100 (1 note)"));  // equal counts by tag
    EXPECT_EQ(lines[51], QStringLiteral("- #tag147 (1 note)"));
    EXPECT_EQ(lines.size(), 2 + 50 + 1);  // the last line ends with a line feed

    const ToolResult tagged = run("get_tags", R"({"tag": "JOURNAL"})");
    EXPECT_EQ(tagged.text, QStringLiteral("Files tagged #JOURNAL:\n\n- j1 (j1.md)\n- j3 (j3.md)\n- j4 (j4.md)\n"));
    ASSERT_EQ(tagged.citations.size(), 3);
    EXPECT_EQ(tagged.citations[0].path, q(a.root() + "/j1.md"));
    EXPECT_EQ(tagged.citations[0].snippet, QStringLiteral("j1"));
    EXPECT_EQ(tagged.citations[2].path, q(b.root() + "/j4.md"));
    // The "#" is part of the text looked up.
    EXPECT_EQ(run("get_tags", R"({"tag": "#journal"})"), answer("No files tagged ##journal."));
}

struct ProposalRow {
    std::string id, kind, path, source, state;
    std::optional<std::string> oldContent, newContent;
    double createdAt = 0;
};

std::vector<ProposalRow> proposalRows(const VaultIndex& index) {
    std::vector<ProposalRow> rows;
    db::Connection(index.databaseFile())
        .forEach("SELECT * FROM edit_proposals ORDER BY rowid", {}, [&](const db::Row& r) {
            rows.push_back({r.text("id"), r.text("kind"), r.text("path"), r.text("source"), r.text("state"),
                            r.optionalText("old_content"), r.optionalText("new_content"), r.real("created_at")});
        });
    return rows;
}

const QRegularExpression kQueued(
    QStringLiteral("^(Create|Edit|Delete) proposal queued \\(id: ([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                   "[0-9A-F]{12})\\)(.*)$"),
    QRegularExpression::DotMatchesEverythingOption);

TEST_F(AgentNoteTools, WritingToolsQueuePendingProposalsAndCiteThePath) {
    AgentVault v;
    v.write("Thorium.md", "# Thorium\n");
    std::ofstream(v.root() + "/latin1.md") << "caf\xE9\n";
    context.vaults = {v.index};
    const QString note = q(v.root() + "/Thorium.md");

    EXPECT_EQ(run("create_note", json({{"path", note}, {"content", "x"}})),
              failure("Error: file already exists (use apply_edit instead): " + note));
    EXPECT_TRUE(proposalRows(*v.index).empty());
    EXPECT_EQ(run("apply_edit", json({{"path", q(v.root() + "/none.md")}, {"new_content", "x"}})),
              failure(q("Error: file does not exist (use create_note for new files): " + v.root() + "/none.md")));
    EXPECT_EQ(run("delete_note", json({{"path", q(v.root() + "/none.md")}})),
              failure(q("Error: file does not exist: " + v.root() + "/none.md")));
    EXPECT_EQ(run("create_note", R"({"path": "notes/a.md", "content": ""})"),
              failure("Error: path is not inside any open vault: notes/a.md"));
    // A note that is not UTF-8 text has no old text the review could show.
    EXPECT_EQ(run("apply_edit", json({{"path", q(v.root() + "/latin1.md")}, {"new_content", "café"}})),
              failure(q("Error: the note is not UTF-8 text: " + v.root() + "/latin1.md")));
    EXPECT_TRUE(proposalRows(*v.index).empty());

    const double now = sys::unixNow();
    struct Call {
        const char* tool;
        QJsonObject input;
        const char* kind;
        const char* closing;
        const char* snippet;
    } calls[] = {
        {"create_note", {{"path", q(v.root() + "/New.md")}, {"content", "# New"}}, "Create",
         " \u2014 the user will see a diff and accept or reject.", "Pending new note"},
        {"create_note", {{"path", q(v.root() + "/New.md")}, {"content", ""}}, "Create",
         " \u2014 the user will see a diff and accept or reject.", "Pending new note"},
        {"apply_edit", {{"path", note}, {"new_content", "café"}}, "Edit",
         ". The user will see it as a diff in the editor and must accept (Ctrl+Return) or reject (Ctrl+Backspace) "
         "before any file is changed.",
         "Pending edit"},
        {"delete_note", {{"path", note}}, "Delete", " \u2014 user must accept before the file is removed.",
         "Pending deletion"},
    };
    QStringList ids;
    for (const Call& c : calls) {
        const ToolResult result = run(c.tool, json(c.input));
        const auto match = kQueued.match(result.text);
        ASSERT_TRUE(match.hasMatch()) << result.text.toStdString();
        EXPECT_EQ(match.captured(1), QString::fromLatin1(c.kind));
        EXPECT_EQ(match.captured(3), QString::fromUtf8(c.closing));
        EXPECT_FALSE(result.isError);
        ASSERT_EQ(result.citations.size(), 1);
        EXPECT_EQ(result.citations[0].path, c.input.value("path").toString());
        EXPECT_EQ(result.citations[0].snippet, QString::fromUtf8(c.snippet));
        ids << match.captured(2);
    }
    const auto rows = proposalRows(*v.index);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_NE(rows[0].id, rows[1].id);  // two creates of one path: the test looks only at the disk
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(q(rows[i].id), ids[qsizetype(i)]);
        EXPECT_EQ(rows[i].source, "inapp");
        EXPECT_EQ(rows[i].state, "pending");
        EXPECT_NEAR(rows[i].createdAt, now - 978307200.0, 5.0);
    }
    EXPECT_EQ(rows[0].kind, "create");
    EXPECT_EQ(rows[0].oldContent, std::nullopt);
    EXPECT_EQ(rows[0].newContent, "# New");
    EXPECT_EQ(rows[2].kind, "edit");
    EXPECT_EQ(rows[2].oldContent, "# Thorium\n");
    EXPECT_EQ(rows[2].newContent, "café");
    EXPECT_EQ(rows[3].kind, "delete");
    EXPECT_EQ(rows[3].oldContent, "# Thorium\n");
    EXPECT_EQ(rows[3].newContent, std::nullopt);
    EXPECT_EQ(readAll(v.root() + "/Thorium.md"), "# Thorium\n");  // nothing touched a note
    EXPECT_FALSE(fs::exists(v.root() + "/New.md"));
}

TEST_F(AgentNoteTools, TildePathsAreExpandedAndAFailedInsertQueuesNothing) {
    fs::create_directories(home.path() + "/V");
    AgentVault other;
    auto homeVault = std::make_shared<VaultIndex>(home.path() + "/V", other.indexes.path());
    context.vaults = {other.index, homeVault};
    const ToolResult result = run("create_note", R"({"path": "~/V/n.md", "content": "x"})");
    ASSERT_EQ(result.citations.size(), 1) << result.text.toStdString();
    EXPECT_EQ(result.citations[0].path, q(home.path() + "/V/n.md"));
    ASSERT_EQ(proposalRows(*homeVault).size(), 1u);
    EXPECT_EQ(proposalRows(*homeVault)[0].path, home.path() + "/V/n.md");

    db::Connection(homeVault->databaseFile()).execute("DROP TABLE edit_proposals");
    const ToolResult failed = run("create_note", R"({"path": "~/V/m.md", "content": "x"})");
    EXPECT_TRUE(failed.isError);
    EXPECT_TRUE(failed.text.startsWith("Error inserting proposal: ")) << failed.text.toStdString();
    EXPECT_TRUE(failed.text.contains("edit_proposals")) << failed.text.toStdString();
    EXPECT_TRUE(failed.citations.isEmpty());
}

TEST_F(AgentNoteTools, DeletingACallDropsItsResult) {
    AgentVault v;
    v.write("Thorium.md", "# Thorium\n");
    context.vaults = {v.index};
    bool finished = false;
    {
        std::unique_ptr<ToolCall> call(
            executor.execute("create_note", json({{"path", q(v.root() + "/n.md")}, {"content", "x"}}), context));
        QObject::connect(call.get(), &ToolCall::finished, [&] { finished = true; });
    }
    // The worker still queues the proposal; nobody hears of it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return proposalRows(*v.index).size() == 1; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
}

}  // namespace
}  // namespace ombrel::test
