#include "app/platform/FileWriting.h"

#include "app/platform/CoreConversions.h"
#include "core/sys/AtomicFile.h"

#include <system_error>

namespace ombrel {

std::optional<QString> replaceFileAtomically(const QString& path, const QByteArray& bytes, unsigned newFileMode) {
    try {
        const std::string_view data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        sys::replaceFileAtomically(toStdString(path), data, newFileMode);
    } catch (const std::system_error& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

}  // namespace ombrel
