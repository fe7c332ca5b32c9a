// Reveal over the freedesktop file-manager interface: org.freedesktop.FileManager1.ShowItems on the session bus
// with the item's file URI and an empty startup id. When the call fails or nothing answers in time, the item's
// parent folder is opened instead, never the item: opening the item would run a script, a program or a
// .desktop file with the desktop's handler.
#pragma once

#include "app/platform/FileManagerReveal.h"

#include <QObject>
#include <QUrl>

#include <functional>

namespace ombrel {

class DBusFileManagerReveal final : public QObject, public FileManagerReveal {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.FileManager1";
    static constexpr const char* kPath = "/org/freedesktop/FileManager1";
    static constexpr const char* kInterface = "org.freedesktop.FileManager1";
    static constexpr int kDefaultTimeoutMs = 5000;

    // Opens a folder when the file manager cannot be reached; QDesktopServices::openUrl in the app.
    using Opener = std::function<bool(const QUrl&)>;

    explicit DBusFileManagerReveal(Opener opener = {}, int timeoutMs = kDefaultTimeoutMs, QObject* parent = nullptr);
    void reveal(const FilePath& item) override;

private:
    void openParentFolder(const FilePath& item);

    Opener opener_;
    int timeoutMs_;
};

}  // namespace ombrel
