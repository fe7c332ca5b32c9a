// The owner of every scratchpad and its window, one per process (the app object makes it). A scratchpad and its
// window come and go together: closing the window, whoever closes it, forgets the scratchpad and its text
// without a question. Saving writes the text to a new note and opens it in the document window. Construction
// registers the "newScratchpad" key-up handler. Main thread only.
#pragma once

#include "app/settings/Scratchpad.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace ombrel {

class BackgroundWork;
class GlobalShortcuts;
class SavePanel;
class ScratchpadContentView;
class SpellChecker;
class DocumentTabs;
class Preferences;

// What the manager reaches outside itself; tests pass their own.
struct ScratchpadServices {
    // The save panel over a scratchpad's window.
    std::function<std::unique_ptr<SavePanel>(QWidget* window)> makeSavePanel;
    // The available geometry of the screen a new window goes to; none without a screen.
    std::function<std::optional<QRect>()> screenGeometry;
    // Made when the first scratchpad opens, so the dictionary does not load at start-up.
    std::function<std::shared_ptr<SpellChecker>()> spellChecker;
    // One modal message with the system's description of a failed write.
    std::function<void(QWidget* window, const QString& description)> showWriteError;
    std::function<void(const QString&)> log;

    // Qt's file dialog, the screen under the pointer on X11 (else the primary screen), Hunspell, a message box.
    static ScratchpadServices production();
};

class ScratchpadManager final : public QObject {
    Q_OBJECT
public:
    static constexpr int kCascadeInset = 24;
    static constexpr int kCascadeStep = 30;
    static constexpr const char* kErrorTitle = "Scratchpad";

    // A scratchpad saved as a note opens among `documents`. The editors' work off the main thread runs on
    // `background`, which outlives the manager.
    ScratchpadManager(BackgroundWork& background, Preferences& preferences, DocumentTabs& documents,
                      GlobalShortcuts& shortcuts, ScratchpadServices services, QObject* parent = nullptr);
    ~ScratchpadManager() override;

    // In creation order.
    const QList<Scratchpad>& scratchpads() const { return scratchpads_; }
    ScratchpadContentView* window(const QUuid& id) const;
    bool hasWindows() const { return !windows_.isEmpty(); }
    qint64 nextCascadeOffset() const { return nextCascadeOffset_; }

    // A new empty scratchpad in a new window, placed, shown and activated; its id.
    QUuid newScratchpad();
    // "" for an unknown id; writes to an unknown id are ignored.
    QString text(const QUuid& id) const;
    void setText(const QUuid& id, const QString& text);
    // Asks where to save a scratchpad that holds more than white space, writes it and opens the note.
    void save(const QUuid& id);
    // Forgets a scratchpad whose window is closing and lets the window go. The id is a copy: the caller's may live
    // in the window's close handler, which this lets go of.
    void close(QUuid id);
    // Closes every scratchpad window.
    void closeAll();
    void focus(const QUuid& id);

    // The file name a save proposes: the title plus ".md" (kept when it already ends so), with "/" as "-".
    static QString suggestedFileName(const QString& title);
    // Top-left corner of the n-th window of a run on a screen whose available geometry is `available`.
    static QPoint cascadePosition(const QRect& available, qint64 n);

signals:
    // The list or a title changed.
    void scratchpadsChanged();

private:
    qsizetype indexOf(const QUuid& id) const;

    BackgroundWork& background_;
    Preferences& preferences_;
    DocumentTabs& documents_;
    ScratchpadServices services_;
    std::shared_ptr<SpellChecker> spellChecker_;
    QList<Scratchpad> scratchpads_;
    QHash<QUuid, QPointer<ScratchpadContentView>> windows_;
    // The windows whose save panel is up.
    QHash<QUuid, QPointer<ScratchpadContentView>> savingWindows_;
    qint64 nextCascadeOffset_ = 0;
};

}  // namespace ombrel
