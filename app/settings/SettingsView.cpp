/*
 * A dialog that shows one settings page at a time and builds it afresh on a tab change, a new
 * palette or a call to present. On the General page the controls write to Preferences, and a
 * changed preference comes back through preferenceChanged, which reloads the controls with their
 * signals blocked so that nothing is written twice. The categorise row is refilled separately,
 * from the categoriser's state and the Smart Categories switch. Services may be missing, so
 * handlers check for them before use.
 */
#include "app/settings/SettingsView.h"

#include "app/platform/GlobalShortcutRecorder.h"
#include "app/platform/KeyStore.h"
#include "app/platform/LoginItem.h"
#include "app/platform/Preferences.h"
#include "app/settings/SettingsPage.h"
#include "app/settings/SettingsWidgets.h"
#include "app/settings/VaultCategorizer.h"
#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"
#include "app/workspace/LocationList.h"
#include "app/workspace/WorkspaceManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace ombrel {
namespace {

// The slider's range. A stored size outside it is clamped for the slider but still shown as it is
// in the label beside it.
constexpr int kMinFontSize = 12;
constexpr int kMaxFontSize = 24;
constexpr const char* kSmartCategoriesCaption =
    "When on, Ombrel classifies each note as Idea, Project, Journal, Research, Reference, Task, or Archive. Uses your "
    "Anthropic key (~$0.001 per note). Categories are stored locally and never sent anywhere else.";

// 1 gives "1 note", while 0 and 3 give "0 notes" and "3 notes".
QString plural(std::int64_t count, const char* noun) {
    return QString::number(count) + u' ' + QLatin1String(noun) + (count == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

SettingsView::SettingsView(SettingsServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)), integration_(services_.hostEnvironment) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    setModal(false);
    auto* outer = new QVBoxLayout(this);
    // The dialog takes the size its layout asks for, so it grows and shrinks with the page and
    // cannot be resized by hand.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->setContentsMargins(0, 8, 0, 0);
    outer->setSpacing(0);
    tabBar_ = new QTabBar(this);
    tabBar_->setObjectName(QStringLiteral("settingsTabs"));
    tabBar_->setDrawBase(false);
    tabBar_->setExpanding(false);
    // A tab's position is cast to Tab, so the order here must match the order of the enum's
    // values.
    tabBar_->addTab(SymbolTable::icon(QStringLiteral("gearshape")), QStringLiteral("General"));
    tabBar_->addTab(SymbolTable::icon(QStringLiteral("network")), QStringLiteral("MCP"));
    tabBar_->addTab(SymbolTable::icon(QStringLiteral("info.circle")), QStringLiteral("About"));
    outer->addWidget(tabBar_, 0, Qt::AlignHCenter);
    area_ = new QVBoxLayout;
    area_->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(area_);
    // Connected after the tabs are added: the first addTab already makes index 0 current and would
    // otherwise build a page that the constructor's own rebuildPage replaces at once.
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0) return;
        tab_ = static_cast<Tab>(index);
        rebuildPage();
    });
    if (services_.preferences) {
        connect(services_.preferences, &Preferences::valueChanged, this, &SettingsView::preferenceChanged);
    }
    if (services_.categorizer) {
        connect(services_.categorizer, &VaultCategorizer::stateChanged, this, &SettingsView::fillCategorizeRow);
    }
    rebuildPage();
}

void SettingsView::present() {
    // Building again reads values that announce no change of their own, such as the login item's
    // status.
    rebuildPage();
    show();
    raise();
    activateWindow();
}

void SettingsView::showTab(Tab tab) {
    if (tabBar_->currentIndex() == static_cast<int>(tab)) return;
    // The tab bar's currentChanged handler sets tab_ and builds the page, so nothing more is
    // needed here.
    tabBar_->setCurrentIndex(static_cast<int>(tab));
}

void SettingsView::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The pages take their colours when built: a new palette (the appearance changed) builds them again.
    if (event->type() == QEvent::PaletteChange && !rebuildQueued_) {
        // Several palette changes in one turn of the event loop lead to a single rebuild, which
        // runs after the event has been delivered.
        rebuildQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so a palette change that arrives during it is queued in
            // its turn.
            rebuildQueued_ = false;
            rebuildPage();
        });
    }
}

void SettingsView::rebuildPage() {
    if (page_) {
        area_->removeWidget(page_);
        // The old page is hidden at once because deleteLater leaves it alive until a later turn;
        // without this it could show together with the new one.
        page_->hide();
        page_->deleteLater();
    }
    switch (tab_) {
    case Tab::general: page_ = buildGeneralTab(); break;
    case Tab::mcp: page_ = buildMCPTab(); break;
    case Tab::about: page_ = buildAboutTab(); break;
    }
    page_->setFixedWidth(kWidth);
    area_->addWidget(page_);
    page_->show();
}

QWidget* SettingsView::buildGeneralTab() {
    auto* page = new SettingsPage(this);
    page->setObjectName(QStringLiteral("generalTab"));

    auto* form = page->addSection();
    appearance_ = new QComboBox;
    appearance_->setObjectName(QStringLiteral("appearance"));
    // The second argument is the value that is stored. loadGeneralValues finds the entry by it, so
    // the visible text can change without touching saved settings.
    appearance_->addItem(QStringLiteral("System"), QStringLiteral("system"));
    appearance_->addItem(QStringLiteral("Light"), QStringLiteral("light"));
    appearance_->addItem(QStringLiteral("Dark"), QStringLiteral("dark"));
    form->addRow(QStringLiteral("Appearance"), appearance_);

    onLaunch_ = new QComboBox;
    onLaunch_->setObjectName(QStringLiteral("onLaunch"));
    onLaunch_->addItem(QStringLiteral("Open last file"), QStringLiteral("lastFile"));
    onLaunch_->addItem(QStringLiteral("Create new document"), QStringLiteral("newDocument"));
    form->addRow(QStringLiteral("On Launch"), onLaunch_);

    auto* fontRow = new QHBoxLayout;
    fontSlider_ = new QSlider(Qt::Horizontal);
    fontSlider_->setObjectName(QStringLiteral("fontSize"));
    fontSlider_->setRange(kMinFontSize, kMaxFontSize);
    fontSlider_->setSingleStep(1);
    fontSlider_->setPageStep(1);
    fontValue_ = makeLabel(QString(), 13, Theme::TextLevel::primary, QFont::Medium);
    fontValue_->setObjectName(QStringLiteral("fontSizeValue"));
    // The system fonts' digits are tabular by default (Qt 6.4 has no switch for the feature).
    fontValue_->setFixedWidth(30);
    fontValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fontRow->addWidget(fontSlider_, 1);
    fontRow->addWidget(fontValue_);
    form->addRow(QStringLiteral("Font Size"), fontRow);

    if (services_.shortcuts) {
        auto* recorder = new GlobalShortcutRecorder(*services_.shortcuts, QStringLiteral("newScratchpad"));
        recorder->setObjectName(QStringLiteral("newScratchpadRecorder"));
        form->addRow(QStringLiteral("New Scratchpad:"), recorder);
    }

    launchAtLogin_ = new QCheckBox(QStringLiteral("Launch at Login"));
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    form->addRow(launchAtLogin_);

    auto* smart = page->addSection(QStringLiteral("Smart Categories"));
    smartCategories_ = new QCheckBox(QStringLiteral("Auto-categorize notes"));
    smartCategories_->setObjectName(QStringLiteral("smartCategories"));
    smart->addRow(smartCategories_);
    auto* caption = makeLabel(QString::fromUtf8(kSmartCategoriesCaption), 11, Theme::TextLevel::secondary);
    caption->setObjectName(QStringLiteral("smartCategoriesCaption"));
    caption->setWordWrap(true);
    smart->addRow(caption);
    if (services_.categorizer) {
        categorizeRow_ = new QWidget;
        categorizeRow_->setObjectName(QStringLiteral("categorizeRow"));
        // The row starts with an empty layout; fillCategorizeRow supplies its contents and later
        // swaps them as the state changes.
        new QHBoxLayout(categorizeRow_);
        categorizeRow_->layout()->setContentsMargins(0, 0, 0, 0);
        smart->addRow(categorizeRow_);
    }

    // The values are loaded before the handlers below are connected, and fillCategorizeRow can
    // already read the checkbox and the row made above.
    loadGeneralValues();

    Preferences* preferences = services_.preferences;
    // activated comes from a choice made by the user, not from setCurrentIndex, so loading a value
    // does not store it again.
    connect(appearance_, &QComboBox::activated, this, [this, preferences] {
        if (preferences) preferences->setText(kThemePreferenceKey, appearance_->currentData().toString());
    });
    connect(onLaunch_, &QComboBox::activated, this, [this, preferences] {
        if (preferences) preferences->setText(WorkspaceManager::kLaunchBehaviorKey, onLaunch_->currentData().toString());
    });
    connect(fontSlider_, &QSlider::valueChanged, this, [this, preferences](int value) {
        // The label is set here as well as in loadGeneralValues, so it follows the slider even
        // without a preference store.
        fontValue_->setText(QString::number(value));
        if (preferences) preferences->setText(Theme::kEditorFontSizeKey, QString::number(value));
    });
    connect(launchAtLogin_, &QCheckBox::toggled, this, &SettingsView::setLaunchAtLogin);
    connect(smartCategories_, &QCheckBox::toggled, this, [this, preferences](bool on) {
        if (preferences) preferences->setBool(kSmartCategoriesKey, on);
        // The row's button is enabled by this checkbox, so the row is filled again even when there
        // is no store to report the change.
        fillCategorizeRow();
    });
    return page;
}

// Sets the General controls from the stored values without counting as user changes.
void SettingsView::loadGeneralValues() {
    Preferences* preferences = services_.preferences;
    if (!appearance_) return;
    const QSignalBlocker a(appearance_), b(onLaunch_), c(fontSlider_), d(launchAtLogin_), e(smartCategories_);
    const QString theme = preferences ? preferences->text(kThemePreferenceKey).value_or(QString()) : QString();
    // findData gives -1 for a missing or unknown value, and the maximum turns that into 0, the
    // first entry: "System" here, "Open last file" below.
    appearance_->setCurrentIndex(std::max(0, appearance_->findData(theme)));
    const QString launch =
        preferences ? preferences->text(WorkspaceManager::kLaunchBehaviorKey).value_or(QString()) : QString();
    onLaunch_->setCurrentIndex(std::max(0, onLaunch_->findData(launch)));
    const double size = preferences ? Theme::editorFontSize(*preferences) : Theme::kDefaultEditorFontSize;
    // The fraction is dropped and the result clamped: 13.7 puts the slider at 13, and 30 puts it
    // at 24.
    fontSlider_->setValue(std::clamp(static_cast<int>(std::trunc(size)), kMinFontSize, kMaxFontSize));
    // With the slider's signals blocked its handler does not run, so the label is set by hand. It
    // shows the unclamped size: 30 reads "30" although the slider stands at 24.
    fontValue_->setText(QString::number(static_cast<qint64>(std::trunc(size))));
    launchAtLogin_->setChecked(services_.loginItem && services_.loginItem->isEnabled());
    smartCategories_->setChecked(preferences && preferences->boolValue(kSmartCategoriesKey));
    // The checkbox's signal is blocked too, so the button that depends on it is brought up to date
    // here.
    fillCategorizeRow();
}

void SettingsView::preferenceChanged(const QString& key) {
    static const QStringList shown = {QString::fromLatin1(kThemePreferenceKey),
                                      QString::fromLatin1(WorkspaceManager::kLaunchBehaviorKey),
                                      QString::fromLatin1(Theme::kEditorFontSizeKey),
                                      QString::fromLatin1(kSmartCategoriesKey)};
    // Keys that this page does not show are ignored, as is any change while there are no General
    // controls to update.
    if (!shown.contains(key) || !appearance_) return;
    // A change made elsewhere (the font size commands, another window) shows here at once. The login item is no
    // preference: it keeps the switch's own state.
    const QSignalBlocker blockLogin(launchAtLogin_);
    const bool login = launchAtLogin_->isChecked();
    loadGeneralValues();
    // The blocker inside loadGeneralValues put back the state it found, which was blocked, so
    // setting the switch here still does not call setLaunchAtLogin.
    launchAtLogin_->setChecked(login);
}

void SettingsView::setLaunchAtLogin(bool on) {
    LoginItem* item = services_.loginItem;
    if (!item) return;
    // Both calls return an error text on failure and nothing on success, in which case the switch
    // already shows the right state.
    const std::optional<QString> error = on ? item->registerItem() : item->unregisterItem();
    if (!error || !launchAtLogin_) return;
    // The system refused: show its real status without trying again.
    const QSignalBlocker blocker(launchAtLogin_);
    launchAtLogin_->setChecked(item->isEnabled());
}

// Empties the row and fills it again for the current state: a bar with a count while a pass runs,
// otherwise the button with a result or an error beside it. It is called for a state change, a
// reload of the values and a click on the checkbox.
void SettingsView::fillCategorizeRow() {
    if (!categorizeRow_ || !services_.categorizer) return;
    auto* layout = static_cast<QHBoxLayout*>(categorizeRow_->layout());
    // takeAt hands over the layout item, which is deleted here, but not the widget inside it. The
    // widget goes later because a click on the row's own button can lead back here through
    // stateChanged while that button is still emitting.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const VaultCategorizer::State state = services_.categorizer->state();
    using Kind = VaultCategorizer::State::Kind;
    if (state.kind == Kind::running) {
        layout->setSpacing(10);
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("categorizeProgress"));
        bar->setTextVisible(false);
        // A range of 0 to 0 would make QProgressBar show its busy animation. With a total of 0 the
        // bar runs from 0 to 1 and stands empty, while the label reads "0 / 0".
        const std::int64_t total = std::max<std::int64_t>(state.total, 1);
        bar->setRange(0, static_cast<int>(std::min<std::int64_t>(total, INT32_MAX)));
        // A count beyond the total is held at the total, so the bar stops at full. 12 of 40 sets
        // the bar to 12 in a range of 40.
        bar->setValue(static_cast<int>(std::min<std::int64_t>(state.processed, total)));
        bar->setFixedHeight(6);
        auto* count = makeLabel(QString::number(state.processed) + QStringLiteral(" / ") + QString::number(state.total),
                                11, Theme::TextLevel::secondary);
        count->setObjectName(QStringLiteral("categorizeCount"));
        layout->addWidget(bar, 1);
        layout->addWidget(count);
        // Shown after addWidget has given them a parent; a widget without one would open as a
        // window of its own.
        bar->show();
        count->show();
        return;
    }
    layout->setSpacing(8);
    auto* button = new QPushButton(QStringLiteral("Categorize my vault now"));
    button->setObjectName(QStringLiteral("categorizeNow"));
    // The button follows the checkbox as it stands on screen, not the stored preference.
    button->setEnabled(smartCategories_ && smartCategories_->isChecked());
    connect(button, &QPushButton::clicked, this, &SettingsView::categorizeVaultNow);
    layout->addWidget(button);
    button->show();
    QLabel* note = nullptr;
    // A finished pass that classified nothing leaves no note; one that classified a single note
    // reads "✓ Classified 1 note".
    if (state.kind == Kind::completed && state.processed >= 1) {
        note = makeLabel(QStringLiteral("✓ Classified ") + plural(state.processed, "note"), 11,
                         Theme::TextLevel::secondary);
    } else if (state.kind == Kind::failed) {
        note = makeLabel(state.message, 11);
        setLabelColor(note, QColor(255, 59, 48));
        note->setWordWrap(true);
    }
    if (note) {
        note->setObjectName(QStringLiteral("categorizeNote"));
        layout->addWidget(note, 1);
        note->show();
    } else {
        // With no note to take up the space, the stretch keeps the button at the left at its
        // natural width.
        layout->addStretch(1);
    }
}

// Checks what a pass needs in turn: a key store, a key, then at least one vault. A missing one is
// reported through setFailed, whose message the row shows in red, and no pass starts.
void SettingsView::categorizeVaultNow() {
    VaultCategorizer* categorizer = services_.categorizer;
    LocationList* locations = services_.locations;
    if (!categorizer) return;
    if (!services_.keyStore) {
        categorizer->setFailed(QString::fromUtf8(kNoKeyText));
        return;
    }
    // The categoriser and the locations live for the process: the pass starts even when this window has closed.
    services_.keyStore->readApiKey(categorizer, [categorizer, locations](const std::optional<QString>& key) {
        // A stored but empty key counts as no key.
        if (!key || key->isEmpty()) {
            categorizer->setFailed(QString::fromUtf8(kNoKeyText));
            return;
        }
        // Without a location list the vaults are simply empty, so that case ends in the same
        // message as a list without vaults.
        auto vaults = locations ? locations->vaultsInSidebarOrder() : std::vector<std::shared_ptr<VaultIndex>>{};
        if (vaults.empty()) {
            categorizer->setFailed(QString::fromUtf8(kNoVaultText));
            return;
        }
        categorizer->categorizeVaults(std::move(vaults), *key);
    });
}

}  // namespace ombrel
