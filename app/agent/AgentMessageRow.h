// One message of the agent chat's list: the "Ombrel" label over an assistant's bubble, the bubble (read-only,
// selectable plain text; "…" for an assistant reply that has no text yet) and, under an assistant's answer, a
// chip for each cited note. A user's bubble sits on the right, an assistant's on the left, each leaving at least
// 24 px free on its other side.
#pragma once

#include "app/agent/ChatRecords.h"

#include <QTextDocument>
#include <QTextEdit>
#include <QUuid>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;

namespace ombrel {

class RoundedFrame;

// A bubble's text: height from its document, width at most what the row offers. A streamed piece is appended to
// the document instead of setting the whole text again.
class ChatBubbleText final : public QTextEdit {
    Q_OBJECT
public:
    explicit ChatBubbleText(QWidget* parent = nullptr);
    void setText(const QString& text);
    void appendText(const QString& tail);
    // The width the text needs on one line per paragraph, up to `maximum`.
    int fitWidth(int maximum);
    // The height of the text laid out at the last fitted width.
    int documentHeight() const;

protected:
    // The list scrolls, not the bubble.
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();
    // A copy of the text laid out at once: the view's own document lays out lazily, so its size lags behind.
    QTextDocument measure_;
};

class AgentMessageRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxChips = 6;

    // `openFile` opens a cited note (its absolute path).
    AgentMessageRow(const ChatPanelMessage& message, std::function<void(const QString&)> openFile,
                    QWidget* parent = nullptr);

    QUuid messageId() const { return id_; }
    Role role() const { return role_; }
    // What the bubble shows.
    QString shownText() const;
    // `content` extends the shown text: only the new tail is appended.
    void setContent(const QString& content);
    void setCitations(const QList<Citation>& citations);
    // The chips' file names, in order, and the "+n" overflow text (empty without one).
    QStringList chipNames() const;
    QString overflowText() const;
    QWidget* chip(int index) const;
    ChatBubbleText* bubble() const { return text_; }

    // The distinct paths of `citations`, each with its first citation, in order.
    static QList<Citation> distinctByPath(const QList<Citation>& citations);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutBubble();

    QUuid id_;
    Role role_;
    QString content_;
    std::function<void(const QString&)> openFile_;
    RoundedFrame* bubbleFrame_ = nullptr;
    ChatBubbleText* text_ = nullptr;
    QScrollArea* chipArea_ = nullptr;
    QWidget* chipStrip_ = nullptr;
    QList<QWidget*> chips_;
    QString overflow_;
    int laidOutWidth_ = -1;
};

}  // namespace ombrel
