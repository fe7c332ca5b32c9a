// One road for proposals: the same paths through ParvaneMCP's writing tools and the agent's, on one vault, give
// the same outcome, and the rows they queue differ only in id, source and time.
#include "tests/app/agent/AgentToolFixture.h"

#include "core/db/Connection.h"
#include "mcp-helper/OpenVaults.h"
#include "mcp-helper/ProposalTools.h"
#include "mcp-helper/ToolArguments.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace ombrel::test {
namespace {

namespace fs = std::filesystem;
using McpJson = mcp::Json;

// The terms both programs' replies are reduced to, since their wording differs in places. No case
// expects `other`, so a reply that neither reader recognises fails the test even when both
// programs give it.
enum class Outcome { queued, outside, refused, controlInName, inGitFolder, other };

// Comparing these texts instead of the enum values makes a failed check print a readable outcome.
const char* name(Outcome o) {
    switch (o) {
    case Outcome::queued: return "queued";
    case Outcome::outside: return "not inside";
    case Outcome::refused: return "existence refused";
    case Outcome::controlInName: return "control character refused";
    case Outcome::inGitFolder: return ".git folder refused";
    default: return "other";
    }
}

// The refusals of a path's names read the same in both programs.
Outcome pathRefusal(const std::string& text) {
    // Only the fixed start of the message is matched, because the code point or path that follows
    // varies with the case.
    if (text.starts_with("Error: a file or folder name in the path holds a control character (U+"))
        return Outcome::controlInName;
    if (text.starts_with("Error: path is inside a .git folder, where a change could make git run code: "))
        return Outcome::inGitFolder;
    return Outcome::other;
}

// Reads the first content item's text. A reply counts as queued only if it has the success text
// and no `isError` member at all; `at` throws if the reply lacks its content, which fails the
// test.
Outcome mcpOutcome(const McpJson& reply) {
    const std::string text = reply.at("content")[0].at("text");
    if (text.find("proposal queued (id: ") != std::string::npos && !reply.contains("isError")) return Outcome::queued;
    // This wording says "open Ombrel vault" while the agent's says "open vault", so each program
    // needs its own prefix here.
    if (text.starts_with("Error: path is not inside any open Ombrel vault: ")) return Outcome::outside;
    if (text.starts_with("Error: file already exists") || text.starts_with("Error: file does not exist"))
        return Outcome::refused;
    return pathRefusal(text);
}

// The counterpart of mcpOutcome for the agent's result, where the error flag is a plain bool.
// Whatever it doesn't recognise goes to the shared pathRefusal.
Outcome agentOutcome(const ToolResult& result) {
    if (!result.isError && result.text.contains(QStringLiteral("proposal queued (id: "))) return Outcome::queued;
    if (result.text.startsWith(QStringLiteral("Error: path is not inside any open vault: "))) return Outcome::outside;
    if (result.text.startsWith(QStringLiteral("Error: file already exists")) ||
        result.text.startsWith(QStringLiteral("Error: file does not exist")))
        return Outcome::refused;
    return pathRefusal(result.text.toStdString());
}

// The columns that must agree between the two programs. Id and time are left out because they
// differ by nature, and the source is kept beside the row. The optional contents keep a NULL
// column distinct from an empty text.
struct Row {
    std::string kind, path, state;
    std::optional<std::string> oldContent, newContent;
    bool operator==(const Row&) const = default;
};

// Returns each proposal with its source in the order of insertion. The pairing checks at the end
// of the test depend on that order.
std::vector<std::pair<std::string, Row>> rowsBySource(const std::string& databaseFile) {
    std::vector<std::pair<std::string, Row>> rows;
    db::Connection(databaseFile).forEach("SELECT * FROM edit_proposals ORDER BY rowid", {}, [&](const db::Row& r) {
        rows.push_back({r.text("source"), {r.text("kind"), r.text("path"), r.text("state"),
                                           r.optionalText("old_content"), r.optionalText("new_content")}});
    });
    return rows;
}

class ProposalRoad : public AgentToolTest {};

TEST_F(ProposalRoad, BothProgramsTakeTheSameRoad) {
    // The vault must lie directly under the home folder for the case "~/V/new.md" to name the same
    // file as V/new.md.
    const std::string v = home.path() + "/V";
    TempDir outside, indexes;
    fs::create_directories(v + "/folder");
    std::ofstream(v + "/note.md") << "# Note\n";
    // The link exists but its target doesn't. All three tools are expected to refuse it, so it
    // counts neither as a free name nor as a note.
    fs::create_symlink(v + "/missing.md", v + "/dangling.md");
    // Through this link "out/x.md" lies outside the vault. "out/../x.md" is still expected to
    // queue as V/x.md, so ".." is resolved on the path's text before the link could be followed.
    fs::create_directory_symlink(outside.path(), v + "/out");
    ASSERT_EQ(::mkfifo((v + "/pipe.md").c_str(), 0600), 0);
    const std::string v9 = home.path() + "/v9";
    // The hook really exists, yet create_note must answer with the .git refusal and not with
    // "already exists": the folder check comes before the existence check.
    fs::create_directories(v + "/.git/hooks");
    std::ofstream(v + "/.git/hooks/pre-commit") << "#!/bin/sh\n";
    fs::create_directories(v9);

    mcp::OpenVaults openVaults;
    openVaults.add(std::make_unique<VaultIndex>(v, indexes.path()));
    openVaults.add(std::make_unique<VaultIndex>(v9, indexes.path()));
    const mcp::ProposalTools mcpTools(openVaults);
    // The agent gets its own index objects over the same vault and index folders. Both programs'
    // proposals thus land in one database per vault, which is where the rows are compared.
    context.vaults = {std::make_shared<VaultIndex>(v, indexes.path()), std::make_shared<VaultIndex>(v9, indexes.path())};

    // The explicit length 7 keeps the NUL and what follows it; built from the bare literal, the
    // string would end at "/a".
    const std::string nul = v + std::string("/a\0b.md", 7);
    constexpr Outcome Q = Outcome::queued, O = Outcome::outside, R = Outcome::refused, C = Outcome::controlInName,
                      G = Outcome::inGitFolder;
    // Each path with what create_note, apply_edit and delete_note make of it.
    const struct {
        std::string path;
        // Indexed like `tools` below, so the two orders must stay the same.
        Outcome expected[3];
    } cases[] = {
        {v + "/new.md", {Q, R, R}},        {"~/V/new.md", {Q, R, R}},     {v + "/sub/../new.md", {Q, R, R}},
        {v + "/out/../x.md", {Q, R, R}},    {"notes/new.md", {O, O, O}},   {v + "/../outside.md", {O, O, O}},
        {v + "/out/x.md", {O, O, O}},       {v + "/folder", {R, R, R}},    {v + "/dangling.md", {R, R, R}},
        {v + "/pipe.md", {R, R, R}},        {nul, {O, O, O}},              {v + "/a\nb.md", {C, C, C}},
        {v + "/.git/hooks/pre-commit", {G, G, G}},                         {v + "/note.md", {R, Q, Q}},
        {v + "/../v9/a.md", {Q, R, R}},
    };
    // A tool's name is used for the agent, its member pointer for the MCP call. A null contentKey
    // means the tool takes no content, so none is sent.
    struct Tool {
        const char* name;
        const char* contentKey;
        mcp::Json (mcp::ProposalTools::*call)(const mcp::ToolArguments&) const;
    } tools[] = {
        {"create_note", "content", &mcp::ProposalTools::createNote},
        {"apply_edit", "new_content", &mcp::ProposalTools::applyEdit},
        {"delete_note", nullptr, &mcp::ProposalTools::deleteNote},
    };
    int queued = 0;
    for (const auto& row : cases) {
        const std::string& path = row.path;
        for (int t = 0; t < 3; ++t) {
            const Tool& tool = tools[t];
            McpJson arguments = {{"path", path}};
            // The length is passed so that a path holding a NUL reaches the agent whole.
            QJsonObject input{{"path", QString::fromUtf8(path.data(), qsizetype(path.size()))}};
            if (tool.contentKey) {
                arguments[tool.contentKey] = "text";
                input.insert(tool.contentKey, "text");
            }
            // The MCP call comes first in every round, so each pair of rows is "mcp", then
            // "inapp". Queuing leaves the vault's files alone: new.md is created three times with
            // success, and editing it right after is still refused because the file does not
            // exist.
            const Outcome byMcp = mcpOutcome((mcpTools.*tool.call)(mcp::ToolArguments(arguments)));
            const Outcome byAgent = agentOutcome(run(tool.name, QJsonDocument(input).toJson(QJsonDocument::Compact)));
            EXPECT_EQ(name(byMcp), std::string(name(row.expected[t]))) << "ParvaneMCP " << tool.name << " " << path;
            EXPECT_EQ(name(byAgent), std::string(name(row.expected[t]))) << "agent " << tool.name << " " << path;
            // Adds 1 for a queued agent proposal and 0 otherwise.
            queued += byAgent == Outcome::queued;
        }
    }
    // Each path that queued did so for both programs, with the same row apart from id, source and time.
    const auto rows = rowsBySource(openVaults.index(0).databaseFile());
    const auto rows9 = rowsBySource(openVaults.index(1).databaseFile());
    // Seven paths queue in each program, so 14 rows: 12 in V and 2 in v9. The seventh is the
    // create of v9/a.md, reached from V through "..".
    ASSERT_EQ(rows.size() + rows9.size(), std::size_t(2 * queued));
    // Creates of new.md as written, through "~" and through "..", of x.md, and the edit and deletion of note.md.
    EXPECT_EQ(queued, 7);
    for (const auto* stored : {&rows, &rows9}) {
        // Steps through the rows in pairs. Writing the bound as `i + 1 < size` avoids an unsigned
        // underflow on an empty list and a read past the end on an odd one.
        for (std::size_t i = 0; i + 1 < stored->size(); i += 2) {
            EXPECT_EQ((*stored)[i].first, "mcp");
            EXPECT_EQ((*stored)[i + 1].first, "inapp");
            EXPECT_EQ((*stored)[i].second, (*stored)[i + 1].second) << (*stored)[i].second.path;
        }
    }
    // Six proposals with two rows each. The even indexes are the MCP rows in case order: 0, 2 and
    // 4 for new.md, 6 for x.md, 8 for the edit and 10 for the deletion of note.md.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[2].second.path, v + "/new.md");  // "~" expanded
    EXPECT_EQ(rows[4].second.path, v + "/new.md");  // standardised
    EXPECT_EQ(rows[6].second.path, v + "/x.md");
    // The path was written starting from V, but its proposal belongs to the vault it resolves
    // into.
    ASSERT_EQ(rows9.size(), 2u);
    EXPECT_EQ(rows9[0].second.path, v9 + "/a.md");
}

}  // namespace
}  // namespace ombrel::test
