// The agent chat's conversation: a vertical scroll area over a column of message rows, the empty state while
// there are none, the session's current error below the last row, and an 8-px anchor at the bottom.
//
// Rows are built in batches: the first ones at once, more whenever less than a screen of built rows is left
// below the view (as the user scrolls down, or when the panel is taller than the rows), and the rest in batches
// across event-loop turns before the list first scrolls to the bottom, so a long history never blocks the
// window. The rows sit in pages of one batch each: a row shown or changed lays out its page and the column's
// pages, never every row. A change of the last message's text scrolls to the bottom (0.05 s) once its bubble
// shows it (at most once a frame while a reply streams), a change of the message count too (0.1 s); a restored
// history opens at its top, and the user may scroll freely between changes.
#pragma once

#include <QScrollArea>
#include <QTimer>

#include <functional>

class QPropertyAnimation;
class QVBoxLayout;

namespace ombrel {

class AgentMessageRow;
class AgentSession;
class ThemedLabel;

class AgentMessageList final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kBatchSize = 20;  // about a panel's height of short messages

    // `openFile` opens a cited note (its absolute path).
    AgentMessageList(AgentSession& session, std::function<void(const QString&)> openFile, QWidget* parent = nullptr);

    // The rows built so far (a prefix of the session's messages).
    int builtRowCount() const { return static_cast<int>(rows_.size()); }
    AgentMessageRow* row(int index) const;
    QWidget* emptyState() const { return emptyState_; }
    QWidget* errorBanner() const { return banner_; }
    QWidget* bottomAnchor() const { return anchor_; }
    // True while a scroll to the bottom waits for rows or runs.
    bool isScrollPending() const { return scrollPending_ || scrollAnimationRunning(); }

private:
    void rebuild();
    void buildRows(int count);
    void onAppended(int index);
    void onContentChanged(int index);
    void onCitationsChanged(int index);
    void updateEmptyAndBanner();
    void scrollToBottom(int durationMs);
    void continueScrollToBottom();
    void onScrolled(int value);
    bool scrollAnimationRunning() const;

    AgentSession& session_;
    std::function<void(const QString&)> openFile_;
    QWidget* column_;
    QVBoxLayout* layout_;
    QWidget* emptyState_;
    QWidget* banner_;
    ThemedLabel* bannerText_;
    QWidget* anchor_;
    std::vector<AgentMessageRow*> rows_;
    std::vector<QWidget*> pages_;  // kBatchSize rows each, the last one filling up
    QPropertyAnimation* animation_;
    bool scrollPending_ = false;
    bool fillQueued_ = false;  // a look at whether more rows are needed once the column is laid out
    bool atBottom_ = false;    // scrolled to the bottom by the list, and not away since by the user
    int pendingDurationMs_ = 0;
};

}  // namespace ombrel
