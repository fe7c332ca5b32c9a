/*
 * Answers spelling questions from a Hunspell dictionary that a separate thread loads. The
 * constructor starts load() and keeps its result in a shared future; each question goes through
 * loaded(), which blocks until the result is there and gives null when there was no dictionary.
 * Words pass through encode() on their way to Hunspell and suggestions come back through decode(),
 * both following the encoding load() read from the dictionary. A word that encoding cannot hold
 * counts as correct and gets no suggestions.
 */
#include "app/platform/HunspellSpellChecker.h"

#include "app/platform/CoreConversions.h"

#include <QDir>
#include <QFileInfo>

#include <hunspell.hxx>

#include <optional>

namespace ombrel {

// The dictionary and how its words are spelled in bytes: Hunspell takes words in the dictionary's own encoding.
// UTF-8 and Latin-1 are converted both ways; with any other encoding only plain ASCII words are asked about.
struct HunspellSpellChecker::Loaded {
    enum class Encoding { utf8, latin1, asciiOnly };

    std::unique_ptr<Hunspell> hunspell;
    Encoding encoding = Encoding::asciiOnly;

    // None means the word cannot be asked about. "naïve" (ï is 0xEF) passes for latin1 but gives
    // none for asciiOnly; "œuvre" (œ is 0x153) gives none for both.
    std::optional<std::string> encode(const QString& word) const {
        switch (encoding) {
        case Encoding::utf8: return toStdString(word);
        case Encoding::latin1:
            // Checked before converting, because toLatin1() cannot represent such a character and
            // Hunspell would be asked about a different word.
            for (QChar c : word) {
                if (c.unicode() > 0xFF) return std::nullopt;
            }
            return toStdString(word.toLatin1());
        case Encoding::asciiOnly:
            for (QChar c : word) {
                if (c.unicode() > 0x7F) return std::nullopt;
            }
            return toStdString(word.toLatin1());
        }
        return std::nullopt;
    }

    std::optional<QString> decode(const std::string& bytes) const {
        switch (encoding) {
        case Encoding::utf8: return toQString(bytes);
        case Encoding::latin1: return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
        case Encoding::asciiOnly:
            for (char c : bytes) {
                // Where char is signed, a byte such as 0xE9 is negative and would pass for ASCII
                // without the cast.
                if (static_cast<unsigned char>(c) > 0x7F) return std::nullopt;
            }
            return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
        }
        return std::nullopt;
    }
};

namespace {

std::shared_ptr<HunspellSpellChecker::Loaded> load(const HunspellSpellChecker::Dictionary& dictionary) {
    auto loaded = std::make_shared<HunspellSpellChecker::Loaded>();
    loaded->hunspell = std::make_unique<Hunspell>(QFile::encodeName(dictionary.affixPath).constData(),
                                                  QFile::encodeName(dictionary.wordsPath).constData());
    // Upper case without hyphens lets spellings of one name match: "UTF-8" becomes "UTF8" and
    // "ISO8859-1" becomes "ISO88591". "ISO8859-15" becomes "ISO885915", matches neither and falls
    // to asciiOnly.
    const QString encoding = toQString(loaded->hunspell->get_dict_encoding()).toUpper().remove(u'-');
    using Encoding = HunspellSpellChecker::Loaded::Encoding;
    if (encoding == QLatin1String("UTF8")) loaded->encoding = Encoding::utf8;
    else if (encoding == QLatin1String("ISO88591")) loaded->encoding = Encoding::latin1;
    else loaded->encoding = Encoding::asciiOnly;
    return loaded;
}

}  // namespace

QStringList HunspellSpellChecker::systemDictionaryFolders() {
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell"),
            QStringLiteral("/usr/share/myspell/dicts")};
}

std::optional<HunspellSpellChecker::Dictionary> HunspellSpellChecker::findDictionary(const QStringList& folders,
                                                                                     const QString& localeName) {
    // The locale is tried in every folder before en_US, so de_DE in the last folder wins over
    // en_US in the first.
    for (const QString& name : {localeName, QStringLiteral("en_US")}) {
        // A slash in the name would make the path lead into another folder. An empty locale name
        // goes straight on to en_US.
        if (name.isEmpty() || name.contains(u'/')) continue;
        for (const QString& folder : folders) {
            const QDir dir(folder);
            Dictionary dictionary{dir.filePath(name + ".aff"), dir.filePath(name + ".dic")};
            if (QFileInfo(dictionary.affixPath).isReadable() && QFileInfo(dictionary.wordsPath).isReadable()) {
                return dictionary;
            }
        }
    }
    return std::nullopt;
}

HunspellSpellChecker::HunspellSpellChecker(std::optional<Dictionary> dictionary) {
    if (dictionary) {
        // The lambda holds its own copy of the paths, since the constructor's parameter may be
        // gone before the thread reads it.
        loading_ = std::async(std::launch::async, [dictionary = *dictionary] { return load(dictionary); }).share();
    } else {
        // An already fulfilled null result lets loaded() treat both cases alike and return at once
        // here.
        std::promise<std::shared_ptr<Loaded>> none;
        none.set_value(nullptr);
        loading_ = none.get_future().share();
    }
}

HunspellSpellChecker::~HunspellSpellChecker() {
    // Waits for a load still running. Unlike get(), wait() does not rethrow an exception from
    // load(), which must not leave a destructor.
    if (loading_.valid()) loading_.wait();
}

// A shared future can be read again and again. It keeps owning the dictionary, so the raw pointer
// is good for as long as the checker lives.
const HunspellSpellChecker::Loaded* HunspellSpellChecker::loaded() const { return loading_.get().get(); }

bool HunspellSpellChecker::isAvailable() const { return loaded() != nullptr; }

bool HunspellSpellChecker::isCorrect(const QString& word) const {
    const Loaded* dictionary = loaded();
    if (!dictionary || word.isEmpty()) return true;
    const std::optional<std::string> bytes = dictionary->encode(word);
    return !bytes || dictionary->hunspell->spell(*bytes);
}

QStringList HunspellSpellChecker::suggestions(const QString& word, int max) const {
    QStringList out;
    const Loaded* dictionary = loaded();
    if (!dictionary || word.isEmpty() || max <= 0) return out;
    const std::optional<std::string> bytes = dictionary->encode(word);
    if (!bytes) return out;
    for (const std::string& suggestion : dictionary->hunspell->suggest(*bytes)) {
        // A suggestion that cannot be decoded is skipped and does not count towards `max`.
        if (const std::optional<QString> text = dictionary->decode(suggestion)) out << *text;
        if (out.size() >= max) break;
    }
    return out;
}

}  // namespace ombrel
