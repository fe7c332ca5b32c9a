// Checks the spelling of single words against the system's dictionary. Continuous spell checking in the note
// editor asks it about the words on screen and the context menu for suggestions. A checker without a dictionary
// answers every word as correct and suggests nothing. Main thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace ombrel {

class SpellChecker {
public:
    virtual ~SpellChecker() = default;

    // The desktop's checker: Hunspell with the dictionary of the user's locale, else en_US; without either it
    // reports itself unavailable.
    static std::shared_ptr<SpellChecker> create();

    virtual bool isAvailable() const = 0;
    // True for a word the dictionary knows, and for every word while no dictionary is available.
    virtual bool isCorrect(const QString& word) const = 0;
    // At most `max` replacements, best first; none without a dictionary.
    virtual QStringList suggestions(const QString& word, int max) const = 0;
};

}  // namespace ombrel
