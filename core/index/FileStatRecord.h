// What the indexing pass remembers of a note file whose content it confirmed: its size, modification and
// status-change times in nanoseconds, inode and device, and when the pass that took them began (table
// `file_stats`, one row per note). A later pass takes a note whose five values are unchanged as unchanged and
// neither reads nor hashes it, but only when the file's times lay more than two seconds before the pass that
// took the record: a write in the same tick of a coarse clock as the read leaves the times as they were, so a
// file changed that recently is read again.
//
// The store borrows the connection of one write block of the vault index, on that block's thread; its
// functions raise the database's error.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrel::db {
class Connection;
class Row;
}  // namespace ombrel::db

namespace ombrel {

struct FileStatRecord {
    // Times closer than this to the start of the pass that read the file leave it without a record.
    static constexpr std::int64_t kSettleNs = 2'000'000'000;

    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::int64_t inode = 0;
    std::int64_t device = 0;
    std::int64_t checkedNs = 0;  // core's clock (sys::unixNowNs) when the pass that took it began

    // The file's status as a pass that began at `passStartNs` takes it.
    static FileStatRecord of(const struct stat& st, std::int64_t passStartNs);
    // The record in the columns `first` .. `first` + 5 of a row (kColumns' order); none when they are NULL.
    static std::optional<FileStatRecord> fromRow(const db::Row& row, int first);

    // Whether the file's times lay far enough before the pass that took the record for it to be trusted.
    bool isSettled() const { return modifiedNs < checkedNs - kSettleNs && changedNs < checkedNs - kSettleNs; }
    // The same five values of the file: size, both times, inode and device.
    bool sameStatus(const FileStatRecord& other) const {
        return size == other.size && modifiedNs == other.modifiedNs && changedNs == other.changedNs &&
               inode == other.inode && device == other.device;
    }
    // Whether a file that now has `current` is the one this record describes, unchanged: then it need not be read.
    bool vouchesFor(const FileStatRecord& current) const { return isSettled() && sameStatus(current); }
    // Whether a pass that took `current` should store it over this one: something changed, or it is trusted now.
    bool isReplacedBy(const FileStatRecord& current) const {
        return !sameStatus(current) || isSettled() != current.isSettled();
    }
};

class FileStatStore {
public:
    // The columns fromRow reads, in its order (names no other table of a join with `files` has).
    static constexpr const char* kColumns = "size, modified_ns, changed_ns, inode, device, checked_ns";

    explicit FileStatStore(db::Connection& c) : c_(c) {}

    void write(std::int64_t fileId, const FileStatRecord& record);
    void remove(std::int64_t fileId);

private:
    db::Connection& c_;
};

}  // namespace ombrel
