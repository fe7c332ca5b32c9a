#include "app/preview/PDFExporter.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/FileWriting.h"
#include "app/platform/SavePanel.h"
#include "app/preview/WebEngineLoader.h"
#include "app/ui/WindowClassification.h"
#include "core/sys/DiagnosticLog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QMessageBox>
#include <QPageLayout>
#include <QProgressDialog>
#include <QTemporaryFile>
#include <QTimer>

#include <memory>

namespace ombrel {
namespace {

const QMarginsF kMargins(54, 54, 54, 54);
const QPageLayout kLetter(QPageSize(QPageSize::Letter), QPageLayout::Portrait, kMargins, QPageLayout::Point);

// Settles every image that is not complete on its load, its error or after 1000 ms, whichever comes first, then
// waits 50 ms more and sets the flag the exporter polls for. Runs in the application's own script world, which
// the page's security policy and its scripts do not reach.
QString imageWaitScript() {
    return QStringLiteral(R"((function () {
  if (window.__imgWaitStarted) return;
  window.__imgWaitStarted = true;
  var pending = Array.prototype.filter.call(document.images, function (img) { return !img.complete; });
  var left = pending.length;
  function finish() { setTimeout(function () { window.__imgSettled = true; }, %2); }
  if (left === 0) { finish(); return; }
  pending.forEach(function (img) {
    var done = false;
    function settle() { if (done) return; done = true; if (--left === 0) finish(); }
    img.addEventListener('load', settle);
    img.addEventListener('error', settle);
    setTimeout(settle, %1);
  });
})();)")
        .arg(PDFExporter::kImageSettleMs)
        .arg(PDFExporter::kImagePauseMs);
}

// Hands a PDF to a CUPS queue. Qt's own print draws each page as a picture placed inside the printer's margins a
// second time, which cuts off the right and the bottom of every page: the queue takes the page's own PDF instead.
// libcups is what Qt's print support reads the printers through; it is looked up when a print goes out.
QString sendToPrintQueue(const webengine::PrintJob& job) {
    struct Option {
        char* name;
        char* value;
    };
    using AddOption = int (*)(const char*, const char*, int, Option**);
    using FreeOptions = void (*)(int, Option*);
    using PrintFile = int (*)(const char*, const char*, const char*, int, Option*);
    using LastError = const char* (*)();
    QLibrary cups(QStringLiteral("cups"), 2);
    const auto addOption = reinterpret_cast<AddOption>(cups.resolve("cupsAddOption"));
    const auto freeOptions = reinterpret_cast<FreeOptions>(cups.resolve("cupsFreeOptions"));
    const auto printFile = reinterpret_cast<PrintFile>(cups.resolve("cupsPrintFile"));
    const auto lastError = reinterpret_cast<LastError>(cups.resolve("cupsLastErrorString"));
    if (!addOption || !freeOptions || !printFile) return QStringLiteral("the print service (CUPS) is not installed");
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/ombrel-print-XXXXXX.pdf"));
    if (!file.open() || file.write(job.pdf) != job.pdf.size() || !file.flush())
        return QStringLiteral("its pages could not be written to a temporary file (%1)").arg(file.errorString());
    int count = 0;
    Option* options = nullptr;
    count = addOption("copies", QByteArray::number(job.copies).constData(), count, &options);
    count = addOption("collate", job.collate ? "true" : "false", count, &options);
    count = addOption("sides", job.sides.isEmpty() ? "one-sided" : job.sides.constData(), count, &options);
    count = addOption("print-color-mode", job.color ? "color" : "monochrome", count, &options);
    const QByteArray path = QFile::encodeName(file.fileName());
    const int id = printFile(job.queue.constData(), path.constData(), job.title.constData(), count, options);
    freeOptions(count, options);
    if (id > 0) return QString();
    const QString why = lastError ? QString::fromUtf8(lastError()) : QString();
    return QStringLiteral("the printer \"%1\" did not take it%2")
        .arg(QString::fromUtf8(job.queue), why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
}

}  // namespace

QString submitPrintJob(const webengine::PrintJob& job) {
    if (!job.toFile) return sendToPrintQueue(job);
    if (job.outputFile.isEmpty()) return QStringLiteral("no file was chosen to print to");
    if (const std::optional<QString> failure = replaceFileAtomically(job.outputFile, job.pdf))
        return QStringLiteral("%1 could not be written (%2)").arg(job.outputFile, *failure);
    return QString();
}

QPointer<PDFExporter> PDFExporter::current_;

PDFExporterServices PDFExporterServices::production() {
    PDFExporterServices s;
    s.askForPath = [](QWidget* parent, const QString& proposedName, const std::optional<FilePath>& folder) {
        return FileDialogSavePanel(parent, QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"))
            .run(proposedName, folder);
    };
    s.alert = [](QWidget* parent, const QString& message) {
        QMessageBox::warning(parent, QApplication::applicationName(), message, QMessageBox::Ok);
    };
    s.submitPrint = submitPrintJob;
    // None: the web engine's own print dialog.
    s.mainWindow = []() -> QWidget* {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (WindowClassification::isMainDocumentWindow(window) && window->isVisible()) return window;
        }
        return nullptr;
    };
    // Not modal: a modal progress dialog turns the event loop inside each step's report.
    s.showProgress = [](PDFExporter& exporter, QWidget* parent) {
        using Step = PDFExporter::Step;
        auto* dialog = new QProgressDialog(PDFExporter::stepText(Step::makingPage), QStringLiteral("Cancel"), 0,
                                           PDFExporter::kSteps, parent);
        dialog->setWindowTitle(QApplication::applicationName());
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(PDFExporter::kProgressDelayMs);
        dialog->setValue(0);
        QObject::connect(&exporter, &PDFExporter::progressed, dialog, [dialog](Step step) {
            // The print dialog takes over; the print's own PDF is made after it.
            if (step == Step::printDialog) return dialog->deleteLater();
            dialog->setLabelText(PDFExporter::stepText(step));
            dialog->setValue(int(step));
        });
        QObject::connect(dialog, &QProgressDialog::canceled, &exporter, [&exporter] { exporter.cancel(); });
        QObject::connect(&exporter, &PDFExporter::finished, dialog, &QObject::deleteLater);
        QObject::connect(&exporter, &QObject::destroyed, dialog, &QObject::deleteLater);
    };
    s.log = [](const QString& line) { DiagnosticLog::log(toStdString(line)); };
    return s;
}

QString PDFExporter::stepText(Step step) {
    switch (step) {
    case Step::makingPage:
        return QStringLiteral("Preparing the note…");
    case Step::typesetting:
        return QStringLiteral("Typesetting math and code…");
    case Step::waitingForImages:
        return QStringLiteral("Loading images…");
    case Step::makingPDF:
        return QStringLiteral("Making the PDF…");
    case Step::printDialog:
        break;
    }
    return QStringLiteral("Choosing the printer…");
}

PDFExporter::PDFExporter(BackgroundWork& background, PDFExporterServices services)
    : background_(background), renderer_(background), services_(std::move(services)) {}

PDFExporter::~PDFExporter() = default;  // the page and its print view go with it

PDFExporter* PDFExporter::running() { return current_.data(); }

BackgroundWork::Lane& PDFExporter::printLane(BackgroundWork& background) {
    // A queue that does not answer would otherwise hold the quit for as long as it takes.
    return background.lane(QStringLiteral("print submission"), 1, false, BackgroundWork::AtStop::letGo);
}

QPrinter* PDFExporter::sharedPrinter() {
    webengine::Engine* engine = WebEngineLoader::engine();
    return engine ? &engine->sharedPrinter() : nullptr;
}

QWidget* PDFExporter::modalParent() const { return services_.mainWindow ? services_.mainWindow() : nullptr; }

QString PDFExporter::proposedName(const std::optional<FilePath>& file) {
    if (!file) return QString::fromUtf8(kProposedName);
    return FilePath::withoutExtension(file->fileName()) + QStringLiteral(".pdf");
}

void PDFExporter::exportPDF(const QString& text, const std::optional<FilePath>& file, double fontSize,
                            const std::optional<FilePath>& folder) {
    std::optional<FilePath> path;
    if (services_.askForPath) path = services_.askForPath(modalParent(), proposedName(file), folder);
    if (!path) {
        deleteLater();  // never rendered: nothing else holds it
        return;
    }
    hold();
    exportPath_ = path;
    documentPath_ = file;
    isPrint_ = false;
    render(text, fontSize);
}

void PDFExporter::print(const QString& text, const std::optional<FilePath>& file, double fontSize) {
    hold();
    exportPath_.reset();
    documentPath_ = file;
    isPrint_ = true;
    render(text, fontSize);
}

void PDFExporter::hold() {
    // A newer export or print replaces the one running, which nothing else keeps alive.
    PDFExporter* previous = current_.data();
    current_ = this;
    running_ = true;
    if (previous && previous != this && !previous->printing_) previous->deleteLater();
}

bool PDFExporter::enter(Step step) {
    if (!progressShown_ && services_.showProgress) {
        progressShown_ = true;
        services_.showProgress(*this, modalParent());
    }
    emit progressed(step);
    // The report may have cancelled the run.
    return running_;
}

void PDFExporter::cancel(const QString& reason) {
    if (!running_) return;
    if (services_.log) {
        const QString what = isPrint_ ? QStringLiteral("Print") : QStringLiteral("PDF export");
        const QString target = exportPath_ ? QStringLiteral(" of %1").arg(exportPath_->path()) : QString();
        // Pages already on their way to their file or queue cannot be called back.
        const QString outcome = submitting_ ? QStringLiteral("its pages were already going to the printer")
                                            : QStringLiteral("nothing was written");
        services_.log(QStringLiteral("%1%2 %3: %4")
                          .arg(what, target, reason.isEmpty() ? QStringLiteral("cancelled") : reason, outcome));
    }
    // The print dialog or the print's own PDF is under way in the page: the run ends once that is back.
    if (printing_) {
        cancelled_ = true;
        return;
    }
    cleanUp(false);
}

void PDFExporter::render(const QString& text, double fontSize) {
    if (!enter(Step::makingPage)) return;
    rendering_ = true;
    renderer_.renderPrintPage({.markdown = text,
                               .noteFile = documentPath_ ? std::optional(documentPath_->path()) : std::nullopt,
                               .fontSize = fontSize},
                              this, [this](const QByteArray& html) { pageRendered(html); });
}

void PDFExporter::pageRendered(const QByteArray& html) {
    rendering_ = false;
    if (!running_) return;
    webengine::Engine* engine = WebEngineLoader::engine();
    if (!engine) {
        fail(QStringLiteral("the web engine could not be started"));
        return;
    }
    page_ = engine->makePrintPage(false);
    page_->onLoaded = [this](quint64 loadId) { pageLoaded(loadId); };
    // The page goes on a later turn, not inside its own report.
    page_->onLoadFailed = [this](quint64 loadId) {
        if (loadId == loadId_) QTimer::singleShot(0, this, [this] { fail(QStringLiteral("its page did not load")); });
    };
    // The engine answers nothing more of a page whose process has ended, its PDF included.
    page_->onProcessEnded = [this](const QString& why) { QTimer::singleShot(0, this, [this, why] { fail(why); }); };
    page_->onPagesBegun = [this] { emit pagesBegun(); };
    loadId_ = page_->load(html);
    enter(Step::typesetting);
}

void PDFExporter::pageLoaded(quint64 loadId) {
    if (loadId != loadId_ || !page_) return;
    // One run per load: later navigations start nothing.
    loadId_ = 0;
    QTimer::singleShot(0, this, &PDFExporter::waitForImages);
}

void PDFExporter::waitForImages() {
    if (!page_ || !enter(Step::waitingForImages)) return;
    // Script errors are ignored: the run goes on with whatever has loaded.
    page_->runAppScript(imageWaitScript());
    pollImages(0);
}

void PDFExporter::pollImages(int elapsedMs) {
    if (!page_) return;
    if (elapsedMs >= kImageWaitCapMs) {
        output();
        return;
    }
    QPointer<PDFExporter> self(this);
    page_->runAppScript(QStringLiteral("window.__imgSettled === true"), [self, elapsedMs](const QVariant& settled) {
        if (!self || !self->page_) return;
        if (settled.toBool()) {
            self->output();
            return;
        }
        QTimer::singleShot(kImagePollMs, self, [self, elapsedMs] {
            if (self) self->pollImages(elapsedMs + kImagePollMs);
        });
    });
}

void PDFExporter::output() {
    if (isPrint_) {
        runPrint();
        return;
    }
    if (!exportPath_) {
        cleanUp();
        return;
    }
    if (!enter(Step::makingPDF)) return;
    QPointer<PDFExporter> self(this);
    page_->printToPdf(kLetter, [self](const QByteArray& bytes) {
        // The completion runs on a later turn and only while the exporter lives.
        QTimer::singleShot(0, qApp, [self, bytes] {
            if (self) self->writePDF(bytes);
        });
    });
}

void PDFExporter::writePDF(const QByteArray& bytes) {
    if (!running_ || !exportPath_) return;
    if (bytes.isEmpty()) return fail(QStringLiteral("the web engine made no pages of the note"));
    // Written beside the target and renamed over it, with the user's umask: a failure leaves an existing file
    // as it was.
    if (const std::optional<QString> failure = replaceFileAtomically(exportPath_->path(), bytes))
        return fail(QStringLiteral("the file could not be written (%1)").arg(*failure));
    cleanUp(true);
}

void PDFExporter::runPrint() {
    if (!enter(Step::printDialog)) return;
    printing_ = true;
    QPointer<PDFExporter> self(this);
    page_->print(modalParent(), kLetter, services_.runPrintDialog, [self](std::optional<webengine::PrintJob> job) {
        QTimer::singleShot(0, qApp, [self, job = std::move(job)]() mutable {
            if (self) self->submit(std::move(job));
        });
    });
}

void PDFExporter::submit(std::optional<webengine::PrintJob> job) {
    // A cancelled dialog prints nothing and says nothing; a run cancelled meanwhile has said so in the log.
    if (!running_) return;
    if (!job || cancelled_) return cleanUp(false);
    page_.reset();  // its pages are made
    if (job->pdf.isEmpty()) return fail(QStringLiteral("the web engine made no pages of it"));
    if (!services_.submitPrint) return fail(QStringLiteral("nothing takes printed pages here"));
    submitting_ = true;
    printLane(background_).run(
        this, [submit = services_.submitPrint, job = std::move(*job)] { return submit(job); },
        [this](const QString& error) { submitted(error); });
}

void PDFExporter::submitted(const QString& error) {
    if (!running_) return;
    submitting_ = false;
    if (!error.isEmpty()) return fail(error);
    cleanUp(!cancelled_);
}

void PDFExporter::fail(const QString& reason) {
    if (!running_) return;
    if (services_.log) {
        services_.log(isPrint_ ? QStringLiteral("Print failed: %1").arg(reason)
                               : QStringLiteral("PDF export of %1 failed: %2")
                                     .arg(exportPath_ ? exportPath_->path() : QString(), reason));
    }
    if (services_.alert) {
        services_.alert(modalParent(), isPrint_ ? QString::fromUtf8(kPrintFailed).arg(reason)
                                                : QString::fromUtf8(kExportFailed));
    }
    cleanUp(false);
}

void PDFExporter::cleanUp(bool ok) {
    if (!running_) return;
    running_ = false;
    rendering_ = false;
    printing_ = false;
    submitting_ = false;
    exportPath_.reset();
    documentPath_.reset();
    page_.reset();
    if (current_ == this) current_ = nullptr;
    emit finished(ok);
    deleteLater();
}

}  // namespace ombrel
