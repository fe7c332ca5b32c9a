// The visible conversation of the agent chat: its messages, each with the notes its answer cites, and their JSON
// form, in which the session keeps the history between runs. Plain values; they may cross threads freely.
#pragma once

#include "app/agent/LlmTypes.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace ombrel {

// One note an answer cites; every citation is made with a new random id.
struct Citation {
    QUuid id;
    QString path;     // absolute
    QString snippet;  // the excerpt or short label shown with the note
    bool operator==(const Citation&) const = default;
};

// One entry of the visible conversation. Identified by `id`; equal only when every field is.
struct ChatPanelMessage {
    QUuid id;
    Role role = Role::User;
    QString content;
    double createdAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
    QList<Citation> citations;
    bool operator==(const ChatPanelMessage&) const = default;
};

// The history as one compact JSON array: ids as upper-case UUID texts, "createdAt" as the shortest number that
// reads back to the same double, "citations" always written (an empty array when there are none).
QByteArray encodeChatHistory(const QList<ChatPanelMessage>& messages);

// The whole list, or none when anything in it is not as the encoder writes it: a key missing or of another
// JSON type, an id that is not a hyphenated 36-character UUID text (its digits in either case), a role other
// than "user" and "assistant". Keys beyond the known ones are ignored.
std::optional<QList<ChatPanelMessage>> decodeChatHistory(const QByteArray& json);

}  // namespace ombrel

Q_DECLARE_METATYPE(ombrel::Citation)
