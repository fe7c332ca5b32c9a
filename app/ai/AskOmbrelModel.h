// The Ask panel's model: one question answered from the user's notes. A keyword search for the question's content
// words in the first vault (sidebar order) gives at most six sources; their excerpts go with the question in one
// request, and the reply is shown with those sources. Main thread only; nothing here blocks on the network, and the
// search and the reading of the sources run off the main thread (a large vault takes a good part of a second): the
// quit lets them go (BackgroundWork::AtStop::letGo), and what they find reaches only a model still there.
#pragma once

#include "app/agent/LlmEndpoint.h"
#include "core/index/KeywordSearchResults.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class QNetworkAccessManager;

namespace ombrel {

class BackgroundWork;
class KeyStore;
class MessagesCall;
class VaultIndex;
class DocumentTabs;
class LocationList;

class AskOmbrelModel final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDomain = "AskOmbrel";
    static constexpr int kMaxTokens = 400;
    static constexpr int kMaxSources = 6;

    struct Citation {
        QString filename;  // without extension, as the index stores it
        QString path;      // vault-relative
        friend bool operator==(const Citation&, const Citation&) = default;
    };
    struct Answered {
        QString text;
        QList<Citation> citations;
        friend bool operator==(const Answered&, const Answered&) = default;
    };
    struct Error {
        QString text;
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Running {
        friend bool operator==(const Running&, const Running&) = default;
    };
    struct NoKey {
        friend bool operator==(const NoKey&, const NoKey&) = default;
    };
    struct NoVault {
        friend bool operator==(const NoVault&, const NoVault&) = default;
    };
    using State = std::variant<Answered, Error, Idle, Running, NoKey, NoVault>;

    using Vaults = std::function<std::vector<std::shared_ptr<VaultIndex>>()>;
    // Opens the note at an absolute path in the document window and brings the app to the front.
    using OpenNote = std::function<void(const QString& absolutePath)>;
    // The keyword search for a question's sources, off the main thread: the index's own (questionSearch) unless
    // given.
    using Search = std::function<std::vector<SearchResult>(const VaultIndex& vault, const std::string& question)>;

    // The search and the reading of the sources run on `background`, which outlives the model.
    AskOmbrelModel(KeyStore& keys, QNetworkAccessManager& manager, LlmEndpoint endpoint, BackgroundWork& background,
                   Vaults vaults, OpenNote openNote, QObject* parent = nullptr, Search search = {});
    ~AskOmbrelModel() override;

    // The model on the locations' vaults in sidebar order; a source opens among the open documents.
    static AskOmbrelModel* forWorkspace(LocationList& locations, DocumentTabs& documents, KeyStore& keys,
                                        QNetworkAccessManager& manager, LlmEndpoint endpoint,
                                        BackgroundWork& background, QObject* parent);

    const QString& query() const { return query_; }
    // Only the view writes it.
    void setQuery(const QString& query);
    const State& state() const { return state_; }
    void setState(State state);

    // Set by the manager; the view reports its content's height through it.
    std::function<void(double height)> onContentHeightChanged;

    // Answers the trimmed query, from the event loop; an empty one changes nothing.
    void submit();
    // Stops the running question: it publishes nothing more.
    void cancel();
    // Opens a source of the first vault.
    void openCitation(const QString& path);

signals:
    void queryChanged();
    void stateChanged();

private:
    void run(const QString& question, quint64 generation);
    void ask(const QString& question, const QString& key, quint64 generation);
    struct Sources;
    void send(const QString& question, const QString& key, quint64 generation, Sources sources);

    KeyStore& keys_;
    QNetworkAccessManager& manager_;
    LlmEndpoint endpoint_;
    BackgroundWork& background_;
    Vaults vaults_;
    Search search_;
    OpenNote openNote_;
    QString query_;
    State state_ = Idle{};
    // Moved by every submission and cancel; a run that finds it moved publishes nothing.
    quint64 generation_ = 0;
    QPointer<MessagesCall> call_;
};

}  // namespace ombrel
