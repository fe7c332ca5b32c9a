#include "app/preview/LocalImageSchemeHandler.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <utility>

namespace ombrel {

LocalImageSchemeHandler::LocalImageSchemeHandler(ImageType imageType, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), imageType_(std::move(imageType)) {}

LocalImageSchemeHandler::Answer LocalImageSchemeHandler::answer(const QUrl& url) const {
    using Job = QWebEngineUrlRequestJob;
    if (!url.isValid() || url.isEmpty()) return {Job::UrlInvalid, {}, {}};
    // parvane-file:///tmp/b.png arrives with the host "tmp", and any other host is not this machine's files.
    if (url.host() != QLatin1String("localhost")) return {Job::RequestDenied, {}, {}};
    // Decoded once: the rewrite encoded the path once, so a file named "x%20y.png" stays itself.
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty()) return {Job::UrlNotFound, {}, {}};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) return {Job::UrlNotFound, {}, {}};
    struct stat status {};
    if (::stat(QFile::encodeName(canonical).constData(), &status) != 0) return {Job::UrlNotFound, {}, {}};
    if (!S_ISREG(status.st_mode)) return {Job::RequestDenied, {}, {}};
    // The type of the file itself, not of a link to it: "x.png" pointing at a text file is refused.
    const QByteArray type = imageType_ ? imageType_(canonical) : QByteArray();
    if (!type.startsWith("image/")) return {Job::RequestDenied, {}, {}};
    if (status.st_size > kMaxImageBytes) return {Job::RequestDenied, {}, {}};
    return {Job::NoError, canonical, type};
}

void LocalImageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const Answer result = answer(job->requestUrl());
    if (result.error != QWebEngineUrlRequestJob::NoError) {
        job->fail(result.error);
        return;
    }
    // WebEngine reads the device on its own thread; the job owns it.
    auto* file = new QFile(result.path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(result.mimeType, file);
}

}  // namespace ombrel
