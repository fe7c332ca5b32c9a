/*
 * Turns each save of a note into a delayed request for its category. A save reaches
 * scheduleAfterSave, which puts a Task in `pending_`; the timer leads to categorizeFile, then
 * categorizeWithKey, which sends the request and stores the answer. `pending_` holds the newest
 * task of each path, and end() is where a finishing task leaves the table and is deleted. The
 * switch and the key are both looked up twice, at the save and again when the delay is over. The
 * request, hash and write are those of AutoCategorizer, so both ways of categorising store
 * comparable rows.
 */
#include "app/ai/AutoSaveCategorizer.h"

#include "app/ai/AutoCategorizer.h"
#include "app/ai/MessagesCall.h"
#include "app/platform/AppTimer.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/KeyStore.h"
#include "app/platform/Preferences.h"
#include "app/workspace/DocumentTabs.h"
#include "app/workspace/LocationList.h"
#include "app/workspace/NoteText.h"
#include "core/index/VaultIndex.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"

#include <QFileInfo>
#include <QPointer>

namespace ombrel {

// One file's pending categorisation: its one-second timer, then its request. Cancelling aborts the request (whose
// callback then reports "Operation canceled") and stops the timer.
class AutoSaveCategorizer::Task final : public QObject {
public:
    Task(const QString& path, QObject* parent) : QObject(parent), path(path) {
        timer.setSingleShot(true);
        timer.setInterval(kDelayMs);
    }
    void cancel() {
        timer.stop();
        // Null until the request is made, so a cancel during the delay only stops the timer.
        if (call) call->cancel();
    }

    // Also the task's key in `pending_`; end() finds the entry by it, so it must not change.
    const QString path;
    AppTimer timer{this};
    QPointer<MessagesCall> call;
};

AutoSaveCategorizer::AutoSaveCategorizer(Preferences& preferences, KeyStore& keys, QNetworkAccessManager& manager,
                                         LlmEndpoint endpoint, Vaults vaults, Log log, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      keys_(keys),
      manager_(manager),
      endpoint_(std::move(endpoint)),
      vaults_(std::move(vaults)),
      log_(std::move(log)) {
    if (!log_) log_ = [](const QString& line) { DiagnosticLog::log(toStdString(line)); };
}

AutoSaveCategorizer::~AutoSaveCategorizer() = default;

AutoSaveCategorizer* AutoSaveCategorizer::install(LocationList& locations, DocumentTabs& documents,
                                                  Preferences& preferences, KeyStore& keys,
                                                  QNetworkAccessManager& manager, LlmEndpoint endpoint,
                                                  QObject* parent) {
    // The list may be destroyed before the categoriser. The lambda then returns no vaults, and a
    // task ends as if its file were not indexed.
    QPointer<LocationList> weak(&locations);
    auto* categorizer = new AutoSaveCategorizer(
        preferences, keys, manager, std::move(endpoint),
        [weak] { return weak ? weak->vaultsInSidebarOrder() : std::vector<std::shared_ptr<VaultIndex>>(); }, {},
        parent);
    // With the categoriser as context object, Qt drops the connection when either side is
    // destroyed, so the raw pointer in the lambda is not used after that.
    connect(&documents, &DocumentTabs::fileSaved, categorizer,
            [categorizer](const FilePath& file) { categorizer->scheduleAfterSave(file.path()); });
    return categorizer;
}

// Tests the switch before asking for the key, so saves cause no key lookup while the feature is
// off.
void AutoSaveCategorizer::scheduleAfterSave(const QString& path) {
    if (!preferences_.boolValue(QString::fromLatin1(AutoCategorizer::kEnabledKey))) return;
    keys_.readApiKey(this, [this, path](const std::optional<QString>& key) {
        // No item: nothing to do. An empty key still schedules; the task looks again when its second is up.
        if (!key) return;
        // Removed from the table before it is cancelled: whenever the old request's callback
        // reaches end(), it no longer finds itself there and cannot remove the new entry.
        if (Task* old = pending_.take(path)) old->cancel();
        auto* task = new Task(path, this);
        pending_.insert(path, task);
        // The timer is a member of the task, so this connection ends with it and the captured
        // pointer cannot outlive the task.
        connect(&task->timer, &AppTimer::timeout, this, [this, task] { categorizeFile(task); });
        task->timer.start();
    });
}

// Runs when the delay is over. The feature may have been switched off or the key removed in that
// second, so both are tested again.
void AutoSaveCategorizer::categorizeFile(Task* task) {
    if (!preferences_.boolValue(QString::fromLatin1(AutoCategorizer::kEnabledKey))) {
        end(task);
        return;
    }
    QPointer<Task> guard(task);
    keys_.readApiKey(task, [this, guard](const std::optional<QString>& key) {
        // The key may arrive after the task was deleted; the QPointer is null then and nothing is
        // left to end.
        if (!guard) return;
        if (!key || key->isEmpty()) end(guard);
        else categorizeWithKey(guard, *key);
    });
}

// Makes every local check before the request, so that a note which needs no category costs no
// call. Each early return goes through end(), or the task would stay in `pending_`.
void AutoSaveCategorizer::categorizeWithKey(Task* task, const QString& key) {
    std::shared_ptr<VaultIndex> vault;
    std::optional<IndexedFile> file;
    for (const std::shared_ptr<VaultIndex>& candidate : vaults_()) {
        if (!candidate) continue;
        // The first vault in the given order that knows the path wins, which matters when one file
        // is indexed by two. A miss stores nullopt again, so `file` is set after the loop only if
        // `vault` is.
        file = candidate->file(toStdString(task->path));
        if (file) {
            vault = candidate;
            break;
        }
    }
    if (!file) {
        end(task);  // not indexed yet, or outside every vault
        return;
    }
    std::optional<FileCategory> row;
    try {
        row = vault->read([&](const VaultStores& s) { return s.categories().category(file->id); });
    } catch (const std::exception&) {
        row.reset();  // an unreadable row counts as none
    }
    if (row && row->isManual) {
        end(task);
        return;
    }
    const std::optional<QString> text = readNoteText(FilePath::fromPath(task->path));
    if (!text) {
        end(task);
        return;
    }
    const std::string utf8 = toStdString(*text);
    // Counts user-visible characters after trimming: 79 letters padded with blank lines are too
    // short, exactly 80 are enough.
    if (sys::graphemeCount(text::trimWhitespaceAndNewlines(utf8)) < kMinimumLength) {
        end(task);
        return;
    }
    // Hashes the full text, not the trimmed one. Saving identical content again stops below, while
    // a change of whitespace alone counts as new content.
    const QString hash = AutoCategorizer::contentHash(*text);
    if (row && toQString(row->contentHash) == hash) {
        end(task);
        return;
    }
    const QString fileName = QFileInfo(task->path).fileName();
    const QString userText = toQString(ai::CategoryPrompt::build(utf8, toStdString(fileName)));
    const std::int64_t fileId = file->id;
    QPointer<Task> guard(task);
    // The call is a child of the task and goes with it. The callback holds its own reference to
    // the vault and copies of the id, name and hash, so storing the result does not depend on the
    // task.
    task->call = AutoCategorizer::requestCategory(
        manager_, endpoint_, key, userText,
        [this, guard, vault, fileId, fileName, hash](const AutoCategorizer::Classified& reply) {
            const auto skipped = [&](const QString& why) {
                log_(QStringLiteral("AutoSaveCategorizer skipped %1: %2").arg(fileName, why));
            };
            if (const auto* error = std::get_if<QString>(&reply)) {
                skipped(*error);
            } else {
                const auto& c = std::get<ai::CategoryPrompt::Classification>(reply);
                // Written as not manual, so a later save with other content may replace it.
                if (const std::optional<QString> failed =
                        AutoCategorizer::writeCategory(*vault, fileId, c.category, c.confidence, hash, false)) {
                    skipped(*failed);
                } else {
                    log_(QStringLiteral("AutoSaveCategorizer: %1 \u2192 %2 (%3)")
                             .arg(fileName, toQString(rawValue(c.category)), QString::number(c.confidence, 'f', 2)));
                }
            }
            if (guard) end(guard);
        },
        task);
}

void AutoSaveCategorizer::end(Task* task) {
    // Only the task that is finishing leaves the table: a newer one for the same file must stay cancellable.
    const auto it = pending_.constFind(task->path);
    if (it != pending_.cend() && it.value() == task) pending_.erase(it);
    // Deferred, because end() can run inside the callback of the task's own timer or request,
    // which must return first.
    task->deleteLater();
}

}  // namespace ombrel
