// One message of the agent chat's list: the "Ombrel" label over an assistant's bubble, the bubble (read-only,
// selectable plain text; "…" for an assistant reply that has no text yet) and, under an assistant's answer, a
// chip for each cited note. A user's bubble sits on the right, an assistant's on the left, each leaving at least
// 24 px free on its other side.
#pragma once

#include "app/agent/ChatBubbleText.h"
#include "app/agent/ChatRecords.h"

#include <QUuid>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;

namespace ombrel {

class RoundedFrame;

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
    // The message's content, which only ever grows at its end (a reply streaming in): the bubble takes the part
    // it has not shown yet, so a piece costs its own length, not the reply's.
    void setContent(const QString& content);
    void setCitations(const QList<Citation>& citations);
    // The chips' file names, in order, and the "+n" overflow text (empty without one).
    QStringList chipNames() const;
    QString overflowText() const;
    QWidget* chip(int index) const;
    ChatBubbleText* bubble() const { return text_; }

    // The distinct paths of `citations`, each with its first citation, in order.
    static QList<Citation> distinctByPath(const QList<Citation>& citations);

signals:
    // The bubble shows text that was added to the message (at most once a frame while a reply streams).
    void contentShown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutBubble();
    void fitBubble();

    QUuid id_;
    Role role_;
    qsizetype shownLength_ = 0;  // of the content, in the bubble
    std::function<void(const QString&)> openFile_;
    RoundedFrame* bubbleFrame_ = nullptr;
    ChatBubbleText* text_ = nullptr;
    QScrollArea* chipArea_ = nullptr;
    QWidget* chipStrip_ = nullptr;
    QList<QWidget*> chips_;
    QString overflow_;
};

}  // namespace ombrel
