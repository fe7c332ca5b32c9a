// Semantic search over stored chunk rows put in place directly, checked against the plain definition:
// score every row in read order, stable sort by score (NaN last), keep the first `limit`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <bit>
#include <cstring>
#include <random>
#include <filesystem>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "core/embedding/SentenceEncoder.h"
#include "core/index/VectorCodeFile.h"
#include "tests/core/index/IndexedVault.h"

namespace ombrel {
namespace {

using Vector = EmbeddingSupport::Vector;
using Hit = VaultIndex::SemanticHit;

struct StoredVault : test::IndexedVault {
    std::int64_t addFile(const std::string& name) {
        return database().write([&](db::Connection& c) {
            c.execute("INSERT INTO files (path, filename, content_hash, modified_at, indexed_at) VALUES (?, ?, ?, 1, 1)",
                      {name + ".md", name, std::string(64, 'a')});
            return c.lastInsertRowId();
        });
    }
    void addBlob(std::int64_t fileId, std::int64_t chunkIndex, std::span<const std::byte> blob) {
        database().write([&](db::Connection& c) {
            c.execute(
                "INSERT INTO chunk_embeddings (file_id, chunk_index, chunk_text, vector, content_hash, created_at) "
                "VALUES (?, ?, ?, ?, ?, 0)",
                {fileId, chunkIndex, "chunk " + std::to_string(chunkIndex), db::Blob{blob}, std::string(64, 'a')});
        });
    }
    void addVector(std::int64_t fileId, std::int64_t chunkIndex, const Vector& v) {
        addBlob(fileId, chunkIndex, EmbeddingSupport::bytes(v));
    }
    // The plain definition, straight from the rows.
    std::vector<Hit> expected(const Vector& query, std::size_t limit) {
        std::vector<Hit> all;
        index.read([&](const VaultStores& s) { s.vectors().scoreAllChunks(query, all); });
        std::stable_sort(all.begin(), all.end(), [](const Hit& a, const Hit& b) {
            if (std::isnan(a.score) || std::isnan(b.score)) return !std::isnan(a.score) && std::isnan(b.score);
            return a.score > b.score;
        });
        if (all.size() > limit) all.resize(limit);
        return all;
    }
};

// Scores compared bit for bit, NaN included.
void expectSameHits(const std::vector<Hit>& actual, const std::vector<Hit>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].fileId, expected[i].fileId);
        EXPECT_EQ(actual[i].chunkIndex, expected[i].chunkIndex);
        EXPECT_EQ(actual[i].chunkText, expected[i].chunkText);
        EXPECT_EQ(actual[i].filePath, expected[i].filePath);
        EXPECT_EQ(actual[i].filename, expected[i].filename);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(actual[i].score), std::bit_cast<std::uint32_t>(expected[i].score));
    }
}

Vector randomUnit(std::mt19937& rng, std::size_t dimension, int levels) {
    // Few distinct component values, so that many rows tie exactly.
    std::uniform_int_distribution<int> pick(-levels, levels);
    Vector v(dimension);
    for (float& x : v) x = float(pick(rng)) / float(levels);
    return EmbeddingSupport::normalized(v);
}

TEST(SemanticSearch, EqualsScoringEveryRowInReadOrder) {
    StoredVault vault;
    std::mt19937 rng(7);
    const std::size_t dimension = 64;
    std::vector<std::int64_t> files;
    for (int f = 0; f < 40; ++f) files.push_back(vault.addFile("note" + std::to_string(f)));
    // Rows of another length and rows whose note is gone (as a writer without foreign keys leaves them) are
    // spread over the whole table, so that every range the vectors load in has gaps.
    db::Connection writer(vault.index.databaseFile());
    writer.execute("PRAGMA foreign_keys = OFF");
    writer.execute("BEGIN");
    for (int i = 0; i < 3000; ++i) {
        Vector v = i % 7 == 0 ? Vector(dimension, 0.0f) : randomUnit(rng, dimension, i % 3 == 0 ? 1 : 50);
        if (i % 11 == 0) v.pop_back();
        const std::int64_t file = i % 13 == 0 ? 999999 : files[std::size_t(i) % files.size()];
        writer.execute(
            "INSERT INTO chunk_embeddings (file_id, chunk_index, chunk_text, vector, content_hash, created_at) "
            "VALUES (?, ?, 'text', ?, 'h', 0)",
            {file, i, db::Blob{EmbeddingSupport::bytes(v)}});
    }
    writer.execute("COMMIT");
    for (int q = 0; q < 12; ++q) {
        Vector query = randomUnit(rng, dimension, q % 2 ? 1 : 1000);
        for (std::size_t limit : {1, 30, 500, 4000}) {
            SCOPED_TRACE(testing::Message() << "query " << q << " limit " << limit);
            expectSameHits(vault.index.semanticSearch(query, std::int64_t(limit)), vault.expected(query, limit));
        }
    }
    // An all-zero query: every score is 0, so row order decides.
    expectSameHits(vault.index.semanticSearch(Vector(dimension, 0.0f), 30), vault.expected(Vector(dimension, 0.0f), 30));
}

TEST(SemanticSearch, HandlesOddStoredValuesAndQueriesExactly) {
    StoredVault vault;
    auto file = vault.addFile("odd");
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<Vector> rows{{1, 0, 0}, {nan, 0, 0}, {0, 0, 0},   {inf, 1, 0}, {1e30f, 1e30f, 0},
                                   {1, 0, 0}, {1e-40f, 0, 0}, {0, 1, 0}, {-inf, 0, 0}, {0.5f, 0.5f, 0.5f}};
    for (std::size_t i = 0; i < rows.size(); ++i) vault.addVector(file, std::int64_t(i), rows[i]);
    const std::vector<Vector> queries{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {nan, 0, 0}, {1e-30f, 0, 0}, {1e20f, 0, 0}};
    for (const auto& query : queries)
        for (std::size_t limit : {1, 3, 20}) {
            SCOPED_TRACE(testing::Message() << query[0] << "," << query[1] << " limit " << limit);
            expectSameHits(vault.index.semanticSearch(query, std::int64_t(limit)), vault.expected(query, limit));
        }
}

TEST(SemanticSearch, EdgesOfLimitsLengthsAndTies) {
    StoredVault vault;
    auto file = vault.addFile("edges");
    const float oneAndAHalf = 1.5f;
    std::vector<std::byte> sixBytes(6, std::byte{0});
    std::memcpy(sixBytes.data(), &oneAndAHalf, 4);
    vault.addBlob(file, 0, sixBytes);        // decodes to one float
    vault.addVector(file, 1, {0.0f});        // all zeros: scores 0
    vault.addVector(file, 2, {2.0f, 1.0f});  // another length: skipped
    vault.addVector(file, 3, {1.5f});        // ties with row 0

    EXPECT_TRUE(vault.index.semanticSearch(Vector{1.0f}, 0).empty());
    EXPECT_TRUE(vault.index.semanticSearch(Vector{1.0f}, -1).empty());
    auto hits = vault.index.semanticSearch(Vector{1.0f}, 10);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].chunkIndex, 0);
    EXPECT_EQ(hits[0].score, 1.5f);
    EXPECT_EQ(hits[1].chunkIndex, 3);
    EXPECT_EQ(hits[2].chunkIndex, 1);
    EXPECT_EQ(hits[2].score, 0.0f);
    EXPECT_EQ(hits[0].filePath, "edges.md");
    EXPECT_EQ(hits[0].filename, "edges");
    EXPECT_EQ(hits[0].chunkText, "chunk 0");

    auto longer = vault.index.semanticSearch(Vector{1.0f, 1.0f}, 10);
    ASSERT_EQ(longer.size(), 1u);
    EXPECT_EQ(longer[0].chunkIndex, 2);
}

TEST(SemanticSearch, SeesWritesOfOtherConnectionsAndSkipsAnotherModelsVectors) {
    StoredVault vault;
    auto file = vault.addFile("a");
    vault.addVector(file, 0, {1, 0});
    ASSERT_EQ(vault.index.semanticSearch(Vector{1, 0}, 5).size(), 1u);

    {  // another VaultIndex on the same database, as ParvaneMCP and the app are
        VaultIndex other(vault.vault.path(), vault.indexes.path());
        db::Pool(other.databaseFile()).write([&](db::Connection& c) {
            c.execute(
                "INSERT INTO chunk_embeddings (file_id, chunk_index, chunk_text, vector, content_hash, created_at) "
                "VALUES (?, 1, 'new', ?, 'h', 0)",
                {file, db::Blob{EmbeddingSupport::bytes(Vector{0, 1})}});
        });
    }
    auto hits = vault.index.semanticSearch(Vector{0, 1}, 5);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].chunkText, "new");

    vault.database().write([](db::Connection& c) {
        c.execute("INSERT INTO embedding_meta (key, value) VALUES ('model', 'some other model'), ('dimension', '2')");
    });
    EXPECT_TRUE(vault.index.semanticSearch(Vector{0, 1}, 5).empty());
    vault.database().write([](db::Connection& c) {
        c.execute("UPDATE embedding_meta SET value = ? WHERE key = 'model'", {embedding::SentenceEncoder::kIdentity});
    });
    EXPECT_EQ(vault.index.semanticSearch(Vector{0, 1}, 5).size(), 2u);
}

// A vault whose rows are written as the embedding pass writes them: a note's rows replaced whole, each row with
// an id above every id in use and stamped with the time of writing.
struct PassWrittenVault : StoredVault {
    static constexpr std::size_t kDimension = 16;
    std::size_t dimension = kDimension;
    std::mt19937 rng{11};
    double clock = 1000;

    // Replaces the rows of `fileId` with `count` new vectors.
    void writeNote(std::int64_t fileId, int count) {
        database().write([&](db::Connection& c) {
            c.execute("DELETE FROM chunk_embeddings WHERE file_id = ?", {fileId});
            clock += 1;
            for (int i = 0; i < count; ++i)
                c.execute(
                    "INSERT INTO chunk_embeddings (file_id, chunk_index, chunk_text, vector, content_hash, "
                    "created_at) VALUES (?, ?, 'text', ?, 'h', ?)",
                    {fileId, i, db::Blob{EmbeddingSupport::bytes(randomUnit(rng, dimension, 50))}, clock});
        });
    }
    std::string codesFile() const { return VectorCodeFile::pathFor(index.databaseFile()); }
    // Every query against a fresh index on the same files (as a new process has), checked against the rows.
    void expectFreshSearchesExact() {
        VaultIndex fresh(vault.path(), indexes.path());
        std::mt19937 queries(5);
        for (int q = 0; q < 6; ++q) {
            const Vector query = randomUnit(queries, dimension, 1000);
            for (std::size_t limit : {1, 10, 400}) {
                SCOPED_TRACE(testing::Message() << "query " << q << " limit " << limit);
                expectSameHits(fresh.semanticSearch(query, std::int64_t(limit)), expected(query, limit));
            }
        }
    }
};

std::uint64_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(SemanticSearch, AFreshIndexUsesTheSavedCodesOnlyWhileTheyDescribeTheRows) {
    struct Case {
        const char* change;
        std::function<void(PassWrittenVault&, const std::vector<std::int64_t>& notes)> apply;
        bool rewritten;  // whether the next warm-up saves the codes again
    };
    // The stamps follow a header of 48 bytes; the codes come last.
    const auto flipByte = [](const std::string& path, bool inCodes) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        const auto at = static_cast<std::streamoff>(inCodes ? std::filesystem::file_size(path) - 100 : 48 + 5);
        f.seekg(at);
        const char c = static_cast<char>(f.get() ^ 0x40);
        f.seekp(at);
        f.put(c);
    };
    const std::vector<Case> cases{
        {"nothing", [](auto&, const auto&) {}, false},
        // The ids of the last note's rows are given again.
        {"the last note rewritten", [](auto& v, const auto& notes) { v.writeNote(notes.back(), 7); }, true},
        {"a note in the middle rewritten", [](auto& v, const auto& notes) { v.writeNote(notes[3], 4); }, true},
        {"a note's rows deleted",
         [](auto& v, const auto& notes) {
             v.database().write([&](db::Connection& c) {
                 c.execute("DELETE FROM chunk_embeddings WHERE file_id = ?", {notes[2]});
             });
         },
         true},
        {"a new note", [](auto& v, const auto&) { v.writeNote(v.addFile("new"), 3); }, true},
        // As a writer without the schema's cascades leaves it: the rows stay, their note is gone.
        {"a note gone, its rows left",
         [](auto& v, const auto& notes) {
             db::Connection writer(v.index.databaseFile());
             writer.execute("PRAGMA foreign_keys = OFF");
             writer.execute("DELETE FROM files WHERE id = ?", {notes[1]});
         },
         true},
        {"a code damaged", [&](auto& v, const auto&) { flipByte(v.codesFile(), true); }, true},
        {"a stamp damaged", [&](auto& v, const auto&) { flipByte(v.codesFile(), false); }, true},
        {"the file cut short",
         [](auto& v, const auto&) { std::filesystem::resize_file(v.codesFile(), std::filesystem::file_size(v.codesFile()) - 9); },
         true},
        {"the file gone", [](auto& v, const auto&) { std::filesystem::remove(v.codesFile()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        PassWrittenVault vault;
        std::vector<std::int64_t> notes;
        for (int f = 0; f < 8; ++f) {
            notes.push_back(vault.addFile("note" + std::to_string(f)));
            vault.writeNote(notes.back(), 5 + f);
        }
        ASSERT_TRUE(vault.index.warmSemanticSearch(PassWrittenVault::kDimension));
        ASSERT_TRUE(std::filesystem::exists(vault.codesFile()));
        c.apply(vault, notes);
        {
            SCOPED_TRACE("after the change");
            vault.expectFreshSearchesExact();
        }
        const std::uint64_t before = inodeOf(vault.codesFile());
        {
            VaultIndex fresh(vault.vault.path(), vault.indexes.path());
            ASSERT_TRUE(fresh.warmSemanticSearch(PassWrittenVault::kDimension));
        }
        EXPECT_EQ(inodeOf(vault.codesFile()) != before, c.rewritten);
        vault.expectFreshSearchesExact();
        // Saved again, the codes are current: the next warm-up leaves them.
        const std::uint64_t saved = inodeOf(vault.codesFile());
        {
            VaultIndex fresh(vault.vault.path(), vault.indexes.path());
            ASSERT_TRUE(fresh.warmSemanticSearch(PassWrittenVault::kDimension));
        }
        EXPECT_EQ(inodeOf(vault.codesFile()), saved);
    }
}

// Codes of several of the pieces the file is read in (side by side, and summed in the file's order): read whole
// they serve as saved, and a code damaged in any piece has the rows read instead.
TEST(SemanticSearch, SavedCodesOfSeveralPiecesAreReadWholeOrNotAtAll) {
    for (const char* change : {"nothing", "a code damaged in the middle", "a code damaged near the end"}) {
        SCOPED_TRACE(change);
        PassWrittenVault vault;
        vault.dimension = 512;  // 2,048 codes to a piece of 1 MiB
        for (int f = 0; f < 3; ++f) vault.writeNote(vault.addFile("note" + std::to_string(f)), 2000);
        ASSERT_TRUE(vault.index.warmSemanticSearch(vault.dimension));
        const std::string path = vault.codesFile();
        const auto size = std::filesystem::file_size(path);
        ASSERT_GT(size, std::uintmax_t{3} << 20);
        if (change != std::string("nothing")) {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            const auto at = static_cast<std::streamoff>(change == std::string("a code damaged in the middle") ? size / 2 : size - 100);
            f.seekg(at);
            const char c = static_cast<char>(f.get() ^ 0x40);
            f.seekp(at);
            f.put(c);
        }
        const std::uint64_t before = inodeOf(path);
        {
            VaultIndex fresh(vault.vault.path(), vault.indexes.path());
            ASSERT_TRUE(fresh.warmSemanticSearch(vault.dimension));
        }
        EXPECT_EQ(inodeOf(path) != before, change != std::string("nothing")) << "saved again";
        vault.expectFreshSearchesExact();
    }
}

// Bytes of the file open as `fd` from `from` to `to` that are in memory (read, or mapped and faulted in).
std::uint64_t residentBytes(int fd, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    void* p = ::mmap(nullptr, to, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return ~std::uint64_t{0};
    std::vector<unsigned char> resident((to + page - 1) / page);
    const bool known = ::mincore(p, to, resident.data()) == 0;
    ::munmap(p, to);
    if (!known) return ~std::uint64_t{0};
    std::uint64_t bytes = 0;
    for (std::uint64_t i = from / page; i < resident.size(); ++i) bytes += (resident[i] & 1) ? page : 0;
    return bytes;
}

// What lies at the codes path when it is no saved file of the right length: nothing but its header is read, the
// search never waits for it, and the next warm-up puts a saved file in its place.
TEST(SemanticSearch, OnlyARegularFileAsLongAsItsHeaderSaysIsRead) {
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    const std::vector<Case> cases{
        // Opening it for reading waited for a writer, and every search of the vault behind it.
        {"a FIFO",
         [](const std::string& path) {
             std::filesystem::remove(path);
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         }},
        // Both were mapped and faulted in whole before their length was compared with the header's counts.
        {"the saved file followed by a gibibyte of holes",
         [=](const std::string& path) { std::filesystem::resize_file(path, std::filesystem::file_size(path) + kGiB); }},
        {"a gibibyte of holes",
         [=](const std::string& path) {
             std::filesystem::remove(path);
             std::ofstream{path};
             std::filesystem::resize_file(path, kGiB);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PassWrittenVault vault;
        for (int f = 0; f < 4; ++f) vault.writeNote(vault.addFile("note" + std::to_string(f)), 6);
        ASSERT_TRUE(vault.index.warmSemanticSearch(PassWrittenVault::kDimension));
        const std::string path = vault.codesFile();
        const std::uint64_t saved = std::filesystem::file_size(path);
        c.make(path);
        // Held open, so that what was read of it can be told once it is replaced.
        const int held = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(held, 0);
        struct stat before {};
        ASSERT_EQ(::fstat(held, &before), 0);

        auto searched = std::async(std::launch::async, [&] {
            vault.expectFreshSearchesExact();
            VaultIndex fresh(vault.vault.path(), vault.indexes.path());
            EXPECT_TRUE(fresh.warmSemanticSearch(PassWrittenVault::kDimension));
        });
        bool waited = false;
        while (searched.wait_for(std::chrono::seconds(waited ? 1 : 60)) != std::future_status::ready) {
            waited = true;
            ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));  // lets each open that waits go on
        }
        searched.get();
        EXPECT_FALSE(waited) << "the search waited for a writer";

        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_NE(after.st_ino, before.st_ino) << "saved again in its place";
        if (S_ISREG(before.st_mode) && before.st_size > static_cast<off_t>(kGiB / 2))
            EXPECT_LT(residentBytes(held, std::min<std::uint64_t>(saved, kGiB / 2), static_cast<std::uint64_t>(before.st_size)),
                      std::uint64_t{16} << 20);
        ::close(held);
        vault.expectFreshSearchesExact();
    }
}

}  // namespace
}  // namespace ombrel
