// Several runtimes on one database in multi-user mode: four processes list a
// table and change and save the stored settings, turn after turn, while a
// fifth holds the catalog lock for more than a second. Nothing may hang,
// every listing must be whole, the stored settings must be one runtime's
// save (never fields of two), no save may land while the lock is held, and
// the database must pass `kdf check` at the end.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Each turn sets this runtime's currency (symbol and decimals from its
// arguments) and date picture, each saved at once under the catalog lock,
// then lists the table. Before the database is opened it writes the two
// values in its own forms, so that the test knows what each runtime saves.
// Arguments: turns, currency symbol, currency decimals, date picture, output.
const char kWorker[] = R"(
.application "WORKER.APP"
.section "WORKER.APP"
.block "WORKER"
        CONST forms
        CONST worker
        RUN 0x80
        EOS
        CONST a_out
        FETCH
        ROUTE 0
        EOS
        CONST t_self
        WRITE 1
        EOS
        CONST values
        RUN 0x00
        EOS
        SET 0x50                ; multi-user from the next open on
        EOS
        SET 0x48                ; every change of a stored setting saved at once
        EOS
        CONST db
        OPENDB 0
        EOS
        CONST v_turn
        CONST zero
        ASSIGN
        EOS
turn:   CONST forms
        CONST worker
        RUN 0x80
        EOS
        CONST t_list
        WRITE 1
        EOS
        CONST c_n
        INT8 0
        CONST c_name
        INT8 0
        CONST t_table
        ROWS 0 [0 0] 0 { }
        EOS
        CONST v_turn
        CONST v_turn
        FETCH
        CONST one
        ADD
        ASSIGN
        EOS
        DATA {
            CONST v_turn
            FETCH
            CONST a_turns
            FETCH
            LT
            COND
v_turn:     .text "TURN"
a_turns:    .text "%1"
        }
        TEST done
        GOTO turn
done:   CONST t_end
        WRITE 1
        EOS
        RET
a_out:      .text "%5"
forms:      .text "FORMS"
worker:     .text "WORKER.APP"
zero:       .integer 0
one:        .integer 1
values:     .text "VALUES"
db:         .text "SHARED"
t_self:     .text "SELF"
t_list:     .text "LIST"
t_end:      .text "END"
t_table:    .text "T"
c_n:        .text "N"
c_name:     .text "NAME"
.end

.block "FORMS"                  ; from the run's arguments 2, 3 and 4
        CONST a_symbol
        FETCH
        CONST a_decimals
        FETCH
        CONST convention
        SET 0x64
        EOS
        CONST a_picture
        FETCH
        SET 0x66
        EOS
        RET
a_symbol:   .text "%2-0"
a_decimals: .text "%3-0"
a_picture:  .text "%4-0"
convention: .text "B"
.end
)";

// Afterwards, alone and read-only: the same two values in the stored forms.
const char kReader[] = R"(
.application "READER.APP"
.section "READER.APP"
.block "READER"
        CONST out
        ROUTE 0
        EOS
        CONST db
        OPENDB 1
        EOS
        CONST values
        RUN 0x00
        EOS
        RET
out:    .text "STORED.TXT"
db:     .text "SHARED"
values: .text "VALUES"
.end
)";

// Both write a CURRENCY and a DATE value in the forms of the moment.
const char kValues[] = R"(
.section "VALUES"
.block "VALUES"
        CONST amount
        WRITE 1
        EOS
        CONST day
        WRITE 1
        EOS
        RET
amount: .currency 1234.5
day:    .date 1988-02-29
.end
)";

constexpr int kRows = 15;  // within one page of the default length
constexpr int kTurns = 8;
constexpr off_t kCatalogLockByte = 136;
constexpr off_t kStoredSettings = 1097;  // the 120 bytes of the stored settings
constexpr size_t kStoredSettingsLength = 120;
constexpr auto kLockHeld = std::chrono::milliseconds(1300);
constexpr auto kBound = std::chrono::seconds(30);

class MultiUser : public EndToEnd {
 protected:
  // Holds the catalog lock of SHARED for kLockHeld in a child process; writes
  // one byte to `ready` once it holds it. Exits 0 when the stored settings
  // stayed as they were while it held the lock, 2 when they changed, 1 when
  // it could not lock.
  pid_t start_lock_holder(int ready) const {
    const std::string catalog = path("SHARED1.kdf").string();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int fd = open(catalog.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kCatalogLockByte;
    fl.l_len = 1;
    if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
    unsigned char before[kStoredSettingsLength], after[kStoredSettingsLength];
    if (pread(fd, before, sizeof before, kStoredSettings) != ssize_t(sizeof before)) _exit(1);
    if (::write(ready, "1", 1) != 1) _exit(1);
    std::this_thread::sleep_for(kLockHeld);
    if (pread(fd, after, sizeof after, kStoredSettings) != ssize_t(sizeof after)) _exit(1);
    _exit(std::equal(before, before + sizeof before, after) ? 0 : 2);
  }

  pid_t start_worker(int k, const std::string& symbol, const std::string& decimals, const std::string& picture) const {
    const std::string dir = dir_.string();
    const std::string err = "err" + std::to_string(k) + ".txt";
    const std::string out = "OUT" + std::to_string(k) + ".TXT";
    const std::string turns = std::to_string(kTurns);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    if (e < 0 || null < 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(e, 2);
    setenv("MARLIN_HEADLESS", "1", 1);
    execl("./WORKER", "./WORKER", turns.c_str(), symbol.c_str(), decimals.c_str(), picture.c_str(), out.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }

  // The text of an output file without its carriage returns and Ctrl-Z.
  std::string text_of(const std::string& file) const {
    std::string text;
    for (char c : read(file))
      if (c != '\r' && c != 0x1A) text += c;
    return text;
  }
};

TEST_F(MultiUser, FourRuntimesListAndSaveSettingsWhileAFifthHoldsTheCatalogLock) {
  write("shared.schema", "table T\n  N INTEGER\n  NAME TEXT 12\n");
  std::string csv = "N,NAME\n", rows;
  for (int n = 1; n <= kRows; ++n) {
    csv += std::to_string(n) + ",row" + std::to_string(n) + "\n";
    char line[64];
    std::snprintf(line, sizeof line, " %10d row%d\n", n, n);
    rows += line;
  }
  write("t.csv", csv);
  const std::string kdf = "'" + program("kdf") + "'";
  ASSERT_EQ(shell(kdf + " create SHARED shared.schema && " + kdf + " load SHARED T t.csv"), 0) << read("err.txt");
  write("values.asm", kValues);
  for (const char* name : {"WORKER", "READER"}) {
    write(std::string(name) + ".asm", std::string(name) == "WORKER" ? kWorker : kReader);
    ASSERT_EQ(shell("'" + program("marlin-asm") + "' -o " + name + " " + name + ".asm values.asm"), 0)
        << read("err.txt");
    add_message_file(name);
    link_runtime(name);
  }

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const Clock::time_point start = Clock::now();
  const pid_t holder = start_lock_holder(ready[1]);
  ASSERT_GT(holder, 0);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the lock holder could not lock the catalog";
  close(ready[0]);
  close(ready[1]);

  struct Worker {
    std::string symbol, decimals, picture;
    pid_t pid = -1;
    int status = -1;
    Clock::duration ran{};  // from `start` to its end
  };
  std::vector<Worker> workers = {
      {"$", "2", "MM/DD/YY"}, {"EUR", "3", "DD.MM.YYYY"}, {"Y", "0", "YY-MM-DD"}, {"Fr.", "1", "YYYY/MM/DD"}};
  for (size_t k = 0; k < workers.size(); ++k)
    workers[k].pid = start_worker(int(k + 1), workers[k].symbol, workers[k].decimals, workers[k].picture);
  for (const Worker& w : workers) ASSERT_GT(w.pid, 0) << "fork failed";

  // Every process ends within the bound; one that does not is killed.
  int holder_status = -1;
  size_t running = workers.size() + 1;
  while (running > 0 && Clock::now() - start < kBound) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    --running;
    if (pid == holder) holder_status = status;
    for (Worker& w : workers)
      if (w.pid == pid) {
        w.status = status;
        w.ran = Clock::now() - start;
      }
  }
  for (pid_t pid : {holder, workers[0].pid, workers[1].pid, workers[2].pid, workers[3].pid}) {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  ASSERT_EQ(running, 0u) << "a process did not end within " << kBound.count() << " s";
  ASSERT_TRUE(WIFEXITED(holder_status) && WEXITSTATUS(holder_status) == 0)
      << "the stored settings changed while the catalog lock was held elsewhere (status " << holder_status << ")";

  const std::string listing = "LIST\n N          NAME\n ---------- ------------\n" + rows;
  std::set<std::string> own_amounts, own_days;
  for (size_t k = 0; k < workers.size(); ++k) {
    const Worker& w = workers[k];
    const std::string n = std::to_string(k + 1);
    ASSERT_TRUE(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0) << "worker " << n << ": " << read("err" + n + ".txt");
    EXPECT_EQ(read("err" + n + ".txt"), "");
    // Its first save waited for the lock holder, which took the lock after
    // `start` and held it for kLockHeld.
    EXPECT_GE(w.ran, kLockHeld) << "worker " << n;

    // SELF, the two values in this runtime's forms, the open's notice, then
    // every listing whole and nothing else (no message of a failed save).
    const std::string text = text_of("OUT" + n + ".TXT");
    std::istringstream in(text);
    std::string self, amount, day;
    std::getline(in, self);
    std::getline(in, amount);
    std::getline(in, day);
    ASSERT_EQ(self, "SELF") << text;
    own_amounts.insert(amount);
    own_days.insert(day);
    std::string expected = "SELF\n" + amount + "\n" + day + "\n Database exists\n";
    for (int t = 0; t < kTurns; ++t) expected += listing;
    EXPECT_EQ(text, expected + "END\n") << "worker " << n;
  }
  ASSERT_EQ(own_amounts.size(), workers.size()) << "each runtime saves its own currency form";
  ASSERT_EQ(own_days.size(), workers.size()) << "each runtime saves its own date picture";

  // What is stored is one runtime's whole currency setting and one's picture.
  RunResult r = run("READER");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  std::istringstream stored(text_of("STORED.TXT"));
  std::string notice, amount, day;
  std::getline(stored, notice);
  std::getline(stored, amount);
  std::getline(stored, day);
  EXPECT_EQ(own_amounts.count(amount), 1u) << amount;
  EXPECT_EQ(own_days.count(day), 1u) << day;

  EXPECT_EQ(shell(kdf + " check SHARED"), 0) << read("out.txt") << read("err.txt");
}

}  // namespace
}  // namespace marlin::e2e
