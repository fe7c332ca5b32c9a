// The control that records the binding of one global shortcut: a key-sequence field with its clear button and
// one note line under it. Only the first chord of a recording counts. A chord the shortcuts refuse leaves the
// previous binding in the field and says why on the note line; while the shortcuts only work inside the app the
// note line says how to bind the command-line requests to desktop shortcuts instead.
#pragma once

#include <QWidget>

class QKeySequenceEdit;
class QLabel;

namespace ombrel {

class GlobalShortcuts;

class GlobalShortcutRecorder final : public QWidget {
    Q_OBJECT
public:
    GlobalShortcutRecorder(GlobalShortcuts& shortcuts, QString name, QWidget* parent = nullptr);
    // The field goes with its parent's children, after this object's own part is gone: it no longer reaches it.
    ~GlobalShortcutRecorder() override;

    QKeySequenceEdit* field() const { return field_; }
    QString note() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recorded();
    void showBinding();
    void showNote(const QString& text);

    GlobalShortcuts& shortcuts_;
    QString name_;
    QKeySequenceEdit* field_;
    QLabel* note_;
    bool showing_ = false;
    bool recording_ = false;
};

}  // namespace ombrel
