#include "app/workspace/WorkspaceManager.h"

#include "app/platform/CoreConversions.h"
#include "app/workspace/NoteText.h"
#include "core/sys/VaultContainment.h"

namespace ombrel {
namespace {

WorkspaceServices withBackground(WorkspaceServices services, BackgroundWork* own) {
    if (!services.background) services.background = own;
    return services;
}

}  // namespace

WorkspaceManager::WorkspaceManager(WorkspaceServices services, QObject* parent)
    : QObject(parent),
      ownBackground_(services.background ? nullptr : std::make_unique<BackgroundWork>()),
      services_(withBackground(std::move(services), ownBackground_.get())),
      access_(services_.access),
      recents_(changes_, access_, services_.preferences, services_.bookmarks),
      noteWriter_(services_),
      documents_(changes_, services_, recents_, noteWriter_),
      locations_(changes_, services_, access_,
                 {[this](const FilePath& file) { return documents_.openFile(file); },
                  [this] { documents_.bringAppToFront(); }, [this] { return documents_.panelFolder(); }}),
      decorations_(changes_, services_.preferences),
      fileOperations_(changes_, services_, documents_, recents_) {
    documents_.setFirstLocationFolder([this]() -> std::optional<FilePath> {
        if (locations_.locations().isEmpty()) return std::nullopt;
        return locations_.locations().first().url;
    });
    restoreLaunchState();
}

// Its own background work stops before the pieces its work reports to go.
WorkspaceManager::~WorkspaceManager() {
    if (ownBackground_) ownBackground_->stop();
}

void WorkspaceManager::restoreLaunchState() {
    WorkspaceChanges::Batch batch(changes_);
    locations_.restoreFlags();
    decorations_.restore();
    locations_.restoreLocations();
    recents_.restore();
    const auto launchBehavior = services_.preferences->text(kLaunchBehaviorKey);
    if (launchBehavior.value_or(QStringLiteral("lastFile")) == u"newDocument") {
        documents_.newUntitledDocument();
    } else if (const auto lastFile = recents_.lastOpenFileToRestore()) {
        documents_.openFile(*lastFile);
    }
    // A kept file may name any path: its text goes only into a note of an open location.
    documents_.offerKeptTexts(
        [this](const FilePath& note) { return isNoteFileName(note.fileName()) && isInOpenLocation(note); });
}

// A list of mentions can outlive the location it came from (Remove Location leaves the folder as it is): its
// rows then name notes that are no longer the workspace's to change.
bool WorkspaceManager::linkUnlinkedMention(const FilePath& source, const QString& mention, const QString& target,
                                           qint64 line) {
    return isInOpenLocation(source) && documents_.linkUnlinkedMention(source, mention, target, line);
}

bool WorkspaceManager::isInOpenLocation(const FilePath& file) const {
    std::vector<std::string> roots;
    for (const BookmarkedLocation& location : locations_.locations())
        roots.push_back(toStdString(location.url.path()));
    return sys::vaultContaining(toStdString(file.path()), roots).has_value();
}

}  // namespace ombrel
