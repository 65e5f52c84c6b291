// Text from outside (a node's reply, a wallet file, a directory entry) never reaches the
// terminal with controls in it, tried through the built binary as an attacker would: a status line
// that resets the terminal, a reply with C1 and bidi controls, a stored name that writes the
// clipboard (OSC 52), names that forge list lines.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ios>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "run_wallet.hpp"
#include "scripted_server.hpp"
#include "temp_dir.hpp"

namespace xqt::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAddress =
    "xqt1c4t7ajrcmlv99w3l3qy8cne4puyu24fh4d09f8pu69pjpmpuauuqfwrqz7";
constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::string_view kRefusedName =
    ": must not contain control characters (such as line feed, escape or bidi controls)\n";

// The first control a terminal would act on in `out`, as its offset, or npos: a C0 control other
// than the line feed, DEL, a C1 control (raw byte or UTF-8) or a bidi control in UTF-8.
std::size_t first_raw_control(std::string_view out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto byte = [&](std::size_t at) -> unsigned {
      return at < out.size() ? static_cast<unsigned char>(out[at]) : 0u;
    };
    unsigned c = byte(i);
    bool c0_or_del = (c < 0x20 && c != '\n') || c == 0x7F;
    bool c1 = (c == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) ||
              (c >= 0x80 && c <= 0x9F && (i == 0 || byte(i - 1) < 0x80));
    bool bidi = (c == 0xD8 && byte(i + 1) == 0x9C) ||
                (c == 0xE2 && byte(i + 1) == 0x80 &&
                 (byte(i + 2) == 0x8E || byte(i + 2) == 0x8F ||
                  (byte(i + 2) >= 0xAA && byte(i + 2) <= 0xAE))) ||
                (c == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) >= 0xA6 && byte(i + 2) <= 0xA9);
    if (c0_or_del || c1 || bidi) return i;
  }
  return std::string_view::npos;
}

void expect_no_raw_controls(const RunResult& r) {
  EXPECT_EQ(first_raw_control(r.out), std::string_view::npos) << r.out;
  EXPECT_EQ(first_raw_control(r.err), std::string_view::npos) << r.err;
}

std::string wallet_json(std::string_view name_json, std::string_view address = kAddress) {
  return "{\n  \"name\": \"" + std::string(name_json) + "\",\n  \"mnemonic\": \"" +
         std::string(kPhrase) + "\",\n  \"address\": \"" + std::string(address) + "\"\n}";
}

// A private home whose wallet directory and files are private too.
struct Home {
  TempDir temp;
  std::string wallets = temp / ".xqt-wallet";
  Env env{{"HOME", temp.path()}};

  Home() { ::mkdir(wallets.c_str(), 0700); }
  void put(const std::string& file_name, std::string_view text) const {
    const std::string path = wallets + "/" + file_name;
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), 0600);
  }
  RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    return run_wallet(args, env, options);
  }
};

TEST(Terminal, StatusCodeFromTheNodeIsEscaped) {
  struct Case {
    std::string status_line;
    std::string shown_code;
  };
  const Case cases[] = {
      {"HTTP/1.1 \033c\007 OK", "\\u{1b}c\\u{7}"},  // ESC c resets the terminal, BEL rings
      {"HTTP/1.1 \x7f\t\x01 OK", "\\u{7f}\\t\\u{1}"},
      {"HTTP/1.1 \0332J OK", "\\u{1b}2J"},
  };
  const Home home;
  home.put("main.json", wallet_json("main"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown_code);
    ScriptedServer server({{receive(), send(c.status_line + "\r\nContent-Length: 0\r\n\r\n")}});
    const std::string url = server.url("/balance/") + std::string(kAddress);
    RunResult r = home.run({"balance", "--rpc", server.url(""), "main"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Querying balance from: " + url + "\n");
    EXPECT_EQ(r.err, "Error: " + url + ": Bad Status: unable to parse status as u16 (" +
                         c.shown_code + ")\n");
    expect_no_raw_controls(r);
  }
}

// Text the user gave is escaped like outside text: a --rpc value pasted from a web page (OSC 52
// writes the clipboard, ESC [2J clears the screen, U+202E turns what follows around) and an
// argument the command line does not take. The layouts stay as they are.
TEST(Terminal, TheUsersOwnTextIsEscaped) {
  const std::string controls =
      "\033]52;c;aGVsbG8=\007\033[2J\xc2\x9b"
      "1m\xe2\x80\xae"
      "gnp.exe";
  const std::string shown = "\\u{1b}]52;c;aGVsbG8=\\u{7}\\u{1b}[2J\\u{9b}1m\\u{202e}gnp.exe";
  const std::string more = "\n\nFor more information, try '--help'.\n";
  const std::string show_usage = "\n\nUsage: xqt-wallet show [OPTIONS] <NAME>" + more;
  // "--" and the text up to its "=" make the name of an unknown option.
  const std::string option = "--\\u{1b}]52;c;aGVsbG8";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"balance", "--rpc", "http://127.0.0.1:1/" + controls, "main"},
       1,
       "Querying balance from: http://127.0.0.1:1/" + shown + "/balance/" + std::string(kAddress) +
           "\n",
       ""},
      {{controls},
       2,
       "",
       "error: unrecognized subcommand '" + shown + "'\n\nUsage: xqt-wallet <COMMAND>" + more},
      {{"help", controls},
       2,
       "",
       "error: unrecognized subcommand '" + shown + "'\n\nUsage: xqt-wallet <COMMAND>" + more},
      {{"show", "main", controls},
       2,
       "",
       "error: unexpected argument '" + shown + "' found" + show_usage},
      {{"show", "main", "--" + controls},
       2,
       "",
       "error: unexpected argument '" + option + "' found\n\n  tip: to pass '" + option +
           "' as a value, use '-- " + option + "'\n\nUsage: xqt-wallet show <NAME>" + more},
      {{"show", "main", "-\033"},
       2,
       "",
       "error: unexpected argument '-\\u{1b}' found\n\n  tip: to pass '-\\u{1b}' as a value, use "
       "'-- -\\u{1b}'" +
           show_usage},
      {{"show", "--show-seed=" + controls, "main"},
       2,
       "",
       "error: unexpected value '" + shown +
           "' for '--show-seed' found; no more were expected\n\nUsage: xqt-wallet show "
           "--show-seed <NAME>" +
           more},
  };
  Home home;
  home.put("main.json", wallet_json("main"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const RunResult r = home.run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.status == 2) {
      EXPECT_EQ(r.err, c.err);
    }
    expect_no_raw_controls(r);
  }
}

TEST(Terminal, RepliedDelC1AndBidiControlsAreJsonEscapes) {
  struct Case {
    std::string body;
    std::string printed;
  };
  const Case cases[] = {
      // Raw UTF-8 in values and keys: CSI (U+009B) "2J" clears the screen on some terminals,
      // RLO (U+202E) and LRI (U+2066) reorder what follows.
      {"{\"note\":\"a\xc2\x9b[2Jb\xe2\x80\xae"
       "c\",\"\xe2\x81\xa6k\":\"\xc2\x85\"}",
       "{\n  \"note\": \"a\\u009b[2Jb\\u202ec\",\n  \"\\u2066k\": \"\\u0085\"\n}"},
      // The same characters written as JSON escapes by the node, and the other bidi controls.
      {R"(["\u009b\u001b]52;c;eA==\u0007","\u061c\u200e\u200f\u202a\u202d\u2069"])",
       "[\n  \"\\u009b\\u001b]52;c;eA==\\u0007\",\n  "
       "\"\\u061c\\u200e\\u200f\\u202a\\u202d\\u2069\"\n]"},
      // DEL, raw and as the node's escape, in a value and a key.
      {"{\"a\x7f\":\"b\x7f\\u007fc\"}", "{\n  \"a\\u007f\": \"b\\u007f\\u007fc\"\n}"},
      // Their neighbours stay as they are.
      {"\"\xc2\xa0\xe2\x80\x8d\xe2\x81\xaa\xd8\x9b\"",
       "\"\xc2\xa0\xe2\x80\x8d\xe2\x81\xaa\xd8\x9b\""},
  };
  const Home home;
  home.put("main.json", wallet_json("main"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    ScriptedServer server({{receive(), send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                            std::to_string(c.body.size()) + "\r\n\r\n" + c.body)}});
    const std::string url = server.url("/balance/") + std::string(kAddress);
    RunResult r = home.run({"balance", "--rpc", server.url(""), "main"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Querying balance from: " + url + "\nNode response:\n" + c.printed + "\n");
    expect_no_raw_controls(r);
  }
}

// A wallet file is anyone's bytes (a copied or planted file): show prints its name escaped, and
// names and address errors from it reach the terminal only as escapes. The file of such a name
// stays reachable.
TEST(Terminal, ShowEscapesWhatTheWalletFileHolds) {
  struct Case {
    std::string file_name;  // without ".json"
    std::string name_json;
    std::string address;
    std::string out;  // after "Wallet: ", or the error's cause when `address` is bad
  };
  const Case cases[] = {
      // OSC 52: sets the clipboard to what an attacker chose (base64 of "xqt1attacker").
      {"main", "\\u001b]52;c;eHF0MWF0dGFja2Vy\\u0007", std::string(kAddress),
       "\\u{1b}]52;c;eHF0MWF0dGFja2Vy\\u{7}"},
      {"main", "x\\nAddress: xqt1forged\\r", std::string(kAddress), "x\\nAddress: xqt1forged\\r"},
      {"main",
       "\xc2\x9b"
       "31mred \xe2\x80\xae"
       "cba \\u007f",
       std::string(kAddress), "\\u{9b}31mred \\u{202e}cba \\u{7f}"},
      {"a\x1b"
       "b",
       "a\\u001bb", std::string(kAddress), "a\\u{1b}b"},
      {"main", "main", "xqt1q\\u001b)q", "bech32 error: invalid character (code=\\u{1b})"},
      {"main", "main", "xqt1q\xc2\x9bq", "bech32 error: invalid character (code=\\u{9b})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const Home home;
    home.put(c.file_name + ".json", wallet_json(c.name_json, c.address));
    RunResult r = home.run({"show", c.file_name});
    if (c.address == kAddress) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "Wallet: " + c.out + "\nAddress: " + std::string(kAddress) + "\n");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Error: failed to parse \"" + home.wallets +
                           "/main.json\"\n\nCaused by:\n    " + c.out + " at line 5 column 1\n");
    }
    expect_no_raw_controls(r);
  }
  // The same on a terminal.
  const Home home;
  home.put("main.json", wallet_json("\\u001b]52;c;eA==\\u0007"));
  RunOptions terminal;
  terminal.out = Sink::kTerminal;
  RunResult r = home.run({"show", "main"}, terminal);
  EXPECT_EQ(r.out, "Wallet: \\u{1b}]52;c;eA==\\u{7}\nAddress: " + std::string(kAddress) + "\n");
}

TEST(Terminal, NewRefusesNamesWithControlsAndWritesNothing) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"two\nWallet: x", "\"two\\nWallet: x\""},
      {"a\x1b]52;c;eA==\x07", "\"a\\u{1b}]52;c;eA==\\u{7}\""},
      {"\x1b[2J", "\"\\u{1b}[2J\""},
      {"tab\t", "\"tab\\t\""},
      {"del\x7f", "\"del\\u{7f}\""},
      {"csi\xc2\x9b", "\"csi\\u{9b}\""},
      {"gpj.\xe2\x80\xae"
       "exe",
       "\"gpj.\\u{202e}exe\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const TempDir home;
    RunResult r = run_wallet({"new", c.name}, {{"HOME", home.path()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: invalid wallet name " + c.shown + std::string(kRefusedName));
    EXPECT_FALSE(fs::exists(home / ".xqt-wallet"));
    expect_no_raw_controls(r);
  }
}

TEST(Terminal, ListEscapesFileNames) {
  const Home home;
  for (const char* file : {"two\nWallet: x.json", "\x1b[2Jclear.json", "\x1b]52;c;eA==\x07.json",
                           "gpj.\xe2\x80\xae"
                           "exe.json",
                           "c1\xc2\x9b.json", "plain.json"}) {
    home.put(file, wallet_json("x"));
  }
  RunResult r = home.run({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_no_raw_controls(r);
  std::istringstream in(r.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Wallets in \"" + home.wallets + "\":");
  // Directory order is the system's; compare as sets.
  EXPECT_EQ(std::multiset<std::string>(lines.begin() + 1, lines.end()),
            (std::multiset<std::string>{"- two\\nWallet: x", "- \\u{1b}[2Jclear",
                                        "- \\u{1b}]52;c;eA==\\u{7}", "- gpj.\\u{202e}exe",
                                        "- c1\\u{9b}", "- plain"}));
}

}  // namespace
}  // namespace xqt::testing
