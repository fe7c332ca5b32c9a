/*
 * Turns raw timings into medians and makes the notes and vault folders that get timed. Both vault
 * builders follow one protocol: a folder holding `.complete` is returned as it stands, any other
 * is deleted and refilled, and the marker is written last, so an interrupted build starts over on
 * the next call. Their shell steps go through run(), which ends the process on failure before the
 * marker is reached. noteTexts() loads a vault into memory for ftsFloor(), which keeps file
 * reading out of that timing.
 */
#include "bench/BenchSupport.h"

#include "core/db/Connection.h"
#include "core/index/NoteFileName.h"
#include "core/sys/AtomicFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace ombrel::bench {

// Sorts its own copy, so callers keep their order. Four values at q = 0.5 give 0.5 * 3 + 0.5 = 2,
// the upper of the two middle ones; no interpolation. The empty check must come first, as size() -
// 1 would wrap around.
double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(values.size() - 1, index)];
}

std::u16string generatedNote(std::size_t size) {
    static const char* words[] = {"note",  "garden", "project", "review", "draft", "budget", "library", "meeting",
                                  "travel", "design", "summary", "network", "history", "question", "plan", "idea"};
    std::mt19937 random(42);
    auto word = [&] { return std::string(words[random() % std::size(words)]); };
    auto sentence = [&] {
        std::string s;
        for (int i = 0; i < 10; ++i) {
            std::string w = word();
            // Seven of the fourteen outcomes add markup, so about half of the words stay plain.
            switch (random() % 14) {
                case 0: w = "**" + w + "**"; break;
                case 1: w = "*" + w + "*"; break;
                case 2: w = "`" + w + "`"; break;
                case 3: w = "[[" + w + "]]"; break;
                case 4: w = "#" + w; break;
                case 5: w = "[" + w + "](https://example.org/" + w + ")"; break;
                case 6: w = "==" + w + "=="; break;
                default: break;
            }
            s += (i ? " " : "") + w;
        }
        return s + ".";
    };
    std::string text = "---\ntitle: Generated note\ntags: [bench, notes]\ncreated: 2024-01-01\n---\n\n";
    // The size is tested only between sections, so a note ends with a whole section and usually
    // overshoots; a size no longer than the front matter yields the front matter alone.
    for (int block = 0; text.size() < size; ++block) {
        text += "## " + word() + " " + word() + "\n\n";
        for (int i = 0; i < 12; ++i) text += sentence() + "\n";
        text += "\n- [ ] " + word() + " task\n- [x] " + sentence() + "\n- " + word() + "\n1. " + word() + "\n\n";
        text += "| " + word() + " | " + word() + " |\n| --- | --- |\n| " + word() + " | " + word() + " |\n\n";
        text += "> " + sentence() + "\n\n";
        for (int i = 0; i < 8; ++i) text += sentence() + "\n";
        text += "\n```js\nconst x = **not bold**;\nfunction f() { return [[no link]]; }\n```\n\n";
        if (block % 3 == 0) text += "$$\ne^{i\\pi} + 1 = 0\n$$\n\n";
        for (int i = 0; i < 8; ++i) text += sentence() + "\n";
    }
    // Each byte becomes one code unit, so the length counted above holds only while all the
    // literals are ASCII.
    return ascii(text);
}

// Two steps and three runs go A B A B A B. With no runs, each median is 0.
std::vector<double> interleavedMedians(int runs, const std::vector<std::function<void()>>& steps) {
    std::vector<std::vector<double>> ms(steps.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            auto start = Clock::now();
            steps[k]();
            ms[k].push_back(millisecondsSince(start));
        }
    }
    std::vector<double> out;
    for (auto& values : ms) out.push_back(median(values));
    return out;
}

void run(const std::string& command) {
    // Also nonzero when the shell could not be started.
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string quoted(const std::filesystem::path& p) {
    std::string out = "'";
    // A quote inside closes the string, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::filesystem::path rustWebVault(const std::filesystem::path& work) {
    namespace fs = std::filesystem;
    fs::path vault = work / "rust-web-src";
    if (fs::exists(vault / ".complete")) return vault;
    fs::path download = work / "rust-web-src-deb";
    fs::create_directories(download);
    // A package already downloaded is reused; the glob stays outside the quotes so that the shell
    // expands it.
    run("cd " + quoted(download) + " && (ls rust-web-src_*.deb >/dev/null 2>&1 || apt-get download -qq rust-web-src)");
    run("cd " + quoted(download) + " && rm -rf tree && dpkg-deb -x rust-web-src_*.deb tree");
    // copy_file throws when its target exists, so leftovers of a partial copy must go first.
    fs::remove_all(vault);
    for (const auto& e : fs::recursive_directory_iterator(download / "tree")) {
        // is_regular_file follows links, hence the separate symlink test.
        if (e.is_symlink() || !e.is_regular_file() || e.path().extension() != ".md") continue;
        // Keeping the relative path stops files of the same name in different folders from
        // colliding.
        fs::path target = vault / fs::relative(e.path(), download / "tree");
        fs::create_directories(target.parent_path());
        fs::copy_file(e.path(), target);
    }
    std::ofstream(vault / ".complete").put('\n');
    return vault;
}

std::filesystem::path generatedVault(const std::filesystem::path& work, std::size_t count) {
    // The count is in the name, so vaults of different sizes are cached side by side.
    auto vault = work / ("generated-" + std::to_string(count));
    if (std::filesystem::exists(vault / ".complete")) return vault;
    std::filesystem::remove_all(vault);
    run(std::string(GENERATE_VAULT_PATH) + " " + quoted(vault) + " " + std::to_string(count) + " >/dev/null");
    std::ofstream(vault / ".complete").put('\n');
    return vault;
}

std::filesystem::path defaultRustWebWork() { return std::filesystem::temp_directory_path() / "ombrel-indexing-bench"; }

NoteTexts noteTexts(const std::filesystem::path& vault) {
    namespace fs = std::filesystem;
    NoteTexts texts;
    // Iteration order is unspecified, so the texts come in no fixed order.
    for (const auto& e : fs::recursive_directory_iterator(vault)) {
        auto name = e.path().filename().string();
        if (e.is_regular_file() && !name.starts_with(".") && NoteFileName::isNote(name))
            texts.emplace_back(e.path().stem().string(), sys::readFile(e.path()));
    }
    return texts;
}

double ftsFloor(const NoteTexts& texts, const std::filesystem::path& work, bool wal) {
    namespace fs = std::filesystem;
    fs::path path = work / "floor.sqlite";
    // A table left by an interrupted run would make the CREATE below fail.
    fs::remove(path);
    double seconds = 0;
    {
        db::Connection c(path.string());
        if (wal) {
            c.forEach("PRAGMA journal_mode = WAL", {}, [](const db::Row&) {});
            c.execute("PRAGMA synchronous = NORMAL");
        }
        c.execute("CREATE VIRTUAL TABLE files_fts USING fts5(filename, content, tokenize='porter unicode61')");
        // Starts after the table is made and stops after COMMIT, so the commit's cost is counted.
        auto start = Clock::now();
        c.execute("BEGIN");
        std::int64_t rowid = 0;
        for (const auto& [filename, content] : texts)
            c.execute("INSERT INTO files_fts(rowid, filename, content) VALUES(?, ?, ?)", {++rowid, filename, content});
        c.execute("COMMIT");
        seconds = secondsSince(start);
    }
    fs::remove(path);
    // Without `wal` these are normally absent, and remove() then just returns false.
    fs::remove(path.string() + "-wal");
    fs::remove(path.string() + "-shm");
    return seconds;
}

}  // namespace ombrel::bench
