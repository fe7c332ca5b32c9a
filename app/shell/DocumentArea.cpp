#include "app/shell/DocumentArea.h"

#include "app/platform/CoreConversions.h"
#include "app/shell/DocumentToolbar.h"
#include "app/shell/StandInEditor.h"
#include "app/shell/StandInPreview.h"
#include "app/shell/Theme.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/index/VaultIndex.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ombrel {
namespace {

// A full-width line 1 high in the primary colour at 8 %.
class Rule final : public QWidget {
public:
    explicit Rule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Theme::withAlpha(palette().color(QPalette::WindowText), 0.08));
    }
};

// A bar with one field that slides in above the content: the find and jump-to-line bars until theirs land.
QWidget* makeFieldBar(QWidget* parent, QLineEdit** field) {
    auto* bar = new QWidget(parent);
    auto* layout = new QVBoxLayout(bar);
    layout->setContentsMargins(12, 6, 12, 6);
    bar->setLayout(layout);
    *field = new QLineEdit(bar);
    layout->addWidget(*field);
    return bar;
}

// Shows `bar` and its rule (the next widget in the layout) together.
void setBarVisible(QWidget* bar, QWidget* rule, bool visible) {
    bar->setVisible(visible);
    rule->setVisible(visible);
}

QString stripExtension(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash + 1 ? path.left(dot) : path;
}

}  // namespace

DocumentArea::DocumentArea(WorkspaceManager& workspace, QWidget* parent)
    : QWidget(parent),
      workspace_(workspace),
      positionSyncID_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      fileWatcher_(FileMonitor::create(), workspace.services().log),
      outlineState_(workspace.services().preferences),
      backlinksState_(workspace.services().preferences) {
    setObjectName(QStringLiteral("documentArea"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    buildLayout();
    connectWorkspace();
    connectAnnouncements();
    documentShown();
}

DocumentArea::~DocumentArea() = default;

void DocumentArea::buildLayout() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    row->addLayout(column, 1);

    QLineEdit* jumpField = nullptr;
    findBar_ = makeFieldBar(this, &findField_);
    jumpBar_ = makeFieldBar(this, &jumpField);
    auto* findRule = new Rule(this);
    auto* jumpRule = new Rule(this);
    content_ = new QStackedWidget(this);
    editor_ = new StandInEditor(workspace_, content_);
    preview_ = new StandInPreview(content_);
    content_->addWidget(editor_);
    content_->addWidget(preview_);
    auto* backlinksRule = new Rule(this);
    backlinksPanel_ = new QWidget(this);
    backlinksPanel_->setObjectName(QStringLiteral("backlinksPanel"));
    backlinksPanel_->setMaximumHeight(kBacklinksMaximumHeight);
    backlinksPanel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    toolbar_ = new DocumentToolbar(*this, workspace_, this);

    column->addWidget(findBar_);
    column->addWidget(findRule);
    column->addWidget(jumpBar_);
    column->addWidget(jumpRule);
    column->addWidget(content_, 1);
    column->addWidget(backlinksRule);
    column->addWidget(backlinksPanel_);
    column->addWidget(toolbar_);

    outlinePanel_ = new QWidget(this);
    outlinePanel_->setObjectName(QStringLiteral("outlinePanel"));
    outlinePanel_->setMinimumWidth(180);
    outlinePanel_->setMaximumWidth(280);
    outlinePanel_->resize(200, outlinePanel_->height());
    outlinePanel_->setAutoFillBackground(true);
    QPalette outlinePalette = outlinePanel_->palette();
    outlinePalette.setColor(QPalette::Window, Theme::color(Theme::Color::themeOutlinePanel));
    outlinePanel_->setPalette(outlinePalette);
    row->addWidget(outlinePanel_);

    const auto bars = [=, this] {
        setBarVisible(findBar_, findRule, findState_.isVisible());
        setBarVisible(jumpBar_, jumpRule, jumpToLineState_.isVisible());
        setBarVisible(backlinksPanel_, backlinksRule, backlinksState_.isVisible());
        outlinePanel_->setVisible(outlineState_.isVisible());
        toolbar_->refresh();
    };
    connect(&findState_, &FindState::visibilityChanged, this, bars);
    connect(&jumpToLineState_, &JumpToLineState::visibilityChanged, this, bars);
    connect(&backlinksState_, &BacklinksState::visibilityChanged, this, bars);
    connect(&outlineState_, &OutlineState::visibilityChanged, this, bars);
    connect(&findState_, &FindState::focusRequested, findField_, [this] { findField_->setFocus(); });
    bars();

    preview_->onTaskToggle = [this](int line, bool ticked) { toggleTask(line, ticked); };
    preview_->onClickToSource = [this](int line) { revealSourceLine(line); };
    preview_->onWikiLinkClicked = [this](const QString& target, const std::optional<QString>& heading) {
        navigateToWikiLink(target, heading, ViewMode::preview);
    };
    preview_->onTagClicked = [this](const QString& tag) { filterByTag(tag); };
    connect(toolbar_, &DocumentToolbar::copyMenuRequested, this, &DocumentArea::showCopyMenu);
    editor_->setShowLineNumbers(workspace_.services().preferences->boolValue(QStringLiteral("showLineNumbers")));
}

QWidget* DocumentArea::shownContent() const { return content_->currentWidget(); }

std::vector<std::shared_ptr<VaultIndex>> DocumentArea::vaultsInSidebarOrder(const WorkspaceManager& workspace) {
    std::vector<std::shared_ptr<VaultIndex>> vaults;
    for (const BookmarkedLocation& location : workspace.locations()) {
        for (const auto& [id, index] : workspace.vaultIndexes()) {
            if (id == location.id && index) vaults.push_back(index);
        }
    }
    return vaults;
}

QSet<QString> DocumentArea::noteNameSet(const WorkspaceManager& workspace) {
    QSet<QString> names;
    for (const auto& index : vaultsInSidebarOrder(workspace)) {
        for (const IndexedFile& file : index->allFiles()) {
            const QString path = toQString(file.path).toLower();
            names.insert(toQString(file.filename).toLower());
            names.insert(path);
            names.insert(stripExtension(path));
        }
    }
    return names;
}

void DocumentArea::updateFileWatcher() {
    fileWatcher_.liveCurrentText = [this]() -> std::optional<QString> {
        workspace_.flushEditorBuffer();
        return workspace_.currentFileText();
    };
    if (!workspace_.currentFileURL()) {
        fileWatcher_.watch(std::nullopt, std::nullopt, std::nullopt);
        return;
    }
    fileWatcher_.onChange = [this](const QString& text) { workspace_.applyExternalChange(text); };
    // The last saved text is what the file holds, so edits not yet saved still count as edits.
    fileWatcher_.watch(workspace_.currentFileURL(), workspace_.currentFileText(), workspace_.lastSavedText());
}

void DocumentArea::updateTopInset() {
    const int inset = workspace_.openDocuments().size() >= 2 ? kTabBarTopInset : 0;
    editor_->setExtraTopInset(inset);
    preview_->setExtraTopInset(inset);
}

}  // namespace ombrel
