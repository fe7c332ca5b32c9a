// Small editor, preview and outline views that record what the document area asks of them. They are a library of
// their own that links ombrel_ui and not the shell, as every subsystem's views will be.
#pragma once

#include "app/ui/DocumentViewFactory.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace ombrel::test {

class RecordingEditorView final : public DocumentEditor {
    Q_OBJECT
public:
    using DocumentEditor::DocumentEditor;

    void setMode(ViewMode mode) override { modes << mode; }
    void setPositionSyncID(const QString& id) override { positionSyncID = id; }
    void setExtraTopInset(int inset) override { extraTopInset = inset; }
    void setShowLineNumbers(bool show) override { showLineNumbers = show; }
    void setText(const QString& value) override;
    void flushPendingText() override;
    void scrollToLine(int line) override { scrolledLines << line; }

    // Typing that is handed over at the next flush.
    void type(const QString& value) { pending = value; }

    QList<ViewMode> modes;
    QString positionSyncID;
    int extraTopInset = 0;
    bool showLineNumbers = false;
    QString text;
    std::optional<QString> pending;
    QList<int> scrolledLines;
};

class RecordingPreviewView final : public DocumentPreview {
    Q_OBJECT
public:
    using DocumentPreview::DocumentPreview;

    void setMarkdown(const QString& value) override { markdown = value; }
    void setMode(ViewMode mode) override { modes << mode; }
    void setPositionSyncID(const QString& id) override { positionSyncID = id; }
    void setExtraTopInset(int inset) override { extraTopInset = inset; }
    void setWikiFileNames(QSet<QString> names) override { wikiFileNames = std::move(names); }
    void scrollToLine(int line) override { scrolledLines << line; }

    QString markdown;
    QList<ViewMode> modes;
    QString positionSyncID;
    int extraTopInset = 0;
    QSet<QString> wikiFileNames;
    QList<int> scrolledLines;
};

class RecordingOutlinePanel final : public DocumentOutlinePanel {
    Q_OBJECT
public:
    using DocumentOutlinePanel::DocumentOutlinePanel;
};

// The views made last by a factory filled with `registerRecordingViews`.
struct RecordedViews {
    RecordingEditorView* editor = nullptr;
    RecordingPreviewView* preview = nullptr;
    RecordingOutlinePanel* outline = nullptr;
};

// Registers the three recording views with `factory`; `made` learns each one made.
void registerRecordingViews(DocumentViewFactory& factory, std::shared_ptr<RecordedViews> made);

}  // namespace ombrel::test
