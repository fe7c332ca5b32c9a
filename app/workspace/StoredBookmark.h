// The persisted form of one location: its id and bookmark. The list is stored as compact JSON, an array of
// {"id": upper-case UUID, "bookmarkData": Base64} objects in sidebar order.
#pragma once

#include <QByteArray>
#include <QList>
#include <QUuid>

#include <optional>

namespace ombrel {

struct StoredBookmark {
    QUuid id;
    QByteArray bookmarkData;

    friend bool operator==(const StoredBookmark&, const StoredBookmark&) = default;

    static QByteArray encodeList(const QList<StoredBookmark>& list);
    // None unless the bytes are a JSON array whose every element has a valid "id" and Base64 "bookmarkData".
    static std::optional<QList<StoredBookmark>> decodeList(const QByteArray& json);
};

}  // namespace ombrel
