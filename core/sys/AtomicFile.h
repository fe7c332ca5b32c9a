#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ombrel::sys {

// Replaces the file at `path` with `data` atomically: a temporary file in the same folder is written, synced
// and renamed over the target, so readers see the old or the new content, never a mix. The temporary's name is
// short whatever the target's, so a file of the longest name the file system takes can be replaced. Throws
// std::system_error on failure and leaves no temporary file behind.
void writeFileAtomically(const std::string& path, std::string_view data, unsigned mode = 0600);
// The same with the file's bytes given in pieces, written one after the other.
void writeFileAtomically(const std::string& path, std::span<const std::string_view> pieces, unsigned mode = 0600);

// The same for a file the user owns and may have arranged: when `path` is a symbolic link the file it points to is
// replaced and the link kept. An existing file keeps its permission bits, its owner and group (as far as the
// process may set them: a user other than root keeps the group when it belongs to it) and its extended
// attributes, access lists included; a new file gets `newFileMode` less the process's umask, as a program
// creating it would. A file with several names (hard links) is written in place, so that every name shows the
// new content, but only once the whole new content is on disk beside it. A file the user may not write is not
// replaced, although its folder would allow it: one without a write permission bit for anyone is read-only for
// every user, root included, as editors and rm treat it; otherwise the system's own check for the user decides.
// Throws std::system_error on failure (NameRefused when the file system does not take the file's name,
// NotAFile for a pipe, socket, device or link loop at `path`, ContentKeptAside when an in-place write failed).
void replaceFileAtomically(const std::string& path, std::string_view data, unsigned newFileMode = 0666);

// A content made a piece at a time as it is written, so that a long one is never held whole: each call gives the
// next piece, valid until the next call; an empty one ends the content.
using ContentPieces = std::function<std::string_view()>;
// The same with the content made as it is written (gathered whole first where the file is written in place). What
// `content` throws is thrown on, with nothing written.
void replaceFileAtomically(const std::string& path, const ContentPieces& content, unsigned newFileMode = 0666);

// What a write of a user's file checks beyond what replaceFileAtomically always does.
struct ReplaceChecks {
    // The file system the file was read from, as fileSystemOf names it: the new content goes nowhere else. A folder
    // that is now on another one (its disk was unmounted, and the bare mount point is left) fails the write with
    // OnAnotherFileSystem, with nothing written there.
    std::optional<std::uint64_t> fileSystem;
    // Asked once the new content is whole and synced beside the file, immediately before it takes the file's place
    // (renamed over it, or written into it): false stops the write with nothing changed. What it throws is thrown
    // on, with nothing changed.
    std::function<bool()> goAhead;
};
// The same with `checks`: false when `checks.goAhead` stopped it.
bool replaceFileAtomically(const std::string& path, const ContentPieces& content, const ReplaceChecks& checks,
                           unsigned newFileMode = 0666);

// The file system of the file at `path` (links followed), or of its folder when there is no file yet, as
// ReplaceChecks::fileSystem takes it: the identity the system gives it (statfs's f_fsid, which stays the same when
// a disk is mounted again or plugged in anew, on the file systems that have one), else its device; none when
// neither the file nor its folder is there.
std::optional<std::uint64_t> fileSystemOf(const std::string& path);

// The folder the file is written in is on another file system than the one the write was told to expect; nothing
// was written.
class OnAnotherFileSystem : public std::system_error {
public:
    using std::system_error::system_error;
};

// The file system refused the name of the file to write (too long, or characters it does not take); what was
// there is unchanged.
class NameRefused : public std::system_error {
public:
    using std::system_error::system_error;
};

// What is at the path cannot be written or read as a file: a named pipe, a socket, a device, or a symbolic link
// that leads back to itself. Nothing was opened, so nothing blocked, and nothing was written.
class NotAFile : public std::system_error {
public:
    // `kind` says what is there: "a named pipe", "a symbolic link that leads back to itself", ...
    NotAFile(int error, std::string kind, const std::string& path);
    const std::string& kind() const noexcept { return kind_; }

private:
    std::string kind_;
};

// Writing a file with several names in place failed after its new content had been written, whole and synced,
// to a file of its own beside it: that file is kept, and the one written in place may hold part of each.
class ContentKeptAside : public std::system_error {
public:
    ContentKeptAside(int error, std::string keptIn, const std::string& path);
    const std::string& keptIn() const noexcept { return keptIn_; }

private:
    std::string keptIn_;
};

// A write of a file that its process did not finish, found beside the file: an in-place write of a file with
// several names (it was killed, or the power went, while the file was rewritten: the file may hold part of
// each content), or a temporary of this writer's left whole or in part.
struct InterruptedWrite {
    std::string file;            // the file that was being written
    std::string keptIn;          // the copy of its new content, written beside it before the file was
                                 // touched; empty when someone removed the copy (its content is lost)
    bool restored = false;       // the file now holds the copy's content, and the copy is gone
    std::string keptAs;          // not restored: where the copy's content was kept (the copy is gone); empty
                                 // when the copy is still at keptIn, or lost
    std::string replacedKeptAs;  // restored: where what the file held before was kept; empty when it held the
                                 // copy's content already
    bool mixed = false;          // not restored: the file holds part of its old content and part of the new
                                 // one, as the cut left it
    // A leftover whose name says only how its file's name begins (an older writer's), beside several files whose
    // names begin so: each of them. `file` is then the leftover itself, under whose name it was kept.
    std::vector<std::string> oneOf = {};
};

// Keeps text that must not be lost, for the user: the file it belongs to and the text in; where it went (as
// the user is to be told), or none when it could not be kept.
using KeepText = std::function<std::optional<std::string>(const std::string& file, std::string_view text)>;

// The writer names every file it makes beside the one it writes (its temporaries, an in-place write's copy
// and that copy's record) with the start of the file's name, a mark that no other program writes and a digest of
// the file's whole name (see OwnTemporary.h). The two functions below open, read, move or remove only files whose
// names carry that mark; any other file of the folder, also one in the shape of a temporary (another program's,
// such as rsync's ".<name>.XXXXXX" while it copies, a user's hidden backup, an older build's leftover), is left
// alone, unread and unreported. The one exception is the in-place record of the writer's version before the mark
// (".<start of the name>.XXXXXX.in-place"): it is read, and its copy finished as a marked one is, only when its
// heading, the identity of its file and the digest of its copy all agree. Neither throws.

// Finishes the in-place writes whose records are in `folder`. A file gets its new content, as the write would
// have given it, only when it is provably what the cut write left: the same file, not written a minute or
// more after the cut, holding its old content, the new one or the mix of the two that the write leaves where
// it stops; what it held is first given to `keep`, nothing is written when that fails, and the new content is
// written only while the file still holds what was kept (another program's write meanwhile stays, and the
// copy is kept as below). Of several cut-off writes of one file only the last is finished. A copy that is not
// written over its file (not whole, an older write, or a file gone, another file now or holding someone's
// later text) goes only when the file holds just its content; otherwise it is given to `keep`, or stays
// beside the file when that fails, and is named in the answer. Where the record tells that the file holds
// part of each content and the copy is not written over it (it cannot be kept, someone removed it), the
// answer says so (`mixed`); a record whose copy was removed goes. A write that a living process still does is
// left alone.
std::vector<InterruptedWrite> finishRecordedWrites(const std::string& folder, const KeepText& keep);

// Clears this writer's own leftovers in `folder`: a temporary whose writer was cut off before its record was
// made (or before it was renamed over its file), known by its name beside the file it belongs to, this
// user's, with one name, held by no living process (nor being made by one) and, when made by mkostemp, readable
// by its owner alone. An empty one goes. Another goes when the file holds just what it holds (the sizes compared
// first, then the two read a piece at a time side by side); otherwise (a file that only begins with it too) it is
// given to `keep`, and goes once kept, or stays; either way it is named in the answer, with the file it belongs to
// (an older writer's leftover whose name begins like several files' is kept under its own name, and the answer
// names them all). A record whose writer was cut off before naming it goes. A copy whose record can be read is left
// to finishRecordedWrites; one beside a record that cannot be read is a leftover like any other, and its record goes
// with it.
std::vector<InterruptedWrite> clearOwnLeftovers(const std::string& folder, const KeepText& keep);

// Both, the recorded writes first (their copies are no leftovers): what is done before a file of `folder` is
// read.
std::vector<InterruptedWrite> finishInterruptedWrites(const std::string& folder, const KeepText& keep);

// Reads a whole file. Throws std::system_error on failure.
std::string readFile(const std::string& path);

// The same for a file that must be a regular file (symbolic links followed): a pipe, socket, device or link loop
// is refused with NotAFile without being opened for reading, so that a read never waits for a writer. A file of
// more than `maxBytes` is refused with FileTooLarge, as readFile does.
std::string readRegularFile(const std::string& path, std::size_t maxBytes = std::string::npos - 1);

// The same file read a piece at a time, each piece given to `take` until it returns false, so that a long file is
// never held whole: true when it was read to its end. Throws as readRegularFile does.
bool readRegularFileInPieces(const std::string& path, const std::function<bool(std::string_view)>& take);

// A file larger than a reader's limit: nothing past the limit was read.
class FileTooLarge : public std::runtime_error {
public:
    explicit FileTooLarge(std::uint64_t size);
    std::uint64_t size() const noexcept { return size_; }

private:
    std::uint64_t size_;
};

// The same, refusing a file of more than `maxBytes` with FileTooLarge before reading it (or, when it grows
// while read, as soon as it passes the limit).
std::string readFile(const std::string& path, std::size_t maxBytes);

}  // namespace ombrel::sys
