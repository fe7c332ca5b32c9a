// Stands in for the file manager: remembers every item it was asked to reveal.
#pragma once

#include "app/platform/FileManagerReveal.h"

#include <QList>

namespace ombrel::test {

class RecordingFileManagerReveal final : public FileManagerReveal {
public:
    QList<FilePath> revealed;
    void reveal(const FilePath& item) override { revealed << item; }
};

}  // namespace ombrel::test
