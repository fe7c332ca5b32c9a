// A plain editor for tests that look at the document area without the real one: a text field in the monospaced
// font at the "editorFontSize" setting, in pixels. It hands its text over 0.15 s after the last keystroke, or at
// once when flushed.
#pragma once

#include "app/ui/DocumentViewFactory.h"

#include <QTimer>

class QPlainTextEdit;

namespace ombrel {

class Preferences;

class StandInEditor final : public DocumentEditor {
    Q_OBJECT
public:
    static constexpr int kHandOverDelayMs = 150;

    StandInEditor(Preferences& preferences, QWidget* parent = nullptr);

    void setMode(ViewMode mode) override { mode_ = mode; }
    void setPositionSyncID(const QString& id) override { positionSyncID_ = id; }
    void setExtraTopInset(int inset) override;
    void setShowLineNumbers(bool show) override { showLineNumbers_ = show; }
    void setText(const QString& text) override;
    void flushPendingText() override;
    void scrollToLine(int line) override;

    QPlainTextEdit* textEdit() const { return text_; }
    int extraTopInset() const { return extraTopInset_; }
    bool showsLineNumbers() const { return showLineNumbers_; }
    bool hasPendingText() const { return handOver_.isActive(); }

private:
    void applyFontSize();
    void handOver();

    Preferences& preferences_;
    QPlainTextEdit* text_;
    QTimer handOver_;
    ViewMode mode_ = ViewMode::edit;
    QString positionSyncID_;
    int extraTopInset_ = 0;
    bool showLineNumbers_ = false;
    bool syncing_ = false;
};

}  // namespace ombrel
