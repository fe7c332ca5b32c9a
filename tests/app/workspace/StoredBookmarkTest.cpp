/*
 * Checks the stored form of a bookmark list in both directions: exact bytes out of encodeList, the
 * same list back from decodeList, and refusal of malformed input.
 */
#include "app/workspace/StoredBookmark.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(StoredBookmarkTest, EncodesCompactlyWithAnUpperCaseIdAndBase64AndDecodesBack) {
    const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    // The second entry has an empty bookmark, so the round trip below also shows that an empty
    // value survives.
    const QList<StoredBookmark> list{{id, QByteArray("OMBK1\n/v\n1:2")}, {QUuid::createUuid(), QByteArray()}};
    const QByteArray json = StoredBookmark::encodeList(list);
    // The 12 bookmark bytes become 16 Base64 characters without padding. The prefix also pins the
    // key order, bookmarkData before id.
    EXPECT_TRUE(json.startsWith(R"([{"bookmarkData":"T01CSzEKL3YKMToy","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})"))
        << json.toStdString();
    EXPECT_EQ(StoredBookmark::decodeList(json), list);
    EXPECT_EQ(StoredBookmark::encodeList({}), "[]");
}

TEST(StoredBookmarkTest, AnythingButAListOfCompleteEntriesDoesNotDecode) {
    const char* cases[] = {
        "",
        "{}",
        "[1]",
        R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF"}])",
        R"([{"bookmarkData":"AAAA"}])",
        R"([{"id":"not-a-uuid","bookmarkData":"AAAA"}])",
        R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","bookmarkData":"%%%"}])",
        R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","bookmarkData":7}])",
    };
    for (const char* json : cases) EXPECT_FALSE(StoredBookmark::decodeList(json)) << json;
    // Differs from the refused cases only in ways that are allowed: a lower-case id and a present
    // but empty bookmark.
    const auto lowerCase = StoredBookmark::decodeList(R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","bookmarkData":""}])");
    ASSERT_TRUE(lowerCase);
    EXPECT_EQ(lowerCase->size(), 1);
}

}  // namespace
}  // namespace ombrel
