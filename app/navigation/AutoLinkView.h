// The Auto-Link window's content: a header with the status line and "Link All", a divider, and then a spinner
// while a scan runs, a check mark when nothing is left to link, or one section per mentioned note with a row per
// mention. A click on a row's text opens the mentioning note; its "Link" button links that one mention. While
// Link All runs, the status line counts the notes done, and neither "Link All" nor a row's "Link" can be pressed;
// when it ends, a line under the status says how many notes were linked, how many could not be (their rows
// stay, each with its cause) and whether a new scan finds more. Every window shows the one state and follows it.
#pragma once

#include "app/navigation/AutoLinkState.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace ombrel {

namespace panel {
class TextLine;
}

class AutoLinkView final : public QWidget {
    Q_OBJECT
public:
    // What a row's buttons do: link one mention (true when the note was rewritten) and open its note; and how
    // "Link All" links the notes (each suggestion through `link` on the main thread when not given).
    struct Actions {
        std::function<bool(const AutoLinkSuggestion&)> link;
        std::function<void(const AutoLinkSuggestion&)> navigate;
        AutoLinkState::NoteLinker linkNotes;
    };
    enum class Content { scanning, allLinked, results };

    AutoLinkView(AutoLinkState& state, Actions actions, QWidget* parent = nullptr);
    ~AutoLinkView() override;

    // Opens a new window on `state` over `transientParent`: 520 x 500, centred, in front with the keyboard.
    // Escape closes it; it is deleted when closed.
    static QWidget* openWindow(AutoLinkState& state, Actions actions, QWidget* transientParent);

    // For tests: what is shown, and where a row's parts lie in the list's viewport.
    Content content() const;
    QString statusText() const;
    // What the last Link All did, as shown under the status line; empty when nothing is shown there.
    QString reportShown() const;
    // The text beside the check mark.
    QString emptyText() const;
    QPushButton* linkAllButton() const { return linkAll_; }
    QListView* list() const;
    // The list row of a suggestion, and of a section's header.
    std::optional<int> rowOf(const QUuid& suggestionId) const;
    std::optional<int> headerRowOf(const QString& targetFilename) const;
    QRect rowRect(int row) const;
    std::optional<QRect> linkButtonRect(int row) const;
    int hoveredRow() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    class Model;
    class List;
    class Delegate;

    // The header and the content shown; refreshList also rebuilds the rows.
    void refresh();
    void refreshList();
    void tintLinkAll();
    static QString reportText(const AutoLinkReport& report);

    AutoLinkState& state_;
    Actions actions_;
    panel::TextLine* status_ = nullptr;
    QLabel* report_ = nullptr;
    panel::TextLine* emptyText_ = nullptr;
    QPushButton* linkAll_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* scanningPage_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    List* list_ = nullptr;
    Model* model_ = nullptr;
};

}  // namespace ombrel
