// The jump-to-line bar's state, one per document area. The field's text keeps only digits (of any script, so
// that what the user typed stays visible); only ASCII digits parse. The editor installs `onJump` and
// `editorLineInfo`; without them the bar still opens and closes. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <utility>

namespace ombrel {

class JumpToLineState final : public QObject {
    Q_OBJECT
  public:
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);
    const QString& lineText() const { return lineText_; }
    // Stores the digits of `text`; announces only a stored text that differs from the one before.
    void setLineText(const QString& text);
    QUuid focusRequest() const { return focusRequest_; }
    void requestFocus();

    // Lines of the shown note, as last read by show(); the bar's "of" label hides below 1.
    qint64 totalLines = 1;
    std::function<void(qint64 line)> onJump;
    // The caret's line and the line count, both 1-based.
    std::function<std::pair<qint64, qint64>()> editorLineInfo;

    // Takes the caret's line and the total from the editor, shows the bar and moves the focus into its field.
    void show();
    // Jumps to the typed line (the last line at most) and hides the bar; an empty, unparsable or non-positive
    // text does nothing and the bar stays.
    void jump();

  signals:
    void visibilityChanged();
    void lineTextChanged(const QString& text);
    void focusRequested();

  private:
    bool visible_ = false;
    QString lineText_;
    QUuid focusRequest_;
};

}  // namespace ombrel
