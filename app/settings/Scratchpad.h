// One scratchpad: a note that belongs to no file yet, kept in memory only. Nothing of it reaches the disk or
// the preferences unless the user saves it as a note.
#pragma once

#include <QString>
#include <QUuid>

namespace ombrel {

struct Scratchpad {
    QUuid id;
    QString text;

    // The first line with more than tab and space separators, as written, cut to 30 user-perceived characters;
    // "Empty Scratchpad" when there is none.
    QString title() const;
};

}  // namespace ombrel
