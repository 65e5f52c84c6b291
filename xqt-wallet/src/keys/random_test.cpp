/*
 * Tests OsRandom on scripted answers and plain files, apart from the last test, which uses the
 * real source. A ScriptedGetrandom takes the place of the system call and plays back its answers,
 * the first of which goes to the probe made by the first fill; files in a temporary directory take
 * the place of the two devices. The tests then compare the bytes, the error message or the
 * recorded request lengths.
 */
#include "keys/random.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <ios>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.hpp"

namespace xqt::keys {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// One answer of the fake system call: a count, or -1 and an error number.
struct Answer {
  long result;
  int error = 0;
};

// A getrandom that gives scripted answers in turn, writes 1, 2, 3, ... into the buffer for a
// positive answer, and records the length of every request. Flags must be 0.
struct ScriptedGetrandom {
  std::deque<Answer> answers;
  std::vector<std::size_t> lengths;
  // Runs on across calls, so lost, repeated or misplaced bytes show in the buffer.
  std::uint8_t next_byte = 1;

  // The returned function holds its own share of the script, so the test can still read lengths
  // while the source uses it.
  static RandomPlatform platform(const std::shared_ptr<ScriptedGetrandom>& script,
                                 std::string random_path = "/nonexistent/random",
                                 std::string urandom_path = "/nonexistent/urandom") {
    return RandomPlatform{
        .getrandom =
            [script](void* buffer, std::size_t length, unsigned flags) {
              EXPECT_EQ(flags, 0u);
              script->lengths.push_back(length);
              if (script->answers.empty()) {
                ADD_FAILURE() << "unscripted getrandom call";
                return -1L;
              }
              const Answer answer = script->answers.front();
              script->answers.pop_front();
              // Stops at length, so an answer of 17 to a request for 16 claims too much without
              // writing past the buffer; a negative answer writes nothing.
              for (long i = 0; i < answer.result && static_cast<std::size_t>(i) < length; ++i) {
                static_cast<std::uint8_t*>(buffer)[i] = script->next_byte++;
              }
              // Set last, so that nothing above can change it before the caller reads it.
              errno = answer.error;
              return answer.result;
            },
        .random_path = std::move(random_path),
        .urandom_path = std::move(urandom_path)};
  }
};

TEST(OsRandomTest, ShortCountsAndInterruptsGoOnUntilTheBufferIsFull) {
  auto script = std::make_shared<ScriptedGetrandom>();
  // The probe takes {0}. The first fill asks for 16 and is interrupted, asks again and gets 5,
  // asks for the other 11 and is interrupted, then gets them. {16} serves the second fill.
  script->answers = {{0}, {-1, EINTR}, {5}, {-1, EINTR}, {11}, {16}};
  OsRandom source(ScriptedGetrandom::platform(script));

  std::array<std::uint8_t, 16> out{};
  ASSERT_TRUE(source.fill(out).has_value());
  EXPECT_THAT(out, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
  ASSERT_TRUE(source.fill(out).has_value());
  EXPECT_EQ(out[0], 17);
  // The zero-length probe comes once, on first use.
  EXPECT_THAT(script->lengths, ElementsAre(0, 16, 16, 11, 11, 16));
}

TEST(OsRandomTest, SystemCallFailures) {
  // EAGAIN is an error here, not a reason to repeat. 4000 has no name in the C library, so the
  // number itself is the text. 0, -2 and 17 are results that a request for 16 bytes must not
  // bring.
  const struct {
    Answer answer;
    const char* message;
  } cases[] = {
      {{-1, EIO}, "Input/output error"},
      {{-1, EAGAIN}, "Resource temporarily unavailable"},
      {{-1, 4000}, "OS Error: 4000"},
      {{-1, 0}, "errno: did not return a positive value"},
      {{-1, -5}, "errno: did not return a positive value"},
      {{0}, "unexpected situation"},
      {{-2}, "unexpected situation"},
      {{17}, "unexpected situation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto script = std::make_shared<ScriptedGetrandom>();
    // The leading {0} satisfies the probe, so the case's own answer meets the request for bytes.
    script->answers = {{0}, c.answer};
    OsRandom source(ScriptedGetrandom::platform(script));
    std::array<std::uint8_t, 16> out{};
    const auto filled = source.fill(out);
    ASSERT_FALSE(filled.has_value());
    EXPECT_EQ(filled.error().message(), c.message);
  }
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary, so the file is flushed and closed when the statement ends.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> counting_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // From 100 up, to differ from the fake call, whose bytes start at 1.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(100 + i);
  return bytes;
}

// Only EPERM and ENOSYS from the probe mean the call is missing.
TEST(OsRandomTest, ProbeDecidesBetweenSystemCallAndDevice) {
  const struct {
    Answer probe;
    bool uses_device;
  } cases[] = {
      {{0}, false},          {{-1, EPERM}, true},  {{-1, ENOSYS}, true},
      {{-1, EINVAL}, false}, {{-1, EINTR}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probe.error);
    testing::TempDir dir;
    // poll reports a regular file as readable at once, so the wait ends without blocking.
    write_file(dir / "random", {0});
    write_file(dir / "urandom", counting_bytes(16));
    auto script = std::make_shared<ScriptedGetrandom>();
    script->answers = {c.probe};
    // With the device in use no answer is left, so a further system call would fail the test.
    if (!c.uses_device) script->answers.push_back({16});
    OsRandom source(ScriptedGetrandom::platform(script, dir / "random", dir / "urandom"));

    std::array<std::uint8_t, 16> out{};
    ASSERT_TRUE(source.fill(out).has_value());
    EXPECT_EQ(out[0], c.uses_device ? 100 : 1);
    EXPECT_EQ(script->lengths.size(), c.uses_device ? 1u : 2u);
  }
}

TEST(OsRandomTest, DeviceDescriptorIsOpenedOnceAndKept) {
  testing::TempDir dir;
  write_file(dir / "random", {0});
  // Two fills take 32 of the 40 bytes. The third gets the last 8, then asks for 8 more and reads 0
  // bytes, which is an error.
  const auto bytes = counting_bytes(40);
  write_file(dir / "urandom", bytes);
  auto script = std::make_shared<ScriptedGetrandom>();
  script->answers = {{-1, ENOSYS}};
  OsRandom source(ScriptedGetrandom::platform(script, dir / "random", dir / "urandom"));

  std::array<std::uint8_t, 16> first{};
  ASSERT_TRUE(source.fill(first).has_value());
  // With both paths gone, the kept descriptor still reads on.
  std::remove((dir / "random").c_str());
  std::remove((dir / "urandom").c_str());
  std::array<std::uint8_t, 16> second{};
  ASSERT_TRUE(source.fill(second).has_value());
  EXPECT_THAT(first, ElementsAreArray(bytes.begin(), bytes.begin() + 16));
  EXPECT_THAT(second, ElementsAreArray(bytes.begin() + 16, bytes.begin() + 32));
  // Past the end of the file a read gives 0 bytes.
  const auto third = source.fill(first);
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().message(), "unexpected situation");
  // Three fills, one request: the probe is not repeated.
  EXPECT_EQ(script->lengths.size(), 1u);
}

TEST(OsRandomTest, DeviceFailures) {
  testing::TempDir dir;
  write_file(dir / "present", counting_bytes(16));
  // In the first case the urandom path is present, yet the fill fails, because the random device
  // is opened first.
  const struct {
    std::string random_path;
    std::string urandom_path;
    const char* message;
  } cases[] = {
      {dir / "missing", dir / "present", "No such file or directory"},
      {dir / "present", dir / "missing", "No such file or directory"},
      // A read that fails: the descriptor of a directory.
      {dir / "present", dir.path(), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto script = std::make_shared<ScriptedGetrandom>();
    script->answers = {{-1, EPERM}};
    OsRandom source(ScriptedGetrandom::platform(script, c.random_path, c.urandom_path));
    std::array<std::uint8_t, 16> out{};
    const auto filled = source.fill(out);
    ASSERT_FALSE(filled.has_value());
    EXPECT_EQ(filled.error().message(), c.message);
  }
}

TEST(OsRandomTest, ProcessSourceGivesFreshBytes) {
  std::array<std::uint8_t, 32> first{};
  std::array<std::uint8_t, 32> second{};
  ASSERT_TRUE(os_random().fill(first).has_value());
  ASSERT_TRUE(os_random().fill(second).has_value());
  // Two independent draws of 32 random bytes agree with a chance of 1 in 2^256.
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace xqt::keys
