// autolink-bench [--work DIR] [--count N] [--runs N] [--rust-web DIR] [--link-all-runs N] [--only link-all]
// The Auto-Link scan, each figure a ratio to a floor measured in the same run on the same index. Steps run
// interleaved N times (3 unless told); figures are medians. --count 0 measures the real vault alone.
//
// On a generated vault (10,000 notes unless told, indexed once and reused), against the index work a scan cannot
// avoid (one thread reading allFiles() and asking unlinkedMentions(name, id) for every note whose name has at
// least 3 characters):
//   - the search with one thread:                 target at most 1.1x the floor;
//   - the link-name step alone:                   target at most 0.02x the floor;
//   - the search with its production threads:     target at most 0.6x the floor (4 or more cores);
//   - the whole scan() to its applied result, printed beside them.
//
// On the real vault (Debian's rust-web-src Markdown, WORK/rust-web-src unless --rust-web names it), first the
// code blocks, HTML blocks, code spans and math the mention rule keeps out of, held to what the preview's Markdown
// parser (cmark-gfm with the note syntax, set up as the preview sets it up) finds in every note: the bench fails,
// naming the notes, when any note's differ (parse-bench times that reading on texts made to make it work
// hardest). Then the mention rule before and after it kept mentions to whole words outside code,
// math, markup, links, URLs, tags and the front matter. Every name of at least 3 characters is asked, one
// thread, against the floor of reading the same candidate notes (the full-text query and the decoding to
// UTF-16) without any rule:
//   - the old rule (the name anywhere in a line outside a wiki-link) and the rule now, each as a ratio to the floor,
//     with the mentions and the target notes each finds;
//   - 20 of the mentions found now, spread over the list, and 10 that only the old rule found, for a reader to
//     judge.
//
// On a copy of the real vault open in the workspace, "Link All" pressed in the Auto-Link window (--link-all-runs
// N times, 3 unless told; --only link-all measures this alone): the main thread's longest stall, target under
// 100 ms, and the whole pass's time; then what the pass did to the notes: the notes changed, the links made, and
// the Markdown links the preview's parser reads in them before and after, which must be the same (the bench
// fails, naming the notes, when any is gone, changed or new).
#include "app/navigation/AutoLinkState.h"
#include "app/navigation/AutoLinkActions.h"
#include "app/platform/BackgroundWork.h"
#include "app/workspace/WorkspaceManager.h"
#include "bench/BenchSupport.h"
#include "bench/EventLoopWaits.h"
#include "core/db/Pool.h"
#include "core/index/VaultIndex.h"
#include "core/parse/WikiLinks.h"
#include "core/sys/AtomicFile.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"
#include "tests/core/parse/CMarkRegions.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using namespace ombrel::bench;

// The old rule, kept here as the reference the counts and the time are compared with, done as it was: each line
// folded (full case folding) and searched for the folded name; the first occurrence that takes whole characters
// and does not lie wholly inside a wiki-link of the line is a mention, inside a word or not.

// The line folded, with the offset each folded unit came from and whether it began its character's folding.
struct FoldedLine {
    std::u16string text;
    std::vector<int32_t> origin;
    std::vector<bool> first;
};

FoldedLine foldLine(std::u16string_view line, bool withOrigins) {
    FoldedLine out;
    out.text.reserve(line.size());
    const auto n = static_cast<int32_t>(line.size());
    for (int32_t i = 0; i < n;) {
        const int32_t from = i;
        UChar32 c;
        U16_NEXT(line.data(), i, n, c);
        char16_t units[8];
        int32_t length = 1;
        if (c < 0x80) {
            units[0] = static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        } else {
            UErrorCode status = U_ZERO_ERROR;
            length = u_strFoldCase(units, 8, line.data() + from, i - from, U_FOLD_CASE_DEFAULT, &status);
            if (U_FAILURE(status) || length <= 0) {
                length = i - from;
                std::copy(line.data() + from, line.data() + i, units);
            }
        }
        out.text.append(units, std::size_t(length));
        if (!withOrigins) continue;
        for (int32_t k = 0; k < length; ++k) {
            out.origin.push_back(from);
            out.first.push_back(k == 0);
        }
    }
    return out;
}

bool oldRuleMentions(std::u16string_view foldedName, std::u16string_view line) {
    if (foldLine(line, false).text.find(foldedName) == std::u16string::npos) return false;
    const FoldedLine l = foldLine(line, true);
    const std::vector<ombrel::MatchRange> links = ombrel::wikiLinkSpans(line);
    for (std::size_t from = 0;;) {
        const std::size_t at = l.text.find(foldedName, from);
        if (at == std::u16string::npos) return false;
        const std::size_t end = at + foldedName.size();
        if (!l.first[at] || (end < l.text.size() && !l.first[end])) {
            from = at + 1;
            continue;
        }
        const int32_t start = l.origin[at];
        const int32_t stop = end < l.text.size() ? l.origin[end] : int32_t(line.size());
        const bool insideLink = std::any_of(links.begin(), links.end(), [&](const ombrel::MatchRange& link) {
            return start >= link.start && stop <= link.end;
        });
        if (!insideLink) return true;
        from = end;
    }
}

std::u16string foldedName(const std::string& name) {
    const std::u16string units = ombrel::sys::utf8ToUtf16(name);
    std::u16string out(units.size() * 3 + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(out.data(), int32_t(out.size()), units.data(), int32_t(units.size()),
                                         U_FOLD_CASE_DEFAULT, &status);
    out.resize(U_SUCCESS(status) ? std::size_t(length) : 0);
    return out;
}

struct Found {
    std::string target;
    std::string source;
    std::int64_t line = 0;
    std::string context;
    friend bool operator<(const Found& a, const Found& b) {
        return std::tie(a.target, a.source) < std::tie(b.target, b.source);
    }
};

// The candidate notes of one name, as the index's mention query reads them, each decoded to UTF-16 into one
// buffer; `onNote` returns false to stop.
template <class F>
void forEachCandidate(ombrel::db::Pool& pool, const ombrel::IndexedFile& target, F&& onNote) {
    ombrel::sys::Utf16Buffer buffer;
    pool.read([&](ombrel::db::Connection& c) {
        c.forEach("SELECT f.*, files_fts.content AS raw_content\nFROM files_fts\nJOIN files f ON f.id = files_fts.rowid\n"
                  "WHERE files_fts MATCH ? AND f.id != ?\nLIMIT 30",
                  {ombrel::text::doubleQuoted(target.filename), target.id}, [&](const ombrel::db::Row& r) {
                      const int column = r.index("raw_content");
                      if (r.isNull(column)) return true;
                      const auto bytes = r.blobView(column);
                      return onNote(r, ombrel::sys::utf8ToUtf16(
                                           {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, buffer));
                  });
    });
}

// Every note's code blocks, HTML blocks, code spans and math as the core reads them beside what cmark-gfm finds;
// false (with the notes that differ printed) when any differ.
bool regionsAgree(const fs::path& vault) {
    std::vector<fs::path> notes;
    for (const auto& e : fs::recursive_directory_iterator(vault))
        if (e.is_regular_file() && e.path().extension() == ".md") notes.push_back(e.path());
    std::sort(notes.begin(), notes.end());
    std::size_t blocks = 0, spans = 0, math = 0, differing = 0;
    for (const fs::path& note : notes) {
        std::ifstream in(note, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto expected = ombrel::test::regionsByCMark(text);
        blocks += expected.blocks.size();
        spans += expected.codeSpans.size();
        math += expected.math.size();
        const std::string difference = ombrel::test::firstDifference(expected, ombrel::test::regionsByScan(text));
        if (difference.empty()) continue;
        if (++differing <= 20) std::printf("  differs: %s: %s\n", fs::relative(note, vault).c_str(), difference.c_str());
    }
    std::printf("\nrust-web-src: code and HTML regions of %zu notes held to cmark-gfm (%zu blocks, %zu code spans, "
                "%zu math): %zu notes differ (target 0)\n",
                notes.size(), blocks, spans, math, differing);
    return differing == 0;
}

void realVault(const fs::path& vault, const fs::path& work, int runs) {
    auto index = std::make_shared<ombrel::VaultIndex>(vault.string(), (work / "autolink-bench-indexes").string());
    if (const auto failure = index->indexAllFiles(false)) {
        std::fprintf(stderr, "indexing %s failed: %s\n", vault.c_str(), failure->c_str());
        std::exit(1);
    }
    ombrel::db::Pool pool(index->databaseFile());
    std::vector<ombrel::IndexedFile> targets;
    for (const ombrel::IndexedFile& file : index->allFiles())
        if (ombrel::sys::graphemeCount(file.filename) >= ombrel::AutoLinkState::kMinimumNameLength) targets.push_back(file);

    std::vector<Found> before, after;
    std::size_t floorNotes = 0;
    const std::vector<double> ms = interleavedMedians(runs, {
        [&] {
            floorNotes = 0;
            for (const auto& target : targets) {
                forEachCandidate(pool, target, [&](const ombrel::db::Row&, std::u16string_view text) {
                    floorNotes += !text.empty();
                    return true;
                });
            }
        },
        [&] {
            before.clear();
            for (const auto& target : targets) {
                const std::u16string name = foldedName(target.filename);
                std::size_t found = 0;
                forEachCandidate(pool, target, [&](const ombrel::db::Row& r, std::u16string_view text) {
                    std::size_t lineStart = 0;
                    for (std::int64_t line = 1; lineStart <= text.size(); ++line) {
                        std::size_t lineEnd = std::min(text.find(u'\n', lineStart), text.size());
                        std::u16string_view units(text.data() + lineStart, lineEnd - lineStart);
                        if (!units.empty() && units.back() == u'\r') units.remove_suffix(1);
                        if (oldRuleMentions(name, units)) {
                            before.push_back({target.filename, ombrel::IndexedFile::fromRow(r).path, line,
                                              std::string(ombrel::text::trimWhitespace(ombrel::sys::utf16ToUtf8(units)))});
                            ++found;
                            break;
                        }
                        lineStart = lineEnd + 1;
                    }
                    return found < ombrel::LinkStore::kMentionLimit;
                });
            }
        },
        [&] {
            after.clear();
            for (const auto& target : targets) {
                for (const ombrel::UnlinkedMention& m : index->unlinkedMentions(target.filename, target.id))
                    after.push_back({target.filename, m.file.path, m.lineNumber, m.contextLine});
            }
        },
        [&] { (void)ombrel::AutoLinkState::search({index}); },
    });
    const auto targetsOf = [](const std::vector<Found>& list) {
        std::set<std::string> names;
        for (const Found& f : list) names.insert(f.target);
        return names.size();
    };
    const double floor = ms[0];
    std::printf("\nrust-web-src: %zu notes, %zu names asked, %zu candidate notes read per scan, %d runs (medians)\n",
                index->allFiles().size(), targets.size(), floorNotes, runs);
    std::printf("  floor (candidate notes read and decoded, no rule): %.1f ms\n", floor);
    std::printf("  old rule, 1 thread:  %.3fx the floor, %zu mentions across %zu notes\n", ms[1] / floor,
                before.size(), targetsOf(before));
    std::printf("  rule now, 1 thread:  %.3fx the floor, %zu mentions across %zu notes\n", ms[2] / floor, after.size(),
                targetsOf(after));
    std::printf("  search, %d threads:   %.3fx the floor (the Auto-Link scan as the app runs it)\n",
                ombrel::AutoLinkState::kSearchThreads, ms[3] / floor);

    const auto print = [](const Found& f) {
        std::string context = f.context.size() > 110 ? f.context.substr(0, 107) + "..." : f.context;
        std::printf("    [[%s]]  %s:%lld  %s\n", f.target.c_str(), f.source.c_str(), static_cast<long long>(f.line),
                    context.c_str());
    };
    std::printf("  20 mentions found now (every %zu-th):\n", std::max<std::size_t>(1, after.size() / 20));
    for (std::size_t i = 0; i < std::min<std::size_t>(20, after.size()); ++i) print(after[i * std::max<std::size_t>(1, after.size() / 20)]);
    std::set<Found> kept(after.begin(), after.end());
    std::vector<Found> dropped;
    for (const Found& f : before)
        if (!kept.contains(f)) dropped.push_back(f);
    std::printf("  10 of the %zu mentions only the old rule found (every %zu-th):\n", dropped.size(),
                std::max<std::size_t>(1, dropped.size() / 10));
    for (std::size_t i = 0; i < std::min<std::size_t>(10, dropped.size()); ++i) {
        print(dropped[i * std::max<std::size_t>(1, dropped.size() / 10)]);
    }
}

// ---- Link All on the real vault: the longest stall of the main thread
//
// A copy of the vault open in the workspace (real folder watch and index), the note with the most mentions open
// in a tab with an unsaved edit (so Link All writes it through the tab, on the main thread), the Auto-Link window
// showing the scan's result; "Link All" is pressed and the main thread's longest gap (a 1 ms heartbeat timer) is
// taken until the pass has ended, beside the 100 ms target and the same heartbeat with nothing to do, and the
// whole pass is timed. Each run starts from a fresh copy. The texts written are compared with linking the
// mentions one at a time in the window's order.

// The texts one-at-a-time linking in the window's order would leave: each suggestion's rewrite of the text the
// previous one left, per note.
std::map<QString, QString> linkedOneByOne(const QList<ombrel::AutoLinkGroup>& groups) {
    std::map<QString, QString> texts;
    for (const ombrel::AutoLinkGroup& group : groups) {
        for (const ombrel::AutoLinkSuggestion& s : group.suggestions) {
            const QString path = s.vaultRootURL + "/" + s.sourcePath;
            auto at = texts.find(path);
            if (at == texts.end()) {
                const std::string bytes = ombrel::sys::readFile(path.toStdString());
                at = texts.emplace(path, QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))).first;
            }
            if (auto linked = ombrel::DocumentTabs::replaceMention(at->second, s.lineNumber, s.targetFilename,
                                                                   s.targetLinkName))
                at->second = *linked;
        }
    }
    return texts;
}

// What a Link All pass did to a copy of the vault: the notes it changed, the wiki-links it added, and the Markdown
// links (as the preview's parser reads them) of those notes that are not the same before and after.
struct LinkAllOutcome {
    std::size_t notesChanged = 0;
    std::ptrdiff_t linksMade = 0;
    std::size_t markdownLinks = 0;  // in the changed notes, before the pass
    std::size_t markdownLinksLost = 0;   // before and not after: gone, or their destination changed
    std::size_t markdownLinksAdded = 0;  // after and not before
    std::vector<std::string> notesWithLinksChanged;
};

LinkAllOutcome linkAllOutcome(const fs::path& pristine, const fs::path& copy) {
    LinkAllOutcome out;
    for (const auto& e : fs::recursive_directory_iterator(pristine)) {
        if (!e.is_regular_file()) continue;
        const fs::path relative = fs::relative(e.path(), pristine);
        const std::string before = ombrel::sys::readFile(e.path().string());
        const std::string after = ombrel::sys::readFile((copy / relative).string());
        if (before == after) continue;
        ++out.notesChanged;
        out.linksMade += std::ptrdiff_t(ombrel::noteWikiLinks(ombrel::sys::utf8ToUtf16(after)).size()) -
                         std::ptrdiff_t(ombrel::noteWikiLinks(ombrel::sys::utf8ToUtf16(before)).size());
        std::multiset<std::string> was;
        for (std::string& link : ombrel::test::markdownLinksByCMark(before)) was.insert(std::move(link));
        out.markdownLinks += was.size();
        std::size_t added = 0;
        for (const std::string& link : ombrel::test::markdownLinksByCMark(after)) {
            const auto found = was.find(link);
            if (found == was.end()) ++added;
            else was.erase(found);
        }
        out.markdownLinksLost += was.size();
        out.markdownLinksAdded += added;
        if (!was.empty() || added > 0) out.notesWithLinksChanged.push_back(relative.string());
    }
    return out;
}

bool linkAllStall(const fs::path& pristine, const fs::path& work, int runs) {
    using namespace ombrel;
    const fs::path copy = work / "link-all-vault";
    const FilePath root = FilePath::fromPath(QString::fromStdString(copy.string()));
    std::vector<double> stalls, passSeconds, idleStalls;
    std::size_t notes = 0, mentions = 0, differing = 0;
    LinkAllOutcome outcome;
    int busiestMentions = 0;
    for (int round = 0; round < runs; ++round) {
        fs::remove_all(copy);
        run("cp -r " + quoted(pristine) + " " + quoted(copy));
        WorkspaceManager workspace(WorkspaceServices::production());  // the runs after the first restore the copy
        const auto& locations = workspace.locationList().locations();
        if (std::none_of(locations.begin(), locations.end(), [&](const auto& l) { return l.url == root; }) &&
            !workspace.locationList().addLocation(root)) {
            std::fprintf(stderr, "autolink-bench: cannot open %s\n", copy.c_str());
            std::exit(1);
        }
        if (!waitUntil([&] { return workspace.indexDriver().passesInFlight() == 0; }, 1800)) std::abort();
        const auto vaults = workspace.locationList().vaultsInSidebarOrder();
        AutoLinkState state(*workspace.services().background);
        state.scan(vaults);
        if (!waitUntil([&] { return !state.isScanning(); }, 600)) std::abort();
        mentions = std::size_t(state.totalFound());
        std::map<QString, QString> expected = linkedOneByOne(state.groups());
        notes = expected.size();
        // The note with the most mentions open in a tab, as the user may have it.
        std::map<QString, int> perNote;
        for (const AutoLinkGroup& g : state.groups())
            for (const AutoLinkSuggestion& s : g.suggestions) ++perNote[s.vaultRootURL + "/" + s.sourcePath];
        const auto busiest = std::max_element(perNote.begin(), perNote.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        if (busiest != perNote.end()) workspace.documentTabs().openFile(FilePath::fromPath(busiest->first));
        busiestMentions = busiest != perNote.end() ? busiest->second : 0;

        AutoLinkView view(state, autoLinkActions(workspace));
        view.resize(520, 500);
        view.show();
        waitUntil([] { return false; }, 0.3);

        StallMeter heartbeat;
        heartbeat.start();
        waitUntil([] { return false; }, 1.0);
        idleStalls.push_back(heartbeat.stop());

        // An edit the editor has not handed over yet (so no autosave takes it first): the note goes through its
        // tab, on the main thread, with the edit.
        if (busiest != perNote.end()) {
            workspace.documentTabs().setCurrentFileText(workspace.documentTabs().currentFileText() + "\n");
            expected[busiest->first] += "\n";
        }
        bool pressed = false;
        heartbeat.start();
        const auto start = Clock::now();
        QTimer::singleShot(0, [&] {
            view.linkAllButton()->click();
            pressed = true;
        });
        if (!waitUntil([&] { return pressed && !state.isLinking(); }, 3600)) std::abort();
        passSeconds.push_back(secondsSince(start));
        stalls.push_back(heartbeat.stop());

        differing = 0;
        for (const auto& [path, text] : expected) {
            const std::string bytes = sys::readFile(path.toStdString());
            differing += QString::fromUtf8(bytes.data(), qsizetype(bytes.size())) != text;
        }
        outcome = linkAllOutcome(pristine, copy);
        std::printf("  link all, run %d: longest stall %.1f ms, pass %.2f s\n", round + 1, stalls.back(),
                    passSeconds.back());
        std::fflush(stdout);
    }
    std::printf("\nLink All on rust-web-src: %zu mentions in %zu notes, the one with the most (%d) open in a tab with "
                "an unsaved edit, %d runs (medians)\n",
                mentions, notes, busiestMentions, runs);
    std::printf("  longest main-thread stall:   %.1f ms (target < 100 ms); idle heartbeat's longest gap %.1f ms\n",
                median(stalls), median(idleStalls));
    std::printf("  whole pass, press to done:   %.2f s\n", median(passSeconds));
    std::printf("  notes whose text differs from linking one at a time in the window's order: %zu\n", differing);
    std::printf("  notes changed %zu, links made %td; their Markdown links (cmark-gfm, as the preview reads them) "
                "%zu before, gone or changed %zu, new %zu (both must be 0)\n",
                outcome.notesChanged, outcome.linksMade, outcome.markdownLinks, outcome.markdownLinksLost,
                outcome.markdownLinksAdded);
    for (const std::string& note : outcome.notesWithLinksChanged) std::printf("    links changed: %s\n", note.c_str());
    return outcome.markdownLinksLost == 0 && outcome.markdownLinksAdded == 0;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "ombrel-autolink-bench";
    fs::path rustWeb;
    std::size_t count = 10000;
    int runs = 3;
    int linkAllRuns = 3;
    bool linkAllOnly = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 < argc && flag == "--work") work = argv[i + 1];
        else if (i + 1 < argc && flag == "--count") count = std::strtoull(argv[i + 1], nullptr, 10);
        else if (i + 1 < argc && flag == "--runs") runs = std::atoi(argv[i + 1]);
        else if (i + 1 < argc && flag == "--rust-web") rustWeb = argv[i + 1];
        else if (i + 1 < argc && flag == "--link-all-runs") linkAllRuns = std::atoi(argv[i + 1]);
        else if (i + 1 < argc && flag == "--only" && std::string(argv[i + 1]) == "link-all") linkAllOnly = true;
        else {
            std::fprintf(stderr, "usage: autolink-bench [--work DIR] [--count N] [--runs N] [--rust-web DIR] "
                                 "[--link-all-runs N] [--only link-all]\n");
            return 2;
        }
    }
    fs::create_directories(work);
    setenv("HOME", work.c_str(), 1);  // the diagnostic log of a failing pass stays in the work folder
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    if (rustWeb.empty()) rustWeb = rustWebVault(work);
    if (linkAllOnly) return linkAllStall(rustWeb, work, linkAllRuns) ? 0 : 1;
    if (!regionsAgree(rustWeb)) return 1;
    if (count == 0) {  // the real vault alone
        realVault(rustWeb, work, runs);
        return linkAllStall(rustWeb, work, linkAllRuns) ? 0 : 1;
    }
    const fs::path vault = generatedVault(work, count);
    auto index = std::make_shared<ombrel::VaultIndex>(vault.string(), (work / "indexes").string());
    if (const auto failure = index->indexAllFiles(false)) {  // a no-change pass once the index exists
        std::fprintf(stderr, "indexing failed: %s\n", failure->c_str());
        return 1;
    }
    const std::vector<std::shared_ptr<ombrel::VaultIndex>> vaults{index};

    std::size_t floorMentions = 0, singleMentions = 0, parallelMentions = 0;
    const auto mentions = [](const QList<ombrel::AutoLinkGroup>& groups) {
        std::size_t total = 0;
        for (const auto& group : groups) total += std::size_t(group.suggestions.size());
        return total;
    };
    ombrel::BackgroundWork background;
    ombrel::AutoLinkState state(background);
    const std::vector<double> ms = interleavedMedians(runs, {
        [&] {
            floorMentions = 0;
            for (const ombrel::IndexedFile& file : index->allFiles()) {
                if (ombrel::sys::graphemeCount(file.filename) < 3) continue;
                floorMentions += index->unlinkedMentions(file.filename, file.id).size();
            }
        },
        [&] { singleMentions = mentions(ombrel::AutoLinkState::search(vaults, 1)); },
        [&] { parallelMentions = mentions(ombrel::AutoLinkState::search(vaults)); },
        [&] { (void)ombrel::AutoLinkState::linkTargets(index->allFiles()); },
        [&] { (void)index->allFiles(); },
        [&] {
            state.scan(vaults);
            if (!waitUntil([&] { return !state.isScanning(); }, 600)) std::abort();
        },
    });
    if (singleMentions != floorMentions || parallelMentions != floorMentions ||
        std::size_t(state.totalFound()) != floorMentions) {
        std::fprintf(stderr, "the searches disagree: floor %zu, single %zu, parallel %zu, scan %lld\n", floorMentions,
                     singleMentions, parallelMentions, static_cast<long long>(state.totalFound()));
        return 1;
    }
    const double floor = ms[0];
    const double linkNames = std::max(0.0, ms[3] - ms[4]);  // the step alone, without reading the list
    std::printf("autolink-bench: %zu notes, %zu mentions, %u cores, %d runs (medians)\n", count, floorMentions,
                std::thread::hardware_concurrency(), runs);
    std::printf("  floor (one thread: allFiles + unlinkedMentions per name): %.1f ms\n", floor);
    std::printf("  search, 1 thread:        %.3fx the floor (target <= 1.1)\n", ms[1] / floor);
    std::printf("  link names alone:        %.4fx the floor (target <= 0.02)\n", linkNames / floor);
    std::printf("  search, %d threads:       %.3fx the floor (target <= 0.6 on 4+ cores)\n",
                ombrel::AutoLinkState::kSearchThreads, ms[2] / floor);
    std::printf("  whole scan() to applied: %.3fx the floor\n", ms[5] / floor);

    realVault(rustWeb, work, runs);
    return linkAllStall(rustWeb, work, linkAllRuns) ? 0 : 1;
}
