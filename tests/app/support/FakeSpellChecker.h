// A spell checker with a word list of the test's own: the words it is given are misspelled, with the
// suggestions given for each; every other word is correct.
#pragma once

#include "app/platform/SpellChecker.h"

#include <QMap>

namespace ombrel::test {

class FakeSpellChecker final : public SpellChecker {
public:
    QMap<QString, QStringList> misspellings;
    bool available = true;
    mutable int checks = 0;
    mutable QStringList asked;

    bool isAvailable() const override { return available; }
    bool isCorrect(const QString& word) const override {
        ++checks;
        asked << word;
        return !available || !misspellings.contains(word);
    }
    QStringList suggestions(const QString& word, int max) const override {
        return available ? misspellings.value(word).mid(0, max) : QStringList();
    }
};

}  // namespace ombrel::test
