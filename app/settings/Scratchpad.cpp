#include "app/settings/Scratchpad.h"

#include "core/sys/Text.h"

namespace ombrel {

QString Scratchpad::title() const {
    const QByteArray utf8 = this->text.toUtf8();
    return QString::fromStdString(ombrel::text::scratchpadTitle(std::string_view(utf8.constData(), std::size_t(utf8.size()))));
}

}  // namespace ombrel
