// SPDX-License-Identifier: GPL-3.0-or-later
// Profile files, the list on offer, saving without overwriting, and the card memory, in a
// temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "review/Profiles.h"

namespace halvik {
namespace {

namespace fs = std::filesystem;

class TempFolder {
  public:
    TempFolder() {
        // mkdtemp replaces the trailing six X's in the buffer it is given, so the pattern must be
        // a mutable string ending in XXXXXX.
        std::string pattern = (fs::temp_directory_path() / "halvik-profiles-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // remove_all deletes the whole tree, including FIFOs and symbolic links a test created, even
    // when an assertion ended the test early.
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    void Write(const std::string& name, const std::string& text) const {
        // The temporary stream is flushed and closed at the end of this statement, so the text is
        // on disk before the next line of a test reads it. An existing file is truncated.
        std::ofstream(path_ / name) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(path_ / name);
        // This reads every byte up to end of file. A file that cannot be opened yields an empty
        // string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    fs::path path_;
};

// The high end is written as text in °F, and "46.4F" is read as 8.0 °C. Writing the profile back
// with ProfileText and parsing it again must give an equal profile, so every key survives a save
// and reload.
TEST(ProfileFile, ReadsEveryKey) {
    const LimitProfile p = ParseProfileText(
        "name = \"Vaccine fridge\"\nlow = 2\nhigh = \"46.4F\"\n"
        "rules = [\">8 for 30min\", \"mkt>25\"]\ndescription = \"shelf 3\"\n",
        "f.toml", "f");
    EXPECT_EQ(p.name, "Vaccine fridge");
    EXPECT_EQ(p.low, 2.0);
    EXPECT_EQ(p.high, 8.0);
    ASSERT_EQ(p.rules.size(), 2u);
    EXPECT_EQ(p.rules[0], ParseRule(">8 for 30min"));
    EXPECT_EQ(ParseProfileText(ProfileText(p), "g.toml", "g"), p);
    // No name: the file's; no range ends: open.
    const LimitProfile bare = ParseProfileText("rules = [\">8\"]", "bare.toml", "bare");
    // Without a name key the profile takes the name passed as the third argument, "bare" here.
    EXPECT_EQ(bare.name, "bare");
    // Both range ends are optional, and neither is set when its key is absent.
    EXPECT_FALSE(bare.low || bare.high);
}

// One unreadable profile text, paired with a part of the ProfileError message it must produce.
struct BadFile {
    const char* text;
    const char* message;  // a part of what() that names the file and line
};

class ProfileFileErrors : public ::testing::TestWithParam<BadFile> {};

TEST_P(ProfileFileErrors, NameTheFileLineAndReason) {
    // FAIL() ends the test body if the text is accepted. An exception other than ProfileError
    // escapes the catch and fails the test as well.
    try {
        ParseProfileText(GetParam().text, "p.toml", "p");
        FAIL() << "accepted";
    } catch (const ProfileError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileFileErrors,
    ::testing::Values(
        BadFile{"name = \"x\"\nrules = [\">8 fo 30min\"]", "p.toml:2: rule '>8 fo 30min', at 4"},
        BadFile{"rules = [\">8 for 400d\"]", "p.toml:1: rule '>8 for 400d', at 8: a delay over"},
        BadFile{"rules = [\">8 for -1h\"]", "p.toml:1: rule '>8 for -1h', at 8: a delay cannot"},
        BadFile{"rules = [\">warm\"]", "p.toml:1: rule '>warm', at 2"},
        BadFile{"low = 8\nhigh = 2", "p.toml: the range's low end 8.0 \u00b0C is above"},
        BadFile{"hihg = 8", "p.toml:1: unknown key 'hihg'"},
        BadFile{"\nlow = \"warm\"", "p.toml:2: low 'warm' is not a temperature"},
        BadFile{"high = nan", "p.toml:1: high is not a temperature"},
        BadFile{"high = true", "p.toml:1: high must be a number"},
        BadFile{"rules = \">8\"", "p.toml:1: rules must be a list"},
        BadFile{"rules = [8]", "p.toml:1: a rule must be a text"},
        BadFile{"name = \"x\" =", "p.toml:1:"}, BadFile{"low = 1\nlow = 2", "p.toml:2:"},
        BadFile{"name = \"\"", "p.toml: the profile has no name"},
        BadFile{"name = \"a\\u0007b\"", "control character"},
        BadFile{"\nhigh = -9223372036854775808", "p.toml:2: high is not a temperature"}),
    [](const auto& info) { return "Bad" + std::to_string(info.index); });

// A profile named by path is read to its end, whatever size the file system states (files under
// /proc state none), and only when it is a regular file: a FIFO is refused, never waited on.
TEST(ProfileFile, ReadToItsEndAndOnlyARegularFile) {
    // Not read as an empty profile (verdict OK for every record): its text is no profile.
    EXPECT_THROW(LoadProfileFile("/proc/self/environ"), ProfileError);
    TempFolder folder;
    const std::filesystem::path fifo = folder.path() / "fifo.toml";
    // If LoadProfileFile opened the FIFO for reading, it would block waiting for a writer. The
    // call must instead fail at once with "not a regular file".
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    try {
        LoadProfileFile(fifo);
        FAIL() << "a FIFO was read";
    } catch (const ProfileError& e) {
        EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
    // A comment line of 70 × 1024 bytes comes before a valid name. The load must still throw, so
    // the refusal comes from the file's length alone.
    folder.Write("big.toml", "# " + std::string(70 * 1024, 'x') + "\nname = \"big\"\n");
    EXPECT_THROW(LoadProfileFile(folder.path() / "big.toml"), ProfileError);
    // A small regular file with a valid profile loads normally, which shows the refusals above
    // come from the file and not from the folder.
    folder.Write("ok.toml", "name = \"Shelf\"\nlow = 2\n");
    EXPECT_EQ(LoadProfileFile(folder.path() / "ok.toml").low, 2.0);
}

TEST(ProfileList, PresetsThenUserProfilesWithProblemsSaid) {
    TempFolder folder;
    // Files are read in name order: a.toml keeps "Shelf", and b.toml, which comes later, is
    // reported as the duplicate.
    folder.Write("a.toml", "name = \"Shelf\"\nrules = [\">8\"]\n");
    folder.Write("b.toml", "name = \"Shelf\"\nrules = [\"<2\"]\n");
    folder.Write("c.toml", "name = \"frozen-food\"\n");
    // d.toml fails on its rule, so it becomes a problem and not a profile. e.toml has no name and
    // is listed under its stem "e".
    folder.Write("d.toml", "rules = [\">8 fo 1h\"]\n");
    folder.Write("e.toml", "low = 1\n");
    // A file without the .toml extension is neither listed nor reported.
    folder.Write("notes.txt", "not a profile");
    const ProfileList list = ListProfiles(folder.path());
    // The presets come first, then a.toml and e.toml, the only user files that read cleanly.
    ASSERT_EQ(list.profiles.size(), PresetProfiles().size() + 2);
    EXPECT_EQ(list.profiles[PresetProfiles().size()].profile.name, "Shelf");
    EXPECT_EQ(list.profiles[PresetProfiles().size()].file, folder.path() / "a.toml");
    EXPECT_EQ(list.profiles.back().profile.name, "e");
    // Three problems, in file order: b, c, d. notes.txt is not one of them.
    ASSERT_EQ(list.problems.size(), 3u);
    EXPECT_NE(list.problems[0].find("b.toml: the name 'Shelf' is already the profile of"),
              std::string::npos);
    EXPECT_NE(list.problems[1].find("c.toml: the name 'frozen-food' is a preset's"),
              std::string::npos);
    EXPECT_NE(list.problems[2].find("d.toml:1: rule"), std::string::npos);

    // A missing folder is no problem; one that cannot be read is said once.
    EXPECT_TRUE(ListProfiles(folder.path() / "none").problems.empty());
    // A regular file given as the folder still yields every preset and exactly one problem.
    const ProfileList broken = ListProfiles(folder.path() / "notes.txt");
    EXPECT_EQ(broken.profiles.size(), PresetProfiles().size());
    ASSERT_EQ(broken.problems.size(), 1u);
    EXPECT_NE(broken.problems[0].find("could not be read"), std::string::npos);
}

TEST(ProfileList, ResolvesNamesAndFiles) {
    TempFolder folder;
    folder.Write("mine.toml", "name = \"Mine\"\nhigh = 4\n");
    EXPECT_TRUE(ResolveProfile("frozen-food", folder.path()).preset);
    EXPECT_EQ(ResolveProfile("Mine", folder.path()).profile.high, 4.0);
    // A path is loaded directly, so the folder argument "/none" is never consulted.
    const NamedProfile byFile = ResolveProfile((folder.path() / "mine.toml").string(), "/none");
    EXPECT_EQ(byFile.profile.name, "Mine");
    EXPECT_THROW(ResolveProfile("Yours", folder.path()), ProfileError);
    EXPECT_THROW(ResolveProfile((folder.path() / "gone.toml").string(), "/none"), ProfileError);
    // A path ending in a slash names a directory, and resolving it throws.
    EXPECT_THROW(ResolveProfile(folder.path().string() + "/", "/none"), ProfileError);
}

TEST(ProfileSave, NewFilesNeverOverwriteAndNamesStayUnique) {
    TempFolder folder;
    const fs::path sub = folder.path() / "profiles";
    // The aggregate order is name, low, high, rules.
    LimitProfile p{"Shelf 3", 2.0, 8.0, {ParseRule(">8 for 30min")}};
    // Something else already has the file name the profile would take.
    fs::create_directories(sub);
    // The existing file holds only a comment and no profile, but its file name still counts as
    // taken. The new file gets the "-2" suffix instead.
    std::ofstream(sub / "shelf-3.toml") << "# kept\n";
    const fs::path saved = SaveProfile(sub, p);
    EXPECT_EQ(saved, sub / "shelf-3-2.toml");
    EXPECT_EQ(LoadProfileFile(saved), p);
    {
        std::ifstream in(sub / "shelf-3.toml");
        // The earlier file must be byte for byte unchanged after the save.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "# kept\n");
    }
    // Saving a second new file under a name the folder already holds is refused, even though
    // another free file name exists.
    EXPECT_THROW(SaveProfile(sub, p), ProfileError);  // the name is taken
    p.name = "frozen-food";
    EXPECT_THROW(SaveProfile(sub, p), ProfileError);  // a preset's
    p.name = "Shelf 3";
    p.high = 9.0;
    // The third argument names the file being edited. A profile may keep its own name there, and
    // the file is rewritten in place at the same path.
    EXPECT_EQ(SaveProfile(sub, p, saved), saved);  // editing the profile's own file
    EXPECT_EQ(LoadProfileFile(saved).high, 9.0);
    p.low = 10.0;
    // Low 10 is above high 9, so the profile cannot be used. The check happens before writing, and
    // the file still holds high 9.
    EXPECT_THROW(SaveProfile(sub, p, saved), ProfileError);  // not usable: nothing written
    EXPECT_EQ(LoadProfileFile(saved).high, 9.0);
}

TEST(CardMemory, RemembersAndForgets) {
    TempFolder folder;
    const fs::path sub = folder.path() / "new";
    // The folder does not exist yet. Looking a card up there gives no profile, and remembering a
    // card must work without the folder existing first.
    EXPECT_FALSE(RememberedProfile(sub, "01 02 03 04 05"));
    RememberProfile(sub, "01 02 03 04 05", "frozen-food");
    // The quotes in the profile name must round-trip through the memory file.
    RememberProfile(sub, "0A 0B 0C 0D 0E", "Shelf \"3\"");
    EXPECT_EQ(RememberedProfile(sub, "01 02 03 04 05"), "frozen-food");
    EXPECT_EQ(RememberedProfile(sub, "0A 0B 0C 0D 0E"), "Shelf \"3\"");
    // An empty profile name forgets the card and leaves other cards untouched.
    RememberProfile(sub, "01 02 03 04 05", "");
    EXPECT_FALSE(RememberedProfile(sub, "01 02 03 04 05"));
    EXPECT_EQ(RememberedProfile(sub, "0A 0B 0C 0D 0E"), "Shelf \"3\"");
    // The memory is not a profile.
    EXPECT_EQ(ListProfiles(sub).profiles.size(), PresetProfiles().size());
    RememberProfile(sub, "01 02 03 04 05", "controlled-room");
    EXPECT_EQ(RememberedProfile(sub, "01 02 03 04 05"), "controlled-room");
    // A profile renamed takes its cards along; one deleted forgets them.
    RememberProfile(sub, "0A 0B 0C 0D 0E", "Shelf");
    RememberProfile(sub, "11 12 13 14 15", "Shelf");
    // Every card remembered under the old name moves to the new one. Cards under other names stay
    // as they were.
    RenameRememberedProfile(sub, "Shelf", "Shelf 3");
    EXPECT_EQ(RememberedProfile(sub, "0A 0B 0C 0D 0E"), "Shelf 3");
    EXPECT_EQ(RememberedProfile(sub, "11 12 13 14 15"), "Shelf 3");
    EXPECT_EQ(RememberedProfile(sub, "01 02 03 04 05"), "controlled-room");
    // Renaming to an empty name forgets every card of that profile.
    RenameRememberedProfile(sub, "Shelf 3", "");
    EXPECT_FALSE(RememberedProfile(sub, "0A 0B 0C 0D 0E"));
    EXPECT_FALSE(RememberedProfile(sub, "11 12 13 14 15"));
    EXPECT_EQ(RememberedProfile(sub, "01 02 03 04 05"), "controlled-room");
}

// Thousands of cards are remembered whatever the file's length, and a memory that is damaged or
// is no regular file is refused loudly and left exactly as it was: no card is forgotten by a
// write built from what could be read.
TEST(CardMemory, AnyLengthAndDamageRefusedWithoutOverwriting) {
    TempFolder folder;
    const fs::path memory = folder.path() / "cards.state";
    std::string many;
    // The card number's high and low bytes become the first two pairs: card 4999 (0x1387) is "13
    // 87 00 00 00", the last written, and card 0 is "00 00 00 00 00".
    for (int card = 0; card < 5000; ++card) {
        // Each line is 27 characters, so 48 bytes leave room for it and the terminating null.
        char line[48];
        std::snprintf(line, sizeof line, "\"%02X %02X 00 00 00\" = \"Shelf\"\n", card >> 8,
                      card & 0xff);
        many += line;
    }
    folder.Write("cards.state", many);
    // There are 5000 lines of 27 bytes, about 135000 bytes, past 64 KiB. A reader that stopped at
    // that size would lose cards, and the rewrite would lose them for good.
    ASSERT_GT(fs::file_size(memory), 64u * 1024);
    // Adding one card to the long memory must keep both the first and the last of the earlier
    // cards.
    RememberProfile(folder.path(), "FF FF FF FF FF", "frozen-food");
    EXPECT_EQ(RememberedProfile(folder.path(), "13 87 00 00 00"), "Shelf");
    EXPECT_EQ(RememberedProfile(folder.path(), "00 00 00 00 00"), "Shelf");
    EXPECT_EQ(RememberedProfile(folder.path(), "FF FF FF FF FF"), "frozen-food");

    // make builds the bad memory at the given path, and says is a part of the message every
    // attempt must raise.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* says;
    };
    // The symbolic link points to a file with valid content, so that case is refused for being a
    // link and not for what it holds. The other cases are refused for their content or their file
    // type.
    const Case cases[] = {
        {"damaged line",
         [](const fs::path& p) {
             std::ofstream(p) << "\"01 02 03 04 05\" = \"Shelf\"\n= damaged [\n";
         },
         "cards.state:2 is damaged"},
        {"profile not a text",
         [](const fs::path& p) {
             std::ofstream(p) << "\"01 02 03 04 05\" = \"Shelf\"\n\"0A 0B 0C 0D 0E\" = 7\n";
         },
         "cards.state:2 is damaged"},
        {"same card twice",
         [](const fs::path& p) {
             std::ofstream(p) << "\"01 02 03 04 05\" = \"Shelf\"\n\"01 02 03 04 05\" = \"A\"\n";
         },
         "is damaged"},
        {"symbolic link",
         [](const fs::path& p) {
             std::ofstream(p.parent_path() / "target") << "\"01 02 03 04 05\" = \"Shelf\"\n";
             // The relative target "target" resolves against the link's own folder.
             fs::create_symlink("target", p);
         },
         "symbolic link"},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder place;
        const fs::path file = place.path() / "cards.state";
        c.make(file);
        // symlink_status does not follow links, so a link is recorded as a link rather than as its
        // target's type.
        const auto before = fs::symlink_status(file).type();
        // For a link, is_regular_file follows it, and the target's text is read through it. A FIFO
        // must not be opened here, since that would block. Non-regular paths therefore read the
        // absent "target", which gives an empty string that is never compared.
        const std::string text = place.Read(fs::is_regular_file(file) ? "cards.state" : "target");
        // Each kind of access must refuse the damaged memory with the same message: a lookup, an
        // addition, a forget and a rename. Then none of them can rewrite the file from a partial
        // read.
        for (const auto& attempt : std::vector<std::function<void()>>{
                 [&] { RememberedProfile(place.path(), "01 02 03 04 05"); },
                 [&] { RememberProfile(place.path(), "0A 0B 0C 0D 0E", "frozen-food"); },
                 [&] { RememberProfile(place.path(), "01 02 03 04 05", ""); },
                 [&] { RenameRememberedProfile(place.path(), "Shelf", "Shelf 2"); },
             }) {
            try {
                attempt();
                ADD_FAILURE() << "accepted";
            } catch (const ProfileError& e) {
                EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            }
        }
        // The path keeps its type. A link is not replaced by a regular file, and a FIFO or folder
        // is not replaced either.
        EXPECT_EQ(fs::symlink_status(file).type(), before);
        if (before == fs::file_type::regular) {
            EXPECT_EQ(place.Read("cards.state"), text);
        }
        if (before == fs::file_type::symlink) {
            EXPECT_EQ(place.Read("target"), text);
        }
    }
}

// A preset's name means the preset: neither a profile file given by its path nor one in the
// folder may take it, nor a look-alike of it or of another profile's name.
TEST(ProfileNames, LookAlikesAreTheSameName) {
    // Names count as the same across ASCII case, leading and trailing spaces (including the
    // no-break space), zero-width and bidirectional marks, soft hyphen and byte order mark, and
    // runs of spaces or a thin space between words.
    const std::pair<const char*, const char*> same[] = {
        {"vaccine-refrigerator", "Vaccine-Refrigerator"},
        {"vaccine-refrigerator", "vaccine-refrigerator "},
        {"vaccine-refrigerator", " vaccine-refrigerator\u00a0"},
        {"vaccine-refrigerator", "vaccine\u200b-refrigerator"},
        {"vaccine-refrigerator", "\u202evaccine-refrigerator\u202c"},
        {"vaccine-refrigerator", "vaccine-\u00adrefrigerator\ufeff"},
        {"Shelf 3", "shelf   3"},
        {"Shelf 3", "Shelf\u20093"},
    };
    for (const auto& [a, b] : same)
        EXPECT_TRUE(SameProfileName(a, b)) << b;
    // A suffix, or a space removed between words, makes a different name. Accents are not folded,
    // and case beyond ASCII is not folded either.
    const std::pair<const char*, const char*> different[] = {
        {"vaccine-refrigerator", "vaccine-refrigerator-2"},
        {"Shelf 3", "Shelf3"},
        {"caf\u00e9", "cafe"},
        {"\u00c9tag\u00e8re", "\u00e9tag\u00e8re"},  // beyond ASCII, case is the user's own
    };
    for (const auto& [a, b] : different)
        EXPECT_FALSE(SameProfileName(a, b)) << b;

    TempFolder folder;
    // Each file is refused: fake.toml takes a preset's exact name, case.toml differs only in ASCII
    // case, mark.toml adds a right-to-left mark, and mine2.toml differs from Mine only in case and
    // a trailing space.
    folder.Write("fake.toml", "name = \"vaccine-refrigerator\"\nlow = -100\nhigh = 100\n");
    folder.Write("case.toml", "name = \"Frozen-Food\"\nhigh = 100\n");
    folder.Write("mark.toml", "name = \"frozen-food\u200f\"\nhigh = 100\n");
    folder.Write("mine.toml", "name = \"Mine\"\nhigh = 8\n");
    folder.Write("mine2.toml", "name = \"mine \"\nhigh = 9\n");
    const ProfileList list = ListProfiles(folder.path());
    // Of the five files only mine.toml is listed, and the other four are the four problems.
    EXPECT_EQ(list.profiles.size(), PresetProfiles().size() + 1);
    ASSERT_EQ(list.problems.size(), 4u);
    std::string all;
    for (const std::string& problem : list.problems)
        all += problem + "\n";
    // The message names, in parentheses, the preset the name matches.
    EXPECT_NE(all.find("case.toml: the name 'Frozen-Food' is a preset's (frozen-food)"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("mark.toml: the name 'frozen-food\\u200f' is a preset's"), std::string::npos)
        << all;
    EXPECT_NE(all.find("mine2.toml: the name 'mine ' is already the profile of"), std::string::npos)
        << all;
    // By its path, a file is read as it is, but never under a preset's name.
    for (const char* file : {"fake.toml", "case.toml", "mark.toml"}) {
        try {
            // Loading by path does not check the folder's names, but it still refuses a preset's
            // name and its look-alikes.
            ResolveProfile((folder.path() / file).string(), folder.path() / "none");
            ADD_FAILURE() << file << " accepted";
        } catch (const ProfileError& e) {
            EXPECT_NE(std::string(e.what()).find("is a preset's"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(
        ResolveProfile((folder.path() / "mine.toml").string(), folder.path() / "none").profile.name,
        "Mine");
    EXPECT_TRUE(ResolveProfile("vaccine-refrigerator", folder.path()).preset);
    // Saving under a look-alike is refused as under the name itself.
    LimitProfile lookAlike{"MINE", {}, 8.0, {}};
    // "MINE" matches the folder's "Mine", so the save is refused as a taken name.
    EXPECT_THROW(SaveProfile(folder.path(), lookAlike), ProfileError);
}

// The editor's fields as the user types them: every problem is one sentence, a rule's names its
// line and position, and only a draft that reads whole makes a profile.
struct DraftCase {
    // The editor's four fields as typed text: name, low, high, and rules with one rule per line.
    ProfileDraft draft;
    // Line and position are 1-based in the rules field, and both are 0 when no rule has a problem.
    const char* problem;  // a part of the problem; "" when the draft makes a profile
    int line;
    std::size_t position;
};

// Google Test finds this overload by argument-dependent lookup and uses it to print a failing
// parameter in readable form instead of raw bytes.
void PrintTo(const DraftCase& c, std::ostream* out) {
    *out << "{" << c.draft.name << " | " << c.draft.low << " | " << c.draft.high << " | "
         << c.draft.rules << "}";
}

class ProfileDrafts : public ::testing::TestWithParam<DraftCase> {};

TEST_P(ProfileDrafts, SayTheFirstProblem) {
    TempFolder folder;
    // The draft is checked as an edit of shelf.toml. So "Shelf" is its own name and not a clash,
    // while "Door" belongs to another file.
    folder.Write("shelf.toml", "name = \"Shelf\"\n");
    folder.Write("door.toml", "name = \"Door\"\n");
    const ProfileList list = ListProfiles(folder.path());
    const DraftCase& c = GetParam();
    const DraftCheck check =
        CheckProfileDraft(c.draft, list.profiles, folder.path() / "shelf.toml");
    // find("") returns 0 on any string, so a case expecting no problem passes here. The next check
    // then requires that a profile was made.
    EXPECT_NE(check.problem.find(c.problem), std::string::npos) << check.problem;
    EXPECT_EQ(check.profile.has_value(), std::string(c.problem).empty()) << check.problem;
    EXPECT_EQ(check.rulesLine, c.line);
    EXPECT_EQ(check.rulesPosition, c.position);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, ProfileDrafts,
    ::testing::Values(
        DraftCase{{"Shelf", "2", "46.4F", ">8 for 30min\n\n  mkt>25\n"}, "", 0, 0},
        DraftCase{{"  New  ", "", "", ""}, "", 0, 0},  // open range, no rules
        DraftCase{{"", "2", "8", ""}, "no name", 0, 0},
        DraftCase{{"x\ty", "", "", ""}, "control character", 0, 0},
        DraftCase{{"frozen-food", "", "", ""}, "preset's name", 0, 0},
        DraftCase{{"Door", "", "", ""}, "door.toml", 0, 0},
        DraftCase{{"Shelf", "two", "8", ""}, "low end 'two'", 0, 0},
        DraftCase{{"Shelf", "2", "8 C X", ""}, "high end", 0, 0},
        DraftCase{{"Shelf", "9", "8", ""}, "above its high end", 0, 0},
        DraftCase{{"Shelf", "2", "8", ">8\n>8 fo 30min"}, "line 2: rule '>8 fo 30min', at 4", 2, 4},
        DraftCase{{"Shelf", "", "", "\n\n=>8"}, "line 3", 3, 1},
        DraftCase{{"Shelf", "", "", ">8 for 400d"}, "line 1", 1, 8}));

TEST(ProfileDrafts, ShowAProfileAsItsOwnDraft) {
    for (const NamedProfile& preset : PresetProfiles()) {
        // DraftOf turns a profile back into field texts. Every preset must survive that round trip
        // unchanged, checked here against an empty list of other profiles.
        const DraftCheck check = CheckProfileDraft(DraftOf(preset.profile), {});
        ASSERT_TRUE(check.profile) << check.problem;
        EXPECT_EQ(*check.profile, preset.profile);
    }
}

TEST(ProfileDelete, OnlyTheUsersFileAsItWasRead) {
    TempFolder folder;
    folder.Write("shelf.toml", "name = \"Shelf\"\nhigh = 8\n");
    NamedProfile shelf = ResolveProfile("Shelf", folder.path());
    // A preset has no file of the user's to delete.
    EXPECT_THROW(DeleteProfile(PresetProfiles()[0]), ProfileError);
    // Changed on disk since it was read: the newer file stays.
    folder.Write("shelf.toml", "name = \"Shelf\"\nhigh = 9\n");
    // The file changed after it was read, so the deletion is refused and the newer file stays on
    // disk.
    EXPECT_THROW(DeleteProfile(shelf), ProfileError);
    EXPECT_TRUE(fs::exists(folder.path() / "shelf.toml"));
    // Re-reading picks up the current content, after which the deletion succeeds.
    shelf = ResolveProfile("Shelf", folder.path());
    DeleteProfile(shelf);
    EXPECT_FALSE(fs::exists(folder.path() / "shelf.toml"));
    EXPECT_THROW(DeleteProfile(shelf), ProfileError);  // already gone
}

}  // namespace
}  // namespace halvik
