// The probe's parse command prints what the parser and front matter support give.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/TempDir.h"

namespace ombrel {
namespace {

using nlohmann::json;
using test::runCommand;
using test::shellQuote;

// Runs the probe through a shell and parses its output as JSON. `args` is inserted unquoted, so
// callers must quote paths themselves. A nonzero exit is recorded without stopping, and output
// that isn't JSON then makes json::parse throw, which also fails the test.
json probe(const std::string& args) {
    int status = -1;
    std::string out = runCommand(shellQuote(OMBREL_PROBE_PATH) + " " + args, &status);
    EXPECT_EQ(status, 0) << out;
    return json::parse(out);
}

TEST(ParseProbe, PrintsLinksTagsAndHeadings) {
    test::ScopedHome home;
    test::TempDir dir;
    auto note = dir.write("n.md", "---\ntags: [Alpha, 'Beta']\n---\n# Title\nSee [[Plan#Goals|the plan]] #later\n");
    json out = probe("parse " + shellQuote(note));
    EXPECT_EQ(out["links"], json::parse(R"([{"target":"Plan","heading":"Goals","alias":"the plan","lineNumber":5}])"));
    EXPECT_EQ(out["tags"], json::parse(R"([{"name":"later","lineNumber":5,"source":"inline"},
        {"name":"alpha","lineNumber":1,"source":"frontmatter"},{"name":"beta","lineNumber":1,"source":"frontmatter"}])"));
    EXPECT_EQ(out["headings"], json::parse(R"([{"text":"Title","level":1,"lineNumber":4}])"));
}

TEST(ParseProbe, PrintsFrontMatter) {
    test::ScopedHome home;
    test::TempDir dir;
    json out = probe("parse --frontmatter " + shellQuote(dir.write("crlf.md", "---\r\nkey: value\r\n\r\n  more\r\n---\r\nBody\r\n")));
    // Line breaks in the value and rawText become LF while the body keeps CR LF. The value loses
    // the indent of "  more", which rawText keeps. lineCount 5 includes both "---" lines and the
    // blank one.
    EXPECT_EQ(out["frontmatter"], json::parse(R"({"fields":[{"key":"key","value":"value\n\nmore"}],
        "rawText":"key: value\n\n  more","body":"Body\r\n","lineCount":5})"));
    out = probe("parse --frontmatter " + shellQuote(dir.write("plain.md", "just text")));
    EXPECT_TRUE(out["frontmatter"].is_null());
}

}  // namespace
}  // namespace ombrel
