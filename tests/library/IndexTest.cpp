// SPDX-License-Identifier: GPL-3.0-or-later
// The index of a records folder brought up to date as files come, change and go, and started
// afresh when the index file itself is damaged or of another version: never touching a record.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "LibraryFixture.h"

namespace halvik::test {
namespace {

// Drives a RecordsIndex over the fixture's records folder and index file while record files are
// added, changed, renamed and removed. It also covers index files that are damaged, foreign,
// linked, deleted, locked or on a full disk. Each run checks the update counts, whether a rebuild
// is reported and why, and that no record file is touched. SetIndexPragma runs any SQL directly on
// the index file through SQLite, creating the file when it is absent; the tests use it to change
// the index's version, tables or content. Most update cases first index two records, apply their
// change, and then open the index again as a later run would.
void SetIndexPragma(const fs::path& index, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(index.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

void Overwrite(const fs::path& path, std::size_t at, const std::string& bytes) {
    // Opening with both in and out keeps the bytes past the written range; out alone would
    // truncate the file.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One scenario: the change to apply, the expected added, changed and removed counts, whether a
// rebuild is reported, the names listed, and which of them carry a problem.
struct UpdateCase {
    const char* name;
    // Changes the folder or the index file after a first indexing of records a and b.
    std::function<void(LibraryTest&, const fs::path& folder, const fs::path& index,
                       const std::string& a, const std::string& b)>
        change;
    int added, changed, removed;
    bool rebuilt;
    std::vector<std::string> names;  // "a" and "b" stand for the two first records
    std::vector<std::string> unreadable;
};

class IndexUpdating : public LibraryTest {};

TEST_F(IndexUpdating, FollowsTheFolderAndStartsAfreshOverADamagedIndex) {
    const std::vector<UpdateCase> cases = {
        {"nothing changed",
         [](auto&, auto&, auto&, auto&, auto&) {},
         0,
         0,
         0,
         false,
         {"a", "b"},
         {}},
        {"added",
         [](LibraryTest&, const fs::path& folder, auto&, auto&, auto&) {
             KeepRecord(SampleRecord(30), folder);
         },
         1,
         0,
         0,
         false,
         {"0102030405_20260112T0800Z_30.halvik", "a", "b"},
         {}},
        {"changed, its time set back",
         [](LibraryTest&, const fs::path& folder, auto&, const std::string& a, auto&) {
             // Swaps the host name for one of equal length, then restores the earlier access and
             // modification times. With size and time as before, the update must still count the
             // record as changed.
             const fs::path path = folder / a;
             struct stat before {};
             ::stat(path.c_str(), &before);
             std::string text = FileText(path);
             text.replace(text.find("fridge-pc"), 9, "fridge-pX");
             Overwrite(path, 0, text);
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, path.c_str(), times, 0);
         },
         0,
         1,
         0,
         false,
         {"a", "b"},
         {}},
        {"removed",
         [](LibraryTest&, const fs::path& folder, auto&, auto&, const std::string& b) {
             fs::remove(folder / b);
         },
         0,
         0,
         1,
         false,
         {"a"},
         {}},
        {"renamed",
         [](LibraryTest&, const fs::path& folder, auto&, const std::string& a, auto&) {
             // A rename counts as one file added and one removed.
             fs::rename(folder / a, folder / "fridge-2-january.halvik");
         },
         1,
         0,
         1,
         false,
         {"fridge-2-january.halvik", "b"},
         {}},
        {"foreign files",
         [](LibraryTest&, const fs::path& folder, auto&, auto&, auto&) {
             // A text file, a temporary file named after a record, a file named just halvik and a
             // subfolder are all left out of the index.
             WriteText(folder / "notes.txt", "not a record");
             WriteText(folder / ".0102030405_20260112T0800Z_10.halvik.77-1-0.tmp", "{");
             WriteText(folder / "halvik", "");
             fs::create_directory(folder / "old");
         },
         0,
         0,
         0,
         false,
         {"a", "b"},
         {}},
        {"corrupt record",
         [](LibraryTest&, const fs::path& folder, auto&, auto&, auto&) {
             // A cut-off record and a folder with the record ending are both listed, each with a
             // problem.
             WriteText(folder / "broken.halvik", "{\"format\":\"halvik-record\",");
             fs::create_directory(folder / "folder.halvik");
         },
         2,
         0,
         0,
         false,
         {"a", "b", "broken.halvik", "folder.halvik"},
         {"broken.halvik", "folder.halvik"}},
        {"index with a damaged header",
         [](LibraryTest&, auto&, const fs::path& index, auto&, auto&) {
             // A garbled header and a file cut in half both make the index start afresh.
             Overwrite(index, 0, std::string(100, 'x'));
         },
         2,
         0,
         0,
         true,
         {"a", "b"},
         {}},
        {"truncated index",
         [](LibraryTest&, auto&, const fs::path& index, auto&, auto&) {
             fs::resize_file(index, fs::file_size(index) / 2);
         },
         2,
         0,
         0,
         true,
         {"a", "b"},
         {}},
        {"empty index file",
         [](LibraryTest&, auto&, const fs::path& index, auto&, auto&) {
             // An empty index file is taken as a new index: both records are added, but no rebuild
             // is reported.
             fs::resize_file(index, 0);
         },
         2,
         0,
         0,
         false,
         {"a", "b"},
         {}},
        {"index of a newer version",
         [](LibraryTest&, auto&, const fs::path& index, auto&, auto&) {
             SetIndexPragma(index, "PRAGMA user_version=99");
         },
         2,
         0,
         0,
         true,
         {"a", "b"},
         {}},
        {"another program's database",
         [](LibraryTest&, auto&, const fs::path& index, auto&, auto&) {
             // The index is replaced by a new database holding only an unrelated table.
             fs::remove(index);
             SetIndexPragma(index, "CREATE TABLE photos(name TEXT)");
         },
         2,
         0,
         0,
         true,
         {"a", "b"},
         {}},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder and no cache, so earlier cases leave nothing
        // behind.
        fs::remove_all(folder_);
        fs::remove_all(index_.parent_path());
        fs::create_directories(folder_);
        const std::string a = Keep(Sample(10, 1, 8));
        const std::string b = Keep(Sample(20, 2, 9));
        {
            RecordsIndex index(index_, folder_);
            const IndexUpdate first = index.Update();
            ASSERT_EQ(first.added, 2);
        }
        c.change(*this, folder_, index_, a, b);
        // The snapshot is taken before the update and compared after it, to show no record file
        // was written.
        const auto files = Snapshot();

        RecordsIndex index(index_, folder_);  // as a later run opens it
        const IndexUpdate update = index.Update();
        EXPECT_EQ(update.added, c.added);
        EXPECT_EQ(update.changed, c.changed);
        EXPECT_EQ(update.removed, c.removed);
        // rebuilt holds the reason for starting afresh, and is empty when there was none.
        EXPECT_EQ(!update.rebuilt.empty(), c.rebuilt) << update.rebuilt;
        EXPECT_EQ(files, Snapshot()) << "a record file was touched";

        std::vector<std::string> expected;
        for (const std::string& name : c.names)
            expected.push_back(name == "a" ? a : name == "b" ? b : name);
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> listed, unreadable;
        for (const RecordFacts& facts : index.List()) {
            listed.push_back(facts.name);
            if (!facts.problem.empty())
                unreadable.push_back(facts.name);
        }
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(unreadable, c.unreadable);
        // What the index now holds is what reading each file afresh gives.
        for (const RecordFacts& facts : index.List())
            EXPECT_EQ(facts, ReadRecordFacts(folder_, facts.name)) << facts.name;
    }
}

// An index file of another shape, or one that is not the index's own file (a link to another
// database, a link in its lock file's place), is started afresh beside whatever it pointed at:
// nothing outside the index's own name is changed, and the lock is never given up silently.
TEST_F(IndexUpdating, AnIndexOfAnotherShapeOrNotItsOwnIsStartedAfresh) {
    const fs::path other = dir_ / "other.sqlite";
    auto makeOther = [&] {
        SetIndexPragma(other, "CREATE TABLE precious(x); INSERT INTO precious VALUES('kept')");
    };
    // Opens the other database read-only and requires its one row still to read "kept".
    auto otherIntact = [&] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(other.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* query = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT x FROM precious", -1, &query, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(query), SQLITE_ROW);
        const auto* text = sqlite3_column_text(query, 0);
        EXPECT_EQ(text ? std::string(reinterpret_cast<const char*>(text)) : "", "kept");
        sqlite3_finalize(query);
        sqlite3_close(db);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path& index)> change;  // after a first indexing
        const char* reason;                                 // in the rebuilt reason
        bool touchesOther;
    };
    const Case cases[] = {
        {"a column dropped",
         [](const fs::path& index) {
             SetIndexPragma(index, "ALTER TABLE records DROP COLUMN mkt");
         },
         "missing", false},
        {"the table dropped",
         [](const fs::path& index) { SetIndexPragma(index, "DROP TABLE records"); }, "missing",
         false},
        {"the journals' table dropped",
         [](const fs::path& index) { SetIndexPragma(index, "DROP TABLE journals"); }, "missing",
         false},
        {"an index dropped",
         [](const fs::path& index) { SetIndexPragma(index, "DROP INDEX records_unreadable"); },
         "missing", false},
        {"hard-linked to another database",
         [&](const fs::path& index) {
             fs::remove(index);
             makeOther();
             fs::create_hard_link(other, index);
         },
         "hard links", true},
        {"a symbolic link to another database",
         [&](const fs::path& index) {
             fs::remove(index);
             makeOther();
             fs::create_symlink(other, index);
         },
         "symbolic link", true},
        {"a dangling symbolic link",
         [&](const fs::path& index) {
             fs::remove(index);
             fs::create_symlink(dir_ / "nowhere", index);
         },
         "symbolic link", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "cache");
        fs::remove(other);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const std::string a = Keep(Sample(10));
        RecordsIndex(index_, folder_).Update();
        c.change(index_);
        // Both Update and Reindex must cope with the bad file without falling back to memory, but
        // only Update's reason is checked.
        for (const bool reindex : {false, true}) {
            RecordsIndex index(index_, folder_);
            EXPECT_EQ(index.InMemoryReason(), "");
            const IndexUpdate update = reindex ? index.Reindex() : index.Update();
            if (!reindex) {
                EXPECT_NE(update.rebuilt.find(c.reason), std::string::npos) << update.rebuilt;
            }
            EXPECT_EQ(index.List().size(), 1u);
            RecordFilter filter;
            // A pid filter runs a query on the rebuilt tables, which must exist after either path.
            filter.pid = "01 00 00 00 00";
            EXPECT_NO_THROW(index.List(filter));
        }
        // Afterwards the index path is a regular file with one link, and a further run finds
        // nothing to rebuild.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(index_)));
        EXPECT_EQ(fs::hard_link_count(index_), 1u);
        EXPECT_EQ(RecordsIndex(index_, folder_).Update().rebuilt, "");
        // The linked database must still hold its row, so the new index was not written through
        // the link.
        if (c.touchesOther)
            otherIntact();
    }
}

TEST_F(IndexUpdating, ALockFileThatIsALinkIsReplacedAndSaid) {
    const std::string a = Keep(Sample(10));
    fs::create_directories(index_.parent_path());
    WriteText(dir_ / "elsewhere", "not a lock");
    const fs::path lock = index_.string() + ".lock";
    fs::create_symlink(dir_ / "elsewhere", lock);
    RecordsIndex index(index_, folder_);
    // A single note names the symbolic link. The lock is replaced by a regular file, its former
    // target keeps its text, and the index stays on disk.
    ASSERT_EQ(index.Notes().size(), 1u);
    EXPECT_NE(index.Notes()[0].find("symbolic link"), std::string::npos) << index.Notes()[0];
    EXPECT_EQ(index.InMemoryReason(), "");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
    EXPECT_EQ(FileText(dir_ / "elsewhere"), "not a lock");
    EXPECT_EQ(index.Update().added, 1);
    // A lock that cannot be made at all: the index is held in memory, never used unlocked.
    fs::remove(lock);
    // A directory in the lock's place cannot be made into a lock.
    fs::create_directory(lock);
    RecordsIndex unlocked(index_, folder_);
    EXPECT_NE(unlocked.InMemoryReason().find("lock file"), std::string::npos)
        << unlocked.InMemoryReason();
    EXPECT_EQ(unlocked.Update().added, 1);
}

// The index deleted, or replaced by another process's fresh one, while this one has it open.
TEST_F(IndexUpdating, AnIndexDeletedWhileInUseIsOpenedAgain) {
    const std::string a = Keep(Sample(10));
    RecordsIndex index(index_, folder_);
    index.Update();
    // Removes the database together with its write-ahead log and shared-memory files.
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(index_.string() + suffix);
    const std::string b = Keep(Sample(20, 2));
    IndexUpdate update;
    // The next update opens the file again and builds it from the folder, listing both records.
    ASSERT_NO_THROW(update = index.Update());
    EXPECT_EQ(update.rebuilt, "it was deleted or replaced while in use");
    EXPECT_EQ(index.List().size(), 2u);
    EXPECT_TRUE(fs::exists(index_));
    EXPECT_EQ(Names().size(), 2u);
}

// A cache folder with no room left: the listing comes from memory as for a read-only cache, and
// no write-ahead log is left behind. Runs inside a private mount namespace over a tiny tmpfs.
TEST_F(IndexUpdating, AFullDiskHoldsTheIndexInMemory) {
    // This branch runs in the child, inside the small file system, where the cache folder has too
    // little room.
    if (const char* cache = std::getenv("HALVIK_TEST_FULL_CACHE")) {
        const fs::path records = std::getenv("HALVIK_TEST_FULL_RECORDS");
        const fs::path index = fs::path(cache) / "records-index.sqlite";
        std::size_t listed = 0;
        {
            RecordsIndex full(index, records);
            IndexUpdate update;
            ASSERT_NO_THROW(update = full.Update());
            EXPECT_NE(full.InMemoryReason().find("full"), std::string::npos)
                << full.InMemoryReason();
            listed = full.List().size();
        }
        // All 400 records are still listed, from memory.
        EXPECT_EQ(listed, 400u);
        EXPECT_FALSE(fs::exists(index.string() + "-wal"));
        // Again, with the index of before left in place.
        RecordsIndex again(index, records);
        EXPECT_NO_THROW(again.Update());
        EXPECT_EQ(again.List().size(), 400u);
        return;
    }
    // Without root and a working unshare, no private mount can be made, so the test skips.
    if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs root and unshare for a small file system of its own";
    // Keeps 400 small records spread over 250 card ids and 28 days.
    for (int i = 0; i < 400; ++i)
        Keep(Sample(10, static_cast<std::uint8_t>(i % 250), 8, 1 + i % 28));
    ASSERT_EQ(Snapshot().size(), 400u);
    fs::create_directories(index_.parent_path());
    char self[4096];
    // readlink does not add a terminator, so one byte is kept free for it.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    // sh gets the binary as $0, the cache folder as $1 and the records folder as $2. The mounts
    // are made private, and a 48 KiB tmpfs is mounted over the cache folder. This same test then
    // runs again with both variables set, and its output goes to inner.log.
    const std::string command =
        "unshare -m sh -c 'mount --make-rprivate / && mount -t tmpfs -o size=48k none \"$1\" && "
        "HALVIK_TEST_FULL_CACHE=\"$1\" HALVIK_TEST_FULL_RECORDS=\"$2\" exec \"$0\" "
        "--gtest_filter=IndexUpdating.AFullDiskHoldsTheIndexInMemory' " +
        std::string(self) + " " + index_.parent_path().string() + " " + folder_.string() + " >" +
        (dir_ / "inner.log").string() + " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << FileText(dir_ / "inner.log");
}

TEST(CardPidInName, TheWindowsNumbersOrTheFileNamesDigitsOnly) {
    // Accepts five decimal bytes separated by any whitespace, or exactly ten hex digits, and
    // returns lowercase hex; 255 becomes ff. Wrong counts, values above 255, signs, non-hex
    // letters, an empty string and a number written with four digits are all refused.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"01 02 03 04 05", "0102030405"}, {" 1 2  3\t4 255", "01020304ff"},
        {"0A0b0C0d0E", "0a0b0c0d0e"},     {"1 2 3 4", std::nullopt},   // four numbers
        {"1 2 3 4 5 6", std::nullopt},                                 // six
        {"1 2 3 4 256", std::nullopt},                                 // not a byte
        {"1 2 3 4 -5", std::nullopt},     {"01020304", std::nullopt},  // too few digits
        {"010203040506", std::nullopt},                                // too many
        {"01020304zz", std::nullopt},     {"", std::nullopt},
        {"0001 2 3 4 5", std::nullopt},
    };
    for (const auto& [pid, hex] : cases)
        EXPECT_EQ(CardPidInName(pid), hex) << pid;
}

TEST_F(IndexUpdating, ANewerIndexIsNamedAsTheReason) {
    Keep(Sample(10));
    RecordsIndex(index_, folder_).Update();
    SetIndexPragma(index_, "PRAGMA user_version=99");
    EXPECT_EQ(RecordsIndex(index_, folder_).Update().rebuilt,
              "it was made by a newer version of Halvik");
}

TEST_F(IndexUpdating, AFolderThatCannotBeListedKeepsWhatTheIndexHad) {
    const std::string a = Keep(Sample(10));
    RecordsIndex(index_, folder_).Update();
    const fs::path moved = dir_ / "unmounted";
    // Moving the folder away makes listing it fail with ENOENT.
    fs::rename(folder_, moved);  // the shared folder went away
    RecordsIndex index(index_, folder_);
    try {
        index.Update();
        FAIL() << "no error";
    } catch (const LibraryError& error) {
        EXPECT_EQ(std::string(error.what()), "The records folder " + folder_.string() +
                                                 " cannot be read: No such file or directory.");
    }
    // The listing keeps the record the index had, and once the folder is back nothing counts as
    // removed.
    EXPECT_EQ(Names(), std::vector<std::string>{a});
    fs::rename(moved, folder_);
    EXPECT_EQ(RecordsIndex(index_, folder_).Update().removed, 0);
}

TEST_F(IndexUpdating, AnIndexThatCannotBeKeptLivesInMemory) {
    const std::string a = Keep(Sample(10));
    // A file where the cache folder should be keeps the index from being made, so the index lives
    // in memory and names the path it could not use.
    WriteText(dir_ / "cache", "a file where the cache folder should be");
    RecordsIndex index(index_, folder_);
    EXPECT_NE(index.InMemoryReason().find(index_.string()), std::string::npos);
    EXPECT_EQ(index.Update().added, 1);
    EXPECT_EQ(index.List().at(0).name, a);
}

TEST_F(IndexUpdating, TwoFoldersShareOneIndexFile) {
    const std::string a = Keep(Sample(10));
    const fs::path other = dir_ / "other";
    fs::create_directories(other);
    KeepRecord(Sample(20, 2), other);
    KeepRecord(Sample(30, 3), other);
    // Each folder's records are kept apart in the shared file. Indexing the other folder neither
    // removes the first folder's records nor adds them again.
    EXPECT_EQ(RecordsIndex(index_, folder_).Update().added, 1);
    EXPECT_EQ(RecordsIndex(index_, other).Update().added, 2);
    EXPECT_EQ(RecordsIndex(index_, folder_).Update().added, 0);
    EXPECT_EQ(Names(), std::vector<std::string>{a});
}

TEST_F(IndexUpdating, ReindexReadsEveryFileAgain) {
    Keep(Sample(10));
    Keep(Sample(20, 2));
    RecordsIndex index(index_, folder_);
    index.Update();
    // Reindex counts every file as added, even those the previous update had just indexed.
    const IndexUpdate again = index.Reindex();
    EXPECT_EQ(again.added, 2);
    EXPECT_EQ(index.List().size(), 2u);
}

}  // namespace
}  // namespace halvik::test
