// The bar at the top of the document area while the latest save of an open note failed: which note, why, and that
// its text is kept, with Save As… beside it (a click, or Ctrl+Shift+S anywhere in the window). It shows the shown
// tab's failure, else the one that came last, and goes once a later save goes through, the text is saved
// elsewhere or the tab closes. It never takes the keyboard: it tells a failure the user did not ask about (the
// autosave's, say) while they may be typing. Main thread only.
#pragma once

#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QShortcut;
class QToolButton;

namespace ombrel {

class DocumentTabs;

class SaveFailureBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kSaveAsKeys = "Ctrl+Shift+S";

    explicit SaveFailureBar(DocumentTabs& documents, QWidget* parent = nullptr);

    // The tab whose failure is shown; none while the bar is hidden.
    const std::optional<QUuid>& shownDocument() const { return shown_; }
    QLabel& message() const { return *message_; }
    QToolButton& saveAsButton() const { return *saveAs_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void saveAs();

    DocumentTabs& documents_;
    QLabel* message_;
    QToolButton* saveAs_;
    QShortcut* shortcut_;
    std::optional<QUuid> shown_;
};

}  // namespace ombrel
