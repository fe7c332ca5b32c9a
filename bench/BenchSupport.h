// What the benchmark programs share: timing, quantiles, shell steps and cached generated vaults.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}
inline double millisecondsSince(Clock::time_point start) { return secondsSince(start) * 1000.0; }

// The q-quantile (0..1) of the values, nearest rank.
double quantile(std::vector<double> values, double q);
inline double median(std::vector<double> values) { return quantile(std::move(values), 0.5); }

// Median milliseconds of each of `steps`, run in turn `runs` times, so that a change in the machine's load falls on
// all of them alike.
std::vector<double> interleavedMedians(int runs, const std::vector<std::function<void()>>& steps);

// ASCII text as UTF-16.
inline std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A deterministic Markdown note of at least `size` code units: front matter, then sections of headings, prose with
// bold, italic, code, wiki-links, tags, links and highlights, tasks, a table, a quote, a fenced code block and,
// every third section, a "$$" block; about 39 code units per line.
std::u16string generatedNote(std::size_t size);

// Runs a shell command; a failure ends the benchmark with its command line on stderr.
void run(const std::string& command);
std::string quoted(const std::filesystem::path& p);

// A vault of `count` generated notes under `work`, made once and reused by later runs.
std::filesystem::path generatedVault(const std::filesystem::path& work, std::size_t count);

// The Markdown files of Debian's rust-web-src (fetched with apt-get download into `work` when missing), copied
// into the vault folder `work`/rust-web-src once and reused by later runs.
std::filesystem::path rustWebVault(const std::filesystem::path& work);
// Where the benchmarks look for that vault unless told: the indexing bench's work folder.
std::filesystem::path defaultRustWebWork();

// Each note's file name without its extension, and its text, for every note file of a vault.
using NoteTexts = std::vector<std::pair<std::string, std::string>>;
NoteTexts noteTexts(const std::filesystem::path& vault);

// The indexing pass's floor: seconds for a bare FTS5 table of the index's shape to take every note text in one
// transaction, the texts already in memory; with `wal`, in the index's own journal mode (write-ahead log,
// synchronous NORMAL). Works in `work`, and leaves nothing there.
double ftsFloor(const NoteTexts& texts, const std::filesystem::path& work, bool wal);

}  // namespace ombrel::bench
