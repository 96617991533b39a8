// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace halvik {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Each test gets a fresh temporary folder, which TearDown removes.
class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/halvik-fileio-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Only what the case made, with no temporary file left beside it.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_;
};

// What each kind of existing output path becomes after "new" is written to "out".
TEST_F(OutputFileTest, EachKindOfPath) {
    // make prepares the folder; error is a substring the thrown message must contain, and empty
    // means the write must succeed; check inspects the result; names is the expected listing
    // afterwards.
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;  // prepares `dir`
        std::string error;                          // what() contains this; empty: written
        std::function<void(const fs::path&)> check;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"new file",
         [](const fs::path&) {},
         "",
         [](const fs::path& d) { EXPECT_EQ(ReadAll(d / "out"), "new"); },
         {"out"}},
        {"private file keeps its mode",
         [](const fs::path& d) {
             Put(d / "out", "old");
             // Mode 0600, which the rewritten file must still have afterwards.
             fs::permissions(d / "out", fs::perms::owner_read | fs::perms::owner_write);
         },
         "",
         [](const fs::path& d) {
             EXPECT_EQ(ReadAll(d / "out"), "new");
             EXPECT_EQ(fs::status(d / "out").permissions(),
                       fs::perms::owner_read | fs::perms::owner_write);
         },
         {"out"}},
        {"symlink followed to its target",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             Put(d / "sub/target", "old");
             // A relative link, resolved from the link's own folder to sub/target.
             fs::create_symlink("sub/target", d / "out");
         },
         "",
         [](const fs::path& d) {
             // The link itself stays a link; only the file it points at gets the new bytes.
             EXPECT_TRUE(fs::is_symlink(d / "out"));
             EXPECT_EQ(ReadAll(d / "sub/target"), "new");
         },
         {"out", "sub"}},
        {"dangling symlink creates its target",
         [](const fs::path& d) { fs::create_symlink("made", d / "out"); },
         "",
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "out"));
             EXPECT_EQ(ReadAll(d / "made"), "new");
         },
         {"made", "out"}},
        {"symlink loop refused",
         [](const fs::path& d) { fs::create_symlink("out", d / "out"); },
         "could not be written: Too many levels of symbolic links.",
         nullptr,
         {"out"}},
        {"folder refused",
         [](const fs::path& d) { fs::create_directory(d / "out"); },
         "could not be written: Is a directory.",
         nullptr,
         {"out"}},
        {"hard-linked file left whole",
         [](const fs::path& d) {
             Put(d / "out", "old");
             // With a second name on the file, the write is refused and both names keep the old
             // bytes.
             fs::create_hard_link(d / "out", d / "other");
         },
         "hard links",
         [](const fs::path& d) {
             EXPECT_EQ(ReadAll(d / "out"), "old");
             EXPECT_EQ(fs::hard_link_count(d / "out"), 2u);
         },
         {"other", "out"}},
        {"missing folder", [](const fs::path&) {}, "No such file or directory.", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty folder.
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        c.make(dir_);
        // Only the missing-folder case writes into a subfolder that does not exist; its folder
        // stays empty, hence no names.
        const fs::path out = c.name == "missing folder" ? dir_ / "no/out" : dir_ / "out";
        if (c.error.empty()) {
            EXPECT_NO_THROW(WriteOutputFile(out.string(), "new"));
        } else {
            try {
                WriteOutputFile(out.string(), "new");
                ADD_FAILURE() << "written";
            } catch (const OutputFileError& error) {
                EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos)
                    << error.what();
                // rfind from position 0 can only match at the start, so the message must begin
                // with "The file " and the path.
                EXPECT_EQ(std::string(error.what()).rfind("The file " + out.string(), 0), 0u);
            }
        }
        // Cases that only check the refusal have no check.
        if (c.check)
            c.check(dir_);
        EXPECT_EQ(Names(), c.names);
    }
}

// A writer given up on (an exception while the report was drawn) leaves the old file alone.
TEST_F(OutputFileTest, UncommittedLeavesTheOldFile) {
    Put(dir_ / "out", "old");
    {
        // Write without Commit: leaving the scope must keep the old content and leave no temporary
        // file.
        OutputFile file((dir_ / "out").string());
        file.Write("half");
    }
    EXPECT_EQ(ReadAll(dir_ / "out"), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"out"});
}

// A FIFO's reader gets the bytes; the FIFO stays a FIFO.
TEST_F(OutputFileTest, FifoIsWrittenDirectly) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    // Opening a FIFO for writing blocks until a reader opens it, so the reader runs on its own
    // thread. join waits for it to read to end of file once the writer closes.
    std::thread reader([&] { got = ReadAll(fifo); });
    {
        OutputFile file(fifo.string());
        // A FIFO must be reported as written directly.
        EXPECT_TRUE(file.Direct());
        file.Write("through the pipe");
        file.Commit();
    }
    reader.join();
    EXPECT_EQ(got, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A file Halvik keeps for itself is written only as a regular file of its own: whatever else is
// in its place is refused and left as it was, never followed, opened or waited on; reading it
// likewise, at any length up to the bound.
TEST_F(OutputFileTest, KeptFilesAreOnlyRegularFiles) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // puts something at "kept"
        // writes says whether the kept write must succeed; says is the text a refusal must
        // contain.
        bool writes;
        const char* says;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, true, ""},
        {"regular", [](const fs::path& p) { Put(p, "old"); }, true, ""},
        {"symbolic link",
         [](const fs::path& p) {
             Put(p.parent_path() / "target", "old");
             fs::create_symlink("target", p);
         },
         false, "symbolic link"},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }, false,
         "symbolic link"},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false, "FIFO"},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, false, "directory"},
        {"hard link",
         [](const fs::path& p) {
             Put(p.parent_path() / "other", "old");
             fs::create_hard_link(p.parent_path() / "other", p);
         },
         false, "hard links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        const fs::path kept = dir_ / "kept";
        c.make(kept);
        const std::vector<std::string> before = Names();
        // symlink_status does not follow links, so type records what sits at the path itself, to
        // compare after a refusal.
        const auto type = fs::symlink_status(kept).type();
        try {
            WriteOutputFile(kept.string(), "new", OutputFile::Target::Kept);
            EXPECT_TRUE(c.writes);
            EXPECT_EQ(ReadAll(kept), "new");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kept)));
            // A 3-byte file read with a bound of 16 comes back whole.
            EXPECT_EQ(ReadKeptFile(kept.string(), 16), "new");
        } catch (const OutputFileError& e) {
            EXPECT_FALSE(c.writes) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_EQ(Names(), before);
            EXPECT_EQ(fs::symlink_status(kept).type(), type);
            // Only the symbolic-link case makes a target, which must keep its old bytes.
            if (fs::exists(dir_ / "target")) {
                EXPECT_EQ(ReadAll(dir_ / "target"), "old");
            }
            // Anything but a regular file is refused on reading too; the hard-link case is a
            // regular file and is not read here.
            if (type != fs::file_type::regular) {
                EXPECT_THROW(ReadKeptFile(kept.string(), 16), KeptFileError);
            }
        }
    }
    // A missing kept file reads as nullopt, not as an error.
    EXPECT_EQ(ReadKeptFile((dir_ / "absent").string(), 16), std::nullopt);
    Put(dir_ / "big", std::string(200000, 'x'));
    // The bound is inclusive: 200000 bytes are read with a bound of 200000, while a bound of
    // 199999 throws.
    EXPECT_EQ(ReadKeptFile((dir_ / "big").string(), 200000)->size(), 200000u);
    EXPECT_THROW(ReadKeptFile((dir_ / "big").string(), 199999), KeptFileError);
}

// Devices (/dev/full, /dev/stdout) are tried through halvik-cli inside a private mount
// namespace, where a wrong rename could not replace the machine's own.
TEST_F(OutputFileTest, NoNameIsRefused) {
    // An empty path is refused with OutputFileError.
    EXPECT_THROW(WriteOutputFile("", "x"), OutputFileError);
}

}  // namespace
}  // namespace halvik
