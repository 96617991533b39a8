// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <thread>

#include "journal/JournalFixture.h"
#include "support/MissingPackage.h"

namespace halvik {
namespace {

using namespace halvik::testing;

// A journal of five sign-off entries for the record kRecordA in `folder`.
void MakeJournal(const fs::path& folder, const std::string& record = kRecordA) {
    // One clock for all five appends, so their times run 10:00:01 to 10:00:05.
    auto clock = TestClock();
    // Sequences 1 to 5, kept in the files 000001.json to 000005.json that the damage cases below
    // touch by name.
    for (int i = 1; i <= 5; ++i)
        AppendEntry(folder, record, TestSignOff("entry " + std::to_string(i)), TestSigner(), clock);
}

// True when some fault carries this sequence and its message contains the words; sequence 0 is
// used for faults tied to no entry, such as a stray file.
bool Names(const JournalCheck& check, std::int64_t sequence, const std::string& words) {
    for (const JournalFault& fault : check.faults)
        if (fault.sequence == sequence && fault.message.find(words) != std::string::npos)
            return true;
    return false;
}

// Joins all fault messages, one per line, so a failed expectation prints everything the check
// found.
std::string Faults(const JournalCheck& check) {
    std::string text;
    for (const JournalFault& fault : check.faults)
        text += fault.message + "\n";
    return text;
}

TEST(JournalChain, WrittenJournalIsIntactAndChained) {
    TemporaryFolder dir;
    const fs::path folder = dir.path() / "r.journal";
    MakeJournal(folder);
    const JournalCheck check = CheckJournal(folder, kRecordA);
    EXPECT_TRUE(check.intact()) << Faults(check);
    ASSERT_EQ(check.entries.size(), 5u);
    // The chain rule: the first entry names no previous one, each later prev is the sha256 of the
    // entry before, and the head is the last entry's sha256.
    EXPECT_EQ(check.entries[0].prev, "");
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(check.entries[i].sequence, std::int64_t(i + 1));
        EXPECT_EQ(check.entries[i].prev, check.entries[i - 1].sha256);
    }
    EXPECT_EQ(check.head(), check.entries[4].sha256);
    EXPECT_EQ(check.entries[2].account, "ana");
    EXPECT_EQ(check.entries[2].Field("comment"), "entry 3");
    // No journal at all: empty and intact (a record nobody reviewed yet).
    const JournalCheck none = CheckJournal(dir.path() / "none.journal", kRecordA);
    EXPECT_FALSE(none.exists);
    EXPECT_TRUE(none.intact());
}

// Each case damages an intact five-entry journal in one way; the check must report it with the
// entry it concerns, and AppendEntry must then refuse to extend it.
TEST(JournalChain, EachFaultIsReportedWithTheEntryNamed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& other)> damage;
        std::int64_t entry;
        const char* words;
    };
    const Case cases[] = {
        {"one byte changed",
         [](const fs::path& f, const fs::path&) {
             std::string text = ReadText(f / "000003.json");
             // Turns the comment "entry 3" into "Entry 3": the size stays the same, so only the
             // entry's digest can show the change.
             text[text.find("entry 3")] = 'E';
             WriteText(f / "000003.json", text);
         },
         3, "changed after it was written"},
        {"one removed from the middle",
         [](const fs::path& f, const fs::path&) { fs::remove(f / "000003.json"); }, 3, "missing"},
        {"removed and the rest renumbered",
         [](const fs::path& f, const fs::path&) {
             // Entry 3 removed and 4 and 5 moved down: 000003.json now holds sequence 4, which is
             // what the fault names.
             fs::remove(f / "000003.json");
             fs::rename(f / "000004.json", f / "000003.json");
             fs::rename(f / "000005.json", f / "000004.json");
         },
         3, "holds entry 4"},
        {"two reordered",
         [](const fs::path& f, const fs::path&) {
             // Swapped through a third name, since a rename onto an existing entry would replace
             // it.
             fs::rename(f / "000002.json", f / "x");
             fs::rename(f / "000003.json", f / "000002.json");
             fs::rename(f / "x", f / "000003.json");
         },
         2, "holds entry 3"},
        {"copied from another record's journal",
         [](const fs::path& f, const fs::path& other) {
             // The other journal's entry 4 names kRecordB, so it is a well-formed entry of the
             // wrong record.
             fs::copy_file(other / "000004.json", f / "000004.json",
                           fs::copy_options::overwrite_existing);
         },
         4, "belongs to another record"},
        {"not JSON any more",
         [](const fs::path& f, const fs::path&) { WriteText(f / "000005.json", "{\"format\""); }, 5,
         "not complete JSON"},
        {"a stray file beside the entries",
         [](const fs::path& f, const fs::path&) { WriteText(f / "000006.json.bak", "x"); }, 0,
         "not an entry"},
    };
    // Fresh folders for each case, so damage from one case never reaches the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder dir;
        const fs::path folder = dir.path() / "a.journal", other = dir.path() / "b.journal";
        MakeJournal(folder);
        MakeJournal(other, kRecordB);
        c.damage(folder, other);
        const JournalCheck check = CheckJournal(folder, kRecordA);
        EXPECT_FALSE(check.intact());
        EXPECT_TRUE(Names(check, c.entry, c.words)) << Faults(check);
        // For a damaged entry, the first fault reported must be the one naming it, not a fault
        // that follows from it further down the chain.
        if (c.entry > 0) {
            EXPECT_NE(check.faults.front().message.find("entry " + std::to_string(c.entry)),
                      std::string::npos)
                << Faults(check);
        }
        // A broken journal is never extended.
        EXPECT_THROW(AppendEntry(folder, kRecordA, TestSignOff("more"), TestSigner(), TestClock()),
                     JournalError);
    }
}

// Entries 4 and 5 removed from the end: entries 1 to 3 still chain correctly, so the check alone
// calls the journal intact with three entries.
TEST(JournalChain, AppendingAfterTheLastEntriesWereDeletedGivesAShorterIntactChain) {
    // What the chain cannot show on its own (the documentation says so): the records index
    // remembers the longest journal instead.
    TemporaryFolder dir;
    const fs::path folder = dir.path() / "a.journal";
    MakeJournal(folder);
    fs::remove(folder / "000005.json");
    fs::remove(folder / "000004.json");
    const JournalCheck check = CheckJournal(folder, kRecordA);
    EXPECT_TRUE(check.intact());
    EXPECT_EQ(check.entries.size(), 3u);
}

// Appends 6 and 7 let the process remember the earlier entries; each change below is then made
// before the eighth append, which must refuse and write nothing.
TEST(JournalAppend, AnEntryChangedAfterThisProcessCheckedItIsStillFound) {
    // An append trusts the entries it read itself earlier only while their files are provably
    // unchanged; each of these changes, made between two appends of one process, must be found.
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& other)> change;
        const char* fault;
    };
    const Case cases[] = {
        {"one byte changed in place, size and mtime kept",
         [](const fs::path& folder, const fs::path&) {
             const fs::path file = folder / "000002.json";
             struct stat before {};
             ASSERT_EQ(::stat(file.c_str(), &before), 0);
             std::string text = ReadText(file);
             const std::size_t at = text.find("entry 2");
             ASSERT_NE(at, std::string::npos);
             // Offset 6 of "entry 2" is the digit, so the text becomes "entry 7" with the same
             // length.
             text[at + 6] = '7';
             // Opened without O_TRUNC and written at offset 0 with the same length, so the file's
             // size never changes.
             const int fd = ::open(file.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
             // Puts back the access and modification times taken before the write, so size and
             // mtime both match what the earlier append saw.
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::futimens(fd, times), 0);
             ::close(fd);
         },
         "entry 2 (000002.json): changed after it was written"},
        {"replaced by another record's entry 2",
         [](const fs::path& folder, const fs::path& other) {
             // Copied under a dot name first, so the replacement takes the entry's name in a
             // single rename.
             fs::copy_file(other / "000002.json", folder / ".x", fs::copy_options::none);
             fs::rename(folder / ".x", folder / "000002.json");
         },
         "entry 2 (000002.json): it belongs to another record"},
        {"removed from the middle",
         [](const fs::path& folder, const fs::path&) { fs::remove(folder / "000003.json"); },
         "entry 3 (000003.json): missing"},
        {"two entries swapped",
         [](const fs::path& folder, const fs::path&) {
             fs::rename(folder / "000002.json", folder / "x");
             fs::rename(folder / "000003.json", folder / "000002.json");
             fs::rename(folder / "x", folder / "000003.json");
         },
         "entry 2 (000002.json): the file holds entry 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder dir;
        const fs::path folder = dir.path() / "a.journal";
        const fs::path other = dir.path() / "b.journal";
        MakeJournal(folder);
        MakeJournal(other, kRecordB);
        // Older than a tick of the clock file times are taken from, so that the next append
        // remembers the entries by their stamps alone.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Each append gets a fresh TestClock, so both start from 10:00:01.
        AppendEntry(folder, kRecordA, TestSignOff("six"), TestSigner(), TestClock());
        AppendEntry(folder, kRecordA, TestSignOff("seven"), TestSigner(), TestClock());
        c.change(folder, other);
        try {
            AppendEntry(folder, kRecordA, TestSignOff("eight"), TestSigner(), TestClock());
            ADD_FAILURE() << "appended to a changed journal";
        } catch (const JournalError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
        // The refused append must not have written entry 8.
        EXPECT_FALSE(fs::exists(folder / "000008.json"));
    }
}

// Two forked processes append to one journal at once; every entry of both must end up in one
// intact chain with no entry lost or repeated.
TEST(JournalAppend, TwoProcessesAppending200TimesEachLoseNothing) {
    TemporaryFolder dir;
    const fs::path folder = dir.path() / "race.journal";
    constexpr int kEach = 200;
    pid_t children[2] = {};
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        // Child branch: errors are printed and turned into exit status 1, which the parent checks.
        if (children[p] == 0) {
            int status = 0;
            try {
                const Signer signer{"writer" + std::to_string(p), "", "host", "0.1"};
                for (int i = 0; i < kEach; ++i)
                    AppendEntry(
                        folder, kRecordA,
                        TestSignOff("process " + std::to_string(p) + " #" + std::to_string(i)),
                        signer, [] {
                            // Floored to whole seconds because the clock must return sys_seconds.
                            return std::chrono::floor<std::chrono::seconds>(
                                std::chrono::system_clock::now());
                        });
            } catch (const std::exception& e) {
                std::fprintf(stderr, "child %d: %s\n", p, e.what());
                status = 1;
            }
            ::_exit(status);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child counts as passing only when it exited normally with status 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const JournalCheck check = CheckJournal(folder, kRecordA);
    EXPECT_TRUE(check.intact()) << Faults(check);
    // 2 × 200 = 400 entries expected.
    ASSERT_EQ(check.entries.size(), 2u * kEach);
    std::set<std::string> comments;
    for (const JournalEntry& entry : check.entries)
        comments.insert(entry.Field("comment"));
    // Every comment is distinct, so 400 distinct comments among 400 entries means each append
    // appears exactly once.
    EXPECT_EQ(comments.size(), 2u * kEach);  // every append is there once
    // No temporary file was left behind.
    for (const auto& file : fs::directory_iterator(folder))
        EXPECT_FALSE(file.path().filename().string().starts_with('.')) << file.path();
}

// The shell recipes of docs/journal-format.md, as written there.
std::vector<std::string> DocumentedRecipes() {
    // HALVIK_SOURCE_DIR locates the source tree; only fenced sh blocks after the section heading
    // are collected.
    const std::string doc = ReadText(fs::path(HALVIK_SOURCE_DIR) / "docs" / "journal-format.md");
    const std::size_t section = doc.find("## Checking a journal with standard tools");
    std::vector<std::string> recipes;
    // If the heading is missing, section is npos, find returns npos too and no recipe is
    // collected, which the test's size check then reports.
    for (std::size_t at = doc.find("```sh\n", section); at != std::string::npos;
         at = doc.find("```sh\n", at)) {
        // Skips the six characters of the opening fence line.
        at += 6;
        const std::size_t end = doc.find("```", at);
        recipes.push_back(doc.substr(at, end - at));
        // Continues after the closing fence, so it is not taken for the next opening one.
        at = end + 3;
    }
    return recipes;
}

// Writes the script into the folder, runs it there with bash and returns stdout and stderr
// together.
std::string RunScript(const std::string& script, const fs::path& folder) {
    const fs::path file = folder / "recipe.sh";
    WriteText(file, script);
    const std::string command = "cd '" + folder.string() + "' && bash recipe.sh 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    // Reads until fread returns 0, at end of output.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

// Resumes after the inserted text, so a replacement that contains `from` is not replaced again;
// e.g. ENTRY becomes NAME.journal/000001.json once.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST(JournalDocument, JqAndSha256sumRecipesAgreeWithTheLibrary) {
    // Skipped rather than failed where jq is not installed.
    if (std::system("jq --version >/dev/null 2>&1") != 0)
        HALVIK_SKIP_FOR_PACKAGE("jq", "the documented recipe runs jq");
    const std::vector<std::string> recipes = DocumentedRecipes();
    // Exactly two recipes: recipes[0] digests one entry named by ENTRY, recipes[1] checks the
    // whole chain.
    ASSERT_EQ(recipes.size(), 2u);
    TemporaryFolder dir;
    // A record file needs only its sha256 for the chain recipe.
    WriteText(dir.path() / "NAME.halvik", "{\"sha256\":\"" + kRecordA + "\"}\n");
    const fs::path folder = dir.path() / "NAME.journal";
    auto clock = TestClock();
    // Texts that a careless recipe would get wrong: line feeds, tabs, quotes, backslashes,
    // non-ASCII letters of several lengths, right-to-left text and a name that sorts first.
    const Signer signer{"zoë", "Zoë Ångström, \"QA\"", "qa-pc", "0.1"};
    // Four entries: two sign-offs with awkward texts and one correction of entry 2 whose fields
    // and reason also hold line feeds.
    AppendEntry(folder, kRecordA, SignOffEntry("approved", "", true), signer, clock);
    AppendEntry(folder, kRecordA,
                SignOffEntry("reviewed", "Tür offen\nzweite Zeile\twith \\ and \"quotes\"", false),
                signer, clock);
    AppendEntry(folder, kRecordA, SignOffEntry("reviewed", "تم فحص السجل 温度 😀", false), signer,
                clock);
    AppendEntry(folder, kRecordA,
                CorrectionEntry(2, {{"comment", "a\nb"}, {"meaning", "approved"}}, "typo\n"),
                signer, clock);
    const JournalCheck check = CheckJournal(folder, kRecordA);
    ASSERT_TRUE(check.intact()) << Faults(check);
    for (const JournalEntry& entry : check.entries) {
        SCOPED_TRACE(entry.sequence);
        const std::string file = "NAME.journal/" + EntryFileName(entry.sequence);
        const std::string output = RunScript(Replace(recipes[0], "ENTRY", file), dir.path());
        // The per-entry recipe prints two lines, the digest it computes and the sha256 stored in
        // the entry; both must equal what the library computes.
        EXPECT_EQ(output, EntryDigest(entry) + "\n" + entry.sha256 + "\n");
    }
    EXPECT_EQ(RunScript(recipes[1], dir.path()), "checked 4 entries, head " + check.head() + "\n");
    // The chain recipe finds a changed entry too.
    std::string text = ReadText(folder / "000003.json");
    // Both emoji take four bytes in UTF-8, so the file keeps its length and only the digest
    // differs.
    text.replace(text.find("😀"), 4, "😁");
    WriteText(folder / "000003.json", text);
    EXPECT_NE(RunScript(recipes[1], dir.path()).find("entry 3: changed"), std::string::npos);
}

TEST(JournalEntryText, ReadBackAsWritten) {
    JournalEntry entry;
    entry.sequence = 2;
    entry.record = kRecordA;
    entry.prev = kRecordB;
    entry.time = std::chrono::sys_days(std::chrono::year(2026) / 3 / 1);
    entry.account = "ana";
    entry.host = "h";
    entry.programVersion = "0.1";
    entry.kind = EntryKind::SignOff;
    entry.fields = {{"meaning", "approved"}, {"comment", "ok"}, {"password_checked", "no"}};
    // Sealed before writing, so the text carries its digest and the parsed entry can equal it
    // field for field.
    entry = SealEntry(entry);
    const std::string text = EntryText(entry);
    EXPECT_TRUE(
        text.starts_with("{\"format\":\"halvik-journal-entry\",\"version\":1,\"sequence\":2,"));
    EXPECT_EQ(ParseEntry(text, "f"), entry);
    // Length-prefixed pieces: "halvik-journal-entry" is 20 bytes and "1" is 1, so
    // "20:halvik-journal-entry\n" (24) plus "1:1\n" (4) gives the 28 characters compared.
    EXPECT_EQ(EntryDigestInput(entry).substr(0, 28), "20:halvik-journal-entry\n1:1\n");
}

// Each case alters one thing in the text of a valid sealed entry; the parser must refuse it, say
// why and name the file it was given.
TEST(JournalEntryText, RefusedEntries) {
    JournalEntry good;
    good.sequence = 1;
    good.record = kRecordA;
    good.account = "ana";
    good.kind = EntryKind::SignOff;
    good.fields = {{"meaning", "approved"}, {"comment", ""}, {"password_checked", "no"}};
    good = SealEntry(good);
    const std::string text = EntryText(good);
    auto with = [&text](const std::string& from, const std::string& to) {
        return Replace(text, from, to);
    };
    struct Case {
        const char* name;
        std::string text;
        const char* words;
    };
    const Case cases[] = {
        {"member twice", with("\"kind\":", "\"host\":\"x\",\"kind\":"), "given twice"},
        {"field twice", with("\"comment\":\"\"", "\"comment\":\"\",\"comment\":\"x\""),
         "given twice"},
        {"unknown member", with("\"kind\":", "\"note\":\"x\",\"kind\":"), "entries do not have"},
        {"unknown field", with("\"comment\":", "\"extra\":\"x\",\"comment\":"), "does not take"},
        {"missing field", with("\"comment\":\"\",", ""), "\"comment\" is missing"},
        {"bad meaning", with("approved", "approve"), "meaning"},
        {"control character", with("\"comment\":\"\"", "\"comment\":\"\\u0007\""), "control"},
        {"not UTF-8", with("\"ana\"", "\"an\xff\""), "not UTF-8"},
        {"other version", with("\"version\":1", "\"version\":2"), "version"},
        {"first entry naming a previous one",
         with("\"prev\":\"\"", "\"prev\":\"" + kRecordB + "\""), "first entry"},
        {"nested value", with("\"comment\":\"\"", "\"comment\":[\"\"]"), "nested"},
        {"a number where a text belongs", with("\"host\":\"\"", "\"host\":5"), "not a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards against a replacement that found nothing, which would parse the valid text
        // instead.
        ASSERT_NE(c.text, text);
        try {
            (void)ParseEntry(c.text, "000001.json");
            ADD_FAILURE() << "accepted";
        } catch (const JournalError& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("000001.json"), std::string::npos) << e.what();
        }
    }
}

// A correction must name an existing entry that is not itself a correction, and may change only
// fields that entry's kind has.
TEST(JournalAppend, CorrectionsMustNameAnEarlierEntryOfAKindThatHasTheField) {
    TemporaryFolder dir;
    const fs::path folder = dir.path() / "a.journal";
    auto clock = TestClock();
    AppendEntry(folder, kRecordA, TestSignOff("x"), TestSigner(), clock);
    struct Case {
        const char* name;
        NewEntry entry;
    };
    const Case cases[] = {
        {"no such entry", CorrectionEntry(7, {{"comment", "y"}}, "why")},
        {"a field a sign-off lacks", CorrectionEntry(1, {{"decision", "released"}}, "why")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(AppendEntry(folder, kRecordA, c.entry, TestSigner(), clock), JournalError);
    }
    // A reason of only spaces is refused when the correction is built, before any append.
    EXPECT_THROW(CorrectionEntry(1, {{"comment", "y"}}, "  "), JournalError);
    // Accepted as entry 2, which the next case then tries to correct.
    AppendEntry(folder, kRecordA, CorrectionEntry(1, {{"comment", "y"}}, "why"), TestSigner(),
                clock);
    // A correction of a correction is refused: the original is what gets corrected.
    EXPECT_THROW(AppendEntry(folder, kRecordA, CorrectionEntry(2, {{"comment", "z"}}, "why"),
                             TestSigner(), clock),
                 JournalError);
    // The refused appends left nothing: only the sign-off and its correction are there.
    EXPECT_EQ(CheckJournal(folder, kRecordA).entries.size(), 2u);
}

// CurrentSigner must fill the account, host and program version; the full name is not checked.
TEST(JournalSigner, ComesFromTheUserDatabase) {
    const Signer signer = CurrentSigner();
    EXPECT_FALSE(signer.account.empty());
    EXPECT_FALSE(signer.host.empty());
    EXPECT_FALSE(signer.programVersion.empty());
}

TEST(Reasons, DefaultsFileAndRefusals) {
    TemporaryFolder dir;
    // No reasons.toml in the folder gives the seven default reasons.
    EXPECT_EQ(LoadReasons(dir.path() / "reasons.toml"), DefaultReasons());
    EXPECT_EQ(DefaultReasons().size(), 7u);
    const auto reasons = ParseReasons(
        "[[reason]]\ncode = \"defrost\"\nlabel = \"Abtauen\"\ncomment_required = false\n",
        "r.toml");
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], (ReasonCode{"defrost", "Abtauen", false}));
    struct Case {
        const char* text;
        const char* words;
    };
    // Refused texts: a code given twice, a code with capitals and a space, no label, a non-boolean
    // flag, an unknown key, no [[reason]] table and a syntax error reported with file and line.
    const Case cases[] = {
        {"[[reason]]\ncode = \"a\"\nlabel = \"A\"\n[[reason]]\ncode = \"a\"\nlabel = \"B\"\n",
         "given twice"},
        {"[[reason]]\ncode = \"Door Open\"\nlabel = \"A\"\n", "code"},
        {"[[reason]]\ncode = \"a\"\n", "no label"},
        {"[[reason]]\ncode = \"a\"\nlabel = \"A\"\ncomment_required = \"yes\"\n", "true or false"},
        {"[[reason]]\ncode = \"a\"\nlabel = \"A\"\ncolour = 1\n", "unknown key"},
        {"reason = 1\n", "no [[reason]]"},
        {"[[reason]\n", "r.toml:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)ParseReasons(c.text, "r.toml");
            ADD_FAILURE() << "accepted";
        } catch (const JournalError& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace halvik
