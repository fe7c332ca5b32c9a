// Shows an item selected in the desktop's file manager ("Reveal in File Manager").
#pragma once

#include "app/platform/FilePath.h"

#include <memory>

namespace ombrel {

class FileManagerReveal {
public:
    // The desktop's implementation.
    static std::unique_ptr<FileManagerReveal> create();

    virtual ~FileManagerReveal() = default;
    // Returns at once; the file manager comes up on its own time.
    virtual void reveal(const FilePath& item) = 0;
};

}  // namespace ombrel
