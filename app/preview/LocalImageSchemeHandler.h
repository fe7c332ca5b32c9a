// The "parvane-file" scheme: a note's local images, which the renderer's rewrite points at
// parvane-file://localhost/<absolute path>. Only image files are served, by their real type, and without reading
// them on the GUI thread: a page asking for a text file, a folder, a FIFO or a device named like an image gets a
// refusal (and shows its placeholder), never the bytes and never a hang. Images anywhere the user can read are
// served, as notes show pictures from outside their vault; the page's security policy keeps it from reading
// them back. The types come from the app with the engine's setup. Part of the web engine module.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <functional>

namespace ombrel {

class LocalImageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // The image type of a file by its name ("image/png"); anything not starting with "image/" is refused.
    using ImageType = std::function<QByteArray(const QString& path)>;

    explicit LocalImageSchemeHandler(ImageType imageType, QObject* parent = nullptr);

    static constexpr const char* kScheme = "parvane-file";
    static constexpr qint64 kMaxImageBytes = 64 * 1024 * 1024;

    // How a request is answered, decided without opening the file: the error, or the file to serve and its type.
    struct Answer {
        QWebEngineUrlRequestJob::Error error = QWebEngineUrlRequestJob::NoError;
        QString path;  // canonical
        QByteArray mimeType;
    };
    Answer answer(const QUrl& url) const;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    ImageType imageType_;
};

}  // namespace ombrel
