/*
 * A question passes through queued steps: submit schedules run, run reads the key, ask finds the
 * sources on a background lane, and send starts the request whose reply becomes the state. The
 * generation number taken at submission travels along, and a step that resumes after waiting
 * compares it with generation_ and stops if it has moved. Results reach the view only through
 * setState and its signal. The background work touches no member of the model, so generation_ and
 * call_ need no lock.
 */
#include "app/ai/AskOmbrelModel.h"

#include "app/ai/MessagesCall.h"
#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/KeyStore.h"
#include "app/workspace/DocumentTabs.h"
#include "app/workspace/LocationList.h"
#include "app/workspace/NoteText.h"
#include "core/ai/AskPrompt.h"
#include "core/index/VaultIndex.h"

namespace ombrel {

namespace {

// The lane the questions' searches and reads run on, one question at a time. What they find is of no use once the
// app quits, and a search of a large vault sees no stop: the quit lets it go.
BackgroundWork::Lane& sourcesLane(BackgroundWork& background) {
    return background.lane(QStringLiteral("ask sources"), 1, false, BackgroundWork::AtStop::letGo);
}

}  // namespace

// A question's sources, found off the main thread.
struct AskOmbrelModel::Sources {
    QList<Citation> citations;
    std::vector<ai::AskPrompt::Excerpt> excerpts;
};

AskOmbrelModel::AskOmbrelModel(KeyStore& keys, QNetworkAccessManager& manager, LlmEndpoint endpoint,
                               BackgroundWork& background, Vaults vaults, OpenNote openNote, QObject* parent,
                               Search search)
    : QObject(parent),
      keys_(keys),
      manager_(manager),
      endpoint_(std::move(endpoint)),
      background_(background),
      vaults_(std::move(vaults)),
      search_(search ? std::move(search) : [](const VaultIndex& vault, const std::string& question) {
          return vault.questionSearch(question);
      }),
      openNote_(std::move(openNote)) {}

AskOmbrelModel::~AskOmbrelModel() = default;

AskOmbrelModel* AskOmbrelModel::forWorkspace(LocationList& locations, DocumentTabs& documents, KeyStore& keys,
                                             QNetworkAccessManager& manager, LlmEndpoint endpoint,
                                             BackgroundWork& background, QObject* parent) {
    // The two functions live as long as the model, which may outlast the workspace objects. Once
    // those are gone, the vault list is empty, which ask turns into NoVault, and opening a note
    // does nothing.
    QPointer<LocationList> weakLocations(&locations);
    QPointer<DocumentTabs> weakDocuments(&documents);
    return new AskOmbrelModel(
        keys, manager, std::move(endpoint), background,
        [weakLocations] {
            return weakLocations ? weakLocations->vaultsInSidebarOrder()
                                 : std::vector<std::shared_ptr<VaultIndex>>();
        },
        [weakDocuments](const QString& path) {
            if (!weakDocuments) return;
            weakDocuments->bringAppToFront();
            weakDocuments->openFile(FilePath::fromPath(path));
        },
        parent);
}

void AskOmbrelModel::setQuery(const QString& query) {
    if (query_ == query) return;
    query_ = query;
    emit queryChanged();
}

void AskOmbrelModel::setState(State state) {
    // Variants compare equal only with the same alternative and equal contents, so a second Error
    // with another text is still announced.
    if (state_ == state) return;
    state_ = std::move(state);
    emit stateChanged();
}

void AskOmbrelModel::submit() {
    const QString question = query_.trimmed();
    if (question.isEmpty()) return;
    // This must come before the generation is read: cancel moves the number, and a value taken
    // earlier would make run drop its own question.
    cancel();
    const quint64 generation = generation_;
    // Two submissions in one pass of the event loop, starting at generation 0, carry 1 and 2: the
    // first run finds 2 and returns, so only the second reads the key.
    QMetaObject::invokeMethod(this, [this, question, generation] { run(question, generation); }, Qt::QueuedConnection);
}

void AskOmbrelModel::cancel() {
    // The number moves first, so a callback made from within the call's own cancel already counts
    // as outdated. The state is left as it is: a caller that wants Idle sets it afterwards.
    ++generation_;
    if (call_) call_->cancel();
}

void AskOmbrelModel::run(const QString& question, quint64 generation) {
    if (generation != generation_) return;
    keys_.readApiKey(this, [this, question, generation](const std::optional<QString>& key) {
        if (generation != generation_) return;
        if (!key || key->isEmpty()) {
            setState(NoKey{});
            return;
        }
        ask(question, *key, generation);
    });
}

void AskOmbrelModel::ask(const QString& question, const QString& key, quint64 generation) {
    const std::vector<std::shared_ptr<VaultIndex>> vaults = vaults_();
    if (vaults.empty() || !vaults.front()) {
        setState(NoVault{});
        return;
    }
    // Set only once a key and a vault are there, so NoKey and NoVault appear without passing
    // through Running.
    setState(Running{});
    // The work holds what it uses by value or shared: it may be let go at the quit.
    sourcesLane(background_).run(
        this,
        [vault = vaults.front(), question = toStdString(question), search = search_] {
            std::vector<SearchResult> results = search(*vault, question);
            // The search's order decides which sources stay: of nine results the first six are
            // kept.
            if (results.size() > kMaxSources) results.resize(kMaxSources);
            Sources sources;
            const QString root = toQString(vault->rootURL());
            for (const SearchResult& result : results) {
                // The citation is added before the note is read, so the two lists can differ in
                // length: six results with one unreadable note give six citations and five
                // excerpts. Don't pair them by index.
                sources.citations << Citation{toQString(result.file.filename), toQString(result.file.path)};
                // An unreadable note (gone since indexing, not UTF-8) stays a source without an excerpt.
                if (const std::optional<QString> text =
                        readNoteText(FilePath::fromPath(root + u'/' + toQString(result.file.path))))
                    sources.excerpts.push_back({result.file.filename, toStdString(*text)});
            }
            return sources;
        },
        [this, question, key, generation](Sources sources) { send(question, key, generation, std::move(sources)); });
}

void AskOmbrelModel::send(const QString& question, const QString& key, quint64 generation, Sources sources) {
    if (generation != generation_) return;  // replaced or cancelled while its sources were found
    const MessagesCall::Request request{QString::fromLatin1(kDomain), kMaxTokens,
                                        toQString(ai::AskPrompt::systemPrompt()),
                                        toQString(ai::AskPrompt::userText(toStdString(question), sources.excerpts))};
    // The request already holds the excerpts as text, so moving the citations out of the sources
    // here takes nothing from it.
    call_ = new MessagesCall(
        manager_, endpoint_, key, request,
        [this, generation, citations = std::move(sources.citations)](const MessagesCallResult& result) {
            if (generation != generation_) return;
            if (const auto* error = std::get_if<MessagesCallError>(&result)) setState(Error{error->text});
            else setState(Answered{std::get<QStringList>(result).join(QString()).trimmed(), citations});
        },
        this);
}

void AskOmbrelModel::openCitation(const QString& path) {
    const std::vector<std::shared_ptr<VaultIndex>> vaults = vaults_();
    if (vaults.empty() || !vaults.front()) return;
    openNote_(toQString(vaults.front()->rootURL()) + u'/' + path);
}

}  // namespace ombrel
