/*
 * Turns a list of ids and bookmark bytes into JSON and back. Decoding is all or nothing: one bad
 * element refuses the whole list.
 */
#include "app/workspace/StoredBookmark.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ombrel {

QByteArray StoredBookmark::encodeList(const QList<StoredBookmark>& list) {
    QJsonArray array;
    for (const StoredBookmark& entry : list) {
        array.append(QJsonObject{
            {QStringLiteral("id"), entry.id.toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("bookmarkData"), QString::fromLatin1(entry.bookmarkData.toBase64())},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<StoredBookmark>> StoredBookmark::decodeList(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;

    QList<StoredBookmark> list;
    for (const QJsonValue& element : document.array()) {
        const QJsonValue id = element[QStringLiteral("id")];
        const QJsonValue data = element[QStringLiteral("bookmarkData")];
        // Looking up a key in a value that is no object gives Undefined, so the lookups above may
        // precede this check.
        if (!element.isObject() || !id.isString() || !data.isString()) return std::nullopt;
        const QUuid uuid = QUuid::fromString(id.toString());
        // fromString returns the null id for unreadable text too; comparing the text accepts only
        // a null id that was really written out.
        if (uuid.isNull() && id.toString() != QUuid().toString(QUuid::WithoutBraces)) return std::nullopt;
        // Aborting on errors refuses malformed Base64, where the default would skip invalid
        // characters.
        const auto bytes = QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes) return std::nullopt;
        list.append(StoredBookmark{uuid, *bytes});
    }
    return list;
}

}  // namespace ombrel
