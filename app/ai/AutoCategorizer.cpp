/*
 * Goes through the given vaults one after another and, inside each, has the model classify one
 * note at a time before storing the answer. Control runs from categorizeVaults to startNextVault,
 * then startNextNote and classifyFile, whose `done` callback queues the next startNextNote through
 * the event loop. The position and the key live in `pass_`, which exists from categorizeVaults
 * until endPass; the steps in between dereference it without a check. A note that fails is logged
 * and the pass moves on. The static functions at the end use no pass, so callers can use them
 * without starting one.
 */
#include "app/ai/AutoCategorizer.h"

#include "app/ai/MessagesCall.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/Preferences.h"
#include "app/workspace/NoteText.h"
#include "core/index/VaultIndex.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/Sha256.h"

#include <QFileInfo>
#include <QTimer>

namespace ombrel {

// The position of a running pass: `vault` indexes `vaults`, `next` indexes `ids`. The ids and both
// note counters start again for each vault, while the vault list and the key last for the whole
// pass.
struct AutoCategorizer::Pass {
    std::vector<std::shared_ptr<VaultIndex>> vaults;
    QString apiKey;
    std::size_t vault = 0;
    std::vector<std::int64_t> ids;
    std::size_t next = 0;
    std::int64_t processed = 0;
    QPointer<MessagesCall> call;
};

AutoCategorizer::AutoCategorizer(Preferences& preferences, QNetworkAccessManager& manager, LlmEndpoint endpoint,
                                 Log log, QObject* parent)
    : QObject(parent), preferences_(preferences), manager_(manager), endpoint_(std::move(endpoint)), log_(std::move(log)) {
    if (!log_) log_ = [](const QString& line) { DiagnosticLog::log(toStdString(line)); };
}

// Defined here, where Pass is complete, because the unique_ptr in the header cannot delete a type
// that is only declared.
AutoCategorizer::~AutoCategorizer() = default;

void AutoCategorizer::setFailed(const QString& message) { setState(Failed{message}); }

// Signals even when the new state equals the old one: two empty vaults in a row give two signals
// with Completed{0}.
void AutoCategorizer::setState(State state) {
    state_ = std::move(state);
    emit stateChanged();
}

bool AutoCategorizer::isEnabled() const { return preferences_.boolValue(QString::fromLatin1(kEnabledKey)); }

void AutoCategorizer::categorizeVaults(std::vector<std::shared_ptr<VaultIndex>> vaults, const QString& apiKey) {
    if (passRunning_) return;
    passRunning_ = true;
    pass_ = std::make_unique<Pass>();
    pass_->vaults = std::move(vaults);
    pass_->apiKey = apiKey;
    // This can run the whole pass before returning. With no vaults it goes straight to endPass, so
    // `passFinished` may arrive while the caller is still inside categorizeVaults.
    startNextVault();
}

// Loads the id list of the current vault, or ends the pass after the last one. It calls itself
// past empty vaults, so the nesting is bounded by the number of vaults, not of notes.
void AutoCategorizer::startNextVault() {
    if (pass_->vault >= pass_->vaults.size()) {
        endPass();
        return;
    }
    const std::shared_ptr<VaultIndex>& index = pass_->vaults[pass_->vault];
    pass_->ids.clear();
    pass_->next = 0;
    pass_->processed = 0;
    try {
        // A null entry leaves the list empty and is passed over like a vault with nothing to do.
        if (index) pass_->ids = index->read([](const VaultStores& s) { return s.categories().fileIdsNeedingCategory(kNotesPerRun); });
    } catch (const std::exception&) {
        pass_->ids.clear();  // an unreadable list is an empty one
    }
    if (pass_->ids.empty()) {
        setState(Completed{0});
        ++pass_->vault;
        startNextVault();
        return;
    }
    setState(Running{0, static_cast<std::int64_t>(pass_->ids.size())});
    startNextNote();
}

// Handles the note at `next`. The end of the list is tested before the switch, so a vault whose
// last note is done still reports its count and hands over to the next vault.
void AutoCategorizer::startNextNote() {
    Pass& pass = *pass_;
    if (pass.next >= pass.ids.size()) {
        setState(Completed{pass.processed});
        ++pass.vault;
        startNextVault();
        return;
    }
    // Read before every note, so switching the feature off stops a long pass; the rest waits for a later one.
    if (!isEnabled()) {
        // Ends the whole pass, not just this vault: switched off after 3 of 10 notes, it reports
        // Completed{3} and the remaining vaults are not visited.
        setState(Completed{pass.processed});
        endPass();
        return;
    }
    const std::int64_t id = pass.ids[pass.next];
    // The callback may run inside this call (no path, unreadable file) or much later, when the
    // reply arrives. It therefore takes the id by value and looks `pass_` up again.
    classifyFile(id, pass.vaults[pass.vault], [this, id](const std::optional<QString>& error) {
        Pass& p = *pass_;
        const auto total = static_cast<std::int64_t>(p.ids.size());
        if (error) {
            log_(QStringLiteral("AutoCategorizer: skipped file_id=%1 \u2014 %2").arg(id).arg(*error));
        } else {
            // Only notes without an error count, so 10 notes with 2 skipped end as Completed{8},
            // and Running stops at 8 of 10.
            ++p.processed;
            setState(Running{p.processed, total});
        }
        // Moves on after an error too; otherwise a note that keeps failing would hold the pass in
        // a loop.
        ++p.next;
        // From the event loop: a run of notes that finish at once (no path) must not nest one call per note.
        QTimer::singleShot(0, this, [this] {
            if (pass_) startNextNote();
        });
    });
}

// The pass is gone and the flag cleared before the signal, so a slot on `passFinished` can start a
// new pass at once. References into the old pass are dangling afterwards, hence callers return
// straight away.
void AutoCategorizer::endPass() {
    pass_.reset();
    passRunning_ = false;
    emit passFinished();
}

// Calls `done` once on each path: nullopt counts the note as processed, a text marks it as
// skipped. Needs a running pass, since the key is taken from it.
void AutoCategorizer::classifyFile(std::int64_t fileId, const std::shared_ptr<VaultIndex>& index,
                                   std::function<void(const std::optional<QString>& error)> done) {
    const std::optional<std::string> path = index->absolutePath(fileId);
    if (!path) {
        done(std::nullopt);  // gone from the index since the list was read: counted, nothing written
        return;
    }
    const QString filePath = toQString(*path);
    const std::optional<QString> text = readNoteText(FilePath::fromPath(filePath));
    const QString fileName = QFileInfo(filePath).fileName();
    if (!text) {
        done(QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened.").arg(fileName));
        return;
    }
    const QString userText = toQString(ai::CategoryPrompt::build(toStdString(*text), toStdString(fileName)));
    pass_->call = requestCategory(
        manager_, endpoint_, pass_->apiKey, userText,
        [index, fileId, text = *text, done = std::move(done)](const Classified& reply) {
            if (const auto* error = std::get_if<QString>(&reply)) {
                done(*error);
                return;
            }
            const auto& c = std::get<ai::CategoryPrompt::Classification>(reply);
            // Hashes the text that was sent, not the file as it is now. If the note was edited
            // during the request, the stored hash belongs to the older content the category was
            // made from.
            done(writeCategory(*index, fileId, c.category, c.confidence, contentHash(text), false));
        },
        this);
}

// Folds two kinds of failure into the one QString alternative of Classified: a failed call, and a
// reply that arrived but could not be parsed. Callers need to tell apart only a classification and
// an error text.
MessagesCall* AutoCategorizer::requestCategory(QNetworkAccessManager& manager, const LlmEndpoint& endpoint,
                                               const QString& apiKey, const QString& userText,
                                               std::function<void(const Classified&)> done, QObject* parent) {
    const MessagesCall::Request request{QString::fromLatin1(kDomain), kMaxTokens,
                                        toQString(ai::CategoryPrompt::systemPrompt()), userText};
    auto finished = [done = std::move(done)](const MessagesCallResult& result) {
        if (const auto* error = std::get_if<MessagesCallError>(&result)) {
            done(error->text);
            return;
        }
        // Only the first text of the reply is parsed. With no text at all, parseReply gets nullopt
        // and decides the outcome.
        const QStringList& texts = std::get<QStringList>(result);
        const std::optional<std::string> first =
            texts.isEmpty() ? std::nullopt : std::optional<std::string>(toStdString(texts.first()));
        const auto parsed = ai::CategoryPrompt::parseReply(first);
        if (const auto* error = std::get_if<std::string>(&parsed)) done(toQString(*error));
        else done(std::get<ai::CategoryPrompt::Classification>(parsed));
    };
    return new MessagesCall(manager, endpoint, apiKey, request, std::move(finished), parent);
}

QString AutoCategorizer::contentHash(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The view borrows from `bytes`, which must stay alive until the hash is made. Its explicit
    // length keeps text after an embedded NUL in the hash.
    return toQString(sys::sha256Hex(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

// Turns an exception from the write block into a returned text, so reply callbacks can pass a
// failed write on like any other error.
std::optional<QString> AutoCategorizer::writeCategory(const VaultIndex& index, std::int64_t fileId,
                                                      NoteCategory category, double confidence, const QString& hash,
                                                      bool isManual) {
    try {
        index.write([&](VaultStores& s) {
            s.categories().setCategory(fileId, rawValue(category), confidence, toStdString(hash), isManual);
        });
        return std::nullopt;
    } catch (const std::exception& e) {
        return toQString(e.what());
    }
}

}  // namespace ombrel
