// The web engine module's side of WebEngine.h: the engine the app starts through ombrelStartWebEngine, and the
// pages it makes, each a PreviewPage in its view.
#include "app/preview/PreviewBridge.h"
#include "app/preview/PreviewPage.h"
#include "app/preview/PreviewProfile.h"
#include "app/preview/WebEngine.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QQuickWindow>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <unistd.h>

#include <algorithm>

namespace ombrel {
namespace {

// The web view's own menu offers going back, reloading and saving the page, none of which means anything for a
// page made from a note: copying is what is left.
class PreviewWebView final : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(pageAction(QWebEnginePage::Copy));
        menu->addAction(pageAction(QWebEnginePage::SelectAll));
        menu->popup(event->globalPos());
    }
};

class ModuleEngine;
ModuleEngine* engine = nullptr;  // the one the app started

class ModulePage final : public webengine::Page {
public:
    // A preview page in a view made in `viewParent`; a print page in a never-shown view of its own, or without one.
    ModulePage(PreviewPage::Kind kind, PreviewProfile& profile, QWidget* viewParent, bool withView) {
        if (kind == PreviewPage::Kind::Preview) {
            view_ = new PreviewWebView(viewParent);
        } else if (withView) {
            ownedView_ = new QWebEngineView;
            ownedView_->setAttribute(Qt::WA_DontShowOnScreen);
            ownedView_->resize(612, 792);
            view_ = ownedView_;
        }
        page_ = view_ ? new PreviewPage(kind, profile, view_) : new PreviewPage(kind, profile, &context_);
        if (view_) view_->setPage(page_);

        QObject::connect(page_, &PreviewPage::pageLoaded, &context_, [this](quint64 loadId) {
            if (onLoaded) onLoaded(loadId);
        });
        QObject::connect(page_, &PreviewPage::contentUpdateFailed, &context_, [this](quint64 loadId) {
            if (onLoadFailed) onLoadFailed(loadId);
        });
        QObject::connect(page_, &QWebEnginePage::loadingChanged, &context_, [this](const QWebEngineLoadingInfo& info) {
            // Only the failure of the page's own load counts; a refused navigation is another URL.
            if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || page_->currentPageUrl().isEmpty() ||
                info.url().adjusted(QUrl::RemoveFragment) != page_->currentPageUrl())
                return;
            if (onLoadFailed) onLoadFailed(page_->currentLoadId());
        });
        if (PreviewBridge* bridge = page_->bridge()) {
            QObject::connect(bridge, &PreviewBridge::messagePosted, &context_,
                             [this](const QString& name, const QVariant& body) {
                                 if (onMessage) onMessage(name, body);
                             });
        }
    }

    ~ModulePage() override {
        // A print page goes with its handle, on a later turn (the handle may go inside one of the page's signals);
        // a preview's view stays with the widget it lives in.
        if (ownedView_) ownedView_->deleteLater();
        else if (page_ && !view_) {
            page_->setParent(nullptr);
            page_->deleteLater();
        }
    }

    QWidget* view() const override { return view_; }
    QObject* pageObject() const override { return page_; }
    // What takes a print page along when it goes: its own view, or the page itself.
    QObject* printPageHolder() const { return ownedView_ ? static_cast<QObject*>(ownedView_.data()) : page_.data(); }

    quint64 load(const QByteArray& html) override { return page_ ? page_->loadPage(html) : 0; }

    quint64 updateContent(const QByteArray& contentScript, const QString& nonce, double scrollFraction) override {
        return page_ ? page_->updateContent(contentScript, nonce, scrollFraction) : 0;
    }

    void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) override {
        run(script, QWebEngineScript::MainWorld, std::move(done));
    }

    void runAppScript(const QString& script, std::function<void(const QVariant&)> done) override {
        run(script, QWebEngineScript::ApplicationWorld, std::move(done));
    }

    void setBackgroundColor(const QColor& color) override {
        if (page_) page_->setBackgroundColor(color);
    }

    void printToPdf(const QPageLayout& layout, std::function<void(const QByteArray&)> done) override {
        if (!page_) {
            done({});
            return;
        }
        page_->printToPdf([done = std::move(done)](const QByteArray& bytes) { done(bytes); }, layout);
    }

    void print(QWidget* dialogParent, const QPageLayout& layout, const std::function<bool(QPrinter&, QWidget*)>& dialog,
               std::function<void(bool)> done) override;

private:
    void run(const QString& script, quint32 world, std::function<void(const QVariant&)> done) {
        if (!page_) return;
        if (done) page_->runJavaScript(script, world, [done = std::move(done)](const QVariant& result) { done(result); });
        else page_->runJavaScript(script, world);
    }

    QObject context_;  // the receiver of every connection: they end with the handle
    QPointer<QWebEngineView> view_;
    QPointer<QWebEngineView> ownedView_;
    QPointer<PreviewPage> page_;
};

// Chromium's sandbox cannot start for the root user, and the engine then aborts the whole app, unsaved text and
// all. Whoever set the sandbox variable or flag has decided already.
void runWithoutSandboxWhenRoot(const webengine::Setup& setup) {
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox")))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (setup.log) setup.log(QStringLiteral("Preview: the app runs as root, so the web engine starts without its sandbox"));
}

// The engine writes a report when it starts (category "qt.webenginecontext", on by default in Qt 6.4) that reads
// the OpenGL context Qt Quick shares with it; an engine loaded after the application and drawing in software has
// none, and the report would crash on it.
QLoggingCategory::CategoryFilter filterBefore = nullptr;

void withoutStartReport(QLoggingCategory* category) {
    if (filterBefore) filterBefore(category);
    if (qstrcmp(category->categoryName(), "qt.webenginecontext") != 0) return;
    for (QtMsgType type : {QtDebugMsg, QtInfoMsg}) category->setEnabled(type, false);
}

class ModuleEngine final : public webengine::Engine {
public:
    explicit ModuleEngine(const webengine::Setup& setup) {
        filterBefore = QLoggingCategory::installFilter(withoutStartReport);
        runWithoutSandboxWhenRoot(setup);
        // Pages are drawn in software into their window's own backing store. Drawn through OpenGL, the first web view
        // would turn its window into an OpenGL window, which Qt does by making the window anew: its X window id
        // changes, it flashes, and the window manager forgets its place and state. Software drawing needs no GPU
        // either, and nothing of OpenGL starts with the engine.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        PreviewProfile::registerSchemes();
        profile_ = std::make_unique<PreviewProfile>(setup);
    }

    ~ModuleEngine() override {
        // Before the print backends go with the application.
        delete printer_;
        // A print page still there (an export or print under way at the quit, or one let go on the app's last turn)
        // goes before the profile it uses.
        for (const QPointer<QObject>& holder : printPages_) delete holder.data();
        profile_.reset();
        engine = nullptr;
    }

    std::unique_ptr<webengine::Page> makePreviewPage(QWidget* viewParent) override {
        return std::make_unique<ModulePage>(PreviewPage::Kind::Preview, *profile_, viewParent, true);
    }

    std::unique_ptr<webengine::Page> makePrintPage(bool withView) override {
        auto page = std::make_unique<ModulePage>(PreviewPage::Kind::Print, *profile_, nullptr, withView);
        printPages_.removeAll(nullptr);
        printPages_.append(page->printPageHolder());
        return page;
    }

    QPrinter& sharedPrinter() override {
        if (!printer_) printer_ = new QPrinter(QPrinter::HighResolution);
        return *printer_;
    }

private:
    std::unique_ptr<PreviewProfile> profile_;
    QPrinter* printer_ = nullptr;
    QList<QPointer<QObject>> printPages_;  // what holds each print page made; emptied as they go
};

// What goes to a print queue with a PDF: the queue and the copies, sides and colour chosen in the dialog.
struct QueueJob {
    QByteArray queue;
    QByteArray title;
    int copies = 1;
    bool collate = true;
    const char* sides = "one-sided";
    bool color = true;

    explicit QueueJob(const QPrinter& printer)
        : queue(printer.printerName().toUtf8()),
          title(printer.docName().isEmpty() ? QByteArrayLiteral("Ombrel") : printer.docName().toUtf8()),
          copies(std::max(1, printer.copyCount())),
          collate(printer.collateCopies()),
          sides(printer.duplex() == QPrinter::DuplexLongSide    ? "two-sided-long-edge"
                : printer.duplex() == QPrinter::DuplexShortSide ? "two-sided-short-edge"
                                                                : "one-sided"),
          color(printer.colorMode() == QPrinter::Color) {}
};

// Hands a PDF to a CUPS queue. Qt's own print draws each page as a picture placed inside the printer's margins a
// second time, which cuts off the right and the bottom of every page: the queue takes the page's own PDF instead.
// libcups is what Qt's print support reads the printers through; it is looked up when a print goes out.
bool sendToPrintQueue(const QueueJob& job, const QByteArray& pdf) {
    struct Option {
        char* name;
        char* value;
    };
    using AddOption = int (*)(const char*, const char*, int, Option**);
    using FreeOptions = void (*)(int, Option*);
    using PrintFile = int (*)(const char*, const char*, const char*, int, Option*);
    QLibrary cups(QStringLiteral("cups"), 2);
    const auto addOption = reinterpret_cast<AddOption>(cups.resolve("cupsAddOption"));
    const auto freeOptions = reinterpret_cast<FreeOptions>(cups.resolve("cupsFreeOptions"));
    const auto printFile = reinterpret_cast<PrintFile>(cups.resolve("cupsPrintFile"));
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/ombrel-print-XXXXXX.pdf"));
    if (!addOption || !freeOptions || !printFile || !file.open() || file.write(pdf) != pdf.size() || !file.flush())
        return false;
    int count = 0;
    Option* options = nullptr;
    count = addOption("copies", QByteArray::number(job.copies).constData(), count, &options);
    count = addOption("collate", job.collate ? "true" : "false", count, &options);
    count = addOption("sides", job.sides, count, &options);
    count = addOption("print-color-mode", job.color ? "color" : "monochrome", count, &options);
    const QByteArray path = QFile::encodeName(file.fileName());
    const int id = printFile(job.queue.constData(), path.constData(), job.title.constData(), count, options);
    freeOptions(count, options);
    return id > 0;
}

void ModulePage::print(QWidget* dialogParent, const QPageLayout& layout,
                       const std::function<bool(QPrinter&, QWidget*)>& dialog, std::function<void(bool)> done) {
    if (!page_ || !engine) {
        done(false);
        return;
    }
    QPrinter& printer = engine->sharedPrinter();
    printer.setPageLayout(layout);
    const bool accepted = dialog ? dialog(printer, dialogParent)
                                 : QPrintDialog(&printer, dialogParent).exec() == QDialog::Accepted;
    if (!accepted || !page_) {
        done(false);
        return;
    }
    // The PDF the export makes, in the paper, margins and pages the dialog left; what to do with it is read now, as
    // the shared printer may be set up again before the PDF is there.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    const QString outputFile = printer.outputFileName();
    QPointer<QObject> context(&context_);
    page_->printToPdf(
        [context, toFile, outputFile, job = QueueJob(printer), done = std::move(done)](const QByteArray& pdf) {
            if (!context || pdf.isEmpty()) return done(false);
            if (!toFile) return done(sendToPrintQueue(job, pdf));
            QSaveFile file(outputFile);
            done(!outputFile.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size() &&
                 file.commit());
        },
        printer.pageLayout(), printer.pageRanges());
}

}  // namespace
}  // namespace ombrel

extern "C" Q_DECL_EXPORT ombrel::webengine::Engine* ombrelStartWebEngine(int interfaceVersion,
                                                                         const ombrel::webengine::Setup& setup) {
    if (interfaceVersion != ombrel::webengine::kInterfaceVersion) return nullptr;
    Q_ASSERT(!ombrel::engine);
    ombrel::engine = new ombrel::ModuleEngine(setup);
    return ombrel::engine;
}
