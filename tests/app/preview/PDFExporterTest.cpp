// PDF export and printing on real pages into real PDF files, read back with poppler's pdfinfo, pdftotext and
// pdfimages. The save panel, the alert and the print dialog are recorders; the printer prints to a PDF file.
#include "app/platform/BackgroundWork.h"
#include "app/preview/PDFExporter.h"
#include "tests/app/preview/PreviewTestPages.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <latch>

namespace ombrel {
namespace {

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pdfInfo(const QString& file) { return run("pdfinfo", {file}); }
QString pdfText(const QString& file) { return run("pdftotext", {"-layout", file, "-"}); }

class PDFExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty()) GTEST_SKIP() << "poppler-utils is not installed";
    }

    PDFExporterServices recorders() {
        PDFExporterServices s;
        s.askForPath = [this](QWidget*, const QString& proposed, const std::optional<FilePath>&) {
            proposedNames << proposed;
            return chosenPath;
        };
        s.alert = [this](QWidget*, const QString& message) { alerts << message; };
        s.runPrintDialog = [this](QPrinter& printer, QWidget*) {
            ++printDialogs;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printedFile);
            return printAccepted;
        };
        s.submitPrint = submitPrintJob;
        s.mainWindow = [] { return nullptr; };
        return s;
    }

    // Runs one command on a new exporter and waits until it has ended; false when it never did.
    bool runToEnd(const std::function<void(PDFExporter&)>& command, bool* ok = nullptr) {
        QPointer<PDFExporter> exporter = new PDFExporter(background, recorders());
        QSignalSpy finished(exporter.data(), &PDFExporter::finished);
        command(*exporter);
        // A print of a few pages takes 10 s on an idle machine and over 30 s on one whose cores are all busy.
        if (exporter && PDFExporter::running() == exporter && !finished.wait(120000)) return false;
        if (ok && !finished.isEmpty()) *ok = finished.first().first().toBool();
        // It deletes itself on a later turn and leaves nothing running.
        return QTest::qWaitFor([&] { return !exporter; }, 5000) && PDFExporter::running() == nullptr;
    }

    BackgroundWork background;
    test::TempDir dir;
    QString folder = QString::fromStdString(dir.path());
    std::optional<FilePath> chosenPath;
    QStringList proposedNames;
    QStringList alerts;
    int printDialogs = 0;
    bool printAccepted = true;
    QString printedFile = folder + "/printed.pdf";
};

TEST_F(PDFExporterTest, SavedAndUntitledNotesExportToLetterPages) {
    // A saved note with a local image beside it, a table, code, a diagram and math.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(folder + "/picture.png"));
    const QString note = "# Field notes\n\n![picture](picture.png)\n\n| Bird | Count |\n|---|---|\n| Heron | 3 |\n\n"
                         "```cpp\nint wings = 2;\n```\n\n```mermaid\ngraph TD; Nest-->Egg\n```\n\n"
                         "$$\\frac{a}{b}$$\n\n" + QString("Long line of text. ").repeated(400);
    const FilePath noteFile = FilePath::fromPath(folder + "/note.md");
    QFile(noteFile.path()).open(QIODevice::WriteOnly);

    struct Case {
        const char* pdf;
        std::optional<FilePath> file;
    } cases[] = {{"saved.pdf", noteFile}, {"untitled.pdf", std::nullopt}};
    for (const Case& c : cases) {
        chosenPath = FilePath::fromPath(folder + "/" + c.pdf);
        bool ok = false;
        ASSERT_TRUE(runToEnd([&](PDFExporter& e) { e.exportPDF(note, c.file, 16); }, &ok)) << c.pdf;
        EXPECT_TRUE(ok);
        const QString info = pdfInfo(chosenPath->path());
        EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+612 x 792 pts \\(letter\\)"))) << info.toStdString();
        const int pages = QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
        EXPECT_GE(pages, 2) << info.toStdString();
        const QString text = pdfText(chosenPath->path());
        EXPECT_TRUE(text.contains("Field notes"));
        EXPECT_TRUE(text.contains("Heron"));
        EXPECT_TRUE(text.contains("int wings = 2;"));
        EXPECT_TRUE(text.contains("graph TD; Nest-->Egg")) << "the diagram stays code";
        if (test::allWebLibrariesPresent()) EXPECT_FALSE(text.contains("\\frac")) << "math is typeset";
        // A written file keeps the user's umask, not a private mode.
        EXPECT_TRUE(QFile(chosenPath->path()).permissions() & QFileDevice::ReadGroup);
    }
    // The saved note's image is in its PDF; its first page is kept as a picture to look at.
    EXPECT_TRUE(run("pdfimages", {"-list", folder + "/saved.pdf"}).contains("image"));
    run("pdftoppm", {"-png", "-r", "80", "-f", "1", "-l", "1", "-singlefile", folder + "/saved.pdf",
                     OMBREL_PREVIEW_ARTIFACT_DIR "/exported-note"});
    // A saved note's own name, with ".pdf".
    EXPECT_EQ(proposedNames, QStringList({"note.pdf", "Untitled.pdf"}));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(PDFExporterTest, ACancelledPanelOrAFailedWriteLeavesNothingBehind) {
    chosenPath.reset();
    ASSERT_TRUE(runToEnd([](PDFExporter& e) { e.exportPDF("# A", std::nullopt, 16); }));
    EXPECT_EQ(proposedNames.size(), 1);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(alerts.isEmpty());

    // As root a read-only folder stops nothing: a missing folder and a folder in the file's place do.
    QDir(folder).mkdir("taken.pdf");
    for (const QString& path : {folder + "/missing/out.pdf", folder + "/taken.pdf"}) {
        alerts.clear();
        chosenPath = FilePath::fromPath(path);
        bool ok = true;
        ASSERT_TRUE(runToEnd([](PDFExporter& e) { e.exportPDF("# A", std::nullopt, 16); }, &ok));
        EXPECT_FALSE(ok);
        EXPECT_EQ(alerts, QStringList({"Could not export the PDF file."})) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo(folder + "/taken.pdf").isDir());
}

TEST_F(PDFExporterTest, PrintingGoesThroughTheDialogIntoPagesOfText) {
    ASSERT_TRUE(PDFExporter::sharedPrinter());
    QPrinter& printer = *PDFExporter::sharedPrinter();
    const int resolution = printer.resolution();
    bool ok = false;
    ASSERT_TRUE(runToEnd([](PDFExporter& e) { e.print("# Printed\n\n" + QString("Some text. ").repeated(600), std::nullopt, 16); },
                         &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(printDialogs, 1);
    EXPECT_EQ(printer.resolution(), resolution) << "the printer is left as the dialog set it";
    const QString info = pdfInfo(printedFile);
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+612 x 792 pts \\(letter\\)"))) << info.toStdString();
    EXPECT_GE(QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt(), 2);
    // The pages are text, not pictures of it.
    EXPECT_EQ(run("pdfimages", {"-list", printedFile}).split('\n', Qt::SkipEmptyParts).size(), 2);
    EXPECT_TRUE(pdfText(printedFile).contains("Printed"));
    EXPECT_TRUE(alerts.isEmpty());
    run("pdftoppm", {"-png", "-r", "80", "-f", "1", "-l", "1", "-singlefile", printedFile,
                     OMBREL_PREVIEW_ARTIFACT_DIR "/printed-note"});

    // A cancelled dialog prints nothing and says nothing.
    QFile::remove(printedFile);
    printAccepted = false;
    ASSERT_TRUE(runToEnd([](PDFExporter& e) { e.print("# Not printed", std::nullopt, 16); }, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(printDialogs, 2);
    EXPECT_FALSE(QFile::exists(printedFile));
    EXPECT_TRUE(alerts.isEmpty());
}

// The words of a PDF's text, in order.
QStringList wordsOf(const QString& pdf) {
    return run("pdftotext", {pdf, "-"}).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

// A printed page holds what the exported one does: every word of a paragraph whose lines are full to the right
// margin, and every paragraph down to the last one of each page, at the default font size and a larger one.
TEST_F(PDFExporterTest, PrintedPagesHoldEveryWordTheExportDoes) {
    QStringList longParagraph, paragraphs;
    for (int i = 1; i <= 150; ++i) longParagraph << QString("w%1").arg(i, 3, 10, QChar('0'));
    for (int i = 1; i <= 150; ++i) paragraphs << QString("p%1 short paragraph.").arg(i, 3, 10, QChar('0'));
    const QString note = longParagraph.join(' ') + "\n\n" + paragraphs.join("\n\n") + "\n";
    QStringList expected = longParagraph;
    for (const QString& paragraph : paragraphs) expected << paragraph.split(' ');
    chosenPath = FilePath::fromPath(folder + "/exported.pdf");
    for (const double fontSize : {16.0, 21.0}) {
        SCOPED_TRACE(fontSize);
        bool ok = false;
        ASSERT_TRUE(runToEnd([&](PDFExporter& e) { e.exportPDF(note, std::nullopt, fontSize); }, &ok));
        ASSERT_TRUE(ok);
        ASSERT_TRUE(runToEnd([&](PDFExporter& e) { e.print(note, std::nullopt, fontSize); }, &ok));
        ASSERT_TRUE(ok);
        const QString exported = wordsOf(chosenPath->path()).join(' '), printed = wordsOf(printedFile).join(' ');
        EXPECT_EQ(exported, expected.join(' '));
        EXPECT_EQ(printed, exported);
        // The same pages on the same paper.
        const QString info = pdfInfo(printedFile);
        EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+612 x 792 pts"))) << info.toStdString();
        EXPECT_EQ(QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1),
                  QRegularExpression("Pages:\\s+(\\d+)").match(pdfInfo(chosenPath->path())).captured(1));
    }
    run("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", printedFile,
                     OMBREL_PREVIEW_ARTIFACT_DIR "/printed-words"});
    EXPECT_TRUE(alerts.isEmpty());
}

// A word longer than the line (a hash, a path, a URL) breaks at the right margin instead of running past it, and a
// code block's long line wraps instead of being cut: exported and printed pages hold every character of each (the
// text read back without its line breaks). No hyphen in the fixture: pdftotext may join a line ending in one.
TEST_F(PDFExporterTest, WordsLongerThanTheLineLandOnThePageWhole) {
    QString word, url = "https://example.org/", path = "/srv/archive", codeLine = "let joined = ";
    for (int i = 0; i < 125; ++i) word += QString("k%1").arg(i, 3, 10, QChar('0'));
    for (int i = 1; i <= 50; ++i) url += QString("seg%1/").arg(i, 2, 10, QChar('0'));
    for (int i = 1; i <= 30; ++i) path += QString("/folder%1").arg(i, 2, 10, QChar('0'));
    for (int i = 1; i <= 40; ++i) codeLine += QString("part%1+").arg(i, 2, 10, QChar('0'));
    codeLine += "end;";
    ASSERT_EQ(word.size(), 500);
    const QString note = "Hash " + word + " ends.\n\nSee " + url + " now.\n\nIn `" + path + "` too.\n\n```js\n" +
                         codeLine + "\n```\n";
    const QStringList wholes = {word, url, path, codeLine};
    const auto textOf = [](const QString& pdf) {
        return run("pdftotext", {pdf, "-"}).remove(QRegularExpression("\\s"));
    };
    chosenPath = FilePath::fromPath(folder + "/long.pdf");
    bool ok = false;
    ASSERT_TRUE(runToEnd([&](PDFExporter& e) { e.exportPDF(note, std::nullopt, 16); }, &ok));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(runToEnd([&](PDFExporter& e) { e.print(note, std::nullopt, 16); }, &ok));
    ASSERT_TRUE(ok);
    for (const QString& pdf : {chosenPath->path(), printedFile}) {
        SCOPED_TRACE(pdf.toStdString());
        const QString text = textOf(pdf);
        for (QString whole : wholes) {
            whole.remove(' ');
            EXPECT_TRUE(text.contains(whole)) << whole.left(24).toStdString() << "… in " << text.toStdString();
        }
    }
    run("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", printedFile,
                     OMBREL_PREVIEW_ARTIFACT_DIR "/printed-long-words"});
    EXPECT_TRUE(alerts.isEmpty());
}

// A run reports its steps in order and can be cancelled at each of them: it ends at once without a file, an alert
// or its page, and the log says it was cancelled; the progress dialog shows the step and its Cancel button ends
// the run; the app's quit cancels the run under way.
TEST_F(PDFExporterTest, ARunReportsItsStepsAndCanBeCancelledAtEach) {
    using Step = PDFExporter::Step;
    const QString note = "# Sums\n\nInline $a^2 + b^2$ math.\n\n```c\nint x;\n```\n\n$$\\sum_{k=1}^n k$$\n";
    chosenPath = FilePath::fromPath(folder + "/cancelled.pdf");
    QStringList logged;
    const auto services = [&] {
        PDFExporterServices s = recorders();
        s.log = [&](const QString& line) { logged << line; };
        return s;
    };
    // The steps of a whole run first.
    {
        QPointer<PDFExporter> exporter = new PDFExporter(background, services());
        QList<Step> steps;
        QObject::connect(exporter, &PDFExporter::progressed, [&](Step step) { steps << step; });
        QSignalSpy finished(exporter.data(), &PDFExporter::finished);
        exporter->exportPDF(note, std::nullopt, 16);
        ASSERT_TRUE(finished.wait(120000));
        EXPECT_EQ(steps, QList<Step>({Step::makingPage, Step::typesetting, Step::waitingForImages, Step::makingPDF}));
        ASSERT_TRUE(QFile::remove(chosenPath->path()));
    }
    for (const Step at : {Step::makingPage, Step::typesetting, Step::waitingForImages, Step::makingPDF}) {
        SCOPED_TRACE(int(at));
        logged.clear();
        QPointer<PDFExporter> exporter = new PDFExporter(background, services());
        QObject::connect(exporter, &PDFExporter::progressed, exporter, [&, at](Step step) {
            if (step == at) exporter->cancel();
        });
        QSignalSpy finished(exporter.data(), &PDFExporter::finished);
        exporter->exportPDF(note, std::nullopt, 16);
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(120000));
        EXPECT_FALSE(finished.first().first().toBool());
        EXPECT_EQ(PDFExporter::running(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !exporter; }, 5000));
        // Whatever was still on its way to the exporter finds it gone.
        background.waitForIdle();
        QTest::qWait(0);
        EXPECT_FALSE(QFile::exists(chosenPath->path()));
        EXPECT_TRUE(alerts.isEmpty());
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].contains("PDF export of " + chosenPath->path() + " cancelled"))
            << logged[0].toStdString();
    }

    // The progress dialog: held at its first step (the lane that makes pages is busy), the run shows its dialog,
    // and its Cancel button ends the run.
    {
        std::latch release(1);
        const auto letGo = qScopeGuard([&] { release.count_down(); });
        PreviewRenderer::lane(background).run([&] { release.wait(); });
        PDFExporterServices s = services();
        s.showProgress = PDFExporterServices::production().showProgress;
        QPointer<PDFExporter> exporter = new PDFExporter(background, s);
        QSignalSpy finished(exporter.data(), &PDFExporter::finished);
        exporter->exportPDF(note, std::nullopt, 16);
        QPointer<QProgressDialog> dialog;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    auto* found = qobject_cast<QProgressDialog*>(widget);
                    if (found && found->isVisible()) dialog = found;
                }
                return bool(dialog);
            },
            20000));
        EXPECT_EQ(dialog->labelText(), PDFExporter::stepText(Step::makingPage));
        auto* cancel = dialog->findChild<QPushButton*>();
        ASSERT_TRUE(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_FALSE(finished.isEmpty());
        EXPECT_FALSE(finished.first().first().toBool());
        release.count_down();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog && !exporter; }, 5000));
        background.waitForIdle();
        QTest::qWait(0);
        EXPECT_FALSE(QFile::exists(chosenPath->path()));
    }
}

// The note is made into its page off the window's thread: while that is held up, the window's event loop turns (a
// zero timer fires) and the run waits for the page; once the page is made, the file is written or printed.
TEST_F(PDFExporterTest, TheWindowAnswersWhileTheNoteIsMadeIntoItsPage) {
    const QString note = "# Held up\n\n" + QString("A paragraph to print. ").repeated(200);
    struct Case {
        const char* name;
        std::function<void(PDFExporter&)> command;
        QString output;
    } cases[] = {
        {"export", [&](PDFExporter& e) { e.exportPDF(note, std::nullopt, 16); }, folder + "/held.pdf"},
        {"print", [&](PDFExporter& e) { e.print(note, std::nullopt, 16); }, printedFile},
    };
    chosenPath = FilePath::fromPath(folder + "/held.pdf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pages are made one at a time: a job ahead of this one holds the lane until it is let go.
        std::latch release(1);
        const auto letGo = qScopeGuard([&] { release.count_down(); });
        PreviewRenderer::lane(background).run([&] { release.wait(); });
        QPointer<PDFExporter> exporter = new PDFExporter(background, recorders());
        QSignalSpy finished(exporter.data(), &PDFExporter::finished);
        bool turned = false, renderingWhenTurned = false;
        QTimer::singleShot(0, [&] {
            turned = true;
            renderingWhenTurned = exporter && exporter->isRendering();
        });
        c.command(*exporter);
        ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, 10000));
        EXPECT_TRUE(renderingWhenTurned) << "the window turned only once the page was made";
        EXPECT_TRUE(finished.isEmpty());
        release.count_down();
        ASSERT_TRUE(finished.wait(120000) || !finished.isEmpty());
        EXPECT_TRUE(finished.first().first().toBool());
        // Printed pages are pictures: the print is there when its file has pages.
        EXPECT_TRUE(pdfInfo(c.output).contains(QRegularExpression("Pages:\\s+[1-9]"))) << c.output.toStdString();
    }
    EXPECT_TRUE(alerts.isEmpty());
}

// The state and the parent of a process of this machine; none once it is gone.
QStringList statOf(const QString& pid) {
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QString line = QString::fromLatin1(stat.readAll());
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}
QString parentOf(const QString& pid) { return statOf(pid).value(1); }
// Ended, whether or not its parent has reaped it yet.
bool ended(const QString& pid) {
    const QStringList state = statOf(pid);
    return state.isEmpty() || state[0] == "Z" || state[0] == "X";
}

// The processes this program's web engine runs its pages in: forked by the engine's zygote, a child of this program.
QStringList pageProcesses() {
    const QString me = QString::number(QCoreApplication::applicationPid());
    QStringList pages;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        const QString parent = parentOf(pid);
        if (!parent.isEmpty() && parentOf(parent) == me) pages << pid;
    }
    return pages;
}

// Kills the page processes, as the system does to a page that takes too much memory, and waits until they are gone.
bool killPageProcesses() {
    QStringList killed;
    for (const QString& pid : pageProcesses())
        if (::kill(pid.toInt(), SIGKILL) == 0) killed << pid;
    return !killed.isEmpty() && QTest::qWaitFor([&] {
        return std::all_of(killed.begin(), killed.end(), ended);
    });
}

// A note whose pages take the engine seconds to make.
QString longNote(const char* title) {
    QString note = QString("# %1\n\n").arg(title);
    for (int i = 0; i < 4000; ++i)
        note += QString("Line %1 of a note long enough that making its pages takes a while.\n\n").arg(i);
    return note;
}

// A run whose page's process ends (killed, as the system kills one that takes more memory than there is) gets no
// answer from the engine for that page again, its PDF included: the run ends at once, with the alert and a log line
// that say why, wherever it was: while the page's images settle or while its pages are made. The page stays until
// the engine goes, and the next run is made as ever. (Qt 6.4's engine ends the whole program when a page process
// ends in the moment between a PDF's request and its start on the pages, which no caller can prevent: the pages'
// cases kill once the exporter reports the pages begun.)
TEST_F(PDFExporterTest, ARunWhosePageProcessEndsSaysWhy) {
    using Step = PDFExporter::Step;
    struct Case {
        const char* name;
        bool print;
        Step at;
        bool onceThePagesBegin;
    } cases[] = {
        {"export, while its PDF is made", false, Step::makingPDF, true},
        {"print, while its images settle", true, Step::waitingForImages, false},
        {"print, while its pages are made", true, Step::printDialog, true},
    };
    chosenPath = FilePath::fromPath(folder + "/ended.pdf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        QStringList logged;
        PDFExporterServices services = recorders();
        services.log = [&](const QString& line) { logged << line; };
        bool killed = false;
        QPointer<PDFExporter> exporter = new PDFExporter(background, services);
        // Right after the step's own request to the page, or once the engine has begun the pages it asked for.
        bool reached = false;
        QObject::connect(exporter, &PDFExporter::progressed, exporter, [&, c](Step step) {
            if (step != c.at) return;
            reached = true;
            if (!c.onceThePagesBegin) QTimer::singleShot(0, [&] { killed = killPageProcesses(); });
        });
        QObject::connect(exporter, &PDFExporter::pagesBegun, exporter, [&, c] {
            if (reached && c.onceThePagesBegin) QTimer::singleShot(0, [&] { killed = killPageProcesses(); });
        });
        QSignalSpy finished(exporter.data(), &PDFExporter::finished);
        if (c.print) exporter->print(longNote("Printed"), std::nullopt, 16);
        else exporter->exportPDF(longNote("Exported"), std::nullopt, 16);
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(60000)) << "the run never ended";
        EXPECT_TRUE(killed);
        EXPECT_FALSE(finished.first().first().toBool());
        ASSERT_EQ(logged.size(), 1);
        ASSERT_EQ(alerts.size(), 1);
        if (c.print) {
            EXPECT_TRUE(logged[0].startsWith("Print failed: the web engine")) << logged[0].toStdString();
            EXPECT_EQ(alerts[0], QString("Could not print the note: %1.").arg(logged[0].mid(14)));
        } else {
            EXPECT_TRUE(logged[0].startsWith("PDF export of " + chosenPath->path() + " failed: the web engine"))
                << logged[0].toStdString();
            EXPECT_EQ(alerts[0], "Could not export the PDF file.");
        }
        EXPECT_FALSE(QFile::exists(c.print ? printedFile : chosenPath->path()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !exporter; }, 5000));
    }
    // The engine makes the next one as ever.
    alerts.clear();
    bool ok = false;
    ASSERT_TRUE(runToEnd([](PDFExporter& e) { e.exportPDF("# Exported\n\nA line.\n", std::nullopt, 16); }, &ok));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(alerts.isEmpty());
}

// The printed pages go to their file or queue off the window's thread. While the queue holds them (its submission
// held on a latch), the window's event loop turns, and the quit (the background work stopped, the run cancelled)
// ends without waiting for them; once let go the pages go out, and nothing comes back to the run.
TEST_F(PDFExporterTest, AQueueThatHoldsThePrintHoldsNeitherTheWindowNorTheQuit) {
    struct Held {
        std::latch entered{1}, release{1};
        std::atomic<bool> onWindowThread{false}, sent{false};
    };
    const auto held = std::make_shared<Held>();
    auto home = std::make_unique<BackgroundWork>();
    QStringList logged;
    PDFExporterServices services = recorders();
    services.submitPrint = [held, window = QThread::currentThread()](const webengine::PrintJob& job) {
        held->onWindowThread = QThread::currentThread() == window;
        held->entered.count_down();
        // Held there, the window would never turn again.
        if (!held->onWindowThread) held->release.wait();
        const QString error = submitPrintJob(job);
        held->sent = error.isEmpty();
        return error;
    };
    services.log = [&](const QString& line) { logged << line; };
    QPointer<PDFExporter> exporter = new PDFExporter(*home, services);
    QSignalSpy finished(exporter.data(), &PDFExporter::finished);
    exporter->print("# Held by the queue\n\nA page to print.\n", std::nullopt, 16);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held->entered.try_wait(); }, 120000));
    EXPECT_FALSE(held->onWindowThread);
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, 10000));
    EXPECT_TRUE(finished.isEmpty()) << "the print is still held";
    EXPECT_FALSE(held->sent);

    // The quit, as the app's: the background work stops, then the run under way is cancelled.
    home->stop();
    EXPECT_EQ(home->lanesLetGo(), QStringList({"print submission"}));
    exporter->cancel(QStringLiteral("cancelled by the quit"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0], "Print cancelled by the quit: its pages were already going to the printer");
    home.reset();
    EXPECT_FALSE(BackgroundWork::finishLetGoWork());

    held->release.count_down();
    ASSERT_TRUE(QTest::qWaitFor([] { return BackgroundWork::finishLetGoWork(); }, 10000));
    EXPECT_TRUE(held->sent);
    EXPECT_TRUE(pdfInfo(printedFile).contains(QRegularExpression("Pages:\\s+1")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished.isEmpty()) << "nothing comes back after the quit";
    EXPECT_TRUE(alerts.isEmpty());
    delete exporter.data();
}

// The app quits while a print and an export run: nothing ends them, and neither is deleted before the process ends,
// but their pages go before the engine (the program's main lets the engine go after the tests, as the app's does,
// and fails when a page is still there then).
TEST_F(PDFExporterTest, PagesOfRunsUnderWayAtTheQuitGoBeforeTheEngine) {
    // The runs outlive this test and go on in the next ones' event loops: what they are given holds nothing of it.
    PDFExporterServices services;
    services.askForPath = [path = FilePath::fromPath(folder + "/note.pdf")](QWidget*, const QString&,
                                                                          const std::optional<FilePath>&) {
        return std::optional(path);
    };
    services.alert = [](QWidget*, const QString&) {};
    services.runPrintDialog = [](QPrinter&, QWidget*) { return false; };
    services.mainWindow = [] { return nullptr; };
    // The page of a run is made, and its load started, without the event loop running: nothing else of the runs
    // goes on, and the print replaced by the export is not let go.
    const auto pageMade = [&](PDFExporter* exporter) {
        background.waitForIdle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return !exporter->isRendering();
    };
    auto* print = new PDFExporter(background, services);
    print->print("# Printed\n", std::nullopt, 16);  // on a page in a view of its own
    ASSERT_TRUE(pageMade(print));
    auto* exporter = new PDFExporter(background, services);
    exporter->exportPDF("# Exported\n", std::nullopt, 16);  // replaces the print, which goes on a later turn
    ASSERT_TRUE(pageMade(exporter));
    EXPECT_EQ(PDFExporter::running(), exporter);
}

}  // namespace
}  // namespace ombrel
