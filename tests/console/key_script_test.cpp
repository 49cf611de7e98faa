#include "console/key_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "base/errors.h"
#include "console/headless.h"

namespace marlin {
namespace {

// Flattens the parsed keys for comparison: a break shows as 0xFFFF and the ahead mark is dropped,
// so that mark is tested separately.
std::vector<KeyCode> codes(std::string_view script) {
  std::vector<KeyCode> out;
  for (const ScriptKey& k : parse_key_script(script)) out.push_back(k.is_break ? 0xFFFF : k.code);
  return out;
}

TEST(KeyScript, Parses) {
  using V = std::vector<KeyCode>;
  struct Case {
    const char* script;
    V keys;
  } cases[] = {
      {"ab 1", {'a', 'b', keys::kSpace, '1'}},
      {"x\r\ny\n", {'x', 'y'}},  // line ends are not keys
      {"[[[Enter][ESC]", {'[', keys::kEnter, keys::kEsc}},
      {"]", {']'}},
      {"[Ctrl][F1][Alt][F10][Shift][F2]", {0x5E00, 0x7100, 0x5500}},
      {"[Ctrl][Enter][Ctrl][Bksp][Alt][ESC]", {keys::kCtrlEnter, keys::kCtrlBackspace, keys::kEsc}},
      {"[Home][End][Up][Down][PgUp][PgDn][Left][Right][Bksp]",
       {0x4700, 0x4F00, 0x4800, 0x5000, 0x4900, 0x5100, 0x4B00, 0x4D00, 0x0E08}},
      {"[Tab][Shift][Tab][Ins][Del][Ctrl][Left][Ctrl][Right]", {0x0F09, 0x0F00, 0x5200, 0x5300, 0x7300, 0x7400}},
      {"[Break]\t", {0xFFFF, keys::kTab}},
      {"\xc3\xa9\xe2\x94\x80", {0x82, 0xC4}},  // UTF-8 glyphs stand for their PC characters
  };
  // Names are matched with their prefixes, so [Ctrl][F1] is one key, while [Alt][ESC] gives plain
  // Esc. A doubled [ stands for the character itself, and a lone ] needs no doubling.
  for (const Case& c : cases) EXPECT_EQ(codes(c.script), c.keys) << c.script;

  // [Ahead] yields no key of its own but marks the one after it, so b is at index 1. [Break]
  // counts as ahead without the mark.
  auto ahead = parse_key_script("a[Ahead]b[Break]");
  EXPECT_FALSE(ahead[0].ahead);
  EXPECT_TRUE(ahead[1].ahead);
  EXPECT_TRUE(ahead[2].ahead && ahead[2].is_break);
}

TEST(KeyScript, MalformedScriptsAreOneLineErrors) {
  struct Case {
    const char* script;
    const char* reason;
  } cases[] = {
      {"ok\n[F11]", "keyboard script line 2: unknown key name [F11]"},
      {"[Enter", "line 1: '[' without ']'"},
      {"[Ent\ner]", "'[' without ']'"},
      {"[enter]", "unknown key name [enter]"},
      {"[Ctrl]x", "[Ctrl] must be followed by a key name"},
      {"[Shift][Home]", "unknown key name [Shift][Home]"},
      {"[Ahead]", "[Ahead] at the end"},
      {"[Ahead][Ahead]a", "[Ahead] twice"},
      {"\xff", "not UTF-8"},
      {"\xe2\x98\xba", "PC character set does not have"},  // the picture of byte 1 is no key
  };
  for (const Case& c : cases) {
    try {
      parse_key_script(c.script);
      ADD_FAILURE() << "accepted: " << c.script;
    } catch (const RunFailure& e) {
      // The reason need only be part of the message. The message must stay on one line even when
      // the script has a line break inside the brackets.
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
  EXPECT_THROW(ScriptedKeyboard::from_file("/nonexistent/keys.txt"), RunFailure);
}

TEST(KeyScript, AnExhaustedScriptReadsEscThenEndsTheRun) {
  ScriptedKeyboard kb(parse_key_script("a"));
  EXPECT_EQ(kb.read(), 'a');
  EXPECT_FALSE(kb.peek());
  // Code waiting for a key gets a limited number of Esc reads to back out with. After that the
  // read throws, so a loop that ignores Esc cannot hang the run.
  for (int i = 0; i < ScriptedKeyboard::kExhaustedReads; ++i) ASSERT_EQ(kb.read(), keys::kEsc) << i;
  try {
    kb.read();
    ADD_FAILURE() << "the run went on";
  } catch (const RunFailure& e) {
    EXPECT_STREQ(e.what(), "keyboard script exhausted");
  }
}

}  // namespace
}  // namespace marlin

namespace marlin {
namespace {

TEST(KeyScript, TheScriptFileIsCheckedWhenTheKeyboardIsMade) {
  std::string path = ::testing::TempDir() + "/marlin-keys-bad.txt";
  std::ofstream(path) << "[Nope]";
  HostConsoleSettings settings;
  settings.keys_file = path;
  EXPECT_THROW(make_script_keyboard(settings), RunFailure);
  // Opening the file again cuts the bad script. The temporary stream closes at the end of the
  // statement, so the text is on disk before the keyboard is made.
  std::ofstream(path) << "x[Enter]";
  auto kb = make_script_keyboard(settings);
  ASSERT_TRUE(kb);
  EXPECT_EQ(kb->read(), 'x');
  EXPECT_EQ(kb->read(), keys::kEnter);
  std::remove(path.c_str());
}

// A script from a FIFO is read in pieces as its keys are used: keys cut at
// any byte between two writes come out whole and the same as from a file.
TEST(KeyScript, AStreamedScriptGivesTheKeysOfTheWholeText) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "ab[Ctrl][F1][Ahead][Enter]\xe2\x94\x80[[x\r\n[Break]";
  const std::vector<ScriptKey> expected = parse_key_script(text);
  const std::string fifo = testing::TempDir() + "keys-fifo-" + std::to_string(::getpid());
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Written in pieces of 7 bytes, each flushed, so that the reads see cuts
  // inside names and inside UTF-8 sequences.
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    for (size_t at = 0; at < text.size(); at += 7) out.write(text.data() + at, std::streamsize(std::min<size_t>(7, text.size() - at))).flush();
  });
  ScriptedKeyboard kb = ScriptedKeyboard::from_file(fifo);
  std::vector<ScriptKey> got;
  for (const ScriptKey& k : expected) {
    if (k.is_break) {
      ASSERT_TRUE(kb.break_pending());
      ASSERT_TRUE(kb.take_break());
      got.push_back(k);
      continue;
    }
    if (k.ahead) EXPECT_EQ(kb.peek(), std::optional<uint16_t>(k.code));
    got.push_back(ScriptKey{kb.read(), k.ahead, false});
  }
  writer.join();
  EXPECT_TRUE(kb.exhausted());
  EXPECT_EQ(got, expected);
  ::unlink(fifo.c_str());
}

}  // namespace
}  // namespace marlin
