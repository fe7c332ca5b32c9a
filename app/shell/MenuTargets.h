// What the menu bar reaches outside the shell. An empty export, print or Auto-Link target leaves its item
// disabled until the subsystem that carries it out is wired in; tests pass recorders.
#pragma once

#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace ombrel {

class SavePanel;

struct MenuTargets {
    std::function<void()> exportPDF;
    std::function<void()> printDocument;
    std::function<void()> openAutoLinkPanel;
    // The desktop's handler for web addresses.
    std::function<void(const QUrl&)> openURL;
    // A modal panel that asks where to save a plain-text file.
    std::function<std::unique_ptr<SavePanel>(QWidget* parent)> makeTextSavePanel;

    static MenuTargets production();
};

}  // namespace ombrel
