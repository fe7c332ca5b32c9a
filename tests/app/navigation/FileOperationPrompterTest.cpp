// The sidebar's two questions as real dialogs under the offscreen platform: the name prompt and the trash
// question, answered every way a user can.
#include "app/navigation/FileOperationPrompter.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

namespace ombrel::test {
namespace {

// Answers the prompter's dialogs from inside their own event loop. Asking for a name or a
// confirmation blocks until the dialog closes, so each test first hands whenModalShows a callback
// that reads the widgets and then clicks or types. What the callback gathers goes into locals of
// the test and is compared after the question has returned. Buttons are looked up here by their
// exact text, with null when none matches.
QAbstractButton* buttonNamed(QWidget* dialog, const QString& text) {
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

// The directory macro has to expand to a string literal, because it is joined to the slash at
// compile time.
QString artifact(const char* name) { return QStringLiteral(OMBREL_NAVIGATION_ARTIFACT_DIR "/") + name; }

TEST(FileOperationPrompterTest, TheNamePromptShowsItsTextsAndASelectedPresetField) {
    ScopedAppHome home;
    DialogFileOperationPrompter prompter;
    QStringList labels;
    QStringList buttons;
    QStringList field;
    whenModalShows([&](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("nameField"));
        ASSERT_TRUE(edit);
        // Labels that are present but hidden are left out, so the expected list holds just what a
        // user can read.
        for (const QLabel* label : modal->findChildren<QLabel*>())
            if (label->isVisibleTo(modal)) labels << label->text();
        for (const QAbstractButton* button : modal->findChildren<QAbstractButton*>()) buttons << button->text();
        // Gathered as text so that one comparison covers size, selection, focus and modality; a
        // true condition becomes "1". This has to happen before typing, which ends the selection.
        field << QString::number(edit->width()) << QString::number(edit->height()) << edit->selectedText()
              << QString::number(modal->focusWidget() == edit)
              << QString::number(modal->windowModality() == Qt::ApplicationModal);
        modal->grab().save(artifact("name-prompt.png"));
        // The preset is selected, so typing replaces it: nothing of "Untitled.md" is left in the
        // answer, and the blanks before "Ideas" are trimmed.
        QTest::keyClicks(edit, "  Ideas\t");
        buttonNamed(modal, "Create")->click();
    });
    EXPECT_EQ(prompter.askName(FileOperationPrompter::kNewFile, "Untitled.md"), QString("Ideas"));
    EXPECT_EQ(labels, (QStringList{"New File", "Enter a name for the new file:"}));
    EXPECT_EQ(buttons, (QStringList{"Create", "Cancel"}));
    // 260 × 24, the preset all selected, with the focus, app-modal.
    EXPECT_EQ(field, (QStringList{"260", "24", "Untitled.md", "1", "1"}));
}

TEST(FileOperationPrompterTest, OnlyTheFirstButtonWithANameLeftGoesOn) {
    ScopedAppHome home;
    DialogFileOperationPrompter prompter;
    // Each case answers a fresh rename prompt preset to "Plan.md". A name comes back for the
    // Rename button and Return; every way of backing out gives nullopt.
    const struct {
        const char* how;
        std::function<void(QWidget*)> answer;
        std::optional<QString> expected;
    } cases[] = {
        {"Rename with the preset", [](QWidget* d) { buttonNamed(d, "Rename")->click(); }, QString("Plan.md")},
        {"Return", [](QWidget* d) { QTest::keyClick(d->findChild<QLineEdit*>(), Qt::Key_Return); }, QString("Plan.md")},
        {"Cancel", [](QWidget* d) { buttonNamed(d, "Cancel")->click(); }, std::nullopt},
        {"Escape", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, std::nullopt},
        {"closed", [](QWidget* d) { d->close(); }, std::nullopt},
        {"only blanks",
         [](QWidget* d) {
             // Set directly rather than typed, since a Tab key press could move the focus instead
             // of entering a tab. Trimming leaves nothing, so Rename gives no name, as Cancel
             // does.
             d->findChild<QLineEdit*>()->setText(" \t ");
             buttonNamed(d, "Rename")->click();
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        whenModalShows(c.answer);
        EXPECT_EQ(prompter.askName(FileOperationPrompter::kRename, "Plan.md"), c.expected) << c.how;
    }
    // Spaces and tabs go; line breaks stay.
    EXPECT_EQ(FileOperationPrompter::trimSpacesAndTabs(" \t\nIdeas \t"), "\nIdeas");
}

TEST(FileOperationPrompterTest, TheTrashQuestionNamesTheItemExactlyAsItIs) {
    ScopedAppHome home;
    DialogFileOperationPrompter prompter;
    // Only the explicit button confirms; Escape and closing the window count as a refusal.
    const struct {
        const char* how;
        std::function<void(QMessageBox*)> answer;
        bool expected;
    } cases[] = {
        {"Move to Trash", [](QMessageBox* b) { buttonNamed(b, "Move to Trash")->click(); }, true},
        {"Cancel", [](QMessageBox* b) { buttonNamed(b, "Cancel")->click(); }, false},
        {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
        {"closed", [](QMessageBox* b) { b->close(); }, false},
    };
    for (const auto& c : cases) {
        // Declared afresh for each case, so texts left from the previous dialog cannot satisfy the
        // checks.
        QString message;
        QString informative;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        whenModalShows([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_TRUE(box);
            message = box->text();
            informative = box->informativeText();
            icon = box->icon();
            // The answer comes last because it closes the box, whose texts and icon have to be
            // read first.
            c.answer(box);
        });
        EXPECT_EQ(prompter.confirmTrash("Plan.md"), c.expected) << c.how;
        EXPECT_EQ(message, "Move to Trash?");
        EXPECT_EQ(informative, "Are you sure you want to move \"Plan.md\" to the Trash?");
        EXPECT_EQ(icon, QMessageBox::Warning);
    }

    // A name that looks like markup is shown as the text it is, and nothing in it is a link.
    const QString name = "<a href=\"https://example.com\">R&D</a> &lt;.md";
    QString shown;
    whenModalShows([&](QWidget* modal) {
        // This is the object name Qt itself gives the informative label inside a QMessageBox.
        auto* label = modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_TRUE(label);
        QTextDocument document;
        // Renders the label's HTML the way a reader would see it. Were the name not escaped, the
        // tag would vanish from the plain text and "&lt;" would turn into "<", so the comparison
        // below would fail.
        document.setHtml(label->text());
        shown = label->textFormat() == Qt::RichText ? document.toPlainText() : QString("not rich text");
        EXPECT_FALSE(label->openExternalLinks());
        modal->grab().save(artifact("trash-question.png"));
        buttonNamed(modal, "Cancel")->click();
    });
    EXPECT_FALSE(prompter.confirmTrash(name));
    EXPECT_EQ(shown, FileOperationPrompter::trashInformativeText(name));
}

}  // namespace
}  // namespace ombrel::test
