// The passes that read less give exactly the rows of a pass that reads and hashes every note: after each of a
// few hundred random changes to a vault, one index follows with passes limited to the changed paths (as the
// folder watch reports them), one with whole passes that skip notes whose recorded status is unchanged, and one
// with passes that hash everything; every table the pass writes must be the same in all three.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>

#include "core/db/Pool.h"
#include "core/index/VaultIndex.h"
#include "tests/core/index/IndexedVault.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Every row of every table the pass writes (the indexing time aside), one line per row.
std::string rowsOf(const VaultIndex& index) {
    db::Pool pool(index.databaseFile());
    return pool.read([](db::Connection& c) {
        std::string out;
        for (const char* sql : {
                 "SELECT 'files', id, path, filename, content_hash, modified_at FROM files ORDER BY id",
                 "SELECT 'fts', rowid, filename, content FROM files_fts ORDER BY rowid",
                 "SELECT 'link', id, source_file_id, target_name, target_file_id, line_number, display_text, context "
                 "FROM links ORDER BY id",
                 "SELECT 'tag', id, file_id, tag, line_number, source FROM tags ORDER BY id",
                 "SELECT 'heading', id, file_id, text, level, line_number FROM headings ORDER BY id",
                 "SELECT 'name', rowid, filename FROM files_name_trigram ORDER BY rowid",
                 "SELECT 'lines', file_id, content_hash, hex(lines), hex(marker_lines) FROM files_lines ORDER BY file_id",
             }) {
            c.forEach(sql, {}, [&](const db::Row& r) {
                for (int i = 0; i < r.columnCount(); ++i) out += (r.isNull(i) ? "NULL" : r.text(i)) + "|";
                out += '\n';
            });
        }
        return out;
    });
}

// The rows only one side holds, for a readable failure.
std::string difference(const std::string& actual, const std::string& expected) {
    auto lines = [](const std::string& text) {
        std::multiset<std::string> out;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.insert(text.substr(start, end - start));
        return out;
    };
    const auto a = lines(actual), e = lines(expected);
    std::string out;
    for (const auto& line : a)
        if (a.count(line) > e.count(line)) out += "  + " + line.substr(0, 160) + "\n";
    for (const auto& line : e)
        if (e.count(line) > a.count(line)) out += "  - " + line.substr(0, 160) + "\n";
    return out;
}

class PassEquivalence : public ::testing::Test {
protected:
    ~PassEquivalence() override { sys::setClockForTesting({}); }

    std::string at(const std::string& relative) const { return vault / relative; }

    // The note files now in the vault (regular files and links to them), and its folders.
    Paths notes(bool regularOnly = false) const {
        Paths out;
        for (const auto& e : fs::recursive_directory_iterator(vault.path())) {
            const auto name = e.path().filename().string();
            if (name.starts_with(".") || e.path().extension() != ".md") continue;
            if (e.is_symlink() ? !regularOnly : e.is_regular_file()) out.push_back(fs::relative(e.path(), vault.path()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    Paths folders() const {
        Paths out;
        for (const auto& e : fs::recursive_directory_iterator(vault.path()))
            if (e.is_directory() && !e.is_symlink()) out.push_back(fs::relative(e.path(), vault.path()));
        std::sort(out.begin(), out.end());
        return out;
    }
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    std::string text() {
        static const char* const words[] = {"alpha", "beta", "gamma", "delta", "plan", "note", "idea", "café"};
        std::string t = "# " + std::string(words[below(8)]) + "\n\n";
        const Paths existing = notes();
        for (int i = 0, n = 1 + below(6); i < n; ++i) {
            t += words[below(8)];
            t += ' ';
            if (below(3) == 0 && !existing.empty()) t += "[[" + fs::path(pick(existing)).stem().string() + "]] ";
            if (below(4) == 0) t += "#tag" + std::to_string(below(5)) + " ";
            if (below(5) == 0) t += "\n## Part " + std::to_string(i) + "\n";
        }
        return t + "\n";
    }
    std::string freshName() { return "n" + std::to_string(nextName++) + ".md"; }
    static void writeBytes(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    // One random change; the paths a folder watch would report for it.
    Paths change() {
        const Paths regular = notes(true);
        const Paths all = notes();
        const Paths dirs = folders();
        switch (below(14)) {
        case 0: {  // an edit that keeps the size
            const std::string& p = pick(regular);
            std::string bytes = test::readAll(at(p));
            for (int i = 0; i < 3 && !bytes.empty(); ++i) bytes[below(int(bytes.size()))] = char('a' + below(26));
            writeBytes(at(p), bytes);
            return {p};
        }
        case 1: {  // an edit, then the old modification time put back (touch -d)
            const std::string& p = pick(regular);
            struct stat st {};
            ::stat(at(p).c_str(), &st);
            writeBytes(at(p), below(2) ? text() : std::string(std::size_t(st.st_size), 'x'));
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, at(p).c_str(), times, 0);
            return {p};
        }
        case 2: {  // a rename in its folder
            const std::string& p = pick(all);
            const std::string to = (fs::path(p).parent_path() / freshName()).string();
            fs::rename(at(p), at(to));
            return {p, to};
        }
        case 3: {  // a move to another folder
            const std::string& p = pick(all);
            const std::string to = (fs::path(pick(dirs)) / fs::path(p).filename()).string();
            if (fs::exists(at(to)) || fs::is_symlink(at(to))) return {};
            fs::rename(at(p), at(to));
            return {p, to};
        }
        case 4: {  // a removal
            const std::string& p = pick(all);
            fs::remove(at(p));
            return {p};
        }
        case 5:
        case 6: {  // a new note
            const std::string p = (fs::path(pick(dirs)) / freshName()).string();
            writeBytes(at(p), text());
            return {p};
        }
        case 7: {  // a note replaced by a link to another note
            const std::string& p = pick(all);
            const std::string& target = pick(regular);
            if (target == p) return {};
            fs::remove(at(p));
            fs::create_symlink(at(target), at(p));
            return {p};
        }
        case 8: {  // only touched
            const std::string& p = pick(regular);
            ::utimensat(AT_FDCWD, at(p).c_str(), nullptr, 0);
            return {p};
        }
        case 9: {  // a folder renamed
            const std::string& d = pick(dirs);
            if (d == "." || d.empty()) return {};
            const std::string to = (fs::path(d).parent_path() / ("f" + std::to_string(nextName++))).string();
            fs::rename(at(d), at(to));
            return {d, to};
        }
        case 10: {  // a second hard link to a note
            const std::string p = (fs::path(pick(dirs)) / freshName()).string();
            fs::create_hard_link(at(pick(regular)), at(p));
            return {p};
        }
        case 11: {  // bytes that are not UTF-8, later written again as text
            const std::string& p = pick(regular);
            writeBytes(at(p), below(2) ? std::string("bad \xff\xfe bytes\n") : text());
            return {p};
        }
        case 12: {  // a new folder with notes, or a hidden note
            if (below(2)) {
                const std::string d = "f" + std::to_string(nextName++);
                fs::create_directories(at(d + "/inner"));
                writeBytes(at(d + "/" + freshName()), text());
                writeBytes(at(d + "/inner/" + freshName()), text());
                return {d};
            }
            const std::string p = "." + freshName();
            writeBytes(at(p), text());
            return {p};
        }
        default: {  // the same bytes written again; the loop changes them right after the next passes
            const std::string& p = pick(regular);
            writeBytes(at(p), test::readAll(at(p)));
            quickSecondEdit = p;
            return {p};
        }
        }
    }

    // One pass of each kind; the three must agree.
    void passes(const Paths& changed) {
        limited.indexFiles(false, PassScope::of(changed));
        recorded.indexAllFiles(false);
        hashed.indexFiles(false, PassScope::all(), IndexingPass::Mode::fullHash);
        readByRecorded += recorded.lastPassReport().notesRead;
        readByHashed += hashed.lastPassReport().notesRead;
    }

    test::ScopedHome home;
    test::TempDir vault, limitedIndexes, recordedIndexes, hashedIndexes;
    VaultIndex limited{vault.path(), limitedIndexes.path()};
    VaultIndex recorded{vault.path(), recordedIndexes.path()};
    VaultIndex hashed{vault.path(), hashedIndexes.path()};
    std::mt19937 random{20};
    int nextName = 0;
    std::optional<std::string> quickSecondEdit;
    std::size_t readByRecorded = 0, readByHashed = 0;
};

TEST_F(PassEquivalence, PassesThatReadLessEndWithTheRowsOfAPassThatHashesEverything) {
    for (const char* folder : {"a", "a/deep", "b", "c"}) fs::create_directories(at(folder));
    for (int i = 0; i < 60; ++i) writeBytes(at(pick(folders()) + "/" + freshName()), text());
    test::outlastTheRecordWindow();
    passes({});  // a first pass of each: the limited one has no list of links yet and looks everywhere
    ASSERT_EQ(difference(rowsOf(limited), rowsOf(hashed)), "");
    ASSERT_EQ(difference(rowsOf(recorded), rowsOf(hashed)), "");
    ASSERT_GT(notes().size(), 50u);

    for (int step = 0; step < 320; ++step) {
        Paths changed = change();
        // Now and then several changes before any pass, found only once their times are old: by their records.
        if (step % 40 == 39) {
            for (int i = 0; i < 6; ++i) {
                const Paths more = change();
                changed.insert(changed.end(), more.begin(), more.end());
            }
            test::outlastTheRecordWindow();
        }
        passes(changed);
        // Two edits of one note inside the two-second window, with passes between them: the second keeps the size.
        if (quickSecondEdit) {
            const std::string p = *std::exchange(quickSecondEdit, std::nullopt);
            std::string bytes = test::readAll(at(p));
            if (!bytes.empty()) bytes[0] = bytes[0] == 'z' ? 'y' : 'z';
            writeBytes(at(p), bytes);
            passes({p});
            changed.push_back(p);
        }
        const std::string expected = rowsOf(hashed);
        std::string paths;
        for (const auto& p : changed) paths += " " + p;
        ASSERT_EQ(difference(rowsOf(limited), expected), "") << "limited pass, step " << step << ":" << paths;
        ASSERT_EQ(difference(rowsOf(recorded), expected), "") << "recorded pass, step " << step << ":" << paths;
    }
    EXPECT_LT(readByRecorded * 3, readByHashed) << "the recorded passes skipped most notes";
}

}  // namespace
}  // namespace ombrel
