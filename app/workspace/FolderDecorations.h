// The icon and colour the user chose for a folder, by the folder's path, kept in the preferences under
// "folderIcons" and "folderColors". Main thread only.
#pragma once

#include "app/platform/Preferences.h"
#include "app/workspace/WorkspaceChanges.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

namespace ombrel {

class FolderDecorations final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFolderIconsKey = "folderIcons";
    static constexpr const char* kFolderColorsKey = "folderColors";

    FolderDecorations(WorkspaceChanges& changes, std::shared_ptr<Preferences> preferences, QObject* parent = nullptr);

    const QMap<QString, QString>& folderIcons() const { return folderIcons_; }
    const QMap<QString, QString>& folderColors() const { return folderColors_; }

    // Reads both maps back from the preferences (the launch restore).
    void restore();
    void setFolderIcon(const QString& iconName, const QString& folderPath);
    void clearFolderIcon(const QString& folderPath);
    void setFolderColor(const QString& colorName, const QString& folderPath);
    void clearFolderColor(const QString& folderPath);

signals:
    void folderIconsChanged();
    void folderColorsChanged();

private:
    void setEntry(QMap<QString, QString>& map, const char* key, WorkspaceField which, const QString& path,
                  const QString& name);
    void removeEntry(QMap<QString, QString>& map, const char* key, WorkspaceField which, const QString& path);

    WorkspaceChanges& changes_;
    std::shared_ptr<Preferences> preferences_;
    QMap<QString, QString> folderIcons_;
    QMap<QString, QString> folderColors_;
};

}  // namespace ombrel
