/*
 * Checks the diagnostic log at two levels: whole runs through log, waitForPendingWrites and
 * exportText under a temporary home, and single append and trimFile calls on files the tests write
 * themselves. The whole runs go through inFreshProcess, which keeps their log state and test clock
 * away from the other tests. The peer struct holds no state and just forwards to static members of
 * DiagnosticLog. Trim contents are mostly built from 100-byte lines, so each cut can be worked out
 * by hand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "core/sys/AtomicFile.h"
#include "core/sys/Clock.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/Unicode.h"
#include "tests/support/FreshProcess.h"
#include "tests/support/TempDir.h"

namespace ombrel::test {

// The log's queued operations and its export with given facts, which the class keeps to itself.
struct DiagnosticLogPeer {
    using SystemFacts = DiagnosticLog::SystemFacts;
    static void append(std::string_view bytes, const std::string& path) { DiagnosticLog::append(bytes, path); }
    static void trimFile(const std::string& path) { DiagnosticLog::trimFile(path); }
    static std::string exportText(const SystemFacts& facts) { return DiagnosticLog::exportText(facts); }
};

}  // namespace ombrel::test

using namespace ombrel;
using ombrel::test::DiagnosticLogPeer;
using ombrel::test::TempDir;

namespace {

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out.append(s);
    return out;
}

TEST(DiagnosticLog, FirstLineCreatesAPrivateFileAndLinesKeepTheirOrder) {
    test::inFreshProcess([] {
        test::ScopedHome home;
        DiagnosticLog::log("first");
        DiagnosticLog::log("two\nlines");
        // Lines are queued, so without this wait the read below could come before they reach the
        // file.
        DiagnosticLog::waitForPendingWrites();
        std::string path = home.dataRoot() + "/Parvane/diagnostic.log";
        ASSERT_EQ(DiagnosticLog::logFilePath(), path);
        std::string text = test::readAll(path);
        // A message's own line break is written as it is, so the second entry spans two lines and
        // only its first carries a timestamp. The first timestamp is matched digit by digit, the
        // second loosely.
        std::regex line(
            R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[lifecycle\] first\n\[[^\]]+\] \[lifecycle\] two\nlines\n$)");
        EXPECT_TRUE(std::regex_match(text, line)) << text;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat((home.dataRoot() + "/Parvane").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    });
}

struct TrimCase {
    const char* name;
    std::string content;
    std::string expected;
};

TEST(DiagnosticLog, TrimKeepsTheLastHalfMillionCharactersFromALineStart) {
    const std::string line = repeat("x", 99) + "\n";  // 100 bytes, 100 characters
    const std::string crlfLine = repeat("y", 98) + "\r\n";  // 100 bytes, 99 characters
    std::string over = repeat(line, 10000) + "z";  // 1,000,001 bytes
    std::string noBreak = repeat("a", 1'000'001);
    std::string crlf = repeat(crlfLine, 10001);
    // 1,000,002 bytes in 333,335 characters: the first line goes.
    std::string fewChars = "head\n" + repeat("\xE2\x82\xAC", 333'333) + "\n";
    std::string crlfTail;
    {
        // The last 500,000 characters of `crlf`, with no line-feed character among them.
        auto b = sys::graphemeBoundaries(crlf);
        // Counts back from the last boundary, the end of the text. 10,001 lines of 99 characters
        // make 990,099, so the tail starts at character 490,099, which is 49 characters into a
        // line.
        crlfTail = crlf.substr(b[b.size() - 1 - 500'000]);
    }
    // The threshold is in bytes but the kept part is in characters, and CRLF counts as one. After
    // the cut, the rest of a line is dropped up to its line feed; with no line feed ahead, the cut
    // stays where it fell.
    TrimCase cases[] = {
        {"exactly the threshold", repeat(line, 10000), repeat(line, 10000)},
        {"one byte over", over, ""},
        {"no line break", noBreak, repeat("a", 500'000)},
        {"CRLF is not a line feed", crlf, crlfTail},
        {"fewer characters than kept", fewChars, repeat("\xE2\x82\xAC", 333'333) + "\n"},
    };
    // One byte over: the cut lands inside a line and moves past its line feed: 4,999 lines and "z" stay.
    cases[1].expected = repeat(line, 4999) + "z";
    for (const auto& c : cases) {
        TempDir dir;
        std::string path = dir / "diagnostic.log";
        sys::writeFileAtomically(path, c.content);
        DiagnosticLogPeer::trimFile(path);
        std::string after = test::readAll(path);
        // Comparing sizes first gives a short failure message; EXPECT_EQ on the strings themselves
        // could print up to a megabyte for each side.
        EXPECT_EQ(after.size(), c.expected.size()) << c.name;
        EXPECT_TRUE(after == c.expected) << c.name;
    }
}

TEST(DiagnosticLog, TheAppsLogKeepsItsSizeRuleWhileRunningTheHelpersNever) {
    TempDir dir;
    const std::string full = repeat(repeat("x", 99) + "\n", 10000);  // exactly the threshold
    for (const char* name : {DiagnosticLog::kAppLogFileName, DiagnosticLog::kHelperLogFileName}) {
        std::string path = dir / name;
        sys::writeFileAtomically(path, full);
        // These 14 bytes take the file to 1,000,014, just over the threshold, so a trimmed log
        // ends up shorter than it began and an untrimmed one longer.
        DiagnosticLogPeer::append("one more line\n", path);
        bool trimmed = test::readAll(path).size() < full.size();
        EXPECT_EQ(trimmed, std::string(name) == DiagnosticLog::kAppLogFileName) << name;
    }
}

TEST(DiagnosticLog, TrimStillWorksOnDamagedBytes) {
    TempDir dir;
    std::string path = dir / "diagnostic.log";
    // The last 500,000 characters are exactly 5,000 intact lines, however the damaged bytes at the
    // front are counted.
    sys::writeFileAtomically(path, "\xFF\xFE torn\n" + repeat(repeat("x", 99) + "\n", 10000));
    DiagnosticLogPeer::trimFile(path);
    // The cut lands on a line start and still moves past the next line feed.
    EXPECT_EQ(test::readAll(path), repeat(repeat("x", 99) + "\n", 4999));
}

TEST(DiagnosticLog, ExportWithoutAFileIsTheHeaderAndTheNoEntriesLine) {
    test::inFreshProcess([] {
        test::ScopedHome home;
        sys::setClockForTesting([] { return 0.5; });
        DiagnosticLogPeer::SystemFacts facts;
        facts.shortVersion = std::nullopt;
        facts.buildVersion = std::nullopt;
        facts.osMajor = 6;
        facts.osMinor = 1;
        facts.osPatch = 0;
        facts.hardwareModel = "Test Machine";
        // One byte short of 8 GB must show as 7: the size is cut to whole units, not rounded.
        facts.physicalMemoryBytes = (8ull << 30) - 1;
        // 7325 seconds are 2 hours, 2 minutes and 5 seconds; the export drops the seconds.
        facts.uptimeSeconds = 7325;
        std::string rule;
        for (int i = 0; i < 60; ++i) rule += "\u2500";
        std::string expected =
            "Ombrel Diagnostic Log\n" + rule + "\nExported:  " + DiagnosticLog::formatTimestamp(0.5) +
            "\nOmbrel:    ? (?)\nLinux:     6.1.0\nHardware:  Test Machine\nMemory:    7 GB\n"
            "Uptime:    2h 2m\n" +
            rule + "\n\nNo log entries available.";
        EXPECT_EQ(DiagnosticLogPeer::exportText(facts), expected);
        facts.physicalMemoryBytes = 8ull << 30;
        EXPECT_NE(DiagnosticLogPeer::exportText(facts).find("Memory:    8 GB\n"), std::string::npos);
        sys::setClockForTesting({});

        DiagnosticLog::log("hello");
        // There is no waitForPendingWrites here, so the export itself must include a line that was
        // only just queued.
        std::string text = DiagnosticLogPeer::exportText(facts);
        EXPECT_EQ(text.substr(text.size() - 6), "hello\n");
        EXPECT_FALSE(DiagnosticLog::hardwareModel().empty());
    });
}

}  // namespace
