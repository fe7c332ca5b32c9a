// Turns one note into printed pages: the note rendered without interactive links, its local images pointed at the
// image scheme, inside the light print page (made off the GUI thread, where the preview makes its pages, so that the
// window answers meanwhile), loaded on a print page of the shared profile that is never shown;
// once its images have settled, either into a PDF file the user picked (US Letter, 54 pt margins, written
// atomically) or through the print dialog onto the shared printer.
//
// Each command makes a new exporter, which owns itself: one that starts rendering becomes the process's running
// exporter (a newer one replaces it) and deletes itself once done; one whose save panel was cancelled deletes itself
// at once. Main thread only.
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
    // The window the panels and dialogs are modal to; none is allowed.
    std::function<QWidget*()> mainWindow;

    // Qt's own save panel offering PDF files, a warning box titled with the app's name, Qt's print dialog (the web
    // engine's), and the visible main document window.
    static PDFExporterServices production();
};

class PDFExporter final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kProposedName = "Untitled.pdf";  // for a note not saved yet
    static constexpr const char* kExportFailed = "Could not export the PDF file.";
    static constexpr int kMaxPrintDpi = 300;       // Qt prints every page as an image at the printer's resolution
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
    void cleanUp(bool ok = false);
    QWidget* modalParent() const;

    PreviewRenderer renderer_;
    PDFExporterServices services_;
    std::optional<FilePath> exportPath_;
    std::optional<FilePath> documentPath_;
    bool isPrint_ = false;
    std::unique_ptr<webengine::Page> page_;  // printing: in a never-shown view that prints
    quint64 loadId_ = 0;
    bool running_ = false;
    bool rendering_ = false;
    bool printing_ = false;  // the print dialog or the print is under way

    static QPointer<PDFExporter> current_;
};

}  // namespace ombrel
