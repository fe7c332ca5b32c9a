#include "app/editor/EditApprovalQueue.h"

#include "app/platform/CoreConversions.h"
#include "app/workspace/NoteText.h"
#include "app/workspace/NoteWriter.h"
#include "app/workspace/WorkspaceServices.h"
#include "core/index/VaultIndex.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/PathUtil.h"
#include "core/sys/VaultContainment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ombrel {
namespace {

QString kindName(EditProposal::Kind kind) { return toQString(EditProposal::text(kind)); }

bool sameIds(const std::vector<EditProposal>& a, const std::vector<EditProposal>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const EditProposal& x, const EditProposal& y) { return x.id == y.id; });
}

// Anything at the path, a dangling symbolic link included.
bool somethingAt(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

}  // namespace

EditApprovalQueue::EditApprovalQueue(QObject* parent) : QObject(parent) {
    log_ = [](const QString& line) { DiagnosticLog::log(toStdString(line)); };
    writer_.setMaxThreadCount(1);
}

EditApprovalQueue::~EditApprovalQueue() { writer_.waitForDone(); }

void EditApprovalQueue::log(const QString& line) const {
    if (log_) log_(line);
}

void EditApprovalQueue::setVaults(std::vector<std::shared_ptr<VaultIndex>> vaults) { vaults_ = std::move(vaults); }

void EditApprovalQueue::startPolling() {
    if (timer_) return;
    timer_ = new QTimer(this);  // owned by the queue: it stops when the queue goes
    timer_->setInterval(kPollIntervalMs);
    connect(timer_, &QTimer::timeout, this, &EditApprovalQueue::refresh);
    timer_->start();
}

void EditApprovalQueue::refresh() {
    // Four times a second: the ids tell whether anything moved, and only then are the contents read.
    std::vector<std::string> ids;
    for (const std::shared_ptr<VaultIndex>& vault : vaults_) {
        std::optional<std::vector<std::string>> vaultIds = vault->pendingProposalIds();
        if (vaultIds) std::move(vaultIds->begin(), vaultIds->end(), std::back_inserter(ids));
    }
    if (std::equal(ids.begin(), ids.end(), pending_.begin(), pending_.end(),
                   [](const std::string& id, const EditProposal& p) { return id == p.id; }))
        return;
    std::vector<EditProposal> result;
    for (const std::shared_ptr<VaultIndex>& vault : vaults_) {
        // A vault whose read fails adds nothing this time; the next tick reads it again.
        std::optional<std::vector<EditProposal>> proposals = vault->pendingProposals();
        if (!proposals) continue;
        std::move(proposals->begin(), proposals->end(), std::back_inserter(result));
    }
    if (sameIds(result, pending_)) return;
    pending_ = std::move(result);
    emit pendingChanged();
}

// ---- Decisions

std::optional<QString> EditApprovalQueue::proposedText(const EditProposal& proposal) {
    if (!proposal.newContent) return std::nullopt;
    return decodeUtf8Strictly(QByteArrayView(proposal.newContent->data(), qsizetype(proposal.newContent->size())));
}

std::optional<QString> EditApprovalQueue::applyToFile(const EditProposal& proposal, const AcceptContext& context) const {
    // Compared as the operating system resolves both sides: neither ".." nor a symbolic link inside a vault leads
    // out of it, and a vault opened through a link still holds the paths of its real folder, which another
    // program may list.
    const std::string& path = proposal.path;
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        return QString::fromUtf8(kOutsideVaults);
    }
    std::vector<std::string> roots;
    roots.reserve(vaults_.size());
    for (const std::shared_ptr<VaultIndex>& vault : vaults_) roots.push_back(sys::physicalPath(vault->rootURL()));
    if (!sys::vaultContaining(sys::physicalPath(path), roots)) return QString::fromUtf8(kOutsideVaults);
    QString target = toQString(proposal.path);
    if (context.reviewedNote) {
        if (sys::physicalPath(proposal.path) != sys::physicalPath(toStdString(context.reviewedNote->path()))) {
            return QString::fromUtf8(kOutsideVaults);
        }
        target = context.reviewedNote->path();
    }
    const FilePath file = FilePath::fromPath(target);
    if (proposal.kind != EditProposal::Kind::del && !context.writer) return QStringLiteral("no note writer");
    const std::optional<QString> text = proposedText(proposal);
    if (proposal.kind != EditProposal::Kind::del && !text) {
        return QString::fromUtf8(proposal.newContent ? kNotUtf8 : kNoContent);
    }
    QString error;
    switch (proposal.kind) {
        case EditProposal::Kind::edit: {
            QFile current(file.path());
            if (!current.open(QIODevice::ReadOnly)) return current.errorString();
            const QByteArray bytes = current.readAll();
            current.close();
            // Already applied (say, by an accept whose marking failed): only the rows are left to mark.
            if (bytes == toQByteArray(*proposal.newContent)) return std::nullopt;
            if (proposal.oldContent && bytes != toQByteArray(*proposal.oldContent)) {
                return QString::fromUtf8(kChangedSinceProposal);
            }
            return context.writer->write(file, *text);
        }
        case EditProposal::Kind::create: {
            // A new note never replaces anything.
            if (somethingAt(file.path())) return QString::fromUtf8(kChangedSinceProposal);
            const QString folder = QFileInfo(file.path()).absolutePath();
            if (!QDir().mkpath(folder)) return QStringLiteral("The folder “%1” could not be created.").arg(folder);
            return context.writer->write(file, *text);
        }
        case EditProposal::Kind::del: {
            if (!somethingAt(file.path())) return QString::fromLocal8Bit(std::strerror(ENOENT));
            const auto& trash = context.moveToTrash ? context.moveToTrash : WorkspaceServices::moveToDesktopTrash;
            if (!trash(file, &error)) return error;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void EditApprovalQueue::accept(const EditProposal& proposal, const AcceptContext& context, Done done) {
    if (std::optional<QString> error = applyToFile(proposal, context)) {
        if (done) done(error);
        return;
    }
    markState(proposal, EditProposal::State::applied, std::move(done));
}

void EditApprovalQueue::reject(const EditProposal& proposal, Done done) {
    markState(proposal, EditProposal::State::rejected, std::move(done));
}

void EditApprovalQueue::markState(const EditProposal& proposal, EditProposal::State state, Done done) {
    // The worker keeps its own references, whatever setVaults does meanwhile.
    // The destructor waits for the worker, and a reply posted meanwhile is dropped with the queue.
    auto vaults = vaults_;
    EditApprovalQueue* self = this;
    writer_.start([self, vaults = std::move(vaults), proposal, state, done = std::move(done)]() mutable {
        Marking marking;
        for (const std::shared_ptr<VaultIndex>& vault : vaults) {
            try {
                marking.changed += vault->write([&](VaultStores& stores) {
                    return state == EditProposal::State::applied ? stores.proposals().markApplied(proposal.id)
                                                                 : stores.proposals().markRejected(proposal.id);
                });
            } catch (const std::exception& e) {
                marking.errors.push_back(QString::fromUtf8(e.what()));
            }
        }
        QMetaObject::invokeMethod(
            self,
            [self, proposal = std::move(proposal), state, done = std::move(done), marking = std::move(marking)] {
                for (const QString& error : marking.errors) {
                    self->log(QStringLiteral("EditApprovalQueue: failed to mark state on a vault: ") + error);
                }
                self->refresh();
                const QString id = toQString(proposal.id);
                if (marking.changed == 0) {
                    // No row took the decision: saying "accepted" or "rejected" would claim a record there is none of.
                    self->log(QStringLiteral("EditApprovalQueue: no vault recorded the decision for id=") + id);
                } else if (state == EditProposal::State::applied) {
                    self->log(QStringLiteral("EditApprovalQueue: accepted proposal id=") + id +
                              QStringLiteral(" kind=") + kindName(proposal.kind) + QStringLiteral(" path=") +
                              toQString(proposal.path));
                } else {
                    self->log(QStringLiteral("EditApprovalQueue: rejected proposal id=") + id);
                }
                if (done) done(std::nullopt);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace ombrel
