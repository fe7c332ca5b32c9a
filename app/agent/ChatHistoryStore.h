// Where the agent chat keeps its visible conversation between runs: the compact JSON of the chat records under
// one key, in a settings file of its own beside the preferences. QSettings rewrites its whole file on every
// write, so a long history inside the preferences file would slow every unrelated preference change.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace ombrel {

class Preferences;

class ChatHistoryStore {
public:
    static constexpr const char* kHistoryKey = "so.ombrel.chat.history.v1";
    static constexpr const char* kFileName = "ChatHistory.conf";

    // `filePath` is the settings file; the app's is defaultFilePath().
    explicit ChatHistoryStore(const QString& filePath);
    ~ChatHistoryStore();
    ChatHistoryStore(const ChatHistoryStore&) = delete;
    ChatHistoryStore& operator=(const ChatHistoryStore&) = delete;

    // Beside the preferences file: CONFIG_ROOT/<bundle id>/ChatHistory.conf.
    static QString defaultFilePath();
    QString filePath() const;

    // The stored JSON text, none when nothing is stored.
    std::optional<QByteArray> load() const;
    void save(const QByteArray& json);
    // Returns once every save made so far is on disk.
    void waitForWrites() const;

private:
    std::unique_ptr<Preferences> file_;
};

}  // namespace ombrel
