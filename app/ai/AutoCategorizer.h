// The categoriser: a pass over the open vaults that gives each note needing one an automatic category, one request
// at a time, newest notes first, at most 500 notes per vault and pass; and the pieces the after-save categoriser
// and the Smart Categories panel share with it (the request with its reply parse, the content hash, the write).
// One per process, on the main thread; the settings window starts passes and shows `state`.
#pragma once

#include "app/agent/LlmEndpoint.h"
#include "core/ai/CategoryPrompt.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QNetworkAccessManager;

namespace ombrel {

class MessagesCall;
class Preferences;
class VaultIndex;

class AutoCategorizer final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kEnabledKey = "ombrel.smartCategories.enabled.v1";
    static constexpr const char* kDomain = "AutoCategorizer";
    static constexpr std::int64_t kNotesPerRun = 500;
    static constexpr int kMaxTokens = 60;

    struct Running {
        std::int64_t processed = 0;
        std::int64_t total = 0;
        friend bool operator==(const Running&, const Running&) = default;
    };
    struct Completed {
        std::int64_t processed = 0;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    struct Failed {
        QString message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    using State = std::variant<Running, Completed, Failed, Idle>;

    using Log = std::function<void(const QString& line)>;
    using Classified = std::variant<ai::CategoryPrompt::Classification, QString>;

    // `log` takes the skipped-note lines; the diagnostic log when none is given. `manager` must outlive this.
    AutoCategorizer(Preferences& preferences, QNetworkAccessManager& manager, LlmEndpoint endpoint, Log log = {},
                    QObject* parent = nullptr);
    ~AutoCategorizer() override;

    const State& state() const { return state_; }
    // Only the settings window sets this, with its own message (no key, no vault).
    void setFailed(const QString& message);
    bool isRunning() const { return passRunning_; }

    // One pass: categorizeAll over each vault in turn, the next started from the previous one's completion. A
    // start while a pass runs is ignored. Never fails; failures of single notes are logged and passed over.
    void categorizeVaults(std::vector<std::shared_ptr<VaultIndex>> vaults, const QString& apiKey);
    void categorizeAll(std::shared_ptr<VaultIndex> index, const QString& apiKey) {
        categorizeVaults({std::move(index)}, apiKey);
    }

    // The request for one note's user text; `done` gets the category or the error's text. The call is a child of
    // `parent`.
    static MessagesCall* requestCategory(QNetworkAccessManager& manager, const LlmEndpoint& endpoint,
                                         const QString& apiKey, const QString& userText,
                                         std::function<void(const Classified&)> done, QObject* parent);
    // SHA-256 of the text's UTF-8 bytes as 64 lowercase hex digits: for a text read with readNoteText (which keeps
    // a byte-order mark) the index's own content hash of the file.
    static QString contentHash(const QString& text);
    // Writes the note's category in a write block; the error's text when the write failed.
    static std::optional<QString> writeCategory(const VaultIndex& index, std::int64_t fileId, NoteCategory category,
                                                double confidence, const QString& hash, bool isManual);

signals:
    void stateChanged();
    void passFinished();

private:
    struct Pass;
    void setState(State state);
    bool isEnabled() const;
    void startNextVault();
    void startNextNote();
    void classifyFile(std::int64_t fileId, const std::shared_ptr<VaultIndex>& index,
                      std::function<void(const std::optional<QString>& error)> done);
    void endPass();

    Preferences& preferences_;
    QNetworkAccessManager& manager_;
    LlmEndpoint endpoint_;
    Log log_;
    State state_ = Idle{};
    bool passRunning_ = false;
    std::unique_ptr<Pass> pass_;
};

}  // namespace ombrel
