/*
 * Checks the path from a shortcut's stored text to a grabbed chord and on to its handler, and back
 * from a new binding to the grab and the stored text. Most tests put a fake backend under the
 * shortcut layer, which lets them press chords and see what is grabbed. The recorder tests add the
 * field in which a user types a chord. The backend tests leave the layer out: they check which
 * backend is chosen and send key events to windows while the in-app one listens. Handlers run from
 * the event loop, so tests let it run before they count calls.
 */
#include "app/platform/GlobalShortcutRecorder.h"
#include "app/platform/GlobalShortcuts.h"
#include "app/platform/InAppShortcutBackend.h"
#include "app/platform/Preferences.h"
#include "tests/app/support/FakeGlobalShortcutBackend.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QDialog>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using test::FakeGlobalShortcutBackend;

constexpr const char* kName = GlobalShortcuts::kNewScratchpad;
// The preference under which the binding of kName is stored. Tests write it before make() to set a
// starting point and read it to see what was saved.
constexpr const char* kKey = "shortcut.newScratchpad";
const QKeyCombination kCtrlAltN(Qt::ControlModifier | Qt::AltModifier, Qt::Key_N);
const QKeyCombination kCtrlAltJ(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J);

// Holds the preferences and the set of taken chords outside the layer, so a test can prepare them
// first and then call make(). Calling make() again builds a new layer over the same preferences,
// much like a restart of the app.
class GlobalShortcutsTest : public ::testing::Test {
protected:
    // The layer with the stored preferences as they are now, and "newScratchpad" defined, its handler counting.
    void make() {
        auto backend = std::make_unique<FakeGlobalShortcutBackend>();
        // The layer takes ownership of the backend, so this plain pointer is kept for the test's
        // use. It is valid only until shortcuts is replaced or destroyed.
        fake = backend.get();
        // Copied in before the layer is built, so the first attempt to grab already meets the
        // taken chords. A later change to the fixture's set has no effect on this fake.
        fake->taken = taken;
        shortcuts = std::make_unique<GlobalShortcuts>(preferences, std::move(backend));
        shortcuts->define(kName, GlobalShortcuts::defaultBinding(kName));
        shortcuts->onKeyUp(kName, [this] { ++fired; });
    }
    // Lets queued handler calls run.
    void settle() { QTest::qWait(0), QCoreApplication::processEvents(); }

    // Declared before the preferences, because their default path is worked out while the fixture
    // is being built and the temporary home has to be in place by then.
    test::ScopedAppHome home;
    Preferences preferences{Preferences::defaultFilePath()};
    QSet<QKeyCombination> taken;
    FakeGlobalShortcutBackend* fake = nullptr;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    int fired = 0;
};

// A missing text and an empty one mean different things: the first gives the default chord, the
// second says the user cleared the shortcut. Text that can't be read as a chord falls back to the
// default as well.
TEST_F(GlobalShortcutsTest, TheStoredTextDecidesWhatIsGrabbed) {
    struct Case {
        std::optional<QString> stored;
        std::optional<QKeySequence> binding;
        GlobalShortcuts::State state;
        QString keyText;
    };
    const Case cases[] = {
        {std::nullopt, QKeySequence(kCtrlAltN), GlobalShortcuts::State::active, "N"},
        {"", std::nullopt, GlobalShortcuts::State::cleared, ""},
        {"Ctrl+Alt+J", QKeySequence(kCtrlAltJ), GlobalShortcuts::State::active, "J"},
        {"not a chord at all ++", QKeySequence(kCtrlAltN), GlobalShortcuts::State::active, "N"},
    };
    for (const Case& c : cases) {
        const QString label = c.stored.value_or("(missing)");
        // The preferences outlive each round, so the missing case has to remove the key and not
        // just skip writing it.
        if (c.stored) preferences.setText(kKey, *c.stored);
        else preferences.remove(kKey);
        fired = 0;
        make();
        EXPECT_EQ(shortcuts->binding(kName), c.binding) << label.toStdString();
        EXPECT_EQ(shortcuts->state(kName), c.state) << label.toStdString();
        EXPECT_EQ(shortcuts->keyText(kName), c.keyText) << label.toStdString();
        // Grabs are made for single chords, so the first chord of the sequence is the one
        // compared. With no binding, nothing may be grabbed.
        const QSet<QKeyCombination> expected =
            c.binding ? QSet<QKeyCombination>{(*c.binding)[0]} : QSet<QKeyCombination>{};
        EXPECT_EQ(fake->grabbed, expected) << label.toStdString();
        // Both chords are pressed each time and at most one is bound. With "Ctrl+Alt+J" stored,
        // the press of N does nothing and that of J brings fired to 1; when cleared, it stays 0.
        fake->press(kCtrlAltN);
        fake->press(kCtrlAltJ);
        settle();
        EXPECT_EQ(fired, c.binding ? 1 : 0) << label.toStdString();
    }
}

// The second shortcut takes a new binding like the first, but nothing is written to the
// preferences for it. Its chord still counts as used when another name asks for it.
TEST_F(GlobalShortcutsTest, AskIsDefinedButNeverStored) {
    make();
    shortcuts->define(GlobalShortcuts::kAskOmbrel, GlobalShortcuts::defaultBinding(GlobalShortcuts::kAskOmbrel));
    EXPECT_EQ(shortcuts->binding(GlobalShortcuts::kAskOmbrel), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
    EXPECT_EQ(shortcuts->setBinding(GlobalShortcuts::kAskOmbrel, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K)),
              GlobalShortcuts::SetResult::ok);
    EXPECT_FALSE(preferences.contains("shortcut.askOmbrel"));
    // One chord cannot serve both names.
    QString note;
    // Ctrl+Alt+K now belongs to the other name, so the answer is refused, with the app named in
    // the note. The answer taken is for chords held by another application.
    EXPECT_EQ(shortcuts->setBinding(kName, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K), &note),
              GlobalShortcuts::SetResult::refused);
    EXPECT_EQ(note, "Ctrl+Alt+K is already a shortcut in Ombrel.");
    // No handler yet: a key-up or an activation does nothing.
    fake->press(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
    // fired counts calls for kName alone, so this also shows that the activation doesn't reach the
    // other name's handler.
    shortcuts->activate(GlobalShortcuts::kAskOmbrel);
    settle();
    EXPECT_EQ(fired, 0);
}

// A change that fails must leave everything as it was: the binding, the grab and the stored text
// all still say Ctrl+Alt+J, and no change is signalled.
TEST_F(GlobalShortcutsTest, ATakenChordKeepsTheOldBindingGrabbedAndStored) {
    preferences.setText(kKey, "Ctrl+Alt+J");
    // Has to be set before make(), which copies it into the fake.
    taken = {QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K)};
    make();
    QSignalSpy changed(shortcuts.get(), &GlobalShortcuts::bindingChanged);
    QString note;
    EXPECT_EQ(shortcuts->setBinding(kName, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K), &note),
              GlobalShortcuts::SetResult::taken);
    EXPECT_EQ(note, "Ctrl+Alt+K is used by another application.");
    EXPECT_EQ(shortcuts->binding(kName), QKeySequence(kCtrlAltJ));
    EXPECT_EQ(fake->grabbed, QSet<QKeyCombination>{kCtrlAltJ});
    EXPECT_EQ(preferences.text(kKey), "Ctrl+Alt+J");
    EXPECT_EQ(changed.count(), 0);

    // A chord the backend cannot grab is refused the same way.
    fake->unavailable = {QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Pause)};
    EXPECT_EQ(shortcuts->setBinding(kName, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Pause), &note),
              GlobalShortcuts::SetResult::refused);
    EXPECT_EQ(note, "Ctrl+Alt+Pause can't be a global shortcut.");
    EXPECT_EQ(fake->grabbed, QSet<QKeyCombination>{kCtrlAltJ});
}

// Moves the default Ctrl+Alt+N to J, then clears it. The grab set must hold J alone, so the old
// chord has to be released and not just joined by the new one.
TEST_F(GlobalShortcutsTest, ANewBindingMovesTheGrabAndIsStoredAsPortableText) {
    make();
    QSignalSpy changed(shortcuts.get(), &GlobalShortcuts::bindingChanged);
    EXPECT_EQ(shortcuts->setBinding(kName, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J)), GlobalShortcuts::SetResult::ok);
    EXPECT_EQ(fake->grabbed, QSet<QKeyCombination>{kCtrlAltJ});
    EXPECT_EQ(preferences.text(kKey), "Ctrl+Alt+J");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), kName);
    // The old chord is pressed too, so a total of 1 shows that only the new one still reaches the
    // handler.
    fake->press(kCtrlAltN);
    fake->press(kCtrlAltJ);
    settle();
    EXPECT_EQ(fired, 1);

    EXPECT_EQ(shortcuts->setBinding(kName, std::nullopt), GlobalShortcuts::SetResult::ok);
    EXPECT_TRUE(fake->grabbed.isEmpty());
    // Clearing stores an empty text and doesn't remove the key. A removed key would bring the
    // default chord back the next time the preferences are read.
    EXPECT_EQ(preferences.text(kKey), "");
    EXPECT_FALSE(shortcuts->keyEquivalent(kName));
}

// Registering a handler replaces the one from make(), so fired stays 0. Activation goes through
// the event loop, and a name that was never defined is ignored.
TEST_F(GlobalShortcutsTest, OneHandlerPerNameAndActivateQueuesOneCall) {
    make();
    int second = 0;
    shortcuts->onKeyUp(kName, [&] { ++second; });
    shortcuts->activate(kName);
    EXPECT_EQ(second, 0);  // never inside the caller
    settle();
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(second, 1);
    shortcuts->activate("noSuchName");
    settle();
    EXPECT_EQ(second, 1);
}

// The chord is set with the keypad modifier, which must not appear in the modifiers or in the key
// equivalent: Ctrl+Meta+Keypad+7 comes back as Ctrl+Meta+7.
TEST_F(GlobalShortcutsTest, TheKeyEquivalentKeepsCtrlAltShiftAndMetaOnly) {
    make();
    ASSERT_EQ(shortcuts->setBinding(kName, QKeySequence(QKeyCombination(
                                               Qt::ControlModifier | Qt::MetaModifier | Qt::KeypadModifier, Qt::Key_7))),
              GlobalShortcuts::SetResult::ok);
    EXPECT_EQ(shortcuts->keyText(kName), "7");
    EXPECT_EQ(shortcuts->modifiers(kName), Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(shortcuts->keyEquivalent(kName), QKeySequence(Qt::CTRL | Qt::META | Qt::Key_7));
}

// ---- The recorder

class GlobalShortcutRecorderTest : public GlobalShortcutsTest {
protected:
    // Builds the layer, then a visible recorder on it. The check stands in for the app's own
    // shortcuts and claims just Ctrl+Shift+A, which gives a test one chord that is refused for
    // that reason.
    void makeRecorder() {
        make();
        shortcuts->setAppChordCheck([](QKeyCombination chord) {
            return chord == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A);
        });
        recorder = std::make_unique<GlobalShortcutRecorder>(*shortcuts, kName);
        recorder->show();
    }
    // Types the chords into the field and waits until it finishes recording.
    void record(std::initializer_list<QKeyCombination> chords) {
        QKeySequenceEdit* field = recorder->field();
        // The spy is made before typing, so the end of the recording can't be missed. The field
        // ends a recording by itself a while after the last key, hence the long wait.
        QSignalSpy finished(field, &QKeySequenceEdit::editingFinished);
        for (QKeyCombination chord : chords) QTest::keyClick(field, chord.key(), chord.keyboardModifiers());
        ASSERT_TRUE(finished.wait(5000));
        QCoreApplication::processEvents();
    }
    // Holds a reference to the layer. As a member of the derived class it is destroyed before the
    // base's shortcuts, so the layer outlives it.
    std::unique_ptr<GlobalShortcutRecorder> recorder;
};

// The field accepts several chords in a row, but a global shortcut is a single one. From
// Ctrl+Alt+J followed by Ctrl+B, just the first is stored, grabbed and left showing.
TEST_F(GlobalShortcutRecorderTest, OnlyTheFirstChordOfARecordingIsStored) {
    makeRecorder();
    record({kCtrlAltJ, QKeyCombination(Qt::ControlModifier, Qt::Key_B)});
    EXPECT_EQ(preferences.text(kKey), "Ctrl+Alt+J");
    EXPECT_EQ(recorder->field()->keySequence(), QKeySequence(kCtrlAltJ));
    EXPECT_EQ(fake->grabbed, QSet<QKeyCombination>{kCtrlAltJ});
    EXPECT_EQ(recorder->note(), "");
}

// Shift alone doesn't count as enough of a modifier, as Shift+J is ordinary typing. All cases run
// in one recorder, so each refusal must also put the field back to Ctrl+Alt+N. Nothing is stored,
// since the default was never changed.
TEST_F(GlobalShortcutRecorderTest, RefusedChordsKeepThePreviousBindingAndSayWhy) {
    makeRecorder();
    const struct {
        QKeyCombination chord;
        QString note;
    } cases[] = {
        {QKeyCombination(Qt::Key_J), "J can't be a global shortcut: add Ctrl, Alt or Super."},
        {QKeyCombination(Qt::ShiftModifier, Qt::Key_J), "Shift+J can't be a global shortcut: add Ctrl, Alt or Super."},
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A), "Ctrl+Shift+A is already a shortcut in Ombrel."},
    };
    for (const auto& c : cases) {
        record({c.chord});
        EXPECT_EQ(recorder->note(), c.note);
        EXPECT_EQ(recorder->field()->keySequence(), QKeySequence(kCtrlAltN));
        EXPECT_FALSE(preferences.contains(kKey));
        EXPECT_EQ(fake->grabbed, QSet<QKeyCombination>{kCtrlAltN});
    }
}

TEST_F(GlobalShortcutRecorderTest, TheClearButtonStoresEmptyAndReleasesTheGrab) {
    makeRecorder();
    // The clear button is the one tool button of the field's line edit.
    const QList<QToolButton*> buttons = recorder->field()->findChildren<QToolButton*>();
    // The button is found by its type, so the count is checked first: a second tool button in the
    // field would make it unclear which one clears.
    ASSERT_EQ(buttons.size(), 1);
    buttons.front()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(preferences.text(kKey), "");
    EXPECT_TRUE(fake->grabbed.isEmpty());
    // Comparing the whole list shows that the old chord was released exactly once and nothing else
    // was.
    EXPECT_EQ(fake->releases, QList<QKeyCombination>{kCtrlAltN});
    EXPECT_FALSE(shortcuts->binding(kName));
}

// The same recorder is built over two backends. Over the fake it has no note; over the in-app one
// it tells the user how to bind the commands on the desktop instead.
TEST_F(GlobalShortcutRecorderTest, TheSessionHintShowsWhileShortcutsOnlyWorkInTheApp) {
    make();
    GlobalShortcutRecorder systemWide(*shortcuts, kName);
    EXPECT_EQ(systemWide.note(), "");
    GlobalShortcuts inApp(preferences, std::make_unique<InAppShortcutBackend>());
    inApp.define(kName, GlobalShortcuts::defaultBinding(kName));
    GlobalShortcutRecorder hinted(inApp, kName);
    EXPECT_EQ(hinted.note(),
              "Global shortcuts aren't available in this session. Bind desktop shortcuts to "
              "\"ombrel --new-scratchpad\" and \"ombrel --ask\".");
}

// ---- Backends

TEST(GlobalShortcutBackendTest, TheFactoryPicksByPlatformAndSession) {
    using Kind = GlobalShortcutBackend::Kind;
    // The platform name alone doesn't decide. With xcb the kind is x11 either way, but the second
    // value of the choice is true only outside a Wayland session. Names other than xcb get the
    // in-app kind.
    const struct {
        const char* platform;
        bool wayland;
        GlobalShortcutBackend::Choice choice;
    } cases[] = {
        {"xcb", false, {Kind::x11, true}},
        {"xcb", true, {Kind::x11, false}},
        {"wayland", true, {Kind::inApp, false}},
        {"wayland-egl", true, {Kind::inApp, false}},
        {"offscreen", false, {Kind::inApp, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GlobalShortcutBackend::choose(c.platform, c.wayland), c.choice) << c.platform << c.wayland;
    }
    // Under the tests' offscreen platform the running app gets the in-app filter.
    EXPECT_FALSE(GlobalShortcutBackend::create()->isSystemWide());
    // The temporary backend lives until the end of this statement, so the cast pointer is tested
    // while the object still exists.
    EXPECT_TRUE(dynamic_cast<InAppShortcutBackend*>(GlobalShortcutBackend::create().get()));
}

// Follows one chord through press, repeats and release. The signal comes on the release of a press
// that matched, and the chord's key events are kept from the window.
TEST(InAppShortcutBackendTest, TheChordFiresOnceOnItsReleaseInAnyAppWindow) {
    InAppShortcutBackend backend;
    // Grabbed with the keypad modifier but pressed without it below. It still matches and is
    // reported as plain Ctrl+Alt+N, so that modifier plays no part in the comparison.
    ASSERT_EQ(backend.grab(QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier, Qt::Key_N)),
              GlobalShortcutBackend::Grab::ok);
    QSignalSpy released(&backend, &GlobalShortcutBackend::keyReleased);
    QLineEdit window;
    window.show();
    window.activateWindow();
    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier;

    QTest::keyPress(&window, Qt::Key_N, chord);
    EXPECT_EQ(released.count(), 0);  // not on the press
    for (int i = 0; i < 3; ++i) {
        // Holding the key sends repeated presses. Three of them must not add to the single signal
        // on release.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_N, chord, QString(), /*autorep=*/true);
        QApplication::sendEvent(&window, &repeat);
    }
    // Released without modifiers, so the backend has to go by the key it saw pressed and can't
    // compare the whole chord again.
    QTest::keyRelease(&window, Qt::Key_N, Qt::NoModifier);  // the modifiers may be up by then
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released.at(0).at(0).value<QKeyCombination>(), kCtrlAltN);
    EXPECT_EQ(window.text(), "");  // the chord types nothing

    // Another modifier set, or a release without its press, fires nothing.
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyRelease(&window, Qt::Key_N, chord);
    QTest::keyClick(&window, Qt::Key_N, Qt::NoModifier);
    EXPECT_EQ(released.count(), 1);
    // The plain N must still reach the field, as only the grabbed chord is kept back. Just the end
    // of the text is checked, so nothing depends on what the earlier clicks typed.
    EXPECT_TRUE(window.text().endsWith("n"));

    // The release names the chord without the keypad modifier and still ends the grab that was
    // made with it.
    backend.release(kCtrlAltN);
    QTest::keyClick(&window, Qt::Key_N, chord);
    EXPECT_EQ(released.count(), 1);
}

// While a shortcut field has the focus, the backend lets the chord through. Otherwise a user
// couldn't record a chord that is already grabbed.
TEST(InAppShortcutBackendTest, AShortcutFieldRecordsTheChordInstead) {
    InAppShortcutBackend backend;
    backend.grab(kCtrlAltN);
    QSignalSpy released(&backend, &GlobalShortcutBackend::keyReleased);
    QKeySequenceEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    // The field must be in the active window before the key is sent, since the backend's choice
    // depends on where the keyboard focus is.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    QTest::keyClick(&field, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(released.count(), 0);
    EXPECT_EQ(field.keySequence(), QKeySequence(kCtrlAltN));
}

// A shortcut must not act behind a dialog that is waiting for an answer, so the grabbed chord
// sends no signal here.
TEST(InAppShortcutBackendTest, NothingIsTakenWhileAModalDialogIsOpen) {
    InAppShortcutBackend backend;
    backend.grab(kCtrlAltN);
    QSignalSpy released(&backend, &GlobalShortcutBackend::keyReleased);
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    // Makes sure the dialog really counts as modal, so that the zero below is due to it.
    ASSERT_TRUE(QApplication::activeModalWidget());
    QTest::keyClick(&dialog, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(released.count(), 0);
}

}  // namespace
}  // namespace ombrel
