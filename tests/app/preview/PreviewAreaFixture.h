// The real preview registered in the real document area, beside the real editor, on a real workspace with real
// note files in a private HOME; the links the preview would open are recorded, not opened.
#pragma once

#include "app/preview/PreviewView.h"
#include "tests/app/editor/EditorFixture.h"
#include "tests/app/support/WebPageDriver.h"

#include <QList>
#include <QUrl>

#include <memory>

namespace ombrel::test {

class PreviewAreaTest : public EditorTest {
protected:
    PreviewAreaTest();
    ~PreviewAreaTest() override;

    PreviewView& preview();
    PreviewCoordinator& coordinator() { return preview().coordinator(); }
    // Switches the workspace to preview mode and waits until the page of the current text has loaded.
    bool showPreview(int timeoutMs = 60000);
    // Waits until the page of the preview's current inputs has loaded.
    bool waitForPage(int timeoutMs = 60000);
    // Drives the preview's own web view; made on first use, after the preview was shown.
    WebPageDriver& page();
    // The page's vertical scroll position and its scrollable height.
    double scrollY();
    double scrollMax();
    // The top of the element that matches the selector, relative to the viewport.
    double topOf(const QString& selector);

    QList<QUrl> opened;

private:
    std::unique_ptr<WebPageDriver> driver_;
};

}  // namespace ombrel::test
