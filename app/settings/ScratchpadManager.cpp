/*
 * Keeps the open scratchpads in memory and ties each to its window by id. newScratchpad builds an
 * editor whose callbacks come back here with that id: typing reaches setText, the save chord
 * reaches save, and a closing window reaches close, which drops both the text and the window's
 * entry. A save runs a panel during which the scratchpad can be closed, so save and close share
 * savingWindows_ to settle which of them deletes the window. scratchpadsChanged tells listeners
 * when the list or a title moved.
 */
#include "app/settings/ScratchpadManager.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/GlobalShortcuts.h"
#include "app/platform/SavePanel.h"
#include "app/platform/SpellChecker.h"
#include "app/settings/ScratchpadContentView.h"
#include "app/settings/ScratchpadEditorView.h"
#include "app/workspace/DocumentTabs.h"
#include "app/workspace/NoteWriter.h"
#include "core/sys/DiagnosticLog.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

namespace ombrel {

ScratchpadServices ScratchpadServices::production() {
    ScratchpadServices s;
    s.makeSavePanel = [](QWidget* window) -> std::unique_ptr<SavePanel> {
        return std::make_unique<FileDialogSavePanel>(window);
    };
    s.screenGeometry = []() -> std::optional<QRect> {
        // Only X11 says where the pointer is; elsewhere the primary screen.
        QScreen* screen = QGuiApplication::platformName() == QLatin1String("xcb")
                              ? QGuiApplication::screenAt(QCursor::pos())
                              : nullptr;
        if (!screen) screen = QGuiApplication::primaryScreen();
        // Without a screen newScratchpad leaves the window where the desktop puts it, and the
        // cascade does not advance.
        if (!screen) return std::nullopt;
        return screen->availableGeometry();
    };
    s.spellChecker = [] { return SpellChecker::create(); };
    s.showWriteError = [](QWidget* window, const QString& description) {
        QMessageBox::critical(window, QString::fromUtf8(ScratchpadManager::kErrorTitle), description);
    };
    s.log = [](const QString& line) { DiagnosticLog::log(toStdString(line)); };
    return s;
}

ScratchpadManager::ScratchpadManager(BackgroundWork& background, Preferences& preferences, DocumentTabs& documents,
                                     GlobalShortcuts& shortcuts, ScratchpadServices services, QObject* parent)
    : QObject(parent),
      background_(background),
      preferences_(preferences),
      documents_(documents),
      services_(std::move(services)) {
    // The shortcut layer already calls handlers later on the main thread; the guard covers a manager gone by then.
    shortcuts.onKeyUp(QString::fromUtf8(GlobalShortcuts::kNewScratchpad), [self = QPointer<ScratchpadManager>(this)] {
        if (self) self->newScratchpad();
    });
}

ScratchpadManager::~ScratchpadManager() {
    for (const QPointer<ScratchpadContentView>& window : std::as_const(windows_)) {
        if (window) {
            // The handler goes first: a deletion that called close would change windows_ while
            // this loop walks it.
            window->onClose = nullptr;
            delete window.data();
        }
    }
}

// An index holds only until the list changes, so save asks again after its panel has run. An
// unknown id gives -1.
qsizetype ScratchpadManager::indexOf(const QUuid& id) const {
    for (qsizetype i = 0; i < scratchpads_.size(); ++i) {
        if (scratchpads_[i].id == id) return i;
    }
    return -1;
}

ScratchpadContentView* ScratchpadManager::window(const QUuid& id) const { return windows_.value(id); }

QString ScratchpadManager::suggestedFileName(const QString& title) {
    QString name = title.endsWith(QLatin1String(".md")) ? title : title + QStringLiteral(".md");
    return name.replace(QLatin1Char('/'), QLatin1Char('-'));
}

// Later windows step down and to the left. For n = 2 the shift is 60, so on a screen whose
// available area starts at 0 the top is at 24 + 60 = 84, and a window kWidth wide ends 84 from the
// right edge.
QPoint ScratchpadManager::cascadePosition(const QRect& available, qint64 n) {
    const int shift = int(n * kCascadeStep);
    return {available.x() + available.width() - ScratchpadContentView::kWidth - kCascadeInset - shift,
            available.y() + kCascadeInset + shift};
}

QUuid ScratchpadManager::newScratchpad() {
    const QUuid id = QUuid::createUuid();
    scratchpads_.append({id, QString()});
    // One checker serves all the editors and is kept once made, even after the last window has
    // closed.
    if (!spellChecker_ && services_.spellChecker) spellChecker_ = services_.spellChecker();

    // The callbacks hold the id and a guarded pointer, not a reference to the list's entry:
    // entries move when another scratchpad is removed, and a window can outlast the manager.
    QPointer<ScratchpadManager> self(this);
    ScratchpadEditorView::Binding binding{
        [self, id] { return self ? self->text(id) : QString(); },
        [self, id](const QString& text) {
            if (self) self->setText(id, text);
        },
    };
    auto* editor = new ScratchpadEditorView(
        background_, preferences_, spellChecker_, std::move(binding),
        [self, id] {
            if (self) self->save(id);
        },
        services_.log);
    auto* window = new ScratchpadContentView(editor);
    window->onClose = [self, id] {
        if (self) self->close(id);
    };
    windows_.insert(id, window);

    if (const std::optional<QRect> screen = services_.screenGeometry ? services_.screenGeometry() : std::nullopt) {
        window->move(cascadePosition(*screen, nextCascadeOffset_));
        ++nextCascadeOffset_;
    }
    window->show();
    window->raise();
    window->activateWindow();
    editor->setFocus();
    emit scratchpadsChanged();
    return id;
}

QString ScratchpadManager::text(const QUuid& id) const {
    const qsizetype at = indexOf(id);
    return at < 0 ? QString() : scratchpads_[at].text;
}

void ScratchpadManager::setText(const QUuid& id, const QString& text) {
    const qsizetype at = indexOf(id);
    // An unchanged text stops here, with no refresh and no signal.
    if (at < 0 || scratchpads_[at].text == text) return;
    // The title follows the text, so the old one is taken before the text is replaced.
    const QString oldTitle = scratchpads_[at].title();
    scratchpads_[at].text = text;
    // For an edit typed in this window the editor is still updating and returns at its flag; a
    // text set from elsewhere is brought into the view.
    if (ScratchpadContentView* shown = window(id)) shown->editor()->refresh();
    // Listeners rebuild on this signal, so typing that leaves the title alone does not reach them.
    if (scratchpads_[at].title() != oldTitle) emit scratchpadsChanged();
}

void ScratchpadManager::save(const QUuid& id) {
    const qsizetype at = indexOf(id);
    if (at < 0) return;
    // A copy, because the panel lets other events run: the text may be edited or the entry removed
    // meanwhile, and what gets written is the text as it was when the save began.
    const Scratchpad captured = scratchpads_[at];
    if (captured.text.trimmed().isEmpty()) return;
    QPointer<ScratchpadContentView> shown = window(id);
    if (!shown || !services_.makeSavePanel) return;

    // The panel is the window's child: a close while it runs (the tray's Close All) only hides the window, which
    // goes once the panel has returned.
    savingWindows_.insert(id, shown);
    const std::unique_ptr<SavePanel> panel = services_.makeSavePanel(shown);
    const std::optional<FilePath> chosen = panel->run(suggestedFileName(captured.title()));
    savingWindows_.remove(id);
    // close hid the window instead of deleting it while it was in savingWindows_, so deleting it
    // falls to this method. That happens before the check for a cancelled panel, or a cancel would
    // leave the hidden window behind.
    const bool closedMeanwhile = indexOf(id) < 0;
    if (closedMeanwhile && shown) shown->deleteLater();
    if (!chosen) return;
    // A value here is the error; an empty optional means the note was written. The write goes
    // ahead even when the scratchpad was closed during the panel.
    if (const std::optional<QString> error = documents_.noteWriter().write(*chosen, captured.text)) {
        if (services_.showWriteError) services_.showWriteError(closedMeanwhile ? nullptr : shown.data(), *error);
        return;
    }
    if (!documents_.openFile(*chosen) || closedMeanwhile)
        return;  // the note is written; the scratchpad stays
    // The close waits for the next turn of the event loop because save may be running inside a key
    // press of that very window. The window is looked up again, as it may have gone by then.
    QTimer::singleShot(0, this, [this, id] {
        if (ScratchpadContentView* stillShown = window(id)) stillShown->close();
    });
}

void ScratchpadManager::close(QUuid id) {
    const qsizetype at = indexOf(id);
    if (at >= 0) scratchpads_.removeAt(at);
    // The entry leaves windows_ before anything else happens to the window, so a second close for
    // the same id finds nothing and emits nothing.
    if (QPointer<ScratchpadContentView> window = windows_.take(id)) {
        window->onClose = nullptr;
        if (savingWindows_.contains(id)) window->hide();
        else window->deleteLater();
    }
    // The cascade starts over once the last window has gone; closing one of several leaves the
    // offset as it is.
    if (windows_.isEmpty()) nextCascadeOffset_ = 0;
    if (at >= 0) emit scratchpadsChanged();
}

void ScratchpadManager::closeAll() {
    // The ids are copied out first because each close removes an entry from scratchpads_.
    QList<QUuid> ids;
    for (const Scratchpad& scratchpad : std::as_const(scratchpads_)) ids << scratchpad.id;
    for (const QUuid& id : ids) {
        if (ScratchpadContentView* shown = window(id)) shown->close();
    }
}

void ScratchpadManager::focus(const QUuid& id) {
    ScratchpadContentView* shown = window(id);
    if (!shown) return;
    // show() alone would leave a minimised window minimised.
    if (shown->isMinimized()) shown->showNormal();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

}  // namespace ombrel
