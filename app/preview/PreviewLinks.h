// What a click on a link in the preview does: a wiki-link or a tag goes back to the app, everything else
// resolves to a URL that is opened by the desktop only when it is safe to hand over. Pure decisions; the
// preview carries them out.
#pragma once

#include "app/platform/FilePath.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace ombrel::previewlinks {

struct LinkAction {
    enum class Kind { wikiLink, tag, open, refuse, nothing };
    Kind kind = Kind::nothing;
    QString target;                  // wiki-link target, or the tag
    std::optional<QString> heading;  // wiki-link heading
    QUrl url;                        // open and refuse
    QString reason;                  // refuse: why it is not opened
};

// Percent-decodes the text; the text itself when it holds a broken escape or the bytes are not UTF-8.
QString percentDecodedOrSame(const QString& text);

// The URL an href names: itself when it has a scheme, a file URL for an absolute path, else resolved against
// the note's file (none for an untitled note).
std::optional<QUrl> resolveLinkURL(const QString& href, const std::optional<FilePath>& noteFile);

// Empty when the desktop may open the URL (web and mail addresses, an existing folder, an existing regular file
// that is neither executable nor a launcher); else why not.
QString refusalReason(const QUrl& url);

LinkAction linkAction(const QString& href, const std::optional<FilePath>& noteFile);

}  // namespace ombrel::previewlinks
