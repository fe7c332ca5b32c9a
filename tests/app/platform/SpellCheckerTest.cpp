// The Hunspell layer: which dictionary it picks, what it answers without one, and (with hunspell-en-us, which
// the build installs) what the system's en_US dictionary answers.
#include "app/platform/HunspellSpellChecker.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// Opening for writing creates the empty file, and QFile closes it on destruction. The helper
// returns void because ASSERT_TRUE needs that.
void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(SpellCheckerTest, TheLocalesDictionaryComesFirstThenEnUsInTheFoldersOrder) {
    test::ScopedAppHome home;
    const QString root = QString::fromStdString(home.path());
    const QString first = root + "/first", second = root + "/second";
    QDir().mkpath(first);
    QDir().mkpath(second);
    // en_US lies in both folders but de_DE only in the second, so the lookups below can tell
    // locale order from folder order.
    for (const QString& name : {second + "/de_DE", second + "/en_US", first + "/en_US"}) {
        touch(name + ".aff");
        touch(name + ".dic");
    }
    touch(first + "/fr_FR.aff");  // no word list: no dictionary
    const QStringList folders{first, second};
    // A match for the locale in a later folder beats en_US in an earlier one.
    EXPECT_EQ(HunspellSpellChecker::findDictionary(folders, "de_DE")->wordsPath, second + "/de_DE.dic");
    EXPECT_EQ(HunspellSpellChecker::findDictionary(folders, "fr_FR")->affixPath, first + "/en_US.aff");
    EXPECT_EQ(HunspellSpellChecker::findDictionary(folders, "C")->affixPath, first + "/en_US.aff");
    // Joined to the first folder, this locale would reach the real de_DE pair in the second;
    // getting en_US shows it is not followed as a path.
    EXPECT_EQ(HunspellSpellChecker::findDictionary(folders, "../second/de_DE")->affixPath, first + "/en_US.aff");
    EXPECT_FALSE(HunspellSpellChecker::findDictionary({root + "/none"}, "en_US"));
}

TEST(SpellCheckerTest, WithoutADictionaryEveryWordIsCorrectAndNothingIsSuggested) {
    // With no dictionary, accepting each word keeps correct text from being reported as misspelt.
    const HunspellSpellChecker none(std::nullopt);
    EXPECT_FALSE(none.isAvailable());
    EXPECT_TRUE(none.isCorrect("teh"));
    EXPECT_TRUE(none.suggestions("teh", 5).isEmpty());
}

TEST(SpellCheckerTest, TheSystemsEnUsDictionaryKnowsItsWords) {
    const auto dictionary = HunspellSpellChecker::findDictionary(HunspellSpellChecker::systemDictionaryFolders(), "en_US");
    // Stops here because a checker without a dictionary accepts every word, which would make the
    // misspelling checks below fail for a misleading reason.
    ASSERT_TRUE(dictionary) << "the hunspell-en-us package is missing";
    const HunspellSpellChecker checker(dictionary);
    ASSERT_TRUE(checker.isAvailable());
    for (const char* correct : {"the", "garden", "don't", "naive"}) EXPECT_TRUE(checker.isCorrect(correct)) << correct;
    for (const char* wrong : {"teh", "recieve", "gardn"}) EXPECT_FALSE(checker.isCorrect(wrong)) << wrong;
    const QStringList suggestions = checker.suggestions("recieve", 5);
    EXPECT_LE(suggestions.size(), 5);
    EXPECT_TRUE(suggestions.contains("receive"));
    // The same word has suggestions with a limit of 5, so the empty list here comes from the limit
    // of 0.
    EXPECT_TRUE(checker.suggestions("recieve", 0).isEmpty());
}

}  // namespace
}  // namespace ombrel
