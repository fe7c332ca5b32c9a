/*
 * Makes the status record of a note file from a stat result or a database row, and writes or
 * deletes its row. Both fill the record by position, so the order of its fields, of kColumns and
 * of the values here must change together.
 */
#include "core/index/FileStatRecord.h"

#include "core/db/Connection.h"

namespace ombrel {

namespace {

std::int64_t nanoseconds(const timespec& t) {
    // Seconds are widened before the multiplication, so the product is computed in 64 bits.
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

}  // namespace

FileStatRecord FileStatRecord::of(const struct stat& st, std::int64_t passStartNs) {
    // The inode and device are unsigned; stored as the signed integers of the same bits.
    return {static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
            static_cast<std::int64_t>(st.st_ino), static_cast<std::int64_t>(st.st_dev), passStartNs};
}

std::optional<FileStatRecord> FileStatRecord::fromRow(const db::Row& row, int first) {
    // The first column stands for all six: NULL there means the row carries no record, as when an
    // outer join finds none.
    if (row.isNull(first)) return std::nullopt;
    return FileStatRecord{row.integer(first),     row.integer(first + 1), row.integer(first + 2),
                          row.integer(first + 3), row.integer(first + 4), row.integer(first + 5)};
}

void FileStatStore::write(std::int64_t fileId, const FileStatRecord& r) {
    c_.execute(
        "INSERT OR REPLACE INTO file_stats (file_id, size, modified_ns, changed_ns, inode, device, checked_ns)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {fileId, r.size, r.modifiedNs, r.changedNs, r.inode, r.device, r.checkedNs});
}

void FileStatStore::remove(std::int64_t fileId) { c_.execute("DELETE FROM file_stats WHERE file_id = ?", {fileId}); }

}  // namespace ombrel
