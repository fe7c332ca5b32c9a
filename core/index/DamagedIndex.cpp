#include "core/index/DamagedIndex.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/db/Connection.h"
#include "core/db/Pool.h"
#include "core/sys/Clock.h"
#include "core/sys/DiagnosticLog.h"

namespace ombrel::DamagedIndex {

namespace {

namespace fs = std::filesystem;

// "<stem>.damaged-<local date and time>.sqlite" beside the database, made unique with a counter.
std::string copyName(const std::string& path) {
    const auto now = static_cast<std::time_t>(sys::unixNow());
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const fs::path database(path);
    const std::string base = (database.parent_path() / database.stem()).string() + ".damaged-" + stamp;
    std::string name = base + ".sqlite";
    for (int n = 2; fs::exists(name); ++n) name = base + "-" + std::to_string(n) + ".sqlite";
    return name;
}

// Copies the file SQLite has open behind `from` into a new private file `to`, read through SQLite's own descriptor:
// opening and closing another descriptor of the database would drop every lock this process holds on it (they
// belong to the process), and another program's last connection would then take the file for its own, checkpoint
// and delete the log under this one. The reason when it fails.
std::optional<std::string> copyThroughSQLite(sqlite3_file* from, const std::string& to) {
    sqlite3_int64 size = 0;
    if (from->pMethods->xFileSize(from, &size) != SQLITE_OK) return "its size cannot be read";
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) return std::error_code(errno, std::system_category()).message();
    std::optional<std::string> failure;
    std::vector<char> buffer(std::size_t{1} << 20);
    for (sqlite3_int64 at = 0; at < size && !failure;) {
        const auto length = static_cast<int>(std::min<sqlite3_int64>(static_cast<sqlite3_int64>(buffer.size()), size - at));
        const int rc = from->pMethods->xRead(from, buffer.data(), length, at);
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) {
            failure = std::string("it cannot be read (") + sqlite3_errstr(rc) + ")";
            break;
        }
        for (int written = 0; written < length && !failure;) {
            const ssize_t n = ::write(out, buffer.data() + written, static_cast<std::size_t>(length - written));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failure = std::error_code(errno, std::system_category()).message();
            else written += static_cast<int>(n);
        }
        at += length;
    }
    if (::close(out) != 0 && !failure) failure = std::error_code(errno, std::system_category()).message();
    if (failure) ::unlink(to.c_str());
    return failure;
}

// Copies the database file and its write-ahead log when it holds anything (its latest commits); the copy is
// private, as the database is. SQLite holds no lock on the log itself, so that is copied as any file.
void copyAside(db::Connection& c, const std::string& path, Salvage& salvage) {
    const std::string name = copyName(path);
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(c.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods) {
        salvage.copyFailure = "the database file is not open";
        return;
    }
    if (auto failure = copyThroughSQLite(file, name)) {
        salvage.copyFailure = std::move(*failure);
        return;
    }
    salvage.copiedTo = name;
    std::error_code error;
    const auto logSize = fs::file_size(path + "-wal", error);
    if (!error && logSize > 0 && !fs::copy_file(path + "-wal", name + "-wal", error))
        salvage.copyFailure = "its log: " + error.message();
}

void readProposals(db::Connection& c, Salvage& salvage) {
    try {
        c.forEach("SELECT id, kind, path, old_content, new_content, created_at, source, state FROM edit_proposals", {},
                  [&](const db::Row& r) {
                      salvage.proposals.push_back({r.text(0), r.text(1), r.text(2), r.optionalText(3),
                                                   r.optionalText(4), r.real(5), r.text(6), r.text(7)});
                  });
    } catch (const std::exception& e) {
        salvage.proposalFailure = e.what();
    }
}

}  // namespace

bool isDamage(const db::DbError& e) {
    return e.primaryCode() == SQLITE_CORRUPT || e.primaryCode() == SQLITE_NOTADB;
}

std::optional<std::string> problem(db::Connection& c) {
    try {
        std::optional<std::string> first;
        c.forEach("PRAGMA quick_check(1)", {}, [&](const db::Row& r) {
            auto line = r.optionalText(0).value_or("");
            if (line == "ok") return;
            // "*** in database main ***" comes on a line of its own: one line for the log and the report.
            std::replace(line.begin(), line.end(), '\n', ' ');
            first = std::move(line);
        });
        return first;
    } catch (const db::DbError& e) {
        return std::string(e.what());
    }
}

Salvage setAside(db::Connection& c, const std::string& path) {
    Salvage salvage;
    copyAside(c, path, salvage);
    readProposals(c, salvage);
    // SQLite's reset reads the schema first when it can; errors are expected on a damaged file.
    sqlite3* h = c.handle();
    sqlite3_exec(h, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_RESET_DATABASE, 1, 0);
    const int rc = sqlite3_exec(h, "VACUUM", nullptr, nullptr, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_RESET_DATABASE, 0, 0);
    if (rc != SQLITE_OK) c.fail(rc);
    return salvage;
}

void restore(db::Pool& pool, const Salvage& salvage, std::string_view reason) {
    std::string line = "VaultIndex: the index database " + pool.path() + " was damaged (" + std::string(reason) + ")";
    line += salvage.copiedTo.empty() ? "; no copy could be kept (" + salvage.copyFailure.value_or("") + ")"
                                     : "; kept as " + salvage.copiedTo;
    if (!salvage.copiedTo.empty() && salvage.copyFailure) line += " (" + *salvage.copyFailure + ")";
    line += "; it was emptied and is rebuilt from the notes";
    std::size_t written = 0;
    try {
        pool.write([&](db::Connection& c) {
            for (const auto& p : salvage.proposals) {
                c.execute("INSERT OR IGNORE INTO edit_proposals (id, kind, path, old_content, new_content, created_at, "
                          "source, state)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                          {p.id, p.kind, p.path, p.oldContent, p.newContent, p.createdAt, p.source, p.state});
                written += static_cast<std::size_t>(sqlite3_changes(c.handle()));
            }
        });
        line += "; " + std::to_string(written) + " edit proposal(s) kept";
    } catch (const std::exception& e) {
        line += "; its " + std::to_string(salvage.proposals.size()) +
                " readable edit proposal(s) could not be written back (" + e.what() + ")";
    }
    if (salvage.proposalFailure) line += "; further edit proposals could not be read (" + *salvage.proposalFailure + ")";
    DiagnosticLog::log(line);
}

}  // namespace ombrel::DamagedIndex
