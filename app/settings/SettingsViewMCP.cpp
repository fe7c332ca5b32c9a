// The MCP and About tabs of the settings window.
#include "app/platform/CoreConversions.h"
#include "app/platform/Updater.h"
#include "app/settings/ProductLinks.h"
#include "app/settings/SettingsPage.h"
#include "app/settings/SettingsView.h"
#include "app/settings/SettingsWidgets.h"
#include "core/sys/AppVersion.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace ombrel {
namespace {

using Host = MCPIntegration::Host;

// Contains a long dash outside ASCII, so buildMCPTab() decodes it with QString::fromUtf8; read as
// Latin-1 the dash would come out garbled.
constexpr const char* kMCPCaption =
    "Ombrel speaks Model Context Protocol. Connect Claude Desktop, Cursor, or Windsurf with one click — they'll read "
    "your notes, propose edits, and surface citations, all gated by the same diff approval as Ombrel's built-in chat.";
// Fixed colours that don't vary with the theme: orange marks the error notice, green and red the
// state of the helper row.
const QColor kOrange(255, 149, 0);
const QColor kGreen(52, 199, 89);
const QColor kRed(255, 59, 48);

QString jsonString(const QString& value) {
    return toQString(
        nlohmann::json(toStdString(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A null pointer ends up as "?" too, because QString::fromUtf8 turns it into an empty string.
QString orQuestionMark(const char* value) {
    const QString text = QString::fromUtf8(value);
    return text.isEmpty() ? QStringLiteral("?") : text;
}

// A row of a symbol and a caption, for the action and error sections.
QWidget* noticeRow(const QString& symbol, const QColor& color, const QString& text, const QString& name) {
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Aligned to the top so that the symbol stays beside the first line when a long text wraps.
    layout->addWidget(makeSymbol(symbol, 12, color), 0, Qt::AlignTop);
    auto* label = makeLabel(text, 11);
    setLabelColor(label, color);
    label->setWordWrap(true);
    // The label's name derives from the row's: the row "integrationError" holds the label
    // "integrationErrorText".
    label->setObjectName(name + QStringLiteral("Text"));
    layout->addWidget(label, 1);
    return row;
}

}  // namespace

// Only the path and the id pass through jsonString(); the rest is fixed text, so a quote or
// backslash in either value can't break the structure. An empty path still gives well-formed JSON,
// with "" as the command. The lines are joined, so the text ends without a newline.
QString SettingsView::mcpConfigText(const QString& helperPath, const QString& bundleId) {
    return QStringList{
        QStringLiteral("{"),
        QStringLiteral("  \"mcpServers\": {"),
        QStringLiteral("    \"parvane\": {"),
        QStringLiteral("      \"command\": ") + jsonString(helperPath) + u',',
        QStringLiteral("      \"args\": [\"--bundle-id\", ") + jsonString(bundleId) + u']',
        QStringLiteral("    }"),
        QStringLiteral("  }"),
        QStringLiteral("}"),
    }.join(u'\n');
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a host is added. The empty return after it is reached only by a value outside the enumerators.
// installIntegration() appends the hint to its success message.
QString SettingsView::restartHint(Host host) {
    switch (host) {
    case Host::claudeDesktop: return QStringLiteral("Restart Claude Desktop (Ctrl+Q) to load Ombrel.");
    case Host::cursor: return QStringLiteral("Restart Cursor or reload its MCP panel.");
    case Host::windsurf: return QStringLiteral("Restart Windsurf to load Ombrel.");
    }
    return {};
}

// An empty result means there is no address to offer: buildMCPTab() then leaves the download
// button out of the row.
QString SettingsView::downloadAddress(Host host) {
    switch (host) {
    case Host::claudeDesktop: return QString::fromLatin1(ProductLinks::kClaudeDesktopDownloadURL);
    case Host::cursor: return QString::fromLatin1(ProductLinks::kCursorDownloadURL);
    case Host::windsurf: return QString::fromLatin1(ProductLinks::kWindsurfDownloadURL);
    }
    return {};
}

// With "1.2" and "34" the result is "1.2 (34)"; with both empty it is "? (?)".
QString SettingsView::versionString() {
    return orQuestionMark(sys::shortVersion()) + QStringLiteral(" (") + orQuestionMark(sys::buildNumber()) + u')';
}

// Replaces the whole list but leaves the page alone: rows already built keep the old state until
// the page is built again. References into the old list must not be kept across this call.
void SettingsView::refreshIntegrationStatuses() { integrationStatuses_ = integration_.statuses(); }

void SettingsView::installIntegration(Host host) {
    if (services_.helperPath.isEmpty()) return;  // no home folder: nothing could be written
    // A returned error means failure, an empty result success. A failure leaves
    // lastIntegrationAction_ as it was, so the page can show the last success and the new error
    // together; a success clears the error.
    if (const auto error = MCPIntegration::install(host, services_.helperPath, services_.bundleId)) {
        integrationError_ = error->description();
    } else {
        integrationError_.reset();
        lastIntegrationAction_ = QStringLiteral("Installed for ") + MCPIntegration::displayName(host) +
                                 QStringLiteral(". ") + restartHint(host);
    }
    rebuildPage();  // the MCP tab reads the statuses again as it is built
}

// Needs no helper path, unlike installing, so it runs even when services_.helperPath is empty.
// Messages follow the same pattern as in installIntegration(), without a restart hint.
void SettingsView::uninstallIntegration(Host host) {
    if (const auto error = MCPIntegration::uninstall(host)) {
        integrationError_ = error->description();
    } else {
        integrationError_.reset();
        lastIntegrationAction_ = QStringLiteral("Removed from ") + MCPIntegration::displayName(host) + u'.';
    }
    // Needed after a failure as well: the error section exists only once the page has been built
    // with integrationError_ set.
    rebuildPage();
}

void SettingsView::copyMCPConfig() {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(mcpConfigText(services_.helperPath, services_.bundleId));
    // Kept as a member besides the button's text, so that a page rebuilt before the reset still
    // starts its new button with "Copied!".
    mcpCopied_ = true;
    // copyButton_ is a QPointer and turns null once the button is destroyed, so this method also
    // works while another tab is shown. The timer below repeats the test, as the page may have
    // changed in the meantime; with this as its context it doesn't fire after the window is gone.
    if (copyButton_) copyButton_->setText(QStringLiteral("Copied!"));
    // Each press resets on its own clock, so an earlier press may end a later press's two seconds.
    QTimer::singleShot(kCopiedResetMs, this, [this] {
        mcpCopied_ = false;
        if (copyButton_) copyButton_->setText(QStringLiteral("Copy MCP config JSON"));
    });
}

// Builds the page from the members as they stand, after reading the statuses afresh. Nothing in
// the finished page updates itself apart from the copy button, so a changed status or message
// needs a rebuild. The sections run from the caption through the hosts and the manual setup to the
// notices, which appear only when there is something to say.
QWidget* SettingsView::buildMCPTab() {
    refreshIntegrationStatuses();
    auto* page = new SettingsPage(this);
    page->setObjectName(QStringLiteral("mcpTab"));

    auto* caption = makeLabel(QString::fromUtf8(kMCPCaption), 11, Theme::TextLevel::secondary);
    caption->setWordWrap(true);
    caption->setObjectName(QStringLiteral("mcpCaption"));
    page->addSection()->addRow(caption);

    auto* hosts = page->addSection(QStringLiteral("Detected AI tools"));
    // The statuses were read a few lines above, so this label shows only if that reading returned
    // no hosts at all.
    if (integrationStatuses_.isEmpty()) {
        hosts->addRow(makeLabel(QStringLiteral("Scanning…"), 13, Theme::TextLevel::tertiary));
    }
    // Read once per build: makeSymbol() given a QColor holds on to that value, so these symbols
    // keep their colours for as long as the page lives.
    const QColor accent = Theme::color(Theme::Color::themeAccent);
    const QColor secondary = Theme::textLevel(Theme::TextLevel::secondary);
    for (const MCPIntegration::Status& status : integrationStatuses_) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("hostRow:") + MCPIntegration::rawValue(status.host));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        // Connected is tested before installed, here and for the subtitle and the button. A host
        // that is connected although its app wasn't found therefore shows the check mark and
        // offers Disconnect. For the plain circle the secondary colour's own alpha is halved, so
        // 0.6 would become 0.3.
        QLabel* icon = status.isOmbrelConnected ? makeSymbol(QStringLiteral("checkmark.circle.fill"), 14, accent, 18)
                       : status.isAppInstalled  ? makeSymbol(QStringLiteral("circle.dashed"), 14, secondary, 18)
                                                : makeSymbol(QStringLiteral("circle"), 14, Theme::withAlpha(secondary, 0.5 * secondary.alphaF()), 18);
        layout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(makeLabel(MCPIntegration::displayName(status.host), 13));
        auto* subtitle = makeLabel(status.isOmbrelConnected ? QStringLiteral("Connected — your agent can read and edit this vault.")
                                   : status.isAppInstalled  ? QStringLiteral("Installed — one click to wire Ombrel in.")
                                                            : QStringLiteral("Not installed."),
                                   11, Theme::TextLevel::secondary);
        subtitle->setObjectName(QStringLiteral("subtitle"));
        subtitle->setWordWrap(true);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);
        // Copied for the click handlers, which outlive this loop: status refers into
        // integrationStatuses_, which the next refresh replaces.
        const Host host = status.host;
        // Stays null when the host is neither connected nor installed and has no usable address;
        // the row then ends with its texts. The scheme is tested separately because QUrl also
        // accepts relative addresses as valid, and those couldn't be opened in a browser.
        QPushButton* button = nullptr;
        if (status.isOmbrelConnected) {
            button = new QPushButton(QStringLiteral("Disconnect"));
            connect(button, &QPushButton::clicked, this, [this, host] { uninstallIntegration(host); });
        } else if (status.isAppInstalled) {
            button = new QPushButton(QStringLiteral("Install"));
            makeProminent(button);
            connect(button, &QPushButton::clicked, this, [this, host] { installIntegration(host); });
        } else if (const QUrl url(downloadAddress(host), QUrl::StrictMode); url.isValid() && !url.scheme().isEmpty()) {
            button = new QPushButton(QStringLiteral("Get it ↗"));
            connect(button, &QPushButton::clicked, this, [this, url] {
                // openURL may be unset; the press then does nothing.
                if (services_.openURL) services_.openURL(url);
            });
        }
        if (button) {
            button->setObjectName(QStringLiteral("hostButton"));
            button->setFont(Theme::systemFont(11));
            layout->addWidget(button);
        }
        hosts->addRow(row);
    }

    auto* manual = page->addSection(QStringLiteral("Manual setup"));
    const QFileInfo helper(services_.helperPath);
    // A folder at that path, or a file without execute permission, counts as not installed. The
    // result only drives this row: neither the install buttons nor the copy button depends on it.
    const bool helperInstalled = !services_.helperPath.isEmpty() && helper.isFile() && helper.isExecutable();
    auto* helperRow = new QWidget;
    helperRow->setObjectName(QStringLiteral("helperRow"));
    auto* helperLayout = new QHBoxLayout(helperRow);
    helperLayout->setContentsMargins(0, 0, 0, 0);
    helperLayout->addWidget(helperInstalled ? makeSymbol(QStringLiteral("checkmark.circle.fill"), 13, kGreen)
                                            : makeSymbol(QStringLiteral("xmark.circle.fill"), 13, kRed));
    helperLayout->addWidget(makeLabel(QStringLiteral("Ombrel MCP helper"), 13), 1);
    auto* helperStatus = makeLabel(helperInstalled ? QStringLiteral("Installed") : QStringLiteral("Not Installed"), 13,
                                   Theme::TextLevel::secondary);
    helperStatus->setObjectName(QStringLiteral("helperStatus"));
    helperLayout->addWidget(helperStatus);
    manual->addRow(helperRow);
    // Takes its text from mcpCopied_, so a rebuild within the two seconds doesn't lose the
    // confirmation. The pending timer reaches the new button through copyButton_, which is why the
    // member must be assigned here.
    copyButton_ = new QPushButton(mcpCopied_ ? QStringLiteral("Copied!") : QStringLiteral("Copy MCP config JSON"));
    copyButton_->setObjectName(QStringLiteral("copyMCPConfig"));
    connect(copyButton_, &QPushButton::clicked, this, &SettingsView::copyMCPConfig);
    manual->addRow(copyButton_);
    auto* manualCaption = makeLabel(QStringLiteral("Use this for hosts not detected above (e.g. custom MCP clients)."),
                                    11, Theme::TextLevel::tertiary);
    manualCaption->setWordWrap(true);
    manual->addRow(manualCaption);

    // Independent of the error below: either, both or neither section may appear.
    if (lastIntegrationAction_) {
        page->addSection()->addRow(noticeRow(QStringLiteral("info.circle"), secondary, *lastIntegrationAction_,
                                             QStringLiteral("integrationAction")));
    }
    if (integrationError_) {
        page->addSection()->addRow(noticeRow(QStringLiteral("exclamationmark.triangle.fill"), kOrange,
                                             *integrationError_, QStringLiteral("integrationError")));
    }
    return page;
}

// Builds a centred column. Its only live part is the update button, which follows the updater's
// signal; the version and the icon are read once per build.
QWidget* SettingsView::buildAboutTab() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("aboutTab"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignHCenter);
    const QIcon icon = QApplication::windowIcon();
    // Without an application icon the picture is left out, so the column begins with the name
    // instead of an 80-pixel gap.
    if (!icon.isNull()) {
        auto* image = new QLabel;
        image->setObjectName(QStringLiteral("appIcon"));
        // Rendered for the screen's pixel ratio: at 2 the icon is asked for 160 device pixels and
        // shown at 80. Scaled contents stretch a smaller pixmap to the fixed size.
        image->setPixmap(icon.pixmap(QSize(80, 80), devicePixelRatioF()));
        image->setFixedSize(80, 80);
        image->setScaledContents(true);
        column->addWidget(image, 0, Qt::AlignHCenter);
    }
    column->addWidget(makeLabel(QStringLiteral("Ombrel"), 24, Theme::TextLevel::primary, QFont::DemiBold), 0,
                      Qt::AlignHCenter);
    auto* version = makeLabel(QStringLiteral("Version ") + versionString(), 13, Theme::TextLevel::secondary);
    version->setObjectName(QStringLiteral("version"));
    column->addWidget(version, 0, Qt::AlignHCenter);
    column->addWidget(makeLabel(QStringLiteral("Transparent AI for your Markdown notes."), 13,
                                Theme::TextLevel::secondary),
                      0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    auto* check = new QPushButton(QStringLiteral("Check for Updates"));
    check->setObjectName(QStringLiteral("checkForUpdates"));
    Updater* updater = services_.updater;
    // Without an updater the button stays visible but disabled, and the connections below are
    // skipped.
    check->setEnabled(updater && updater->canCheckForUpdates());
    if (updater) {
        // The button is the context object, so the connection ends with it and the lambda can't
        // touch a button from an earlier page.
        connect(updater, &Updater::canCheckForUpdatesChanged, check,
                [check, updater] { check->setEnabled(updater->canCheckForUpdates()); });
        connect(check, &QPushButton::clicked, updater, &Updater::checkForUpdates);
    }
    auto* website = new QPushButton(QStringLiteral("Website"));
    connect(website, &QPushButton::clicked, this, [this] {
        if (services_.openURL) services_.openURL(QUrl(QString::fromLatin1(ProductLinks::kWebsiteURL)));
    });
    auto* support = new QPushButton(QStringLiteral("Support"));
    connect(support, &QPushButton::clicked, this, [this] {
        if (services_.openURL) services_.openURL(QUrl(QString::fromLatin1(ProductLinks::kSupportMailURL)));
    });
    buttons->addWidget(check);
    buttons->addWidget(website);
    buttons->addWidget(support);
    column->addLayout(buttons);
    // Set afterwards because addLayout(), unlike addWidget(), takes no alignment.
    column->setAlignment(buttons, Qt::AlignHCenter);
    auto* maker = makeLabel(QString::fromUtf8(ProductLinks::kMakerLine), 11, Theme::TextLevel::tertiary);
    maker->setObjectName(QStringLiteral("makerLine"));
    column->addWidget(maker, 0, Qt::AlignHCenter);
    return page;
}

}  // namespace ombrel
