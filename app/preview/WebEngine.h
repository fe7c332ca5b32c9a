// The web engine as the rest of the app knows it. Every line that touches Qt WebEngine lives in a module of its
// own (libombrel-webengine.so, made from PreviewProfile, PreviewPage, the two scheme handlers, the bridge and
// WebEngineModule.cpp) that WebEngineLoader loads the first time a page is needed: a launch neither loads nor
// relocates the engine's libraries (QtWebEngineCore alone is 155 MB), and a session without a preview never does.
//
// The module keeps no state of the app: whatever it needs of it (page scripts, the library files, the image types,
// the log) comes in the setup, and the interface is plain abstract classes, so no Qt meta-object and no singleton of
// the app exists twice. Main thread only.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QPrinter;
class QWidget;

namespace ombrel::webengine {

// Raised whenever a class below changes, so that a module left from another build is refused.
inline constexpr int kInterfaceVersion = 5;

// What the app hands the engine when it starts it.
struct Setup {
    // The script that gives preview pages their message handlers (the module puts Qt's channel script before it)
    // and the code copy buttons' script.
    QString messageBridgeScript;
    QString copyButtonsScript;
    // The web-library files pages may load, by name, and the folder they are served from.
    QString libraryFolder;
    QStringList libraryNames;
    // The image type of a file by its name ("image/png"); anything not starting with "image/" is refused.
    std::function<QByteArray(const QString& path)> imageType;
    // One line for the diagnostic log.
    std::function<void(const QString& line)> log;
};

// A print as the print dialog left the shared printer: the note's pages as a PDF and where they go, a PDF file or a
// print queue with the copies, sides and colour chosen. Read when the dialog closes, as the shared printer may be
// set up again before the pages are made.
struct PrintJob {
    QByteArray pdf;  // empty when the page made no pages
    bool toFile = false;
    QString outputFile;  // to a file: its path
    QByteArray queue;    // to a queue: its name, and the job's title and options
    QByteArray title;
    int copies = 1;
    bool collate = true;
    QByteArray sides;  // "one-sided", "two-sided-long-edge" or "two-sided-short-edge"
    bool color = true;
};

// A page of the engine: a preview page in a view of its own, or a print page. The handle only reports and drives;
// the view belongs to the widget it was made in, and the handle may go first.
class Page {
public:
    virtual ~Page() = default;

    // The view showing the page; none for a print page made without one.
    virtual QWidget* view() const = 0;
    // The QWebEnginePage itself, for the programs that link the module (tests).
    virtual QObject* pageObject() const = 0;

    // Serves `html` under a fresh URL and loads it: the load's id, which onLoaded reports once it has loaded. A
    // later load makes it stale; no other navigation is ever made.
    virtual quint64 load(const QByteArray& html) = 0;
    // A preview page that has loaded: serves `contentScript` (previewscripts::contentScript) under a fresh URL and
    // has the page load it with its `nonce` and put the content it holds in place of its own, running its scripts
    // over the new content again, then scroll to `scrollFraction` of its height when that is above 0.01. Returns
    // the update's id (from the same count as the loads'), which onLoaded reports once the content is in place, or
    // onLoadFailed when the page could not take it. A later load or update makes it stale.
    virtual quint64 updateContent(const QByteArray& contentScript, const QString& nonce, double scrollFraction) = 0;
    // In the page's own script world, or in the app's, which the page's scripts cannot reach.
    virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> done = {}) = 0;
    virtual void runAppScript(const QString& script, std::function<void(const QVariant&)> done = {}) = 0;
    virtual void setBackgroundColor(const QColor& color) = 0;

    // Print pages: the loaded page as a PDF (empty bytes when that failed), and the same PDF made in the page layout
    // and page ranges the print dialog (`dialog`, or the module's own when empty) left on the shared printer, with
    // where it goes: none when the dialog was cancelled. Writing it out or handing it to the queue is the caller's.
    virtual void printToPdf(const QPageLayout& layout, std::function<void(const QByteArray&)> done) = 0;
    virtual void print(QWidget* dialogParent, const QPageLayout& layout,
                       const std::function<bool(QPrinter&, QWidget*)>& dialog,
                       std::function<void(std::optional<PrintJob>)> done) = 0;

    std::function<void(quint64 loadId)> onLoaded;
    // The page's own load failed (a refused navigation is no failure of it), or an update could not be made.
    std::function<void(quint64 loadId)> onLoadFailed;
    // A message a preview page posted: its name and body.
    std::function<void(const QString& name, const QVariant& body)> onMessage;
    // The process the page runs in ended (it crashed, or was killed, as for want of memory): nothing of the page
    // answers any more, a PDF under way included. `why` says how, for a message.
    std::function<void(const QString& why)> onProcessEnded;
    // A print page's process has begun making the pages of the PDF asked for (the page's "beforeprint"): from here
    // on its pages are under way.
    std::function<void()> onPagesBegun;
};

class Engine {
public:
    virtual ~Engine() = default;

    // A preview page in a new view made as a child of `viewParent`.
    virtual std::unique_ptr<Page> makePreviewPage(QWidget* viewParent) = 0;
    // A print page, in a never-shown view of its own or without one.
    virtual std::unique_ptr<Page> makePrintPage(bool withView) = 0;
    // The printer every print shares, so that its settings stay between prints.
    virtual QPrinter& sharedPrinter() = 0;
};

// The module's one entry point, by this name, called once per process: starts the engine and gives it, or none
// when the module was built against another interface version. The caller owns the engine and deletes it once
// every page is gone.
using StartFunction = Engine* (*)(int interfaceVersion, const Setup& setup);
inline constexpr const char* kStartFunctionName = "ombrelStartWebEngine";

}  // namespace ombrel::webengine
