// The spell checker over Hunspell and the dictionaries Debian installs in /usr/share/hunspell (hunspell-en-us and
// the other hunspell-* packages). Loading a dictionary takes a noticeable moment, so it loads on a thread of its
// own as soon as the checker is made; the first question waits for it.
#pragma once

#include "app/platform/SpellChecker.h"

#include <future>
#include <memory>
#include <optional>

class Hunspell;

namespace ombrel {

class HunspellSpellChecker final : public SpellChecker {
public:
    struct Dictionary {
        QString affixPath;
        QString wordsPath;
    };

    // The dictionary for `localeName` ("de_DE"), else for en_US, among `folders`; none when neither is there.
    static std::optional<Dictionary> findDictionary(const QStringList& folders, const QString& localeName);
    static QStringList systemDictionaryFolders();

    // Loads `dictionary` in the background; without one the checker is unavailable.
    explicit HunspellSpellChecker(std::optional<Dictionary> dictionary);
    ~HunspellSpellChecker() override;

    bool isAvailable() const override;
    bool isCorrect(const QString& word) const override;
    QStringList suggestions(const QString& word, int max) const override;

    // A loaded dictionary; defined with the implementation.
    struct Loaded;

private:
    const Loaded* loaded() const;

    std::shared_future<std::shared_ptr<Loaded>> loading_;
};

}  // namespace ombrel
