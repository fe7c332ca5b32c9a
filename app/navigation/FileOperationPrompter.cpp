/*
 * Asks for a name or for leave to move an item to the Trash, and hands back the answer without
 * touching the disk. askName settles the selection, lets the virtual runNamePrompt collect the raw
 * text, then trims and checks it itself, so the rules hold whichever prompter is behind it. The
 * dialog version applies the same trim and check on each edit to drive its button and problem
 * label. Both dialogs block in exec() until answered.
 */
#include "app/navigation/FileOperationPrompter.h"

#include "app/ui/Theme.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrel {

std::optional<QString> FileOperationPrompter::askName(const NamePrompt& prompt, const QString& preset,
                                                     qsizetype selected, const NameCheck& check) {
    // With the 7-character preset "note.md", -1 and 9 both become 7, while 4 stays and leaves
    // ".md" unselected.
    if (selected < 0 || selected > preset.size()) selected = preset.size();
    const std::optional<QString> typed = runNamePrompt(prompt, preset, selected, check);
    if (!typed) return std::nullopt;
    QString name = trimSpacesAndTabs(*typed);
    // Checked again because an override may return text the check refuses; a refusal then looks
    // like a cancel to the caller. An empty check is skipped, since calling an empty std::function
    // throws.
    if (name.isEmpty() || (check && check(name))) return std::nullopt;
    return name;
}

QString FileOperationPrompter::trimSpacesAndTabs(const QString& text) {
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    // One past the last character kept: "  a b\t" ends with begin 2 and end 5, giving "a b". In
    // all-blank text the two meet and the result is empty.
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

QString FileOperationPrompter::trashInformativeText(const QString& itemName) {
    return QStringLiteral("Are you sure you want to move \"%1\" to the Trash?").arg(itemName);
}

std::optional<QString> DialogFileOperationPrompter::runNamePrompt(const NamePrompt& prompt, const QString& preset,
                                                                  qsizetype selected, const NameCheck& check) {
    QDialog dialog(parent_ ? parent_->window() : nullptr);
    dialog.setObjectName(QStringLiteral("namePrompt"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(QString::fromUtf8(prompt.message));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);
    // The user's own text never reaches a label: both labels hold our fixed texts only.
    auto* message = new QLabel(QString::fromUtf8(prompt.message), &dialog);
    message->setTextFormat(Qt::PlainText);
    message->setFont(Theme::systemFont(13, QFont::Bold));
    auto* informative = new QLabel(QString::fromUtf8(prompt.informativeText), &dialog);
    informative->setTextFormat(Qt::PlainText);
    informative->setFont(Theme::systemFont(11));
    auto* field = new QLineEdit(preset, &dialog);
    field->setObjectName(QStringLiteral("nameField"));
    field->setFixedSize(kFieldWidth, kFieldHeight);
    field->setSelection(0, int(selected));
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* proceed = buttons->addButton(QString::fromUtf8(prompt.button), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    proceed->setDefault(true);
    // Why the name cannot be taken, under the field while it cannot; the button waits for one that can.
    auto* problem = new QLabel(&dialog);
    problem->setObjectName(QStringLiteral("nameProblem"));
    problem->setTextFormat(Qt::PlainText);
    problem->setWordWrap(true);
    problem->setFixedWidth(kFieldWidth);
    problem->setFont(Theme::systemFont(11));
    problem->hide();
    // A blank field shows no problem and leaves the button enabled; accepting it makes askName
    // return none.
    const auto checkName = [&] {
        const QString name = trimSpacesAndTabs(field->text());
        const std::optional<QString> why = check && !name.isEmpty() ? check(name) : std::nullopt;
        problem->setText(why.value_or(QString()));
        problem->setVisible(why.has_value());
        proceed->setEnabled(!why);
    };
    QObject::connect(field, &QLineEdit::textChanged, &dialog, checkName);
    // The preset was set before the connection, so it needs its own check: a refused one opens
    // with the button disabled.
    checkName();
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(message);
    layout->addWidget(informative);
    layout->addSpacing(4);
    layout->addWidget(field);
    layout->addWidget(problem);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // Keeps the dialog at its size hint, so it grows and shrinks as the problem label comes and
    // goes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    field->setFocus(Qt::OtherFocusReason);
    // Escape and closing the window reject, as Cancel does.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Untrimmed, as askName does the final trimming.
    return field->text();
}

bool DialogFileOperationPrompter::confirmTrash(const QString& itemName) {
    QMessageBox box(QMessageBox::Warning, QString(), QString::fromUtf8(kTrashMessage), QMessageBox::NoButton,
                    parent_ ? parent_->window() : nullptr);
    // The informative label guesses its format and opens links; a name is the user's text, so it goes in
    // escaped and the label is told to read rich text, which shows the name exactly as it is.
    box.setInformativeText(trashInformativeText(itemName.toHtmlEscaped()));
    // Qt creates this label when the informative text is set, so the lookup has to come after it.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::RichText);
        label->setOpenExternalLinks(false);
    }
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* trash = box.addButton(QString::fromUtf8(kTrashButton), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(trash);
    box.setEscapeButton(cancel);
    box.exec();
    // Escape counts as Cancel through the escape button, so it gives false.
    return box.clickedButton() == trash;
}

}  // namespace ombrel
