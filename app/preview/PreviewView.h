// The rendered note in the document area: a web page of the note that scrolls in step with the editor, ticks
// tasks, follows links and tags, jumps to the source on a double-click, and answers the find bar while it is
// shown. Until its first page has loaded it shows a plain field in the page's colour; the web view itself is
// made when the preview is first shown. The document area drives it through the preview seam; it reads the
// appearance itself.
#pragma once

#include "app/preview/PreviewCoordinator.h"
#include "app/ui/DocumentViewFactory.h"

#include <QUrl>

#include <functional>

class QStackedLayout;

namespace ombrel {

class PreviewView final : public DocumentPreview {
    Q_OBJECT
public:
    PreviewView(const DocumentViewContext& context, QWidget* parent = nullptr);
    ~PreviewView() override;

    // Makes the factory hand out this view as the document area's preview.
    static void registerWith(DocumentViewFactory& factory);

    void setMarkdown(const QString& markdown) override;
    void setMode(ViewMode mode) override;
    void setPositionSyncID(const QString& id) override;
    void setExtraTopInset(int inset) override;
    void setWikiFileNames(QSet<QString> names) override;
    void setFileURL(const std::optional<FilePath>& file) override;
    void setFontSize(double points) override;
    void scrollToLine(int line) override;
    void setFind(bool visible, const QString& query) override;
    void findNext() override;
    void findPrevious() override;

    void scrollToAnchor(const PreviewSourceAnchor& anchor);
    // What opens links that leave the app; the desktop's handler unless replaced.
    void setLinkOpener(PreviewCoordinator::LinkOpener opener);

    PreviewCoordinator& coordinator() { return *coordinator_; }
    // None until the preview is first shown: the web view and its QWebEnginePage.
    QWidget* webView() const;
    QObject* pageObject() const;
    QWidget* placeholder() const { return placeholder_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followAppearance();

    QStackedLayout* stack_ = nullptr;
    QWidget* placeholder_ = nullptr;
    PreviewCoordinator* coordinator_ = nullptr;
};

}  // namespace ombrel
