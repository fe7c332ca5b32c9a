// The X11 grab and key-event rules on synthetic events: no display is needed. The sequences are those the X
// server sent for xdotool's keys under Xvfb.
#include "app/platform/X11KeyRules.h"

#include <gtest/gtest.h>

namespace ombrel::x11 {
namespace {

using Type = KeyRecord::Type;

constexpr std::uint8_t kN = 57, kAltN = 200, kJ = 44, kCtrl = 37, kAlt = 64;
constexpr std::uint16_t kCtrlAlt = kControlMask | kMod1Mask;  // 0x0c
constexpr std::uint16_t kNumLock = 0x10;                      // Mod2 on most servers, Mod3 below
const QKeyCombination kCtrlAltN(Qt::ControlModifier | Qt::AltModifier, Qt::Key_N);
const QKeyCombination kCtrlAltJ(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J);

TEST(X11KeyRulesTest, KeysymsAndModifierBits) {
    const struct {
        Qt::Key key;
        std::optional<std::uint32_t> keysym;
    } keys[] = {{Qt::Key_N, 0x6e},     {Qt::Key_A, 0x61},      {Qt::Key_7, 0x37},      {Qt::Key_F1, 0xffbe},
                {Qt::Key_F24, 0xffd5}, {Qt::Key_Space, 0x20},  {Qt::Key_Return, 0xff0d}, {Qt::Key_PageDown, 0xff56},
                {Qt::Key_Delete, 0xffff}, {Qt::Key_Pause, std::nullopt}, {Qt::Key_Eacute, std::nullopt}};
    for (const auto& k : keys) EXPECT_EQ(keysymFor(k.key), k.keysym) << k.key;
    EXPECT_EQ(modifierMask(Qt::ControlModifier | Qt::AltModifier), kCtrlAlt);
    EXPECT_EQ(modifierMask(Qt::ShiftModifier | Qt::MetaModifier | Qt::KeypadModifier), kShiftMask | kMod4Mask);
}

TEST(X11KeyRulesTest, NumLockIsFoundInTheModifierMapping) {
    // Two keycodes per modifier: Shift, Lock, Control, Mod1, Mod2, Mod3, Mod4, Mod5.
    const std::uint8_t onMod2[] = {50, 62, 66, 0, 37, 105, 64, 108, 77, 0, 0, 0, 133, 134, 92, 0};
    const std::uint8_t onMod3[] = {50, 62, 66, 0, 37, 105, 64, 108, 0, 0, 77, 0, 133, 134, 92, 0};
    const std::uint8_t numLockKeycodes[] = {77};
    EXPECT_EQ(numLockMask(onMod2, 2, numLockKeycodes), 0x10);
    EXPECT_EQ(numLockMask(onMod3, 2, numLockKeycodes), 0x20);
    EXPECT_EQ(numLockMask(onMod2, 2, std::span<const std::uint8_t>()), 0);
    EXPECT_EQ(numLockMask(std::span<const std::uint8_t>(onMod2, 5), 2, numLockKeycodes), 0);  // truncated map
}

TEST(X11KeyRulesTest, EveryKeycodeIsGrabbedInEachLockState) {
    const std::uint8_t keycodes[] = {kN, kAltN};
    const std::vector<GrabKey> grabs = grabSet(keycodes, kCtrlAlt, 0x20);
    const std::vector<GrabKey> expected = {
        {kN, 0x0c},    {kN, 0x0e},    {kN, 0x2c},    {kN, 0x2e},
        {kAltN, 0x0c}, {kAltN, 0x0e}, {kAltN, 0x2c}, {kAltN, 0x2e},
    };
    EXPECT_EQ(grabs, expected);
    // Without a NumLock modifier the variants collapse to two.
    const std::uint8_t one[] = {kN};
    EXPECT_EQ(grabSet(one, kCtrlAlt, 0), (std::vector<GrabKey>{{kN, 0x0c}, {kN, 0x0e}}));
}

class KeyEventMachineTest : public ::testing::Test {
protected:
    KeyEventMachineTest() {
        machine.setChords({{kCtrlAltN, {kN, kAltN}, kCtrlAlt}, {kCtrlAltJ, {kJ}, kCtrlAlt}}, kNumLock);
    }
    // Feeds one batch of events as the server queued them, then settles: the chords that fired.
    std::vector<QKeyCombination> batch(std::initializer_list<KeyRecord> records) {
        for (const KeyRecord& record : records) consumed.push_back(machine.feed(record));
        return machine.settle();
    }
    KeyEventMachine machine;
    std::vector<bool> consumed;
};

TEST_F(KeyEventMachineTest, EachMeasuredSequenceFiresExactlyOnce) {
    const struct {
        const char* name;
        std::vector<std::vector<KeyRecord>> batches;
    } cases[] = {
        {"modifiers released before the key",
         {{{Type::press, kN, 0x0c, 100}}, {{Type::release, kCtrl, 0x0c, 150}}, {{Type::release, kAlt, 0x08, 160}},
          {{Type::release, kN, 0x00, 170}}}},
        {"NumLock and CapsLock on", {{{Type::press, kN, 0x1e, 100}}, {{Type::release, kN, 0x1e, 180}}}},
        {"the second keycode of the keysym", {{{Type::press, kAltN, 0x0c, 100}}, {{Type::release, kAltN, 0x0c, 180}}}},
    };
    for (const auto& c : cases) {
        machine.setChords({{kCtrlAltN, {kN, kAltN}, kCtrlAlt}}, kNumLock);
        std::vector<QKeyCombination> fired;
        for (const auto& records : c.batches) {
            for (const KeyRecord& record : records) machine.feed(record);
            for (QKeyCombination chord : machine.settle()) fired.push_back(chord);
        }
        EXPECT_EQ(fired, std::vector<QKeyCombination>{kCtrlAltN}) << c.name;
    }
}

TEST_F(KeyEventMachineTest, AHeldChordFiresOnceWhenItsKeyGoesUp) {
    // 1.5 s: the first repeat after 660 ms, then 25 a second, each a release and a press at one server time.
    std::vector<QKeyCombination> fired = batch({{Type::press, kN, 0x0c, 1000}});
    for (std::uint32_t t = 1660; t < 2500; t += 40) {
        for (QKeyCombination chord : batch({{Type::release, kN, 0x0c, t}, {Type::press, kN, 0x0c, t}})) {
            fired.push_back(chord);
        }
    }
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(batch({{Type::release, kN, 0x0c, 2510}}), std::vector<QKeyCombination>{kCtrlAltN});
    EXPECT_TRUE(std::all_of(consumed.begin(), consumed.end(), [](bool c) { return c; }));
}

TEST_F(KeyEventMachineTest, InterleavedChordsFireOnceEach) {
    std::vector<QKeyCombination> fired = batch({{Type::press, kN, 0x0c, 100}, {Type::press, kJ, 0x0c, 110}});
    EXPECT_TRUE(fired.empty());
    fired = batch({{Type::release, kN, 0x0c, 120}});
    EXPECT_EQ(fired, std::vector<QKeyCombination>{kCtrlAltN});
    fired = batch({{Type::release, kJ, 0x00, 130}});
    EXPECT_EQ(fired, std::vector<QKeyCombination>{kCtrlAltJ});
}

TEST_F(KeyEventMachineTest, AReleaseWithoutAnArmedPressFiresNothing) {
    EXPECT_TRUE(batch({{Type::release, kN, 0x0c, 100}}).empty());
    // A press with other modifiers does not arm; its release fires nothing either.
    EXPECT_TRUE(batch({{Type::press, kN, 0x0d, 200}, {Type::release, kN, 0x0d, 210}}).empty());
    // A modifier key is not the chord's: left to Qt.
    EXPECT_FALSE(machine.feed({Type::release, kCtrl, 0x0c, 300}));
    EXPECT_TRUE(machine.settle().empty());
}

TEST_F(KeyEventMachineTest, TheKeyTypedWithoutItsModifiersStaysTheFocusedWindows) {
    // Typing "n" in one of the app's windows while Ctrl+Alt+N is grabbed: Qt must get every event.
    consumed.clear();
    EXPECT_TRUE(batch({{Type::press, kN, 0x00, 100}, {Type::release, kN, 0x00, 150}}).empty());
    EXPECT_TRUE(batch({{Type::press, kN, 0x11, 200}, {Type::release, kN, 0x11, 250}}).empty());  // Shift, NumLock
    EXPECT_EQ(consumed, std::vector<bool>({false, false, false, false}));
    // The chord itself is taken.
    EXPECT_EQ(batch({{Type::press, kN, 0x0c, 300}, {Type::release, kN, 0x0c, 350}}), std::vector<QKeyCombination>{kCtrlAltN});
    EXPECT_EQ(consumed, std::vector<bool>({false, false, false, false, true, true}));
}

}  // namespace
}  // namespace ombrel::x11
