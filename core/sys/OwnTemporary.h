// The files the atomic writer makes beside a file it writes (its temporaries, an in-place write's copy and that
// copy's record), and how their names tell them for its own: ".<start of the file's name>.<mark>n<digest of the
// whole name>-<ending>". The start keeps the name short whatever the file's; the mark is one no other program
// writes; the digest says which file of the folder it belongs to, also where several names begin alike; the
// ending is six letters or digits (made by mkostemp) or, for a file made unnamed and named once whole, the process
// id, "-" and a number. An older writer's names had no digest and said only the start of the file's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::sys {

// What a name of this writer's own says.
struct OwnTemporaryName {
    enum class Ending { random, linked };

    std::string_view stem;    // ".<start of the file's name>.": every file it may belong to gives the same
    std::string_view digest;  // of the whole name of the file it belongs to; empty in an older writer's name
    Ending ending = Ending::random;

    // Whether it may belong to the file of that name: the one whose whole name has its digest, or for an older
    // writer's name, any whose name begins alike.
    bool mayBelongTo(std::string_view fileName) const;
    // Whether it says which file it belongs to, and not only how its name begins.
    bool namesItsFile() const { return !digest.empty(); }
};

// None for a name that is not of this writer's own (another program's temporary of a like shape, a user's hidden
// backup, a temporary of the writer's versions before it carried the mark).
std::optional<OwnTemporaryName> ownTemporaryName(std::string_view name);

// For a name in the shape of a copy that the writer's version before the mark made, ".<start of a name>.XXXXXX":
// its stem, up to the six letters or digits. Another program's file may have that shape too: such a name is only
// ever looked at beside a record of that writer's that agrees with it.
std::optional<std::string_view> unmarkedCopyStem(std::string_view name);

// ".<start of the name>.": hidden, and without the name's extension, so that no folder watch takes it for a note.
std::string temporaryStemName(std::string_view name);

// A folder's writers hold it (shared, waiting for it) from making a named temporary there to locking that
// temporary; a clearing of leftovers holds it alone, without waiting, while it locks a temporary: one it can lock
// then is held by no living writer, and none is between making and locking one.
class FolderHold {
public:
    enum class Mode { shared, alone };
    FolderHold(const std::string& folder, Mode mode);
    ~FolderHold();
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;

    // Whether it is held (alone: false when some writer holds it; shared: false only where the folder cannot be
    // locked at all).
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// A temporary of the writer's own beside the file it is for, held locked for its whole named life: it is named
// only while locked (made unnamed and named once whole, or made named while its folder is held for making and
// locked at once), and it loses its name (renamed over its file, or removed) before it is closed and so unlocked.
// A clearing of leftovers never takes one that a living process has.
class OwnTemporary {
public:
    enum class Made {
        unnamedFirst,  // unnamed where the file system allows, named by giveName once whole
        named,         // named at once, by mkostemp (readable by its owner alone)
    };
    // Beside `target`, named after it. Throws std::system_error ("Could not create a temporary file beside
    // `shownPath`") when none can be made.
    OwnTemporary(const std::string& target, Made made, const std::string& shownPath);
    // Removes one still named (then closes it), unless it was renamed over its file or left.
    ~OwnTemporary();
    OwnTemporary(const OwnTemporary&) = delete;
    OwnTemporary& operator=(const OwnTemporary&) = delete;

    int descriptor() const { return fd_; }
    // Its name beside the target; empty while it has none.
    const std::string& path() const { return path_; }

    // Gives an unnamed one its name beside the target (one made named has it already). Throws std::system_error
    // ("Could not write `shownPath`").
    void giveName(const std::string& shownPath);
    // Renames it over `target` while it is still locked, then closes it. Throws NameRefused when the file system
    // refuses the target's name, else std::system_error ("Could not replace `shownPath`"); it is then removed.
    void renameOver(const std::string& target, const std::string& shownPath);
    // Removes it: its name first, then it is closed.
    void remove();
    // Closes it and leaves it under its name: its content stays there for someone to find.
    void leave();

private:
    int fd_ = -1;
    std::string path_;
    std::string stem_;
};

}  // namespace ombrel::sys
