/*
 * Builds the chat pane's widgets once, in the constructor, and from then on keeps them in step
 * with AgentSession through signals. Typed text goes from the composer into the session's draft,
 * and a changed draft comes back by signal, so the session holds the text that gets sent. Changes
 * of state, key, history, messages and draft all end in applyState, which works out the page and
 * the buttons afresh. The strip of pending proposals is separate: it is torn down and rebuilt on
 * each pendingChanged. The session has to exist before the widgets are built, and the widgets
 * before the connections and the first applyState.
 */
#include "app/agent/AgentPanel.h"

#include "app/agent/AgentKeyForm.h"
#include "app/agent/AgentMessageList.h"
#include "app/agent/AgentWidgets.h"
#include "app/agent/PendingProposalSource.h"
#include "app/platform/CoreConversions.h"
#include "app/ui/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ombrel {
namespace {

constexpr const char* kAskPlaceholder = "Ask Ombrel";
constexpr const char* kStreamingPlaceholder = "Streaming\u2026";

QFont capitalsFont(int pixelSize) {
    QFont font = Theme::systemFont(pixelSize, QFont::DemiBold);
    // The font changes only how the letters are drawn: the label's text keeps its own case, so
    // reading it back gives "Pending agent proposals" and not capitals.
    font.setCapitalization(QFont::AllUppercase);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

QString kindSymbol(EditProposal::Kind kind) {
    // There is no default, so a compiler with switch warnings on can point out a kind added later.
    // The return below the switch covers values outside the enum.
    switch (kind) {
    case EditProposal::Kind::edit: return QStringLiteral("pencil");
    case EditProposal::Kind::create: return QStringLiteral("doc.badge.plus");
    case EditProposal::Kind::del: return QStringLiteral("trash");
    }
    return QStringLiteral("pencil");
}

}  // namespace

ComposerEdit::ComposerEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("agentComposer"));
    setFrameStyle(QFrame::NoFrame);
    setFont(Theme::systemFont(12));
    // fitHeight allows for the text lines and 2 px only; a document margin would take its room
    // from the last line.
    document()->setDocumentMargin(0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab moves on to the next widget instead of putting a tab character into the message.
    setTabChangesFocus(true);
    viewport()->setAutoFillBackground(false);
    applyColors();
    // The document's size also changes when the pane gets narrower and lines wrap anew, so this
    // signal catches cases that a change of text alone would miss.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ComposerEdit::fitHeight);
    // The signal reports only later changes; the height for the empty field has to be set once by
    // hand.
    fitHeight();
}

void ComposerEdit::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn) {
        // Enter on the number pad arrives with KeypadModifier set. Left in, it would fail the
        // NoModifier test below and the key would not submit.
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        // This test comes first, so Shift or Alt gives a line break even with Ctrl held as well.
        // Inserting through the cursor also replaces selected text.
        if (mods & (Qt::ShiftModifier | Qt::AltModifier)) {
            textCursor().insertText(QStringLiteral("\n"));
            event->accept();
            return;
        }
        if (mods == Qt::NoModifier) {
            event->accept();
            emit submitted();
            return;
        }
        // Ctrl+Return belongs to the panel's send shortcut.
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerEdit::paintEvent(QPaintEvent* event) {
    // Colours are read again at each paint, so a changed theme shows with the next repaint without
    // a signal of its own.
    applyColors();
    QPlainTextEdit::paintEvent(event);
}

void ComposerEdit::applyColors() {
    // The transparent base lets the fill of the rounded frame around the field show through.
    syncPaletteColor(this, QPalette::Base, Qt::transparent);
    syncPaletteColor(this, QPalette::Text, agentColors::primary());
    syncPaletteColor(this, QPalette::PlaceholderText, agentColors::tertiary());
}

// Sets the height from the number of laid-out lines, wrapped ones included. With a line spacing of
// 15 px, three lines give 3 * 15 + 2 = 47 px. Nine lines are held at kMaxLines, which gives 77 px,
// and the rest is reached by scrolling. The lower bound of 1 keeps an empty field one line high.
void ComposerEdit::fitHeight() {
    // The plain-text layout measures its height in lines.
    const int lines = std::clamp(static_cast<int>(document()->documentLayout()->documentSize().height()), 1, kMaxLines);
    visibleLines_ = lines;
    setFixedHeight(lines * fontMetrics().lineSpacing() + 2);
}

AgentPanel::AgentPanel(AgentServices services, PendingProposalSource* proposals,
                       std::function<void(const QString&)> openFile, std::function<void()> openSettings,
                       QWidget* parent)
    : QWidget(parent), proposals_(proposals), openFile_(std::move(openFile)), openSettings_(std::move(openSettings)) {
    setObjectName(QStringLiteral("agentPanel"));
    // The session may load its history inside its own constructor, before any connection here
    // exists. Those signals reach nobody, which is why the constructor ends by reading the
    // session's values itself.
    session_ = new AgentSession(std::move(services), this);

    auto* column = new QVBoxLayout(this);
    // The 1-px leading line is painted (paintEvent).
    column->setContentsMargins(1, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new Divider(0.4, this));

    content_ = new QStackedWidget(this);
    blank_ = new QWidget(content_);
    // The first page added to a stacked widget becomes its current one, so the pane starts out
    // blank.
    content_->addWidget(blank_);
    content_->addWidget(buildKeyPage());
    // The member is passed on, not the parameter: that one was moved from in the initializer list.
    list_ = new AgentMessageList(*session_, openFile_, content_);
    content_->addWidget(list_);
    // The stretch gives all spare height to the content; the strip and the composer take only what
    // they need.
    column->addWidget(content_, 1);

    pendingDivider_ = new Divider(0.4, this);
    pendingDivider_->setObjectName(QStringLiteral("pendingDivider"));
    column->addWidget(pendingDivider_);
    strip_ = new QWidget(this);
    strip_->setObjectName(QStringLiteral("pendingStrip"));
    stripLayout_ = new QVBoxLayout(strip_);
    stripLayout_->setContentsMargins(0, 0, 0, 0);
    stripLayout_->setSpacing(4);
    column->addWidget(strip_);
    column->addWidget(new Divider(0.4, this));
    column->addWidget(buildComposer());

    // The signals' arguments are not needed: applyState reads everything from the session, so one
    // slot serves all five.
    connect(session_, &AgentSession::stateChanged, this, &AgentPanel::applyState);
    connect(session_, &AgentSession::keyLoaded, this, &AgentPanel::applyState);
    connect(session_, &AgentSession::historyLoaded, this, &AgentPanel::applyState);
    connect(session_, &AgentSession::messageAppended, this, &AgentPanel::applyState);
    connect(session_, &AgentSession::messagesReset, this, &AgentPanel::applyState);
    connect(session_, &AgentSession::draftChanged, this, [this](const QString& draft) {
        // While the user types, the draft comes back here equal to the field's text. Writing it
        // anyway would move the cursor to the start and drop the undo history. Only drafts set
        // elsewhere, such as the clearing after a send, get through.
        if (composer_->toPlainText() != draft) composer_->setPlainText(draft);
        applyState();
    });
    // The form and the session update each other: edits go in through setKeyDraft, which ignores
    // an equal value, so the round trip comes to an end.
    connect(session_, &AgentSession::keyDraftChanged, keyForm_, &AgentKeyForm::setKeyDraft);
    connect(session_, &AgentSession::isValidatingKeyChanged, keyForm_, &AgentKeyForm::setValidating);
    connect(session_, &AgentSession::errorMessageChanged, keyForm_, &AgentKeyForm::setError);
    connect(keyForm_, &AgentKeyForm::keyDraftEdited, session_, &AgentSession::setKeyDraft);
    connect(keyForm_, &AgentKeyForm::submitRequested, session_, &AgentSession::submitKey);
    // Without a source the strip is still built, but rebuildPendingStrip finds nothing to show and
    // hides it.
    if (proposals_) connect(proposals_, &PendingProposalSource::pendingChanged, this, &AgentPanel::rebuildPendingStrip);

    // Scoped to the panel: the editor's review claims Ctrl+Return in its own widget, and a window-wide shortcut
    // on either side would leave both ambiguous.
    for (const QKeyCombination chord : {QKeyCombination(Qt::CTRL, Qt::Key_Return), QKeyCombination(Qt::CTRL, Qt::Key_Enter)}) {
        // Return and the number pad's Enter are different keys to Qt, so each chord needs its own
        // shortcut.
        auto* shortcut = new QShortcut(QKeySequence(chord), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (canSend()) session_->send();
        });
    }

    // Signals sent before the connections were made are lost, so the form's starting values are
    // fetched here.
    keyForm_->setKeyDraft(session_->keyDraft());
    keyForm_->setError(session_->errorMessage());
    rebuildPendingStrip();
    applyState();
}

AgentPanel::~AgentPanel() = default;

QWidget* AgentPanel::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("agentHeader"));
    auto* row = new QHBoxLayout(header);
    // Under the desktop's own title bar the header needs no room above it: 10 px puts it level with the tabs.
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    row->addWidget(new FourPointedStar(12, header));
    row->addWidget(new ThemedLabel(QStringLiteral("Ombrel"), 13, QFont::DemiBold, [] { return agentColors::primary(); }, header));
    // The stretch pushes the two buttons that follow to the right edge.
    row->addStretch(1);
    newConversation_ = new SymbolButton(QStringLiteral("arrow.counterclockwise"), 11, [] { return agentColors::secondary(); }, header);
    newConversation_->setObjectName(QStringLiteral("newConversation"));
    newConversation_->setToolTip(QStringLiteral("New conversation"));
    // Clearing also stops a running turn, so the button needs no check of the state.
    connect(newConversation_, &SymbolButton::clicked, this, [this] { session_->clearConversation(); });
    row->addWidget(newConversation_);
    settings_ = new SymbolButton(QStringLiteral("gear"), 11, [] { return agentColors::secondary(); }, header);
    settings_->setObjectName(QStringLiteral("agentSettings"));
    settings_->setToolTip(QStringLiteral("MCP / connect external agent"));
    connect(settings_, &SymbolButton::clicked, this, [this] {
        // An empty std::function throws when called, and the panel may be built without one.
        if (openSettings_) openSettings_();
    });
    row->addWidget(settings_);
    return header;
}

QWidget* AgentPanel::buildKeyPage() {
    // The panel is the parent only for the moment: the constructor adds the page to `content_`,
    // which takes it over. `keyForm_` is set here and must be there before the constructor
    // connects to it.
    keyPage_ = new QWidget(this);
    keyPage_->setObjectName(QStringLiteral("agentKeyPage"));
    auto* page = new QVBoxLayout(keyPage_);
    page->setContentsMargins(14, 10, 14, 0);
    page->setSpacing(0);
    keyForm_ = new AgentKeyForm(keyPage_);
    page->addWidget(keyForm_);
    page->addSpacing(6);
    page->addWidget(new Divider(1.0, keyPage_));
    page->addSpacing(6);

    auto* card = new QWidget(keyPage_);
    card->setObjectName(QStringLiteral("bringYourOwnAgentCard"));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(6);
    auto* cardTitle = new ThemedLabel(QStringLiteral("Or bring your own agent"), 10, QFont::DemiBold,
                                      [] { return agentColors::secondary(); }, card);
    cardTitle->setFont(capitalsFont(10));
    cardColumn->addWidget(cardTitle);
    auto* cardText = new ThemedLabel(
        QStringLiteral("Ombrel also runs as an MCP host. Point Claude Desktop, Cursor, or your own scripts at this "
                       "vault \u2014 they'll read and propose edits, gated by the same diff approval."),
        11, QFont::Normal, [] { return agentColors::secondary(); }, card);
    cardText->setWordWrap(true);
    cardColumn->addWidget(cardText);
    // With no radius, fill or border the frame is not seen; it only makes the label inside it
    // clickable.
    auto* link = new RoundedFrame(0, {}, {}, card);
    link->setObjectName(QStringLiteral("openMcpSettings"));
    link->setClickable(true);
    auto* linkRow = new QHBoxLayout(link);
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->addWidget(new ThemedLabel(QStringLiteral("Open MCP Settings \u2192"), 11, QFont::Medium,
                                       [] { return agentColors::accent(); }, link));
    connect(link, &RoundedFrame::clicked, this, [this] {
        if (openSettings_) openSettings_();
    });
    // Aligned left, the link stays as wide as its text. Otherwise it would fill the row, and a
    // click on the empty space beside it would count too.
    cardColumn->addWidget(link, 0, Qt::AlignLeft);
    settingsLink_ = link;
    page->addWidget(card);
    page->addStretch(1);
    return keyPage_;
}

QWidget* AgentPanel::buildComposer() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("agentComposerBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto* field = new RoundedFrame(8, [] { return agentColors::primary(0.04); }, [] { return agentColors::primary(0.08); }, bar);
    auto* fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(10, 7, 10, 7);
    composer_ = new ComposerEdit(field);
    fieldLayout->addWidget(composer_);
    row->addWidget(field, 1);
    stop_ = new SymbolButton(QStringLiteral("stop.circle.fill"), 22, [] { return agentColors::secondary(); }, bar);
    stop_->setObjectName(QStringLiteral("agentStop"));
    stop_->setToolTip(QStringLiteral("Stop"));
    // Both buttons stay level with the field's last line as it grows. They share this place:
    // applyState shows one and hides the other.
    row->addWidget(stop_, 0, Qt::AlignBottom);
    send_ = new SymbolButton(QStringLiteral("arrow.up.circle.fill"), 22, [] { return agentColors::accent(); }, bar);
    send_->setObjectName(QStringLiteral("agentSend"));
    send_->setToolTip(QStringLiteral("Send (Ctrl+Return)"));
    row->addWidget(send_, 0, Qt::AlignBottom);

    // This also runs when the draftChanged handler fills the field; setDraft then finds an equal
    // draft and stops the loop.
    connect(composer_, &QPlainTextEdit::textChanged, this, [this] { session_->setDraft(composer_->toPlainText()); });
    connect(composer_, &ComposerEdit::submitted, this, [this] {
        // Stricter than canSend: plain Return does nothing while a reply is streaming. An empty
        // draft is turned away by send itself.
        if (session_->state() == AgentSession::State::Ready) session_->send();
    });
    connect(stop_, &SymbolButton::clicked, this, [this] { session_->stop(); });
    connect(send_, &SymbolButton::clicked, this, [this] {
        if (canSend()) session_->send();
    });
    return bar;
}

void AgentPanel::takeKeyboard() {
    // The choice goes by the page on show, not by the session's state, so the composer is chosen
    // while the blank page is up. The cast gives both branches one type.
    QWidget* field = content_->currentWidget() == keyPage_ ? static_cast<QWidget*>(keyForm_->keyField()) : composer_;
    field->setFocus(Qt::ShortcutFocusReason);
}

// A running turn does not rule out sending: AgentSession::send cancels it before starting the next
// one.
bool AgentPanel::canSend() const {
    return session_->state() != AgentSession::State::NeedsKey && !session_->draft().trimmed().isEmpty();
}

// Sets each widget from the session's present values and remembers nothing between calls, so
// signals may arrive in any order or more than once.
void AgentPanel::applyState() {
    const AgentSession::State state = session_->state();
    const bool streaming = state == AgentSession::State::Streaming;
    // Until the keyring's first answer the content stays empty, so the key form never flashes; so it does
    // until the stored conversation is there, so the empty conversation never does.
    const bool waiting =
        (!session_->isKeyLoaded() && state == AgentSession::State::NeedsKey) || !session_->isHistoryLoaded();
    // Waiting is tested before the missing key: with the key question answered but the history
    // still on its way, the blank page stays up.
    QWidget* shown = waiting                                   ? blank_
                     : state == AgentSession::State::NeedsKey ? keyPage_
                                                              : static_cast<QWidget*>(list_);
    content_->setCurrentWidget(shown);
    newConversation_->setVisible(!session_->messages().isEmpty());
    composer_->setEnabled(state == AgentSession::State::Ready);
    composer_->setPlaceholderText(QString::fromUtf8(streaming ? kStreamingPlaceholder : kAskPlaceholder));
    stop_->setVisible(streaming);
    send_->setVisible(!streaming);
    const bool sendable = canSend();
    send_->setEnabled(sendable);
    // Two lambdas never share a type; wrapping both in ColorRole gives the conditional one result
    // type.
    send_->setColorRole(sendable ? ColorRole([] { return agentColors::accent(); })
                                 : ColorRole([] { return agentColors::secondary(0.5); }));
}

void AgentPanel::rebuildPendingStrip() {
    // takeAt hands the item over to the caller, and deleting the item leaves its widget alive, so
    // the widget goes first. A spacing item has no widget, and deleting null does nothing.
    while (QLayoutItem* item = stripLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The rows and the overflow label were deleted just above; the stored pointers must go before
    // anyone asks for them.
    proposalRows_.clear();
    overflow_ = nullptr;
    const std::vector<EditProposal> pending = proposals_ ? proposals_->pending() : std::vector<EditProposal>();
    strip_->setVisible(!pending.empty());
    pendingDivider_->setVisible(!pending.empty());
    if (pending.empty()) return;

    auto* title = new ThemedLabel(QStringLiteral("Pending agent proposals"), 10, QFont::DemiBold,
                                  [] { return agentColors::secondary(); }, strip_);
    title->setFont(capitalsFont(10));
    title->setContentsMargins(14, 8, 14, 0);
    stripLayout_->addWidget(title);
    // With five proposals waiting, three get a row and the line below reads "+ 2 more".
    for (size_t i = 0; i < std::min<size_t>(pending.size(), kMaxVisibleProposals); ++i) {
        const EditProposal& proposal = pending[i];
        // The holder supplies the 14 px at the sides, outside the frame that the row draws.
        auto* holder = new QWidget(strip_);
        auto* holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(14, 0, 14, 0);
        auto* row = new RoundedFrame(6, [] { return agentColors::primary(0.03); }, [] { return agentColors::primary(0.08); },
                                     holder);
        row->setObjectName(QStringLiteral("proposalRow"));
        row->setProperty("proposalId", toQString(proposal.id));
        row->setClickable(true);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 5, 8, 5);
        line->setSpacing(6);
        line->addWidget(new SymbolGlyph(kindSymbol(proposal.kind), 10, [] { return agentColors::accent(); }, row));
        // The label shows the file name alone; the click below needs the full path.
        const QString path = toQString(proposal.path);
        auto* name = new ElidedLabel(QFileInfo(path).fileName(), 11, QFont::Normal, [] { return agentColors::primary(); }, row);
        name->setObjectName(QStringLiteral("proposalName"));
        line->addWidget(name, 1);
        auto* badge = new RoundedFrame(3, [] { return agentColors::primary(0.06); }, {}, row);
        auto* badgeLayout = new QHBoxLayout(badge);
        badgeLayout->setContentsMargins(4, 1, 4, 1);
        auto* badgeText = new ThemedLabel(proposal.source == EditProposal::Source::mcp ? QStringLiteral("MCP")
                                                                                       : QStringLiteral("Ombrel"),
                                          9, QFont::Medium, [] { return agentColors::tertiary(); }, badge);
        badgeText->setObjectName(QStringLiteral("proposalBadge"));
        badgeLayout->addWidget(badgeText);
        line->addWidget(badge);
        // Review happens in the editor: the row only opens the note.
        connect(row, &RoundedFrame::clicked, this, [this, path] {
            if (openFile_) openFile_(path);
        });
        holderLayout->addWidget(row);
        stripLayout_->addWidget(holder);
        proposalRows_ << row;
    }
    if (pending.size() > kMaxVisibleProposals) {
        auto* more = new ThemedLabel(QStringLiteral("+ %1 more").arg(pending.size() - kMaxVisibleProposals), 10,
                                     QFont::Normal, [] { return agentColors::tertiary(); }, strip_);
        more->setObjectName(QStringLiteral("proposalOverflow"));
        more->setContentsMargins(14, 0, 14, 8);
        stripLayout_->addWidget(more);
        overflow_ = more;
    } else {
        // The overflow line brings 8 px of room below it; without that line the spacing takes its
        // place.
        stripLayout_->addSpacing(8);
    }
}

QString AgentPanel::overflowText() const {
    // The cast holds because rebuildPendingStrip alone sets `overflow_`, and only to a ThemedLabel
    // or null.
    return overflow_ ? static_cast<ThemedLabel*>(overflow_)->text() : QString();
}

void AgentPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), agentColors::panelBackground());
    // Painted after the background, in the one pixel that the layout's left margin keeps free of
    // children.
    painter.fillRect(QRect(0, 0, 1, height()), agentColors::primary(0.08));
}

}  // namespace ombrel
