// The document area's editor until the real one lands: a plain text editor bound to the active document. It
// hands its text to the workspace 0.15 s after the last keystroke, at once when the workspace asks for a
// flush, and follows the requests to scroll to a line.
#pragma once

#include "app/workspace/OpenDocument.h"

#include <QPlainTextEdit>
#include <QTimer>

namespace ombrel {

class WorkspaceManager;

class StandInEditor final : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kHandOverDelayMs = 150;

    explicit StandInEditor(WorkspaceManager& workspace, QWidget* parent = nullptr);

    void setMode(ViewMode mode) { mode_ = mode; }
    void setPositionSyncID(const QString& id) { positionSyncID_ = id; }
    void setExtraTopInset(int inset);
    void setShowLineNumbers(bool show) { showLineNumbers_ = show; }
    int extraTopInset() const { return extraTopInset_; }
    bool showsLineNumbers() const { return showLineNumbers_; }
    bool hasPendingText() const { return handOver_.isActive(); }
    // 1-based line of the cursor.
    int cursorLine() const;

private:
    void takeWorkspaceText();
    void handOver();
    void scrollToLine(int line);

    WorkspaceManager& workspace_;
    QTimer handOver_;
    ViewMode mode_ = ViewMode::edit;
    QString positionSyncID_;
    int extraTopInset_ = 0;
    bool showLineNumbers_ = false;
    bool syncing_ = false;
};

}  // namespace ombrel
