// The scratchpad's editor: its text view, bound both ways to one scratchpad's text, with the note editor's
// monospaced look and live Markdown highlighting. Edits go into the scratchpad at once (a flag keeps the echo
// out); a text set from outside replaces the view's and keeps the selection. The look is applied again, and the
// whole text coloured again, when "editorFontSize" changes or the appearance switches. No gutter, find bar,
// completion or proposal review. Main thread only.
#pragma once

#include "app/editor/EditorDocument.h"
#include "app/editor/MarkdownSyntaxHighlighter.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class BackgroundWork;
class Preferences;
class ScratchpadTextView;
class SpellChecker;

class ScratchpadEditorView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHorizontalInset = 20;
    static constexpr int kVerticalInset = 8;

    // The two halves of the binding to the scratchpad's text.
    struct Binding {
        std::function<QString()> text;
        std::function<void(const QString&)> setText;
    };

    // The editor's work off the main thread runs on `background`, which outlives the view.
    ScratchpadEditorView(BackgroundWork& background, Preferences& preferences,
                         std::shared_ptr<SpellChecker> spellChecker, Binding binding, std::function<void()> onSave,
                         std::function<void(const QString&)> log, QWidget* parent = nullptr);
    ~ScratchpadEditorView() override;

    ScratchpadTextView* textView() const { return textView_; }
    // Applies the look when the appearance or the font size moved, then takes the binding's text when it differs
    // from the view's.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();
    void contentsChanged(int position, int removed, int added);

    BackgroundWork& background_;
    Preferences& preferences_;
    Binding binding_;
    ScratchpadTextView* textView_;
    QObject documentOwner_;
    std::unique_ptr<EditorDocument> document_;
    MarkdownSyntaxHighlighter highlighter_;
    bool isUpdating_ = false;
    std::optional<bool> lastDark_;
    std::optional<double> lastFontSize_;
};

}  // namespace ombrel
