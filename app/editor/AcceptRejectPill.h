// The small floating control over the top-right of the editor while a proposal is reviewed: who proposed what,
// then Reject and Accept with their keys. It only reports clicks, each once; the review carries out the decision.
// A line below the row shows the review's messages (a refused accept, a diff still being computed). It places
// itself 12 below its parent's top and 16 left of its right edge, above its siblings. Main thread only.
#pragma once

#include "core/index/EditProposal.h"

#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QAbstractButton;

namespace ombrel {

class AcceptRejectPill final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTop = 12;
    static constexpr int kRight = 16;

    AcceptRejectPill(const QString& proposalLabel, std::function<void()> onAccept, std::function<void()> onReject,
                     QWidget* parent);

    // "External agent proposed an edit", "Ombrel proposed deleting this note", ...
    static QString labelFor(const EditProposal& proposal);

    QString proposalLabel() const;
    // Shown under the buttons; empty hides the line.
    void setMessage(const QString& message);
    QString message() const;
    // Both buttons off while a decision runs; Accept alone while the diff is computed.
    void setButtonsEnabled(bool accept, bool reject);

    QAbstractButton& acceptButton() const { return *accept_; }
    QAbstractButton& rejectButton() const { return *reject_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();
    void applyColors();

    QLabel* label_ = nullptr;
    QFrame* divider_ = nullptr;
    QAbstractButton* reject_ = nullptr;
    QAbstractButton* accept_ = nullptr;
    QLabel* message_ = nullptr;
};

}  // namespace ombrel
