// Session files from elsewhere are untrusted input: each crafted file here is a valid
// SQLite database with the right application id and version, built with the sqlite3
// library from a saved session. Each load ends in a clear error, and nothing is written
// beside the file or into it.
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>

#include "domain/examples.hpp"
#include "store_fixture.hpp"

namespace korvane {
namespace {

using testing::error_text;
using testing::exec_sql;

// Builds one lab session for each test and lets the test save it, damage the saved copy with SQL
// and open it again. The ids that expected messages quote are taken from that session in SetUp, so
// the texts follow the example's content instead of repeating it.
class HostileSessionFile : public testing::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        session_ = build_lab_session(LabCapture::Stm32EnumStall);
        const TransferTable& rows = session_.transfers;
        // Finds the first transfer with a data reference. The size test stands first in the loop
        // so that no row past the end is asked for one, and the assertion below stops the test if
        // no row has one.
        std::size_t with_payload = 0;
        while (with_payload < rows.size() && !rows.data_ref(with_payload))
            ++with_payload;
        ASSERT_LT(with_payload, rows.size());
        payload_transfer_ = rows.transfer(with_payload);
        ASSERT_GE(rows.size(), 2u);
        // Index 1 here is the row saved with seq 2, as seq counts from 1; the cases that damage
        // `seq = 2` quote this id.
        second_id_ = rows.id(1);
    }

    // A saved session damaged by `sql`; the path of the file.
    std::filesystem::path crafted(const std::string& sql) {
        const auto path = file("crafted.kvane");
        // A fresh save for each call keeps one case's damage out of the next. Removing a file that
        // is not there is no error, so the first call passes too.
        std::filesystem::remove(path);
        const auto saved = save_session(path.string(), session_);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return the path.
        EXPECT_TRUE(saved) << error_text(saved);
        exec_sql(path, sql);
        return path;
    }

    CaptureSession session_;
    UsbTransfer payload_transfer_;
    std::string second_id_;
};

TEST_F(HostileSessionFile, EachCraftedFileEndsInAClearError) {
    // The recursion has no end condition, and the views sort it in descending order, so not even
    // their first row could ever be produced. The schema therefore has to be judged before a row
    // is read from any of these tables.
    const std::string endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) ";
    // The huge values take no room on disk: zeroblob in a view or a VIRTUAL column is worked out
    // on reading. For the repeated transfer id, CREATE TABLE AS SELECT copies the columns without
    // their key, so the row with seq 2 can be inserted again.
    struct Case {
        std::string label, sql, message;
    } cases[] = {
        {"devices as an endless view",
         "DROP TABLE devices; CREATE VIEW devices(key, json) AS " + endless +
             "SELECT i, '{}' FROM n ORDER BY i DESC;",
         "unsupported .kvane schema object view \"devices\""},
        {"timeline as an endless view",
         "DROP TABLE timeline; CREATE VIEW timeline(id, timestamp, severity, json) AS " + endless +
             "SELECT i, 't', 'info', '{}' FROM n ORDER BY i DESC;",
         "unsupported .kvane schema object view \"timeline\""},
        {"payloads as a view of 900 MB blobs",
         "DROP TABLE payloads; CREATE VIEW payloads(id, bytes) AS "
         "SELECT data_ref, zeroblob(900000000) FROM transfers;",
         "unsupported .kvane schema object view \"payloads\""},
        {"a trigger", "CREATE TRIGGER note AFTER INSERT ON devices BEGIN DELETE FROM devices; END;",
         "unsupported .kvane schema object trigger \"note\""},
        {"a virtual table in place of a session table",
         "DROP TABLE timeline; CREATE VIRTUAL TABLE timeline USING fts4(id, json);",
         "unsupported .kvane schema object virtual table \"timeline\""},
        {"a table no session file has", "CREATE TABLE extra(x); INSERT INTO extra VALUES (1);",
         "unsupported .kvane schema object table \"extra\""},
        {"a value longer than any session file holds",
         "DROP TABLE payloads; CREATE TABLE payloads(id TEXT PRIMARY KEY, bytes BLOB "
         "GENERATED ALWAYS AS (zeroblob(300000000)) VIRTUAL);"
         "INSERT INTO payloads(id) SELECT data_ref FROM transfers WHERE data_ref IS NOT NULL;",
         "string or blob too big"},
        {"write-ahead-log mode", "PRAGMA journal_mode = WAL;",
         "unsupported .kvane file in write-ahead-log mode"},
        {"a row id that is not its record's",
         "UPDATE transfers SET id = 'elsewhere' WHERE seq = 2;",
         "inconsistent .kvane transfer id: row \"elsewhere\" holds transfer \"" + second_id_ +
             "\""},
        {"a transfer id twice",
         "ALTER TABLE transfers RENAME TO old; CREATE TABLE transfers AS SELECT * FROM old;"
         "DROP TABLE old; INSERT INTO transfers SELECT * FROM transfers WHERE seq = 2;",
         "duplicate .kvane transfer id \"" + second_id_ + "\""},
        {"a data reference naming no payload",
         "DELETE FROM payloads WHERE id = '" + *payload_transfer_.data_ref + "';",
         "missing .kvane payload \"" + *payload_transfer_.data_ref + "\" of transfer \"" +
             payload_transfer_.id + "\" (" + std::to_string(payload_transfer_.captured_length) +
             " bytes captured)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto path = crafted(c.sql);
        // Taken after the damage, so the comparison below covers the load alone. Write-ahead-log
        // mode is recorded in the database file itself, which is why that case still holds once
        // the connection that set it is gone.
        const auto before = testing::read_file_bytes(path);
        EXPECT_EQ(error_text(open_session_file(path.string())), c.message);
        EXPECT_EQ(listing(), std::vector<std::string>{"crafted.kvane"});  // nothing beside it
        EXPECT_EQ(testing::read_file_bytes(path), before);
    }
}

// Files beside a session that is not in write-ahead-log mode are not its own: the
// open neither creates, writes nor waits on anything beside it, and a lock another
// process holds on it does not hold the open up.
TEST_F(HostileSessionFile, SideFilesAndLocksAreNeitherTouchedNorWaitedOn) {
    struct Case {
        std::string label;
        // Written before the load and compared again after it, so a side file that is changed,
        // emptied or removed fails the case.
        std::vector<std::pair<std::string, std::string>> beside;  // suffix, content
    } cases[] = {
        {"nothing beside it", {}},
        {"an empty -wal", {{"-wal", ""}}},
        {"a -wal of garbage", {{"-wal", std::string(4096, 'w')}}},
        {"a -shm alone", {{"-shm", std::string(32768, '\0')}}},
        {"a -wal and a -shm", {{"-wal", "wal"}, {"-shm", std::string(32768, 's')}}},
        {"a journal that is not a hot one", {{"-journal", std::string(512, '\0')}}},
    };
    // One file serves every case, which works because each load has to leave it byte for byte as
    // it was.
    const auto path = crafted("");
    const auto before = testing::read_file_bytes(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what the previous case wrote; suffixes that were not in use are passed over
        // without an error.
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            std::filesystem::remove(path.string() + suffix);
        std::vector<std::string> names{"crafted.kvane"};
        for (const auto& [suffix, content] : c.beside) {
            testing::write_text(path.string() + suffix, content);
            names.push_back("crafted.kvane" + suffix);
        }
        // The listing is compared in order. The case with both files adds -wal before -shm, and
        // sorting puts -shm first.
        std::sort(names.begin(), names.end());
#if !defined(_WIN32)  // the lock bytes of SQLite's POSIX locking
        // Another process holds the write lock SQLite takes before it writes.
        int ready[2];
        // The child sends one byte through `ready` once it has tried the lock, and waits on
        // `release` until the load is over, so the lock is held for the whole of the open.
        int release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        // A second process is needed because POSIX record locks belong to a process: a lock taken
        // here would not conflict with SQLite's own in the same process.
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            const int fd = ::open(path.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0x40000000;  // the pending, reserved and shared lock bytes
            // Pending is the byte at 0x40000000, reserved the next one, and the 510 shared bytes
            // start at 0x40000002. A write lock over all 512 would make a reader that takes the
            // usual shared lock find the file busy.
            lock.l_len = 2 + 510;
            // F_SETLK fails at once instead of waiting. The child reports 'y' or 'n' because a
            // failed check inside it would not reach the parent's test result.
            const char state = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &state, 1);
            // Blocks until the parent writes its byte. Leaving through _exit then drops the lock
            // and skips the exit handlers and buffered output copied from the parent.
            char done = 0;
            (void)!::read(release[0], &done, 1);
            ::_exit(0);
        }
        char state = 0;
        ASSERT_EQ(::read(ready[0], &state, 1), 1);
        EXPECT_EQ(state, 'y');
        const auto loaded = open_session_file(path.string());
        // EXPECT, so that a failed load still goes on to release the child and wait for it.
        EXPECT_TRUE(loaded) << error_text(loaded);
        (void)!::write(release[1], "x", 1);
        ::waitpid(holder, nullptr, 0);
        for (const int fd : {ready[0], ready[1], release[0], release[1]})
            ::close(fd);
#else
        const auto loaded = open_session_file(path.string());
        EXPECT_TRUE(loaded) << error_text(loaded);
#endif
        EXPECT_EQ(listing(), names);
        EXPECT_EQ(testing::read_file_bytes(path), before);
        for (const auto& [suffix, content] : c.beside)
            EXPECT_EQ(testing::read_file_bytes(path.string() + suffix),
                      std::optional(std::vector<std::uint8_t>(content.begin(), content.end())));
    }

    // A hot journal still holds the pages of a write cut short: refused, left as it is.
    std::string journal(512, '\0');
    // These bytes are all that sets this journal apart from the one of 512 zeros that the last
    // case above had the load ignore.
    const unsigned char magic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    std::copy(std::begin(magic), std::end(magic), journal.begin());
    testing::write_text(path.string() + "-journal", journal);
    EXPECT_EQ(error_text(open_session_file(path.string())),
              "the file was left in the middle of a write: the rollback journal "
              "crafted.kvane-journal lies beside it, so its content may be half-written");
    // The listing also relies on the last case having left no -wal or -shm; a case added after it
    // with such a file would need a cleanup here. SQLite's own recovery would have rolled the
    // journal back into the database.
    EXPECT_EQ(listing(), (std::vector<std::string>{"crafted.kvane", "crafted.kvane-journal"}));
    EXPECT_EQ(testing::read_file_bytes(path), before);
}

// The counterpart to the refusals: SQLite compares table names without regard to case, so
// `TimeLine` is still the session's timeline, and its UNIQUE column brings an automatic index with
// it.
TEST_F(HostileSessionFile, KnownTablesRedefinedAndTheirIndexesStillLoad) {
    // Indexes of the session tables, automatic ones included, belong to the schema.
    const auto path = crafted(
        "CREATE INDEX extra_idx ON devices(json);"
        "ALTER TABLE timeline RENAME TO old; CREATE TABLE TimeLine(id TEXT UNIQUE, "
        "timestamp TEXT, severity TEXT, json TEXT); INSERT INTO TimeLine SELECT * FROM old;"
        "DROP TABLE old;");
    auto loaded = open_session_file(path.string());
    ASSERT_TRUE(loaded) << error_text(loaded);
    EXPECT_EQ(loaded->document.timeline, session_.document.timeline);
    EXPECT_EQ(loaded->transfers.size(), session_.transfers.size());
}

}  // namespace
}  // namespace korvane
