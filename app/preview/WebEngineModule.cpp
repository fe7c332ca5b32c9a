// The web engine module's side of WebEngine.h: the engine the app starts through ombrelStartWebEngine, and the
// pages it makes, each a PreviewPage in its view.
#include "app/preview/PreviewBridge.h"
#include "app/preview/PreviewPage.h"
#include "app/preview/PreviewProfile.h"
#include "app/preview/WebEngine.h"

#include <QContextMenuEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QQuickWindow>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <unistd.h>

#include <algorithm>
#include <memory>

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

QString processEnd(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    switch (status) {
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("the web engine's page process crashed");
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("the web engine's page process was killed (the system may have run out of memory)");
    default:
        return QStringLiteral("the web engine's page process ended (exit code %1)").arg(exitCode);
    }
}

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
        QObject::connect(page_, &PreviewPage::pagesBegun, &context_, [this] {
            if (onPagesBegun) onPagesBegun();
        });
        QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, &context_,
                         [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                             processEnded_ = true;
                             if (onProcessEnded) onProcessEnded(processEnd(status, exitCode));
                         });
        if (PreviewBridge* bridge = page_->bridge()) {
            QObject::connect(bridge, &PreviewBridge::messagePosted, &context_,
                             [this](const QString& name, const QVariant& body) {
                                 if (onMessage) onMessage(name, body);
                             });
        }
    }

    ~ModulePage() override {
        // A print page whose process ended while it made a PDF stays until the engine goes: the engine still has
        // work of that PDF under way, and a page deleted under it takes the app down.
        if (processEnded_ && *pdfsUnderWay_ > 0) {
            if (page_ && !view_) page_->setParent(nullptr);
            return;
        }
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
        printToPdf(layout, {}, std::move(done));
    }

    void print(QWidget* dialogParent, const QPageLayout& layout, const std::function<bool(QPrinter&, QWidget*)>& dialog,
               std::function<void(std::optional<webengine::PrintJob>)> done) override;

private:
    // The engine answers a PDF once, or never when the page's process ends first.
    void printToPdf(const QPageLayout& layout, const QPageRanges& ranges, std::function<void(const QByteArray&)> done) {
        if (!page_) return done({});
        ++*pdfsUnderWay_;
        page_->printToPdf(
            [underWay = pdfsUnderWay_, done = std::move(done)](const QByteArray& bytes) {
                --*underWay;
                done(bytes);
            },
            layout, ranges);
    }

    void run(const QString& script, quint32 world, std::function<void(const QVariant&)> done) {
        if (!page_) return;
        if (done) page_->runJavaScript(script, world, [done = std::move(done)](const QVariant& result) { done(result); });
        else page_->runJavaScript(script, world);
    }

    QObject context_;  // the receiver of every connection: they end with the handle
    std::shared_ptr<int> pdfsUnderWay_ = std::make_shared<int>(0);
    bool processEnded_ = false;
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

// Where the print goes, as the dialog left the printer: a PDF file, or a queue with the copies, sides and colour
// chosen in the dialog.
webengine::PrintJob printJobOf(const QPrinter& printer) {
    webengine::PrintJob job;
    job.toFile = printer.outputFormat() == QPrinter::PdfFormat;
    job.outputFile = printer.outputFileName();
    job.queue = printer.printerName().toUtf8();
    job.title = printer.docName().isEmpty() ? QByteArrayLiteral("Ombrel") : printer.docName().toUtf8();
    job.copies = std::max(1, printer.copyCount());
    job.collate = printer.collateCopies();
    job.sides = printer.duplex() == QPrinter::DuplexLongSide    ? QByteArrayLiteral("two-sided-long-edge")
                : printer.duplex() == QPrinter::DuplexShortSide ? QByteArrayLiteral("two-sided-short-edge")
                                                                : QByteArrayLiteral("one-sided");
    job.color = printer.colorMode() == QPrinter::Color;
    return job;
}

void ModulePage::print(QWidget* dialogParent, const QPageLayout& layout,
                       const std::function<bool(QPrinter&, QWidget*)>& dialog,
                       std::function<void(std::optional<webengine::PrintJob>)> done) {
    // A page or an engine already gone makes no pages.
    if (!page_ || !engine) return done(webengine::PrintJob{});
    QPrinter& printer = engine->sharedPrinter();
    printer.setPageLayout(layout);
    const bool accepted = dialog ? dialog(printer, dialogParent)
                                 : QPrintDialog(&printer, dialogParent).exec() == QDialog::Accepted;
    if (!accepted) return done(std::nullopt);
    if (!page_) return done(webengine::PrintJob{});
    // The PDF the export makes, in the paper, margins and pages the dialog left.
    QPointer<QObject> context(&context_);
    printToPdf(printer.pageLayout(), printer.pageRanges(),
               [context, job = printJobOf(printer), done = std::move(done)](const QByteArray& pdf) mutable {
                   if (context) job.pdf = pdf;
                   done(std::move(job));
               });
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
