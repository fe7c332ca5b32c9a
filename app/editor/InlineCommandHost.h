// Hosts an inline AI command in the editor: on Ctrl+E (the selection, or the whole note when nothing is selected)
// or Ctrl+Shift+E (the whole note) it makes the command's model through the factory and shows its content in a
// popover at the selection; the result the user applies lands in the text as one undoable edit through the
// editor's pipeline. The selection the command was asked on is followed through later edits: when its text is no
// longer what was sent, the result goes over the current selection instead. At most one popover per editor; its
// size follows its content, and one shown above the selection keeps its bottom edge. Main thread only.
#pragma once

#include "app/editor/InlineCommandModelFactory.h"

#include <QFrame>
#include <QPointer>
#include <QTextCursor>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class ParvaneTextView;

class InlineCommandHost final : public QObject {
    Q_OBJECT
public:
    static constexpr int kRoomBelow = 260;

    InlineCommandHost(ParvaneTextView& textView, std::shared_ptr<InlineCommandModelFactory> factory,
                      std::function<void(const QString&)> log, QObject* parent = nullptr);
    ~InlineCommandHost() override;

    void presentInlineCommand(bool forceDocument);
    void closeInlineCommand();
    QFrame* popover() const { return popover_; }
    QObject* model() const { return model_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Captured {
        QTextCursor selection;  // moves with edits
        QString context;
        bool documentMode = false;
    };
    void applyInlineCommandResult(const QString& result, const Captured& captured);
    void log(const QString& line) const;

    QPointer<ParvaneTextView> textView_;
    std::shared_ptr<InlineCommandModelFactory> factory_;
    std::function<void(const QString&)> log_;
    QPointer<QFrame> popover_;
    std::shared_ptr<QObject> model_;
    std::optional<int> anchoredBottom_;  // global y of the bottom edge of a popover shown above
};

}  // namespace ombrel
