// The wiki-link completion list: typing "[[" in the editor opens a list of notes under the caret; the text typed
// after it ranks the notes by their names, and choosing one (Return, Tab or a click) replaces "[[" and the query
// with "[[name]]". One list for the whole app. The list is an overlay inside the editor's window that never takes
// the keyboard: the text view keeps typing and hands the list its keys. The candidates (every indexed note of
// every vault, in sidebar order, by file name within a vault) are kept until the index changes. Main thread only.
#pragma once

#include "app/editor/ParvaneTextView.h"
#include "core/editing/CompletionRules.h"
#include "core/editing/TextRange.h"

#include <QFrame>
#include <QListView>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ombrel {

class CompletionRanker;
class ParvaneTextView;
class LocationList;
class WikiLinkCompletionModel;

struct WikiLinkCompletionItem {
    QString filename;      // the note's name, without extension
    QString relativePath;  // vault-relative, with extension
    qint64 score = 0;
    std::vector<editing::TextRange> matchedRanges;  // UTF-16 ranges of `filename`
};

class WikiLinkCompletionManager final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaximumItems = 50;
    static constexpr int kRowHeight = 32;
    static constexpr int kVisibleRows = 8;
    static constexpr int kWidth = 300;

    // One for the whole app, made by the app and handed to every editor.
    WikiLinkCompletionManager();
    ~WikiLinkCompletionManager() override;

    // Where the candidates come from; the editor sets it before it shows the list.
    void setLocations(LocationList* locations);
    void setRanker(std::unique_ptr<CompletionRanker> ranker);

    void show(ParvaneTextView* textView, int trigger);
    void update(const QString& query);
    void hide();
    void moveSelectionDown();
    void moveSelectionUp();
    // Replaces "[[" and the query with the selected note's link and hides the list; with nothing to commit, or
    // when the "[[" at the trigger is gone, it only hides.
    void commitSelection();
    void resizePanel();
    void positionPanel();

    // After an edit of `textView`'s text: opens, refreshes or closes the list. `replacement` is the inserted text.
    void textEdited(ParvaneTextView& textView, std::u16string_view text, int caret, std::u16string_view replacement,
                    std::span<const editing::ProtectedRange> protectedRanges);

    bool isVisible() const { return visible_; }
    int triggerLocation() const { return trigger_; }
    const std::vector<WikiLinkCompletionItem>& items() const { return items_; }
    const std::vector<editing::CompletionRules::CompletionCandidate>& allFiles() const { return allFiles_; }
    ParvaneTextView* activeTextView() const { return activeTextView_; }
    int selectedRow() const;
    // Whether a selected row lies within the items: Return and Tab then commit.
    bool hasCommittableSelection() const;
    QFrame* panel() const { return panel_; }
    QListView* listView() const;

private:
    void buildPanel();
    void collectFiles();
    void selectRow(int row);

    QPointer<LocationList> locations_;
    std::unique_ptr<CompletionRanker> ranker_;
    QPointer<QFrame> panel_;
    QPointer<QListView> list_;
    WikiLinkCompletionModel* model_ = nullptr;
    QPointer<ParvaneTextView> activeTextView_;
    int trigger_ = 0;
    bool visible_ = false;
    std::vector<WikiLinkCompletionItem> items_;
    std::vector<editing::CompletionRules::CompletionCandidate> allFiles_;
    std::vector<QString> allNames_;
    std::optional<std::pair<const LocationList*, qint64>> collectedFor_;
};

}  // namespace ombrel
