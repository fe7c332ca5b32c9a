// Turns one note into printed pages: the note rendered without interactive links, its local images pointed at the
// image scheme, inside the light print page (made off the GUI thread, where the preview makes its pages, so that the
// window answers meanwhile), loaded on a print page of the shared profile that is never shown;
// once its images have settled, either into a PDF file the user picked (US Letter, 54 pt margins, written
// atomically) or through the print dialog onto the shared printer; the printed pages go to their file or print queue
// off the GUI thread too (a slow or remote queue would hold the window), on a lane of the background work that the
// quit lets go rather than wait for.
//
// Each command makes a new exporter, which owns itself: one that starts rendering becomes the process's running
// exporter (a newer one replaces it) and deletes itself once done; one whose save panel was cancelled deletes itself
// at once. While it runs it reports its steps (a progress dialog with a Cancel button shows them once the run takes
// a moment); a cancelled run, by the user or by the quit, writes and prints nothing, lets its page go and says so in
// the diagnostic log. A run that fails says why in an alert and in the log: an export with its one message, a print
// with the reason. Main thread only.
#pragma once

#include "app/platform/FilePath.h"
#include "app/preview/PreviewRenderer.h"
#include "app/preview/WebEngine.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPrinter;
class QWidget;

namespace ombrel {

// What the exporter needs outside itself; tests pass recorders.
class PDFExporter;

struct PDFExporterServices {
    // Asks where the PDF goes, proposing `proposedName` in `folder` (none: where the panel chooses); none when
    // cancelled.
    std::function<std::optional<FilePath>(QWidget* parent, const QString& proposedName,
                                          const std::optional<FilePath>& folder)>
        askForPath;
    // Tells the user something went wrong; one OK button.
    std::function<void(QWidget* parent, const QString& message)> alert;
    // Runs the print dialog on `printer`; true when the user chose to print. None: the web engine's own.
    std::function<bool(QPrinter& printer, QWidget* parent)> runPrintDialog;
    // Hands the printed pages to their file or print queue; runs off the GUI thread, on a copy of itself. Empty when
    // they went; else why not.
    std::function<QString(const webengine::PrintJob& job)> submitPrint;
    // The window the panels and dialogs are modal to; none is allowed.
    std::function<QWidget*()> mainWindow;
    // Shows a run's progress with a way to cancel it, for as long as the run lasts; none: nothing is shown.
    std::function<void(PDFExporter& exporter, QWidget* parent)> showProgress;
    // One line for the diagnostic log.
    std::function<void(const QString& line)> log;

    // Qt's own save panel offering PDF files, a warning box titled with the app's name, Qt's print dialog (the web
    // engine's), the file written atomically or the job handed to CUPS (submitPrintJob), the visible main document
    // window, a progress dialog modal to it that shows after kProgressDelayMs, and the app's diagnostic log.
    static PDFExporterServices production();
};

// Writes the job's pages to its file (atomically), or hands them to its CUPS queue; empty when they went, else why
// not. Any thread.
QString submitPrintJob(const webengine::PrintJob& job);

class PDFExporter final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kProposedName = "Untitled.pdf";  // for a note not saved yet
    static constexpr const char* kExportFailed = "Could not export the PDF file.";
    static constexpr const char* kPrintFailed = "Could not print the note: %1.";  // with the reason
    static constexpr int kProgressDelayMs = 500;   // a run that ends sooner shows no progress dialog
    static constexpr int kImageSettleMs = 1000;    // the longest one image is waited for
    static constexpr int kImagePauseMs = 50;       // the pause after the images
    static constexpr int kImageWaitCapMs = 1500;   // the whole wait, whatever the page's scripts do
    static constexpr int kImagePollMs = 25;

    // The print page is made on `background`, which outlives the exporter.
    explicit PDFExporter(BackgroundWork& background, PDFExporterServices services = PDFExporterServices::production());
    ~PDFExporter() override;

    // Asks for the file first, proposing the note's name with ".pdf" in `folder`; a cancelled panel ends here.
    // `file` is the note's, none for an untitled note.
    void exportPDF(const QString& text, const std::optional<FilePath>& file, double fontSize,
                   const std::optional<FilePath>& folder = std::nullopt);
    // "Garden.pdf" for "Garden.md"; kProposedName without a file.
    static QString proposedName(const std::optional<FilePath>& file);
    void print(const QString& text, const std::optional<FilePath>& file, double fontSize);

    // The steps of a run, in order, as progressed() reports them.
    enum class Step { makingPage, typesetting, waitingForImages, makingPDF, printDialog };
    static constexpr int kSteps = 4;  // the print dialog is not counted
    static QString stepText(Step step);

    // Ends the run now, writing and printing nothing: finished(false) without an alert, and a line in the log that
    // says why (`reason`, "cancelled" when empty).
    void cancel(const QString& reason = {});

    // The exporter now rendering or printing; none when nothing runs.
    static PDFExporter* running();
    // Its note is being made into the print page.
    bool isRendering() const { return rendering_; }
    // The printer every print shares (its settings stay between prints), the web engine's; none without one.
    static QPrinter* sharedPrinter();

signals:
    // The run ended: `ok` when the file was written or the print went out; false when it failed or was cancelled.
    // The exporter deletes itself on a later turn.
    void finished(bool ok);
    // The run has come to `step`.
    void progressed(ombrel::PDFExporter::Step step);
    // The engine has begun making the pages of the PDF or print the run asked for (within makingPDF, or once the
    // print dialog was accepted).
    void pagesBegun();

private:
    void hold();
    void render(const QString& text, double fontSize);
    void pageRendered(const QByteArray& html);
    void pageLoaded(quint64 loadId);
    void waitForImages();
    void pollImages(int elapsedMs);
    void output();
    void writePDF(const QByteArray& bytes);
    void runPrint();
    // The lane printed pages go to their file or queue on, one print at a time; the quit lets a print still going
    // out there go.
    static BackgroundWork::Lane& printLane(BackgroundWork& background);
    void submit(std::optional<webengine::PrintJob> job);
    void submitted(const QString& error);
    // Ends a run that failed: an alert and a log line with `reason`.
    void fail(const QString& reason);
    bool enter(Step step);
    void cleanUp(bool ok = false);
    QWidget* modalParent() const;

    BackgroundWork& background_;
    PreviewRenderer renderer_;
    PDFExporterServices services_;
    std::optional<FilePath> exportPath_;
    std::optional<FilePath> documentPath_;
    bool isPrint_ = false;
    bool progressShown_ = false;
    std::unique_ptr<webengine::Page> page_;  // printing: in a never-shown view that prints
    quint64 loadId_ = 0;
    bool running_ = false;
    bool rendering_ = false;
    bool printing_ = false;    // the print dialog or the print is under way
    bool submitting_ = false;  // its pages are on their way to their file or queue
    bool cancelled_ = false;

    static QPointer<PDFExporter> current_;
};

}  // namespace ombrel
