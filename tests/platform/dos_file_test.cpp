#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/printer.h"
#include "temp_tree.h"

namespace marlin::platform {
namespace {

using testing::TempTree;

class DosFileTest : public TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    DriveMap m;
    m.map('D', root_);
    paths_ = std::make_unique<DosPaths>(m, root_);
    files_ = std::make_unique<DosFiles>(*paths_);
  }
  std::span<const uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
  }
  std::string read_all(int h) {
    std::vector<uint8_t> buf(256);
    auto r = files_->read(h, buf);
    return std::string(buf.begin(), buf.begin() + r.value);
  }
  std::unique_ptr<DosPaths> paths_;
  std::unique_ptr<DosFiles> files_;
};

TEST_F(DosFileTest, OpenModeBytes) {
  EXPECT_EQ(OpenMode::from_byte(0x40)->byte(), kReadOnlyDenyNone.byte());
  EXPECT_EQ(OpenMode::from_byte(0x42)->access, Access::kReadWrite);
  EXPECT_EQ(OpenMode::from_byte(0x12)->sharing, Sharing::kDenyAll);
  EXPECT_FALSE(OpenMode::from_byte(0x03));
  EXPECT_FALSE(OpenMode::from_byte(0x50));
}

TEST_F(DosFileTest, CreateWriteSeekReadTruncate) {
  auto h = files_->create("D:\\NEW.DAT");
  ASSERT_TRUE(h);
  EXPECT_GE(h.value, 5);
  EXPECT_EQ(files_->write(h.value, bytes("hello world")).value, 11u);
  EXPECT_EQ(files_->seek(h.value, 6, SeekOrigin::kStart).value, 6u);
  EXPECT_EQ(read_all(h.value), "world");
  EXPECT_EQ(read_all(h.value), "");  // end of file: 0 bytes, no error
  EXPECT_EQ(files_->seek(h.value, -5, SeekOrigin::kEnd).value, 6u);
  EXPECT_EQ(files_->seek(h.value, -1, SeekOrigin::kCurrent).value, 5u);
  EXPECT_EQ(files_->seek(h.value, -6, SeekOrigin::kCurrent).error, kDosInvalidFunction);
  EXPECT_EQ(files_->seek(h.value, 0, SeekOrigin::kCurrent).value, 5u);  // kept
  // A write of nothing sets the length to the position.
  EXPECT_EQ(files_->write(h.value, {}).value, 0u);
  EXPECT_TRUE(files_->close(h.value));
  EXPECT_EQ(read_file("NEW.DAT"), "hello");

  // create cuts an existing file (found ignoring case) to length 0.
  auto again = files_->create("new.dat");
  ASSERT_TRUE(again);
  files_->close(again.value);
  EXPECT_EQ(read_file("NEW.DAT"), "");
}

TEST_F(DosFileTest, Errors) {
  write_file("RO.TXT", "abc");
  make_dir("DIR");
  EXPECT_EQ(files_->open("MISSING.TXT", kReadOnlyDenyNone).error, kDosFileNotFound);
  EXPECT_EQ(files_->open("\\NODIR\\X.TXT", kReadOnlyDenyNone).error, kDosPathNotFound);
  EXPECT_EQ(files_->open("DIR", kReadOnlyDenyNone).error, kDosAccessDenied);
  EXPECT_EQ(files_->open("Q:\\X", kReadOnlyDenyNone).error, kDosInvalidDrive);
  EXPECT_EQ(files_->create_new("ro.txt").error, kDosFileExists);
  EXPECT_EQ(read_file("RO.TXT"), "abc");

  auto h = files_->open("RO.TXT", kReadOnlyDenyNone);
  ASSERT_TRUE(h);
  EXPECT_EQ(files_->write(h.value, bytes("x")).error, kDosAccessDenied);
  EXPECT_TRUE(files_->close(h.value));
  EXPECT_EQ(files_->close(h.value).error, kDosInvalidHandle);
  std::vector<uint8_t> buf(4);
  EXPECT_EQ(files_->read(h.value, buf).error, kDosInvalidHandle);
  EXPECT_EQ(files_->read(99, buf).error, kDosInvalidHandle);

  auto w = files_->open("RO.TXT", OpenMode{Access::kWriteOnly, Sharing::kDenyNone});
  ASSERT_TRUE(w);
  EXPECT_EQ(files_->read(w.value, buf).error, kDosAccessDenied);
}

// A FIFO (say a database file replaced by one) is refused at once: an open
// that waited for its other end would hold the run for ever, deaf to a
// termination request. Should the open wait, a helper gives it both ends
// after two seconds, so that the fault fails the test instead of hanging it.
TEST_F(DosFileTest, FifoIsRefusedWithoutWaitingForItsOtherEnd) {
  const std::string fifo = host("PIPE");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done{false};
  std::thread unblock([&] {
    for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (done) return;
    int r = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(w);
    ::close(r);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(files_->open("PIPE", kReadOnlyDenyNone).error, kDosAccessDenied);
  EXPECT_EQ(files_->open("PIPE", OpenMode{Access::kWriteOnly, Sharing::kDenyNone}).error, kDosAccessDenied);
  EXPECT_EQ(files_->create("PIPE").error, kDosAccessDenied);
  const auto waited = std::chrono::steady_clock::now() - start;
  done = true;
  unblock.join();
  EXPECT_LT(waited, std::chrono::seconds(1));
}

TEST_F(DosFileTest, SharingModesBetweenHandles) {
  write_file("S.DAT", "x");
  struct Case {
    OpenMode first, second;
    bool second_opens;
  } cases[] = {
      {kReadWriteDenyNone, kReadWriteDenyNone, true},
      {{Access::kReadOnly, Sharing::kDenyWrite}, kReadOnlyDenyNone, true},
      {{Access::kReadOnly, Sharing::kDenyWrite}, kReadWriteDenyNone, false},
      {{Access::kReadWrite, Sharing::kDenyAll}, kReadOnlyDenyNone, false},
      {{Access::kReadOnly, Sharing::kDenyRead}, {Access::kWriteOnly, Sharing::kDenyNone}, true},
      {{Access::kReadOnly, Sharing::kDenyRead}, kReadOnlyDenyNone, false},
      // the second one's own sharing refuses the first one's access
      {kReadWriteDenyNone, {Access::kReadOnly, Sharing::kDenyWrite}, false},
  };
  for (const Case& c : cases) {
    auto a = files_->open("S.DAT", c.first);
    ASSERT_TRUE(a);
    auto b = files_->open("s.dat", c.second);
    EXPECT_EQ(b.ok(), c.second_opens) << int(c.first.byte()) << " then " << int(c.second.byte());
    if (!c.second_opens) {
      EXPECT_EQ(b.error, kDosSharingViolation);
    }
    if (b) files_->close(b.value);
    files_->close(a.value);
  }
  // A refused create leaves the file alone.
  auto held = files_->open("S.DAT", OpenMode{Access::kReadOnly, Sharing::kDenyAll});
  EXPECT_EQ(files_->create("S.DAT").error, kDosSharingViolation);
  EXPECT_EQ(read_file("S.DAT"), "x");
  files_->close(held.value);
}

TEST_F(DosFileTest, RemoveFiles) {
  write_file("GONE.TXT");
  make_dir("DIR");
  EXPECT_TRUE(files_->remove("gone.txt"));
  EXPECT_FALSE(std::filesystem::exists(host("GONE.TXT")));
  EXPECT_EQ(files_->remove("gone.txt").error, kDosFileNotFound);
  EXPECT_EQ(files_->remove("DIR").error, kDosAccessDenied);
  EXPECT_EQ(files_->remove("\\NODIR\\X").error, kDosPathNotFound);
}

TEST_F(DosFileTest, DeviceNamesAreDevicesEverywhere) {
  auto nul = files_->create("\\ANY\\DIR\\nul.txt");
  ASSERT_TRUE(nul);
  EXPECT_EQ(files_->write(nul.value, bytes("gone")).value, 4u);
  EXPECT_EQ(read_all(nul.value), "");
  EXPECT_TRUE(files_->close(nul.value));

  EXPECT_EQ(files_->open("PRN", kReadWriteDenyNone).error, kDosAccessDenied);  // no printer attached
  MemoryPrinter printer;
  files_->attach_printer(&printer);
  auto prn = files_->create("lpt1");
  ASSERT_TRUE(prn);
  EXPECT_EQ(files_->write(prn.value, bytes("page\f")).value, 5u);
  files_->close(prn.value);
  EXPECT_EQ(printer.bytes, "page\f");

  EXPECT_EQ(files_->create("CON").error, kDosAccessDenied);
  EXPECT_EQ(files_->remove("NUL").error, kDosAccessDenied);
  EXPECT_TRUE(std::filesystem::is_empty(root_));  // no file was made for any of them
}

TEST_F(DosFileTest, ByteLocksPerHandleAndBetweenProcesses) {
  write_file("CAT.KDF", std::string(200, '\0'));
  auto a = files_->open("CAT.KDF", kReadWriteDenyNone);
  auto b = files_->open("CAT.KDF", kReadWriteDenyNone);
  ASSERT_TRUE(a && b);
  DosStatus first = files_->lock(a.value, 136, 1);
  if (first.error == kDosInvalidFunction) GTEST_SKIP() << "no record locks on this file system";
  ASSERT_TRUE(first);
  EXPECT_EQ(files_->lock(a.value, 136, 1).error, kDosLockViolation);  // held by this handle
  EXPECT_EQ(files_->lock(b.value, 136, 1).error, kDosLockViolation);  // held by another handle
  EXPECT_TRUE(files_->lock(b.value, 137, 1));
  EXPECT_EQ(files_->unlock(a.value, 136, 2).error, kDosLockViolation);  // not the locked range

  // Another process sees the lock.
  pid_t pid = fork();
  if (pid == 0) {
    DosFiles child(*paths_);
    auto h = child.open("CAT.KDF", kReadWriteDenyNone);
    _exit(child.lock(h.value, 136, 1).error == kDosLockViolation ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_TRUE(files_->unlock(a.value, 136, 1));
  EXPECT_TRUE(files_->lock(b.value, 136, 1));
  files_->close(b.value);  // closing gives its locks up
  EXPECT_TRUE(files_->lock(a.value, 136, 1));
}

// Held writes reach the host at each point where the file could be looked
// at, in order and at the right place, and a write larger than the holding
// buffer still lands after what was held.
TEST_F(DosFileTest, HeldWritesAreWrittenOutBeforeTheFileIsLookedAt) {
  using Step = std::function<void(int)>;
  struct Case {
    const char* what;
    Step step;
    std::string expected;
  };
  std::vector<uint8_t> four(4);
  const std::vector<Case> cases = {
      {"seek", [&](int h) { files_->seek(h, 0, SeekOrigin::kCurrent); }, "abcdef"},
      {"read of the handle", [&](int h) { files_->read(h, four); }, "abcdef"},
      {"open of the same file", [&](int) { files_->close(files_->open("H.TXT", kReadOnlyDenyNone).value); },
       "abcdef"},
      {"truncation at the position", [&](int h) { files_->write(h, {}); }, "abcdef"},
      {"flush_all", [&](int) { EXPECT_TRUE(files_->flush_all()); }, "abcdef"},
      {"close", [&](int h) { EXPECT_TRUE(files_->close(h)); }, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto h = files_->create("H.TXT");
    ASSERT_TRUE(h);
    files_->hold_writes(h.value);
    EXPECT_EQ(files_->write(h.value, bytes("abc")).value, 3u);
    EXPECT_EQ(files_->write(h.value, bytes("def")).value, 3u);
    EXPECT_EQ(read_file("H.TXT"), "");
    c.step(h.value);
    EXPECT_EQ(read_file("H.TXT"), c.expected);
    files_->close(h.value);
  }

  auto h = files_->create("BIG.TXT");
  ASSERT_TRUE(h);
  files_->hold_writes(h.value);
  std::string big(DosFiles::kWriteBufferSize + 7, 'x');
  files_->write(h.value, bytes("head"));
  EXPECT_EQ(files_->write(h.value, bytes(big)).value, big.size());
  files_->write(h.value, bytes("tail"));
  files_->close(h.value);
  EXPECT_EQ(read_file("BIG.TXT"), "head" + big + "tail");

  // Bytes held after a seek go where the seek put the position.
  auto m = files_->create("MID.TXT");
  ASSERT_TRUE(m);
  files_->hold_writes(m.value);
  files_->write(m.value, bytes("abcdef"));
  EXPECT_EQ(files_->seek(m.value, 2, SeekOrigin::kStart).value, 2u);
  files_->write(m.value, bytes("XY"));
  EXPECT_EQ(files_->seek(m.value, 0, SeekOrigin::kCurrent).value, 4u);
  EXPECT_EQ(read_all(m.value), "ef");
  files_->close(m.value);
  EXPECT_EQ(read_file("MID.TXT"), "abXYef");
}

// Bytes that differ from their neighbours and from the bytes one window on,
// so that a read from the wrong place shows.
std::string lettered_pattern(size_t size) {
  std::string pattern(size, '\0');
  for (size_t i = 0; i < size; ++i) pattern[i] = char('a' + (i * 7 + i / 251) % 26);
  return pattern;
}

// A scan's large reads come from the read-ahead: the same bytes as the file,
// to its end; what was read ahead is a picture of the file at that moment,
// given up wherever the file could have changed or its users meet.
TEST_F(DosFileTest, ReadAheadServesAScanAndIsDroppedWhereTheFileCouldHaveChanged) {
  const std::string pattern = lettered_pattern(3 * DosFiles::kReadAheadSize + 1000);
  write_file("ROWS.DAT", pattern);
  write_file("LOCKS.DAT", "x");
  constexpr size_t kWindow = 5120;

  // Windows that overlap the previous one, as a scan reloads them.
  auto h = files_->open("ROWS.DAT", kReadOnlyDenyNone);
  ASSERT_TRUE(h);
  std::string seen;
  std::vector<uint8_t> window(kWindow);
  for (uint32_t at = 0;; at += kWindow - 512) {
    ASSERT_EQ(files_->seek(h.value, int32_t(at), SeekOrigin::kStart).value, at);
    auto r = files_->read(h.value, window);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(window.begin(), window.begin() + r.value), pattern.substr(at, kWindow)) << at;
    if (r.value < kWindow) break;
  }
  files_->close(h.value);

  // Another user's change of a byte in what was read ahead.
  const uint32_t changed = 3 * kWindow;
  auto change_outside = [&](char c) {
    std::fstream f(host("ROWS.DAT"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(changed);
    f.put(c);
  };
  auto byte_at_changed = [&](int handle) {
    EXPECT_TRUE(files_->seek(handle, int32_t(changed - 100), SeekOrigin::kStart));
    auto r = files_->read(handle, window);
    return r.value > 100 ? char(window[100]) : '?';
  };
  using Step = std::function<void(int)>;
  const struct Case {
    const char* what;
    Step step;
    bool seen;  // whether the next read sees the change
  } cases[] = {
      {"nothing", [](int) {}, false},
      {"a write of the file through another handle",
       [&](int) {
         auto w = files_->open("ROWS.DAT", kReadWriteDenyNone);
         files_->seek(w.value, 0, SeekOrigin::kStart);
         files_->write(w.value, bytes(pattern.substr(0, 1)));
         files_->close(w.value);
       },
       true},
      {"a lock of another file",
       [&](int) {
         auto l = files_->open("LOCKS.DAT", kReadWriteDenyNone);
         files_->lock(l.value, 0, 1);
         files_->unlock(l.value, 0, 1);
         files_->close(l.value);
       },
       true},
      {"flush_all", [&](int) { files_->flush_all(); }, true},
      {"a read that goes back",
       [&](int handle) {
         files_->seek(handle, 0, SeekOrigin::kStart);
         files_->read(handle, window);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    change_outside('a');
    auto r = files_->open("ROWS.DAT", kReadOnlyDenyNone);
    ASSERT_TRUE(r);
    files_->read(r.value, window);  // the first window, then the next one:
    files_->seek(r.value, int32_t(kWindow - 512), SeekOrigin::kStart);
    files_->read(r.value, window);  // read ahead from here on
    EXPECT_EQ(byte_at_changed(r.value), 'a');
    change_outside('B');
    c.step(r.value);
    EXPECT_EQ(byte_at_changed(r.value), c.seen ? 'B' : 'a');
    // A small read, and one larger than a window, always ask the host.
    std::vector<uint8_t> one(1), large(DosFiles::kReadAheadMaximum + 1);
    files_->seek(r.value, int32_t(changed), SeekOrigin::kStart);
    files_->read(r.value, one);
    EXPECT_EQ(char(one[0]), 'B');
    change_outside('C');
    files_->seek(r.value, int32_t(changed), SeekOrigin::kStart);
    files_->read(r.value, large);
    EXPECT_EQ(char(large[0]), 'C');
    files_->close(r.value);
  }
}

// Whatever this process did to a file through any handle, a read served
// from the read-ahead gives what the host file holds now: the bytes at the
// position, or the short count at its end.
TEST_F(DosFileTest, ReadAheadNeverHidesWhatThisProcessDidToTheFile) {
  constexpr size_t kWindow = 5120;
  const std::string pattern = lettered_pattern(2 * DosFiles::kReadAheadSize);
  const std::string fresh(3 * kWindow, 'Z');
  const uint32_t probe = 2 * kWindow;  // read ahead, not yet read

  using Step = std::function<void(int reader)>;
  const struct Case {
    const char* what;
    Step step;
  } cases[] = {
      {"create of the same name, cutting the file to nothing",
       [&](int) { EXPECT_TRUE(files_->create("ROWS.DAT")); }},
      {"create of the same name and a shorter file written",
       [&](int) {
         auto c = files_->create("ROWS.DAT");
         ASSERT_TRUE(c);
         files_->write(c.value, bytes(fresh));
       }},
      {"truncation through another handle",
       [&](int) {
         auto w = files_->open("ROWS.DAT", kReadWriteDenyNone);
         files_->seek(w.value, int32_t(probe + 10), SeekOrigin::kStart);
         files_->write(w.value, {});
         files_->close(w.value);
       }},
      {"held writes of another handle",
       [&](int) {
         auto w = files_->open("ROWS.DAT", kReadWriteDenyNone);
         files_->hold_writes(w.value);
         files_->seek(w.value, int32_t(probe), SeekOrigin::kStart);
         files_->write(w.value, bytes(fresh.substr(0, 100)));
       }},
      {"a write through the reading handle",
       [&](int reader) {
         files_->seek(reader, int32_t(probe + 50), SeekOrigin::kStart);
         files_->write(reader, bytes(fresh.substr(0, 10)));
       }},
      {"removal and a new file of the same name",
       [&](int) {
         EXPECT_TRUE(files_->remove("ROWS.DAT"));
         auto c = files_->create("ROWS.DAT");
         files_->write(c.value, bytes(fresh));
         files_->close(c.value);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("ROWS.DAT", pattern);
    auto r = files_->open("ROWS.DAT", kReadWriteDenyNone);
    ASSERT_TRUE(r);
    std::vector<uint8_t> window(kWindow);
    files_->read(r.value, window);
    files_->read(r.value, window);  // read ahead from here on
    c.step(r.value);
    // An open writes out what other handles hold, and leaves read-ahead alone.
    files_->close(files_->open("ROWS.DAT", kReadOnlyDenyNone).value);
    // The reading handle still names the file it opened; after a removal
    // that file is gone from the directory and keeps what it held.
    const std::string now = std::string(c.what).starts_with("removal") ? pattern : read_file("ROWS.DAT");
    // The next windows front to back, as a scan goes on.
    for (uint32_t at = probe; at < probe + 3 * kWindow; at += kWindow) {
      files_->seek(r.value, int32_t(at), SeekOrigin::kStart);
      auto got = files_->read(r.value, window);
      ASSERT_TRUE(got);
      const std::string expected = at < now.size() ? now.substr(at, kWindow) : "";
      EXPECT_TRUE(std::string(window.begin(), window.begin() + got.value) == expected)
          << "at " << at << ": " << got.value << " bytes, " << expected.size() << " expected";
    }
    files_->close(r.value);
  }
}

}  // namespace
}  // namespace marlin::platform
