// Probe commands over the index database: location, lookups, proposals, categories and the log.
#include <cstdlib>

#include "core/sys/Clock.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/PathUtil.h"
#include "tools/probe/ProbeCommand.h"
#include "tools/probe/ProbeJson.h"

namespace ombrel::probe {

namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

// Accepts a string only if strtoll consumes it to the end: "42" passes, while "42x" leaves end on
// the x and throws. The empty string needs its own test because end then already points at the
// terminator. A failure is a UsageError, the kind main answers with the command's usage line.
std::int64_t toInt(const std::string& s) {
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (s.empty() || *end) throw UsageError("not an integer: " + s);
    return v;
}

// The value after `flag` in args, if present.
std::optional<std::string> option(const Args& a, const std::string& flag) {
    // Stopping one short of the end means a flag that comes last, with no value after it, counts
    // as absent. The first match wins, and the following argument is taken whatever it looks like:
    // "--old --new x" gives "--new" for --old and "x" for --new.
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i] == flag) return a[i + 1];
    return std::nullopt;
}

const bool dbPath = registerCommand({"db-path", "VAULT", [](const Args& a, json& out) {
    need(a, 1);
    // The path is computed by static calls, so no VaultIndex is constructed for this command.
    out["path"] = VaultIndex::databasePath(a[0], VaultIndex::indexDirectory());
}});

const bool files = registerCommand({"files", "VAULT", [](const Args& a, json& out) {
    need(a, 1);
    VaultIndex index(a[0]);
    // Read so that a failure ends the command with its reason: an unreadable index is no empty one.
    out["files"] = index.read([](const VaultStores& s) { return s.notes().fetchAllFiles(); });
}});

const bool fileFor = registerCommand({"file-for", "VAULT ABSPATH", [](const Args& a, json& out) {
    need(a, 2);
    VaultIndex index(a[0]);
    // The relative path is reported even when the lookup below finds no file.
    out["relativePath"] = index.relativePath(a[1]);
    auto f = index.file(a[1]);
    // A path without an indexed file gives an explicit null, so the key is present either way.
    out["file"] = f ? json(*f) : json();
}});

const bool tags = registerCommand({"tags", "VAULT [TAG]", [](const Args& a, json& out) {
    need(a, 1);
    VaultIndex index(a[0]);
    // With a TAG the answer is the files under it and the command ends here; the output holds
    // either "files" or "tags", not both.
    if (a.size() > 1) {
        out["files"] = index.files(a[1]);
        return;
    }
    auto all = index.read([](const VaultStores& s) { return s.tags().allTags(); });
    // Set before the loop so that a vault without tags prints an empty list instead of lacking the
    // key.
    out["tags"] = json::array();
    for (const auto& t : all) out["tags"].push_back({{"tag", t.tag}, {"count", t.count}});
}});

const bool proposals = registerCommand(
    {"proposals",
     "VAULT list | insert KIND PATH [--old TEXT] [--new TEXT] [--source inapp|mcp] | mark applied|rejected ID",
     [](const Args& a, json& out) {
         need(a, 2);
         // The index is opened before the verb is looked at, so even an unknown verb needs a vault
         // that can be opened.
         VaultIndex index(a[0]);
         const std::string& verb = a[1];
         if (verb == "list") {
             auto pending = index.pendingProposals();
             // An empty optional means the read failed, which must not pass for an empty list of
             // proposals; the error ends the command with status 1.
             if (!pending) throw std::runtime_error("could not read the proposals");
             out["proposals"] = *pending;
         } else if (verb == "insert") {
             // Counts the vault and the verb too: VAULT insert KIND PATH makes four.
             need(a, 4);
             EditProposal p;
             auto kind = EditProposal::kindFrom(a[2]);
             if (!kind) throw UsageError("unknown kind: " + a[2]);
             p.id = EditProposal::newId();
             p.kind = *kind;
             p.path = sys::standardizePath(a[3]);
             // An omitted flag leaves the field without a value, printed as null, which differs
             // from passing an empty string.
             p.oldContent = option(a, "--old");
             p.newContent = option(a, "--new");
             p.createdAt = sys::referenceNow();
             // Without --source the proposal counts as coming from "mcp". Kind and source are both
             // checked before the write, so a bad word stores nothing.
             auto source = EditProposal::sourceFrom(option(a, "--source").value_or("mcp"));
             if (!source) throw UsageError("unknown source");
             p.source = *source;
             p.state = EditProposal::State::pending;
             index.write([&](VaultStores& s) { s.proposals().insertProposal(p); });
             // Prints the record built here, not one read back, which gives the caller the new id
             // to pass to "mark".
             out["proposal"] = p;
         } else if (verb == "mark") {
             need(a, 4);
             if (a[2] == "applied")
                 index.write([&](VaultStores& s) { s.proposals().markApplied(a[3]); });
             else if (a[2] == "rejected")
                 index.write([&](VaultStores& s) { s.proposals().markRejected(a[3]); });
             else
                 throw UsageError("mark takes applied or rejected");
             // Echoes the ID from the command line; it is not a value read from the store.
             out["marked"] = a[3];
         } else {
             throw UsageError("unknown proposals verb: " + verb);
         }
     }});

const bool categories = registerCommand(
    {"categories",
     "VAULT counts | files CATEGORY | get FILE_ID | set FILE_ID CATEGORY CONFIDENCE HASH [--manual] | remove FILE_ID "
     "| needing LIMIT",
     [](const Args& a, json& out) {
         need(a, 2);
         VaultIndex index(a[0]);
         const std::string& verb = a[1];
         if (verb == "counts") {
             out["counts"] = json::array();
             for (const auto& c : index.read([](const VaultStores& s) { return s.categories().categoryCounts(); }))
                 out["counts"].push_back({{"category", c.category}, {"count", c.count}});
         } else if (verb == "files") {
             need(a, 3);
             out["files"] = index.filesInCategory(a[2]);
         } else if (verb == "get") {
             need(a, 3);
             auto c = index.read([&](const VaultStores& s) { return s.categories().category(toInt(a[2])); });
             // A file without a category gives null. Both arms are spelled as json because the
             // conditional needs one common type.
             out["category"] = c ? json{{"category", c->category},
                                        {"confidence", c->confidence},
                                        {"contentHash", c->contentHash},
                                        {"isManual", c->isManual}}
                                 : json();
         } else if (verb == "set") {
             // VAULT set FILE_ID CATEGORY CONFIDENCE HASH makes six; the optional flag would be
             // the seventh.
             need(a, 6);
             // The flag is recognised only directly after HASH, unlike the flags of "proposals
             // insert", which are searched for among all arguments.
             bool manual = a.size() > 6 && a[6] == "--manual";
             index.write([&](VaultStores& s) {
                 s.categories().setCategory(toInt(a[2]), a[3], std::stod(a[4]), a[5], manual);
             });
             // The id is parsed again for the output, so it prints as a number and not as the
             // string typed.
             out["set"] = toInt(a[2]);
         } else if (verb == "remove") {
             need(a, 3);
             index.write([&](VaultStores& s) { s.categories().removeCategory(toInt(a[2])); });
             out["removed"] = toInt(a[2]);
         } else if (verb == "needing") {
             need(a, 3);
             out["fileIds"] =
                 index.read([&](const VaultStores& s) { return s.categories().fileIdsNeedingCategory(toInt(a[2])); });
         } else {
             throw UsageError("unknown categories verb: " + verb);
         }
     }});

const bool logCommand = registerCommand({"log", "MESSAGE", [](const Args& a, json& out) {
    need(a, 1);
    DiagnosticLog::log(a[0]);
    // Waits for the message to be written, so a caller can open the reported file as soon as the
    // command ends.
    DiagnosticLog::waitForPendingWrites();
    const auto& path = DiagnosticLog::logFilePath();
    // Null when there is no log file path.
    out["file"] = path ? json(*path) : json();
}});

}  // namespace
}  // namespace ombrel::probe
