#include "app/editor/EditorText.h"

#include "app/platform/CoreConversions.h"
#include "core/editing/TextRange.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace ombrel {
namespace {

namespace Form = editing::NoteTextForm;

constexpr char16_t kByteOrderMark = 0xFEFF;

// The characters a QTextDocument turns into block separators besides the line breaks.
constexpr char16_t kDocumentBreaks[] = {0x2029, 0xFDD0, 0xFDD1};

// Replaces them with line feeds; most notes hold none, and are not copied.
QString withDocumentBreaksAsLineFeeds(QString text) {
    for (char16_t documentBreak : kDocumentBreaks) {
        if (text.contains(QChar(documentBreak))) text.replace(QChar(documentBreak), QChar(u'\n'));
    }
    return text;
}

}  // namespace

AdoptedText adoptNoteText(const QString& noteText) {
    const bool plain = !noteText.startsWith(QChar(kByteOrderMark)) && !noteText.contains(u'\r');
    if (plain) return {withDocumentBreaksAsLineFeeds(noteText), NoteForm{}};
    return {withDocumentBreaksAsLineFeeds(toQString(Form::toEditorText(toU16View(noteText)))),
            Form::detect(toU16View(noteText))};
}

QString noteTextOf(const QString& editorText, const NoteForm& form) {
    if (!form.byteOrderMark && form.lineEnding == Form::LineEnding::lf) return editorText;
    const std::u16string_view text = toU16View(editorText);
    QString noteText(qsizetype(Form::noteTextLength(text, form)), Qt::Uninitialized);
    Form::writeNoteText(text, form, reinterpret_cast<char16_t*>(noteText.data()));
    return noteText;
}

QString fromDocumentText(QString documentText) {
    return documentText.replace(QChar(QChar::ParagraphSeparator), QChar(u'\n'));
}

QString lineEndingName(Form::LineEnding ending) {
    switch (ending) {
    case Form::LineEnding::lf: return QStringLiteral("LF");
    case Form::LineEnding::crlf: return QStringLiteral("CRLF");
    case Form::LineEnding::cr: return QStringLiteral("CR");
    }
    return QStringLiteral("LF");
}

qint64 graphemeCount(QStringView text) {
    // Plain ASCII without a carriage return is one cluster per unit; only the rest needs the boundary rules.
    const bool simple = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 && c != u'\r'; });
    if (simple) return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qint64 count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

LineSpan enclosingLines(QStringView text, qsizetype from, qsizetype to) {
    from = std::clamp<qsizetype>(from, 0, text.size());
    to = std::clamp<qsizetype>(to, from, text.size());
    const qsizetype start = from == 0 ? 0 : text.lastIndexOf(u'\n', from - 1) + 1;
    qsizetype end = text.indexOf(u'\n', to);
    if (end < 0) end = text.size();
    return {start, end};
}

ChangedMiddle changedMiddle(QStringView oldText, QStringView newText) {
    const qsizetype shorter = std::min(oldText.size(), newText.size());
    const auto prefix = qsizetype(editing::commonPrefixLength(toU16View(oldText), toU16View(newText)));
    const auto suffix =
        qsizetype(editing::commonSuffixLength(toU16View(oldText), toU16View(newText), std::size_t(shorter - prefix)));
    return {prefix, oldText.size() - suffix, newText.size() - suffix};
}

}  // namespace ombrel
