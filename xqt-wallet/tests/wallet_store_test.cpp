// The wallet commands new, show and list through the built binary, each run with a private HOME.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "run_wallet.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"
#include "wallet_process.hpp"
#include "xqt/address.hpp"

namespace xqt {
namespace {

namespace fs = std::filesystem;
using testing::content_of;
using testing::entries;
using testing::Env;
using testing::mode_of;
using testing::put_file;
using testing::run_wallet;
using testing::RunResult;
using testing::TempDir;

// An address in canonical lower case that the program accepts. Tests store it when the wallet's
// own phrase does not matter, or when the address must not belong to the phrase.
constexpr std::string_view kZero = "xqt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc0ag7t";

// Splits at line feeds and drops them. Blank lines inside the text stay as empty strings, but a
// final line feed adds no element: "a\n\nb\n" gives three lines. The indexes and line counts in
// the tests rely on both.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of a report with one cause, as main prints it.
std::string report(std::string_view top, std::string_view cause) {
  // Tests compare the whole of stderr with this, so the blank line, the indent of four spaces and
  // the single final line feed all matter.
  return "Error: " + std::string(top) + "\n\nCaused by:\n    " + std::string(cause) + "\n";
}

// A private home directory, its wallet directory and how messages show that directory.
struct Home {
  // The order of these members matters: each initializer uses one declared before it, temp for
  // path, then path for wallets and env.
  TempDir temp;
  std::string path = temp / "home";
  std::string wallets = path + "/.xqt-wallet";
  Env env{{"HOME", path}};

  // Makes only the home itself. The wallet directory is left out on purpose, since several tests
  // check that the program makes it or that it stays absent.
  Home() { fs::create_directory(path); }
  std::string wallet(std::string_view name) const {
    return wallets + "/" + std::string(name) + ".json";
  }
  // A wallet file as `new` makes it: in a directory of mode 0700, with mode 0600, whatever the
  // umask of the test.
  void put_wallet(std::string_view name, std::string_view text) const {
    // No error if the directory exists, so a test can put several wallets. Each call sets the
    // directory back to 0700, so a test that wants another mode has to chmod after its last
    // put_wallet.
    fs::create_directories(wallets);
    fs::permissions(wallets, fs::perms::owner_all);
    put_file(wallet(name), text);
    fs::permissions(wallet(name), fs::perms::owner_read | fs::perms::owner_write);
  }
  RunResult run(const std::vector<std::string>& args) const { return run_wallet(args, env); }
  // Runs the program as run() does, but never as root, whom permission bits do not bind: a test
  // that runs as root gives the home, with everything in it, to the user nobody and runs a copy
  // of the program as nobody.
  RunResult run_unprivileged(const std::vector<std::string>& args) const {
    // Permission bits already bind an ordinary user, so no change of owner and no copy of the
    // program is needed.
    if (::geteuid() != 0) return run(args);
    // Mode 0701: nobody has to pass through this directory to reach the home and the program copy
    // below it, but need not list it.
    fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_exec);
    // The home must belong to the user who runs the program, or a test would meet a refusal over
    // ownership and not the mode it has set. Modes that matter are set before this call.
    testing::give_to(path, testing::kNobody);
    testing::RunOptions as_nobody;
    as_nobody.user = testing::kNobody;
    as_nobody.binary = testing::program_for_any_user(temp.path());
    testing::WalletProcess process(args, env, as_nobody);
    RunResult result;
    // The process has to end before its output is collected, so that out and err hold all it
    // wrote.
    result.status = process.finish();
    result.out = process.out();
    result.err = process.err();
    return result;
  }
};

std::string wallet_text(std::string_view name, std::string_view mnemonic,
                        std::string_view address) {
  // The record byte for byte, with two-space indents and no line feed at the end. Nothing is
  // escaped here, so a name or phrase with a quote or backslash would not give valid JSON.
  return "{\n  \"name\": \"" + std::string(name) + "\",\n  \"mnemonic\": \"" +
         std::string(mnemonic) + "\",\n  \"address\": \"" + std::string(address) + "\"\n}";
}

// Follows one wallet from the output of new to the file and back through show, so that all three
// must agree on address and phrase.
TEST(WalletNew, CreatesTheWalletThatShowPrints) {
  const Home home;
  const RunResult created = home.run({"new", "main"});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.err, "");
  const std::vector<std::string> lines = lines_of(created.out);
  // Five lines: the name, the address, a blank line, the notice and the phrase. This is an ASSERT
  // because the lines are indexed below.
  ASSERT_EQ(lines.size(), 5u) << created.out;
  EXPECT_EQ(lines[0], "Created wallet: main");
  ASSERT_TRUE(lines[1].starts_with("Address: "));
  // "Address: " is nine characters long; the rest of the line is the address.
  const std::string address = lines[1].substr(9);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "IMPORTANT: write down this 12-word seed phrase and keep it offline:");
  const std::string phrase = lines[4];

  // The file: exactly the pretty record, no final line feed; the address is SHA-256 of the
  // stored phrase.
  EXPECT_EQ(content_of(home.wallet("main")), wallet_text("main", phrase, address));
  // Decoding the printed address gives the raw bytes to compare with a digest computed here,
  // independently of the program's own derivation.
  const auto decoded = from_bech32(address);
  ASSERT_TRUE(decoded) << address;
  Address::Bytes digest;
  ::SHA256(reinterpret_cast<const unsigned char*>(phrase.data()), phrase.size(), digest.data());
  EXPECT_EQ(decoded->bytes(), digest);
  // Twelve words with single spaces between them hold eleven spaces.
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 11);

  EXPECT_EQ(mode_of(home.wallets), 0700u);
  EXPECT_EQ(mode_of(home.wallet("main")), 0600u);
  // Exactly one entry also shows that no temporary file is left beside the wallet.
  EXPECT_EQ(entries(home.wallets), std::set<std::string>{"main.json"});

  // Without --show-seed the phrase must not appear. Comparing the whole output, not just its
  // start, is what proves that.
  const RunResult shown = home.run({"show", "main"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, "Wallet: main\nAddress: " + address + "\n");
  const RunResult with_seed = home.run({"show", "--show-seed", "main"});
  EXPECT_EQ(with_seed.status, 0);
  EXPECT_EQ(with_seed.out, "Wallet: main\nAddress: " + address +
                               "\n\nSeed phrase (KEEP THIS SECRET):\n" + phrase + "\n");

  const RunResult second = home.run({"new", "second"});
  ASSERT_EQ(second.status, 0) << second.err;
  // A second wallet must get a fresh phrase. at() throws if the output is shorter than five lines,
  // where [] would read past the end.
  EXPECT_NE(lines_of(second.out).at(4), phrase);
}

// Starts from a HOME whose parent is missing too, so one run has to make three directories, each
// of them 0700.
TEST(WalletNew, MakesMissingParentsOwnerOnlyAndKeepsExistingModes) {
  const TempDir temp;
  const std::string home = temp / "a/b";
  const RunResult created = run_wallet({"new", "main"}, {{"HOME", home}});
  ASSERT_EQ(created.status, 0) << created.err;
  for (const std::string& dir : {temp / "a", temp / "a/b", temp / "a/b/.xqt-wallet"}) {
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
  }
  // 0751 differs from the 0700 that new gives to directories it makes, so a second run that reset
  // the mode of an existing one would show up below.
  ASSERT_EQ(::chmod(home.c_str(), 0751), 0);
  ASSERT_EQ(run_wallet({"new", "other"}, {{"HOME", home}}).status, 0);
  EXPECT_EQ(mode_of(home), 0751u);
}

TEST(WalletNew, NeverOverwritesAWallet) {
  const Home home;
  const std::string original = wallet_text("main", "the only copy", kZero);
  // The text need not be a phrase the program would make; it only has to be recognisable, to show
  // that the file is still the same afterwards.
  home.put_wallet("main", original);
  const RunResult again = home.run({"new", "main"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, report("failed to write wallet \"" + home.wallet("main") + "\"",
                              "File exists (os error 17)"));
  EXPECT_EQ(content_of(home.wallet("main")), original);
  // The refused attempt must not leave its temporary file either.
  EXPECT_EQ(entries(home.wallets), std::set<std::string>{"main.json"});
}

TEST(WalletNew, FailedWriteLeavesNoFileBehind) {
  const Home home;
  // 251 bytes and ".json" make a name one byte too long for the file system; the temporary file
  // has been written by the time linking it under that name fails.
  const std::string name(251, 'n');
  const RunResult created = home.run({"new", name});
  EXPECT_EQ(created.status, 1);
  EXPECT_EQ(created.out, "");
  EXPECT_EQ(created.err, report("failed to write wallet \"" + home.wallet(name) + "\"",
                                "File name too long (os error 36)"));
  // The directory stays, but the temporary file must have been removed after the link failed.
  EXPECT_TRUE(entries(home.wallets).empty());
}

TEST(WalletNew, UnwritableWalletDirectoryGetsNoFile) {
  const Home home;
  fs::create_directories(home.wallets);
  // 0500 lets the owner list and enter the directory but not create anything in it. Root would not
  // be stopped by this, hence run_unprivileged below.
  ASSERT_EQ(::chmod(home.wallets.c_str(), 0500), 0);
  const RunResult created = home.run_unprivileged({"new", "main"});
  EXPECT_EQ(created.status, 1);
  EXPECT_EQ(created.err, report("failed to write wallet \"" + home.wallet("main") + "\"",
                                "Permission denied (os error 13)"));
  EXPECT_TRUE(entries(home.wallets).empty());
}

// The directory cannot be made below a regular file, so new stops at that step with a different
// message from a failed write, and the file keeps its content.
TEST(WalletNew, HomeThatIsAFileGetsNothing) {
  const TempDir temp;
  const std::string home = temp / "home";
  put_file(home, "not a directory");
  const RunResult created = run_wallet({"new", "main"}, {{"HOME", home}});
  EXPECT_EQ(created.status, 1);
  EXPECT_EQ(created.out, "");
  EXPECT_EQ(created.err, report("failed to create \"" + home + "/.xqt-wallet\"",
                                "Not a directory (os error 20)"));
  EXPECT_EQ(content_of(home), "not a directory");
}

TEST(WalletNew, IsKeptOnlyWhenItsLinesCouldBePrinted) {
  // Output that cannot be written is a fatal stop, and the wallet whose phrase nobody saw is taken
  // back; output closed at the start goes to /dev/null, which succeeds.
  for (auto sink : {testing::Sink::kFull, testing::Sink::kBrokenPipe, testing::Sink::kClosed}) {
    const Home home;
    testing::RunOptions options;
    options.out = sink;
    const RunResult created = run_wallet({"new", "main"}, home.env, options);
    // Of the three sinks only the closed one counts as success, and so only there may the wallet
    // stay.
    const bool shown = sink == testing::Sink::kClosed;
    EXPECT_EQ(created.status, shown ? 0 : 101) << created.err;
    // Any text starts with the empty string, so this line constrains stderr only for the two
    // failing sinks.
    EXPECT_TRUE(created.err.starts_with(shown ? "" : "failed printing to stdout: ")) << created.err;
    EXPECT_EQ(entries(home.wallets),
              shown ? std::set<std::string>{"main.json"} : std::set<std::string>{});
  }
}

TEST(WalletNames, AnyOneFileNameWorks) {
  const Home home;
  // Spaces, both kinds of quote, a three-byte UTF-8 character, a backslash and an ending of .json.
  // The program adds its own .json, so the file ends in ".json.json" and list must strip just one
  // of them.
  const std::string name = "my \"wallet\" 'x' \xe6\x97\xa5\\ .json";
  const RunResult created = home.run({"new", name});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_TRUE(created.out.starts_with("Created wallet: " + name + "\n"));
  EXPECT_TRUE(fs::is_regular_file(home.wallet(name)));
  const RunResult shown = home.run({"show", name});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(shown.out.starts_with("Wallet: " + name + "\n"));
  // The directory is shown in quotes, but the wallet name is printed as it is, with its quotes and
  // backslash unescaped.
  EXPECT_EQ(home.run({"list"}).out, "Wallets in \"" + home.wallets + "\":\n- " + name + "\n");
}

TEST(WalletNames, RefusesWhatIsNotOneFileName) {
  const Home home;
  // The empty name, the two directory entries that always exist, and names with a slash, which
  // would lead to another directory or to none.
  for (const std::string name : {"", ".", "..", "a/b", "/"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"new", name}, std::vector<std::string>{"show", name}}) {
      const RunResult run = home.run(args);
      EXPECT_EQ(run.status, 1) << args[0] << " " << name;
      EXPECT_TRUE(run.err.starts_with("Error: invalid wallet name \"" + name + "\"")) << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
  // One home serves all ten runs, so this shows that even new refuses the name before it creates
  // the wallet directory.
  EXPECT_FALSE(fs::exists(home.wallets));
}

TEST(WalletShow, ReportsWhyAWalletCannotBeRead) {
  const Home home;
  home.put_wallet("empty-object", "{}");
  // The byte E9 followed by a quote is not valid UTF-8. The expected report is a failure to read,
  // not to parse: the text is checked before the JSON is looked at.
  home.put_wallet("latin1", "{\"name\": \"caf\xe9\"}");
  home.put_wallet("truncated", wallet_text("t", "m", kZero).substr(0, 40));
  // Carries the .json ending, so show finds it under its wallet name and fails on reading it.
  fs::create_directory(home.wallet("directory"));
  const std::string missing = "No such file or directory (os error 2)";
  const struct {
    std::string name;
    std::string err;
  } cases[] = {
      {"absent", report("failed to read wallet \"" + home.wallet("absent") + "\"", missing)},
      {"empty-object", report("failed to parse \"" + home.wallet("empty-object") + "\"",
                              "missing field `name` at line 1 column 2")},
      {"latin1", report("failed to read wallet \"" + home.wallet("latin1") + "\"",
                        "stream did not contain valid UTF-8")},
      {"truncated", report("failed to parse \"" + home.wallet("truncated") + "\"",
                           "EOF while parsing a string at line 4 column 4")},
      {"directory", report("failed to read wallet \"" + home.wallet("directory") + "\"",
                           "Is a directory (os error 21)")},
  };
  for (const auto& c : cases) {
    const RunResult shown = home.run({"show", c.name});
    EXPECT_EQ(shown.status, 1) << c.name;
    EXPECT_EQ(shown.out, "") << c.name;
    EXPECT_EQ(shown.err, c.err) << c.name;
  }
  // Without a wallet directory the file is missing just the same.
  const Home bare;
  EXPECT_EQ(bare.run({"show", "main"}).err,
            report("failed to read wallet \"" + bare.wallet("main") + "\"", missing));
}

// The name comes from the record and not from the file name, and an address stored in upper case
// is printed in lower case.
TEST(WalletShow, PrintsTheStoredNameAndTheCanonicalAddress) {
  const Home home;
  std::string upper(kZero);
  // toupper is undefined for negative values other than EOF, so the char goes through unsigned
  // char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  home.put_wallet("main", wallet_text("other", "a b", upper));
  const RunResult shown = home.run({"show", "--show-seed", "main"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "Wallet: other\nAddress: " + std::string(kZero) +
                           "\n\nSeed phrase (KEEP THIS SECRET):\na b\n");
}

// Another wallet's address put into a wallet file would be shown beside the user's own phrase
// and queried by balance: show and balance warn, and go on as before.
TEST(WalletShow, WarnsOfAnAddressThatIsNotThePhrases) {
  // The wallet "true" is made by the program, so its address fits its phrase. "swapped" holds the
  // same phrase with another address, and only that one may raise the warning.
  const Home home;
  const RunResult made = home.run({"new", "true"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::vector<std::string> lines = lines_of(made.out);
  const std::string phrase = lines.at(4);
  home.put_wallet("swapped", wallet_text("swapped", phrase, kZero));
  const std::string warning = "Warning: the address in the wallet file \"" +
                              home.wallet("swapped") +
                              "\" does not belong to its seed phrase; the file may have been "
                              "altered\n";
  // Nothing listens on port 1 of the loopback: balance fails after its first line, as it would
  // without the warning.
  const std::string refused = "Connection refused (os error 111)";
  // The query uses the address from the file, not one derived from the phrase.
  const std::string url = "http://127.0.0.1:1/balance/" + std::string(kZero);
  // The warning goes to stderr, so stdout stays as it would be without it, and for balance it
  // comes before the error report. The last case is the control: lines.at(1) is the whole address
  // line that new printed, and stderr must be empty.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"show", "swapped"}, 0, "Wallet: swapped\nAddress: " + std::string(kZero) + "\n", warning},
      {{"show", "--show-seed", "swapped"},
       0,
       "Wallet: swapped\nAddress: " + std::string(kZero) + "\n\nSeed phrase (KEEP THIS SECRET):\n" +
           phrase + "\n",
       warning},
      {{"balance", "--rpc", "http://127.0.0.1:1", "swapped"},
       1,
       "Querying balance from: " + url + "\n",
       warning + report(url + ": Connection Failed: Connect error: " + refused, refused)},
      {{"show", "--show-seed", "true"},
       0,
       "Wallet: true\n" + lines.at(1) + "\n\nSeed phrase (KEEP THIS SECRET):\n" + phrase + "\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const RunResult run = home.run(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(WalletList, SaysSoWhenThereIsNoDirectoryAndCreatesNothing) {
  const Home absent;
  const Home file_in_place;
  // A regular file where the directory should be gets the same answer as no directory at all.
  put_file(file_in_place.wallets, "x");
  for (const Home* home : {&absent, &file_in_place}) {
    const RunResult listed = home->run({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out,
              "No wallets found (directory \"" + home->wallets + "\" does not exist yet).\n");
    EXPECT_EQ(listed.err, "");
  }
  // list only looks: unlike new, it must not make the directory.
  EXPECT_FALSE(fs::exists(absent.wallets));
}

TEST(WalletList, UnreadableDirectoryCountsAsNone) {
  const Home home;
  fs::create_directories(home.wallets);
  put_file(home.wallet("main"), "{}");
  // 0300 lets the owner enter and write but not list, so the wallet inside cannot be found. list
  // reports this as a missing directory and not as an error.
  ASSERT_EQ(::chmod(home.wallets.c_str(), 0300), 0);
  EXPECT_EQ(home.run_unprivileged({"list"}).out,
            "No wallets found (directory \"" + home.wallets + "\" does not exist yet).\n");
}

TEST(WalletList, ListsTheStemsOfJsonEntries) {
  const Home home;
  fs::create_directories(home.wallets);
  const RunResult empty = home.run({"list"});
  EXPECT_EQ(empty.status, 0);
  // An existing but empty directory gives the heading alone, not the "No wallets found" line.
  EXPECT_EQ(empty.out, "Wallets in \"" + home.wallets + "\":\n");

  // The ending must be exactly .json in lower case, with something before it. ".json" alone has no
  // stem and is left out, while "..json" has the stem "." and is listed as "- .".
  for (const char* file : {"main.json", "a.b.json", "notes.txt", "x.JSON", "json", ".json",
                           "broken.json", ".hidden.json", "..json"}) {
    put_file(home.wallets + "/" + file, "not checked");
  }
  // Entries are chosen by name alone, so a directory called sub.json is listed as well, just as
  // files that hold no valid JSON are.
  fs::create_directory(home.wallets + "/sub.json");
  fs::create_directory(home.wallets + "/dir");
  // A name that is not valid UTF-8 is left out of the list.
  put_file(home.wallets + "/\xff.json", "");
  const RunResult listed = home.run({"list"});
  EXPECT_EQ(listed.status, 0);
  std::vector<std::string> lines = lines_of(listed.out);
  // Guards lines[0] and begin() + 1 below, which need at least one line. The multiset then also
  // catches a name listed twice, which a set would hide.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Wallets in \"" + home.wallets + "\":");
  // Directory order is the system's; compare as sets.
  EXPECT_EQ(
      std::multiset<std::string>(lines.begin() + 1, lines.end()),
      (std::multiset<std::string>{"- main", "- a.b", "- broken", "- .hidden", "- .", "- sub"}));
}

TEST(WalletHome, PathsInMessagesAreQuoted) {
  const TempDir temp;
  // Holds a single quote, double quotes, a line feed and a byte that is not UTF-8. In messages
  // each is escaped, the last one as \xFF, so a path cannot break a message over two lines.
  const std::string home = temp / "it's \"mine\"\n\xff";
  fs::create_directory(home);
  const std::string shown_dir = temp.path() + "/it\\'s \\\"mine\\\"\\n\\xFF/.xqt-wallet";
  const RunResult listed = run_wallet({"list"}, {{"HOME", home}});
  EXPECT_EQ(listed.out, "No wallets found (directory \"" + shown_dir + "\" does not exist yet).\n");
  const RunResult shown = run_wallet({"show", "main"}, {{"HOME", home}});
  EXPECT_EQ(shown.err, report("failed to read wallet \"" + shown_dir + "/main.json\"",
                              "No such file or directory (os error 2)"));
  // The escaping is for display only: the wallet is made and listed under the real, unescaped
  // path.
  ASSERT_EQ(run_wallet({"new", "main"}, {{"HOME", home}}).status, 0);
  EXPECT_EQ(run_wallet({"list"}, {{"HOME", home}}).out,
            "Wallets in \"" + shown_dir + "\":\n- main\n");
}

TEST(WalletHome, EmptyHomeFallsBackToThePasswordDatabase) {
  const passwd* entry = ::getpwuid(::getuid());
  // A user id without a usable entry leaves nothing to fall back to, and then the program has to
  // say so.
  if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') {
    EXPECT_EQ(run_wallet({"list"}, {{"HOME", ""}}).err, "Error: could not find home directory\n");
    return;
  }
  // list only looks, so it is safe to point at the real home directory.
  std::string dir = entry->pw_dir;
  // Avoids a double slash when the entry is "/", which gives "/.xqt-wallet".
  if (!dir.ends_with('/')) dir += '/';
  dir += ".xqt-wallet";
  const RunResult listed = run_wallet({"list"}, {{"HOME", ""}});
  EXPECT_EQ(listed.status, 0);
  // Whether the real user has a wallet directory is not known here, so either answer will do as
  // long as it names the expected path.
  EXPECT_TRUE(listed.out.starts_with("Wallets in \"" + dir + "\":\n") ||
              listed.out == "No wallets found (directory \"" + dir + "\" does not exist yet).\n")
      << listed.out;
}

// Wallet files that are not what they seem: each is refused at once, with a cause that says
// why, instead of hanging on a FIFO, reading a device for ever or a huge file whole.
TEST(WalletFiles, OnlySmallRegularFilesAreRead) {
  const Home home;
  home.put_wallet("main", wallet_text("main", "m", kZero));
  // Nobody writes to this FIFO, so a plain open for reading would block for ever.
  ASSERT_EQ(::mkfifo(home.wallet("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", home.wallet("zero").c_str()), 0);
  // The phrase alone is longer than the limit of 65536 bytes, though the record is otherwise well
  // formed.
  home.put_wallet("big", wallet_text("big", std::string(70000, 'm'), kZero));
  fs::create_directory(home.wallet("dir"));
  const struct {
    const char* name;
    std::string cause;
  } cases[] = {
      {"fifo", "not a regular file"},
      {"zero", "not a regular file"},
      {"big", "larger than 65536 bytes, too large for a wallet file"},
      {"dir", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    // Both commands load the wallet file, so both must refuse it with the same message; balance
    // stops before it prints its first line.
    for (const char* command : {"show", "balance"}) {
      const RunResult run = home.run({command, c.name});
      EXPECT_EQ(run.status, 1) << command << " " << c.name;
      EXPECT_EQ(run.err, "Error: failed to read wallet \"" + home.wallet(c.name) +
                             "\"\n\nCaused by:\n    " + c.cause + "\n")
          << command << " " << c.name;
      EXPECT_EQ(run.out, "");
    }
  }
  // list opens none of them.
  const RunResult listed = home.run({"list"});
  EXPECT_EQ(listed.status, 0);
  // The heading and five names: main, fifo, zero, big and dir.
  EXPECT_EQ(lines_of(listed.out).size(), 6u) << listed.out;
}

std::string octal(mode_t mode) {
  // At least four digits with leading zeros, as the messages show modes: 0775 gives "0775". The
  // buffer has room for seven digits and the final zero.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// A wallet directory or file that another user could have written to is not used: it could
// hold an address of theirs. The program never changes a mode itself.
TEST(WalletTrust, WritableByOthersIsRefusedWithWhatToDo) {
  const Home home;
  home.put_wallet("main", wallet_text("main", "m", kZero));
  const std::string dir = "\"" + home.wallets + "\"";
  const std::string file = "\"" + home.wallet("main") + "\"";
  // 0775 opens the directory to the group only and 0757 to others only, so each write bit has to
  // be enough by itself for a refusal.
  for (const mode_t mode : {0777, 0775, 0757}) {
    ASSERT_EQ(::chmod(home.wallets.c_str(), mode), 0);
    const std::string cause = "\n\nCaused by:\n    the wallet directory " + dir +
                              " can be written by group or others (mode " + octal(mode) +
                              "); check it, then run: chmod 700 " + dir + "\n";
    for (const char* command : {"show", "balance"}) {
      const RunResult run = home.run({command, "main"});
      EXPECT_EQ(run.status, 1) << command << " " << octal(mode);
      EXPECT_EQ(run.err, "Error: failed to read wallet " + file + cause) << command;
    }
    // new is held to the same rule and fails before it prints a phrase.
    const RunResult made = home.run({"new", "other"});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err, "Error: failed to write wallet \"" + home.wallet("other") + "\"" + cause);
    EXPECT_EQ(made.out, "");
    EXPECT_EQ(mode_of(home.wallets), mode) << "the mode is left as it was";
    // list shows only names and takes no address from a file, so it goes on working in such a
    // directory.
    EXPECT_EQ(home.run({"list"}).out, "Wallets in " + dir + ":\n- main\n");
  }
  // The directory has to be acceptable again, or its refusal would come up in place of the one for
  // the file.
  ASSERT_EQ(::chmod(home.wallets.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(home.wallet("main").c_str(), 0666), 0);
  const RunResult shown = home.run({"show", "main"});
  EXPECT_EQ(shown.status, 1);
  EXPECT_EQ(shown.err, "Error: failed to read wallet " + file +
                           "\n\nCaused by:\n    the wallet file " + file +
                           " can be written by group or others (mode 0666); check it, then "
                           "run: chmod 600 " +
                           file + "\n");
  // Others may read what they cannot change: a directory of 0755 and a file of 0644 are used.
  ASSERT_EQ(::chmod(home.wallet("main").c_str(), 0644), 0);
  EXPECT_EQ(home.run({"show", "main"}).status, 0);
  EXPECT_EQ(home.run({"new", "second"}).status, 0);
}

TEST(WalletTrust, OwnedByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const Home home;
  home.put_wallet("main", wallet_text("main", "m", kZero));
  const std::string file = "\"" + home.wallet("main") + "\"";
  const std::string dir = "\"" + home.wallets + "\"";
  // An id that is neither the running user nor root. The mode stays 0600, so the owner is the only
  // reason left to refuse the file.
  ASSERT_EQ(::chown(home.wallet("main").c_str(), 4321, 4321), 0);
  const RunResult shown = home.run({"show", "main"});
  EXPECT_EQ(shown.status, 1);
  EXPECT_EQ(shown.err, "Error: failed to read wallet " + file +
                           "\n\nCaused by:\n    the wallet file " + file +
                           " is owned by user id 4321, not by you (user id 0) or root; check it, "
                           "then have root run: chown 0 " +
                           file + "\n");
  // The file goes back to root before the directory is given away, so that each half of the test
  // has one wrong owner.
  ASSERT_EQ(::chown(home.wallet("main").c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(home.wallets.c_str(), 4321, 4321), 0);
  const RunResult made = home.run({"new", "other"});
  EXPECT_EQ(made.status, 1);
  EXPECT_EQ(made.err, "Error: failed to write wallet \"" + home.wallet("other") +
                          "\"\n\nCaused by:\n    the wallet directory " + dir +
                          " is owned by user id 4321, not by you (user id 0) or root; check it, "
                          "then have root run: chown 0 " +
                          dir + "\n");
}

}  // namespace
}  // namespace xqt
