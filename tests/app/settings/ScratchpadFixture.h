// Scratchpads on a real workspace (real files and preferences in a private HOME) with the fake shortcut backend,
// a scripted save panel, a fixed screen and recorded error messages and log lines.
#pragma once

#include "app/platform/GlobalShortcuts.h"
#include "app/settings/ScratchpadContentView.h"
#include "app/settings/ScratchpadEditorView.h"
#include "app/settings/ScratchpadManager.h"
#include "app/settings/ScratchpadTextView.h"
#include "tests/app/support/FakeGlobalShortcutBackend.h"
#include "tests/app/support/FakeSpellChecker.h"
#include "tests/app/workspace/WorkspaceFixture.h"

namespace ombrel::test {

// Hands the fixture's scripted panel to the manager, which owns one panel per save.
class ForwardingSavePanel final : public SavePanel {
public:
    explicit ForwardingSavePanel(std::shared_ptr<SavePanel> panel) : panel_(std::move(panel)) {}
    std::optional<FilePath> run(const QString& name, const std::optional<FilePath>& folder) override {
        return panel_->run(name, folder);
    }

private:
    std::shared_ptr<SavePanel> panel_;
};

// Builds a scratchpad manager on top of the workspace and gives it callbacks that record into this
// fixture. A test steers the surroundings by changing members such as `screen` between calls, then
// reads back `writeErrors` or `panelParents`.
class ScratchpadTest : public WorkspaceTest {
protected:
    ScratchpadTest() {
        auto backend = std::make_unique<FakeGlobalShortcutBackend>();
        // Taken before ownership moves to GlobalShortcuts; the plain pointer stays usable for as
        // long as `shortcuts` lives.
        fake = backend.get();
        shortcuts = std::make_unique<GlobalShortcuts>(*preferences, std::move(backend));
        shortcuts->define(GlobalShortcuts::kNewScratchpad, GlobalShortcuts::defaultBinding(GlobalShortcuts::kNewScratchpad));
        manager = std::make_unique<ScratchpadManager>(background(), *workspace->services().preferences,
                                                      workspace->documentTabs(), *shortcuts, scratchpadServices());
    }
    ~ScratchpadTest() override {
        // The manager holds callbacks that capture this fixture, so it goes first. Events still
        // posted then run while the shortcuts, the recorders and the workspace exist.
        manager.reset();
        QCoreApplication::processEvents();
    }

    ScratchpadServices scratchpadServices() {
        ScratchpadServices s;
        s.makeSavePanel = [this](QWidget* window) -> std::unique_ptr<SavePanel> {
            // Kept for comparing addresses; the list does not keep a window alive.
            panelParents << window;
            return std::make_unique<ForwardingSavePanel>(savePanel);
        };
        // Reads the member at call time, so a test can move or remove the screen after the manager
        // is built.
        s.screenGeometry = [this] { return screen; };
        s.spellChecker = [] { return std::make_shared<FakeSpellChecker>(); };
        s.showWriteError = [this](QWidget*, const QString& description) { writeErrors << description; };
        s.log = [this](const QString& line) { logLines << line; };
        return s;
    }
    ScratchpadContentView* windowOf(const QUuid& id) const { return manager->window(id); }
    // Needs an id with an open window: the null that `window` gives for a closed one would be
    // dereferenced here.
    ScratchpadTextView* textViewOf(const QUuid& id) const { return windowOf(id)->editor()->textView(); }
    QStringList titles() const {
        QStringList list;
        for (const Scratchpad& scratchpad : manager->scratchpads()) list << scratchpad.title();
        return list;
    }

    // With windows 400 wide and a margin of 24, the first one lands at x = 1440 - 400 - 24 = 1016.
    std::optional<QRect> screen = QRect(0, 0, 1440, 875);
    FakeGlobalShortcutBackend* fake = nullptr;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::unique_ptr<ScratchpadManager> manager;
    QList<QWidget*> panelParents;
    QStringList writeErrors;
};

}  // namespace ombrel::test
