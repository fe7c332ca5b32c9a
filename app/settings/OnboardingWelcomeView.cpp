/*
 * Builds the sidebar's start column and turns clicks into calls on the services. The scan is the
 * path with several stages: the picked folder goes to scanFolder on a worker, the callback packs
 * the file list into a ScanResult, and showResult hands that to a ScanResultSheet, which adds the
 * folder once the user confirms. While a scan runs, scanning_ and the disabled cards keep a second
 * one from starting. Services may be null, so the handlers check those they use.
 */
#include "app/settings/OnboardingWelcomeView.h"

#include "app/platform/BackgroundWork.h"
#include "app/platform/FolderPanel.h"
#include "app/settings/SettingsWidgets.h"
#include "app/ui/SymbolTable.h"
#include "app/workspace/DocumentTabs.h"
#include "app/workspace/LocationList.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ombrel {

// The header's symbol, growing to 1.15 and back, 1.6 s each way, while the screen is shown.
class PulsingSymbol final : public QWidget {
public:
    // The widget's size is fixed for the largest symbol, so the pulse does not move the title
    // beside it. Size 18 gives ceil(20.7) + 2 = 23 pixels; the 2 spare pixels leave room for
    // paintEvent, which rounds its box outward.
    PulsingSymbol(QString name, int size, QWidget* parent) : QWidget(parent), name_(std::move(name)), size_(size) {
        const int box = static_cast<int>(std::ceil(size * 1.15)) + 2;
        setFixedSize(box, box);
        for (const auto& [from, to] : {std::pair{1.0, 1.15}, std::pair{1.15, 1.0}}) {
            auto* half = new QVariantAnimation(&pulse_);
            half->setDuration(1600);
            half->setEasingCurve(QEasingCurve::InOutSine);
            half->setStartValue(from);
            half->setEndValue(to);
            connect(half, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                scale_ = v.toDouble();
                update();
            });
            pulse_.addAnimation(half);
        }
        pulse_.setLoopCount(-1);
    }
    // Starting while it already runs is skipped, so a repeated show changes nothing. Stopping
    // leaves scale_ at its last value, and the next start begins again with the growing half.
    void setRunning(bool running) {
        if (running && pulse_.state() != QAbstractAnimation::Running) pulse_.start();
        if (!running) pulse_.stop();
    }
    bool isRunning() const { return pulse_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double side = size_ * scale_;
        const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
        SymbolTable::icon(name_, Theme::color(Theme::Color::themeAccent)).paint(&painter, box.toAlignedRect());
    }

private:
    QString name_;
    int size_;
    double scale_ = 1.0;
    QSequentialAnimationGroup pulse_;
};

// A text button that wraps its words instead of widening the column: the sidebar is narrow, and a line the scroll
// area cannot fit is cut off at its right edge. Underlined in the secondary colour.
class WrappingLinkButton final : public QAbstractButton {
public:
    WrappingLinkButton(const QString& text, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setText(text);
        QFont underlined = Theme::systemFont(12);
        underlined.setUnderline(true);
        setFont(underlined);
        setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return textBox(width).height(); }
    QSize sizeHint() const override {
        const int width = QFontMetrics(font()).horizontalAdvance(text()) + 1;
        return {width, heightForWidth(width)};
    }
    // As narrow as its longest word.
    QSize minimumSizeHint() const override {
        const QFontMetrics metrics(font());
        int widest = 0;
        for (const QString& word : text().split(u' ', Qt::SkipEmptyParts)) widest = std::max(widest, metrics.horizontalAdvance(word));
        return {widest + 1, heightForWidth(widest + 1)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(Theme::textLevel(isDown() ? Theme::TextLevel::primary : Theme::TextLevel::secondary));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text());
    }

private:
    // Measures with the same font and word wrap that paintEvent draws with, so the height asked
    // for is the height drawn. The 100000 leaves the height open, and the floor of 1 keeps a zero
    // or negative width from making an empty rectangle.
    QRect textBox(int width) const {
        return QFontMetrics(font()).boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::AlignLeft | Qt::TextWordWrap, text());
    }
};

namespace {

// Lower case and without the dot, because scanFolder compares them with the lower-cased text after
// the last dot: "Plan.MD" matches, "plan.md.bak" does not.
const QStringList kMarkdownExtensions = {QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("mdx"),
                                         QStringLiteral("mdown")};
// Compared case-sensitively with a folder's last name. Dot-named subfolders are dropped before
// this list is consulted, so its dot names matter only when the root itself has one.
const QStringList kSkippedFolders = {QStringLiteral(".git"),         QStringLiteral("node_modules"),
                                     QStringLiteral(".build"),       QStringLiteral(".venv"),
                                     QStringLiteral("venv"),         QStringLiteral("DerivedData"),
                                     QStringLiteral(".DS_Store")};

// Cleaning first drops a trailing slash, which would otherwise leave the name empty:
// "/home/notes/" gives "notes".
QString lastComponent(const QString& path) { return QFileInfo(QDir::cleanPath(path)).fileName(); }

QLabel* wrappedLabel(const QString& text, int size, Theme::TextLevel level, QFont::Weight weight = QFont::Normal) {
    QLabel* label = makeLabel(text, size, level, weight);
    label->setWordWrap(true);
    return label;
}

}  // namespace

std::optional<QList<OnboardingWelcomeView::Entry>> OnboardingWelcomeView::listFolder(const QString& folder) {
    QDir dir(folder);
    // An unreadable or missing folder gives no value, while an empty one gives an empty list;
    // entryInfoList alone would return an empty list for both.
    if (!dir.isReadable()) return std::nullopt;
    // System: a dangling link is listed only with it. Sorted by name, so every run gives the same list.
    const QFileInfoList infos = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    QList<Entry> entries;
    entries.reserve(infos.size());
    // isDir follows links, so a link to a folder has to be ruled out separately; otherwise a link
    // back to a parent could send the scan round in circles.
    for (const QFileInfo& info : infos) entries.push_back({info.filePath(), info.isDir() && !info.isSymLink()});
    return entries;
}

// Works from an explicit stack instead of recursion, so a deep tree cannot exhaust the call stack.
// A folder's files are recorded before its subfolders are opened, and the folder pushed last is
// opened first: a root with a.md, b and c gives a.md, then the files of c, then those of b. It
// touches no member state, which lets pickFolderToScan run it on a worker.
QStringList OnboardingWelcomeView::scanFolder(const QString& root, const Lister& lister) {
    QStringList found;
    QStringList stack{root};
    const QString cleanRoot = QDir::cleanPath(root);
    while (!stack.isEmpty() && found.size() < kScanLimit) {
        const QString folder = stack.takeLast();
        const QString name = lastComponent(folder);
        // The root is exempt, so a user can pick a folder such as .notes. Both paths are compared
        // in cleaned form because a root with a trailing slash would not equal cleanRoot.
        if (name.startsWith(u'.') && QDir::cleanPath(folder) != cleanRoot) continue;
        if (kSkippedFolders.contains(name)) continue;
        const std::optional<QList<Entry>> entries = lister(folder);
        // A folder that cannot be listed is passed over and the rest still counts; when it is the
        // root, the result is an empty list, the same as when no file matches.
        if (!entries) continue;
        for (const Entry& entry : *entries) {
            if (entry.isFolder) {
                stack << entry.path;
                continue;
            }
            const QString fileName = lastComponent(entry.path);
            const qsizetype dot = fileName.lastIndexOf(u'.');
            if (dot < 0 || !kMarkdownExtensions.contains(fileName.mid(dot + 1).toLower())) continue;
            found << entry.path;
            // Leaves the entry loop only; the while condition then sees the same limit and ends
            // the scan with exactly kScanLimit files.
            if (found.size() >= kScanLimit) break;
        }
    }
    return found;
}

OnboardingWelcomeView::OnboardingWelcomeView(SettingsServices services, QWidget* parent)
    : QScrollArea(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("welcomeView"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 56, 22, 20);
    column->setSpacing(22);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    sparkle_ = new PulsingSymbol(QStringLiteral("sparkle"), 18, content);
    sparkle_->setObjectName(QStringLiteral("sparkle"));
    titleRow->addWidget(sparkle_);
    titleRow->addWidget(wrappedLabel(QStringLiteral("Welcome to Ombrel"), 18, Theme::TextLevel::primary, QFont::DemiBold), 1);
    header->addLayout(titleRow);
    header->addWidget(wrappedLabel(QStringLiteral("A markdown editor for your notes, with transparent AI built in. Bring "
                                                  "your own agent (Claude Desktop, Cursor) or use the one inside."),
                                   12, Theme::TextLevel::secondary));
    column->addLayout(header);

    auto* cards = new QVBoxLayout;
    cards->setSpacing(10);
    const OptionCard::Look look{10, 0.04};
    auto* scan = new OptionCard(QStringLiteral("folder.badge.questionmark"), QStringLiteral("Scan an Existing Folder"),
                                QStringLiteral("Ombrel counts your Markdown files and adds the folder"), true, look);
    auto* create = new OptionCard(QStringLiteral("folder.badge.plus"), QStringLiteral("Create a New Vault"),
                                  QStringLiteral("Start fresh in an empty folder"), false, look);
    auto* single = new OptionCard(QStringLiteral("doc.text"), QStringLiteral("Just Open a File"),
                                  QStringLiteral("Edit a single Markdown file without a workspace"), false, look);
    connect(scan, &QAbstractButton::clicked, this, &OnboardingWelcomeView::pickFolderToScan);
    connect(create, &QAbstractButton::clicked, this, &OnboardingWelcomeView::createNewVault);
    connect(single, &QAbstractButton::clicked, this, &OnboardingWelcomeView::openSingleFile);
    // Kept in cards_ so that a scan can disable all three together. The skip link is not among
    // them and stays usable meanwhile.
    for (OptionCard* card : {scan, create, single}) {
        cards->addWidget(card);
        cards_ << card;
    }
    column->addLayout(cards);
    column->addStretch(1);

    auto* footer = new QVBoxLayout;
    footer->setSpacing(6);
    auto* skip = new WrappingLinkButton(QStringLiteral("Skip for now — start with a blank note →"));
    skip->setObjectName(QStringLiteral("skipLink"));
    connect(skip, &QAbstractButton::clicked, this, [this] {
        if (services_.documents) services_.documents->newUntitledDocument();
    });
    footer->addWidget(skip);
    footer->addWidget(wrappedLabel(QStringLiteral("Tip: press Ctrl+E on selected text to ask Ombrel for an edit."), 11,
                                   Theme::TextLevel::tertiary));
    footer->addWidget(wrappedLabel(QStringLiteral("Press Ctrl+Shift+A to open the chat panel anytime."), 11,
                                   Theme::TextLevel::tertiary));
    column->addLayout(footer);
    setWidget(content);
}

void OnboardingWelcomeView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    sparkle_->setRunning(true);
}

void OnboardingWelcomeView::hideEvent(QHideEvent* event) {
    QScrollArea::hideEvent(event);
    sparkle_->setRunning(false);
}

// Does nothing while a scan runs or without the panel and the worker service. State changes only
// after a folder is chosen, so a cancelled panel leaves the cards as they were.
void OnboardingWelcomeView::pickFolderToScan() {
    if (scanning_ || !services_.folderPanel || !services_.background) return;
    const std::unique_ptr<FolderPanel> panel = services_.folderPanel(window());
    const std::optional<FilePath> folder = panel->chooseFolder(
        {QStringLiteral("Scan"), QStringLiteral("Pick a folder. Ombrel will count the Markdown files inside before adding it."),
         false});
    if (!folder) return;
    // A large tree would freeze the window: the scan runs on a worker while the cards wait.
    scanning_ = true;
    for (QAbstractButton* card : cards_) card->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const QString root = folder->path();
    services_.background->run(this, [root] { return scanFolder(root); }, [this, root](const QStringList& found) {
        QApplication::restoreOverrideCursor();
        for (QAbstractButton* card : cards_) card->setEnabled(true);
        // Cleared before showResult, which emits scanResultShown, so a listener finds isScanning
        // false and can start another scan.
        scanning_ = false;
        showResult({QUuid::createUuid(), root, found});
    });
}

// Replaces a sheet still open from an earlier scan. sheet_ is a QPointer, so once a closed sheet
// has deleted itself, scanResultSheet gives null again. open returns at once instead of blocking,
// which lets the signal go out while the sheet is still up.
void OnboardingWelcomeView::showResult(ScanResult result) {
    if (sheet_) sheet_->deleteLater();
    auto* sheet = new ScanResultSheet(std::move(result), services_.locations, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    sheet->open();
    emit scanResultShown(sheet);
}

// Unlike a scan, this adds the picked folder at once, with no count and no confirming sheet.
// Without a pick or a location list nothing changes.
void OnboardingWelcomeView::createNewVault() {
    if (!services_.folderPanel) return;
    const std::unique_ptr<FolderPanel> panel = services_.folderPanel(window());
    const std::optional<FilePath> folder = panel->chooseFolder(
        {QStringLiteral("Use This Folder"), QStringLiteral("Pick or create an empty folder for your new vault."), true});
    if (folder && services_.locations) {
        services_.locations->addLocation(*folder);
        services_.locations->revealSidebar();
    }
}

void OnboardingWelcomeView::openSingleFile() {
    if (!services_.folderPanel) return;
    const std::unique_ptr<FolderPanel> panel = services_.folderPanel(window());
    const std::optional<FilePath> file = panel->chooseMarkdownFile();
    if (file && services_.documents) services_.documents->openFile(*file);
}

// Lays out one of two bodies: a count with a preview, or a note that no file was found. Both end
// with the same question and buttons, since a folder without Markdown files can be added too. The
// location list is borrowed, may be null, and has to outlive the sheet.
ScanResultSheet::ScanResultSheet(ScanResult result, LocationList* locations, QWidget* parent)
    : QDialog(parent), result_(std::move(result)), locations_(locations) {
    setObjectName(QStringLiteral("scanResultSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Scan complete"));
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(makeSymbol(QStringLiteral("magnifyingglass.circle.fill"), 20, themed(Theme::Color::themeAccent)));
    title->addWidget(makeLabel(QStringLiteral("Scan complete"), 17, Theme::TextLevel::primary, QFont::DemiBold), 1);
    column->addLayout(title);

    // From here on result_ is read, not the parameter, whose contents were moved away.
    const QString folderName = lastComponent(result_.folder);
    const qsizetype count = result_.markdownFiles.size();
    if (count > 0) {
        auto* found = makeLabel(QString(), 13);
        found->setObjectName(QStringLiteral("foundText"));
        found->setTextFormat(Qt::RichText);
        found->setWordWrap(true);
        // The label is rich text for its bold parts, so the folder's name is escaped to keep a &
        // or < in it literal. One arg call fills all three places in a single pass, and a %1
        // inside the name stays as it is. A count of 1 leaves %2 empty and gives "file".
        found->setText(QStringLiteral("Found <b>%1</b> Markdown file%2 in <b>%3</b>.")
                           .arg(QString::number(count), count == 1 ? QString() : QStringLiteral("s"),
                                folderName.toHtmlEscaped()));
        column->addWidget(found);
        auto* preview = new RoundedPanel(themed(Theme::TextLevel::primary, 0.04), [] { return QColor(Qt::transparent); }, 6);
        preview->setObjectName(QStringLiteral("preview"));
        auto* rows = new QVBoxLayout(preview);
        rows->setContentsMargins(10, 10, 10, 10);
        rows->setSpacing(3);
        const QFontMetrics metrics(Theme::systemFont(12));
        for (qsizetype i = 0; i < std::min<qsizetype>(count, kPreviewCount); ++i) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            row->addWidget(makeSymbol(QStringLiteral("doc.text"), 11, themed(Theme::TextLevel::tertiary)));
            const QString name = lastComponent(result_.markdownFiles.at(i));
            // Cut in the middle, which keeps the start and the extension in view; the tooltip
            // carries the full name.
            auto* label = makeLabel(metrics.elidedText(name, Qt::ElideMiddle, 380 - 40 - 30), 12, Theme::TextLevel::secondary);
            label->setObjectName(QStringLiteral("previewName"));
            label->setToolTip(Qt::convertFromPlainText(name));  // a file's name, never markup
            row->addWidget(label, 1);
            rows->addLayout(row);
        }
        // Eight files give six rows and "… and 2 more"; six files give six rows and no such line.
        if (count > kPreviewCount) {
            auto* more = makeLabel(QStringLiteral("… and %1 more").arg(count - kPreviewCount), 12, Theme::TextLevel::tertiary);
            more->setObjectName(QStringLiteral("moreText"));
            rows->addWidget(more);
        }
        column->addWidget(preview);
    } else {
        auto* none = wrappedLabel(QStringLiteral("No Markdown files found in ") + folderName +
                                      QStringLiteral(". You can still add this folder and create new notes inside it."),
                                  13, Theme::TextLevel::secondary);
        none->setObjectName(QStringLiteral("noFilesText"));
        column->addWidget(none);
    }
    column->addWidget(wrappedLabel(QStringLiteral("Add this folder to Ombrel? You can remove it anytime from the sidebar."),
                                   13, Theme::TextLevel::secondary));
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    // A dialog's push buttons are auto-default unless told otherwise, and a focused Cancel would
    // then take Return; with this off, Return goes to Add Folder.
    cancel->setAutoDefault(false);
    auto* add = new QPushButton(QStringLiteral("Add Folder"));
    add->setDefault(true);
    makeProminent(add);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(add);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &ScanResultSheet::addFolder);
}

// Closes the sheet even without a location list. Since showResult sets WA_DeleteOnClose, accept
// also leads to the sheet's deletion, so it comes after the last use of result_.
void ScanResultSheet::addFolder() {
    if (locations_) {
        locations_->addLocation(FilePath::fromPath(result_.folder));
        locations_->revealSidebar();
    }
    accept();
}

}  // namespace ombrel
