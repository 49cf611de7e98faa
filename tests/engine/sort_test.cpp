/*
 * Tests the record sort from the comparison of two records up to runs merged through temporary
 * files, and the building of its keys. Test records start with a 4-byte payload, mostly the
 * record's input number, and the keys follow, so payloads show where records with equal keys went.
 * reference_sort and pairwise_merged are plain second implementations whose output sort_records
 * and SortRuns must match byte for byte, ties included. MemoryFiles takes the place of the disk,
 * can be told to fail, and shows by an empty map that a sort removed its files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "base/errors.h"
#include "engine/sort/record_sort.h"
#include "engine/sort/selection_sort.h"
#include "engine/sort/sort_keys.h"
#include "engine/sort/sort_runs.h"
#include "sort_test_tables.h"
#include "values/type_code.h"

namespace marlin {
namespace {

using testing_tables::RecordingReporter;
using testing_tables::Tables;

// Records of a 4-byte payload (a sequence number) and one INTEGER key, or an
// INTEGER key followed by a TEXT key.
SortKeys integer_keys(bool descending = false) {
  SortKeys k;
  // The second and third values are the key's offset in the record and its size: bytes 4 to 7,
  // right after the payload.
  k.keys.push_back(SortKey{0, 4, 4, kInteger, descending, 0});
  k.record_size = 8;
  return k;
}

SortKeys integer_then_text(bool int_desc, bool text_desc) {
  SortKeys k;
  k.keys.push_back(SortKey{0, 4, 4, kInteger, int_desc, 0});
  k.keys.push_back(SortKey{4, 8, 4, kText, text_desc, 1});
  k.record_size = 12;
  return k;
}

// Record i holds i at byte 8 * i and its key four bytes later. The payload is thus an index into
// keys, which lets a test look up the key a moved record began with.
std::vector<uint8_t> records_of(const std::vector<int32_t>& keys) {
  std::vector<uint8_t> out(keys.size() * 8);
  for (size_t i = 0; i < keys.size(); ++i) {
    put_le32(&out[i * 8], uint32_t(i));
    put_le32(&out[i * 8 + 4], uint32_t(keys[i]));
  }
  return out;
}

std::vector<int32_t> keys_of(std::span<const uint8_t> records, uint32_t size = 8, uint32_t at = 4) {
  std::vector<int32_t> out;
  for (size_t i = 0; i + size <= records.size(); i += size) out.push_back(int32_t(le32(&records[i + at])));
  return out;
}

TEST(compare_records, KeysDecideInOrderAndDescendingSwapsOnlyItsOwn) {
  auto record = [](int32_t n, std::string_view text) {
    std::vector<uint8_t> r(12, 0);
    put_le32(&r[4], uint32_t(n));
    for (size_t i = 0; i < 4; ++i) r[8 + i] = i < text.size() ? uint8_t(text[i]) : ' ';
    return r;
  };
  // expected names the record that must come first in the output. With 1 and 2 under a descending
  // first key it is the second record, whatever the texts say.
  struct Case {
    bool int_desc, text_desc;
    int32_t a_n;
    const char* a_t;
    int32_t b_n;
    const char* b_t;
    int expected;
  } cases[] = {
      {false, false, 1, "ZZ", 2, "AA", kRecordFirst},  // the first key decides
      {true, false, 1, "ZZ", 2, "AA", kRecordSecond},
      {true, false, 2, "AB", 2, "AC", kRecordFirst},  // equal first key: the second keeps ascending
      {false, true, 2, "AB", 2, "AC", kRecordSecond},
      {false, false, 2, "ab", 2, "AB", kRecordsEqual},  // text folds case
      {false, false, 0x7FFFFFFF, "", 5, "", kRecordSecond},  // null after every value
  };
  for (const Case& c : cases) {
    SortKeys k = integer_then_text(c.int_desc, c.text_desc);
    auto a = record(c.a_n, c.a_t), b = record(c.b_n, c.b_t);
    EXPECT_EQ(compare_records(k, a.data(), b.data()), c.expected) << c.a_n << c.a_t << " " << c.b_n << c.b_t;
  }
}

TEST(RecordSort, OrdersEveryShapeOfInput) {
  std::mt19937 rng(7);
  // Inputs of none, one, two and three records are the sizes that reference_sort handles without a
  // partition step; {2, 2, 1} adds a tie.
  std::vector<std::vector<int32_t>> inputs = {{}, {5}, {2, 1}, {3, 1, 2}, {2, 2, 1}};
  std::vector<int32_t> ascending(1000), descending(1000), equal(1000, 4), few(1000), random(5000);
  for (int i = 0; i < 1000; ++i) {
    ascending[size_t(i)] = i;
    descending[size_t(i)] = 1000 - i;
    few[size_t(i)] = int32_t(rng() % 3);
  }
  for (auto& v : random) v = int32_t(rng() % 2000001) - 1000000;
  for (auto* v : {&ascending, &descending, &equal, &few, &random}) inputs.push_back(*v);
  for (bool desc : {false, true}) {
    SortKeys k = integer_keys(desc);
    for (const auto& in : inputs) {
      auto recs = records_of(in);
      uint8_t spare[8];
      ASSERT_TRUE(sort_records(recs.data(), uint32_t(in.size()), k, spare, nullptr));
      std::vector<int32_t> want = in;
      if (desc) {
        std::sort(want.begin(), want.end(), std::greater<>());
      } else {
        std::sort(want.begin(), want.end());
      }
      const std::vector<int32_t> got = keys_of(recs);
      EXPECT_EQ(got, want) << in.size();
      // Payloads move with their keys.
      for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(in[le32(&recs[i * 8])], got[i]);
    }
  }
}

// The quicksort as its header states it, moving whole records: the order
// of equal keys that sort_records must keep.
void reference_sort(std::vector<uint8_t>& recs, const SortKeys& k) {
  const size_t size = k.record_size;
  const int64_t n = int64_t(recs.size() / size);
  auto at = [&](int64_t i) { return recs.data() + size_t(i) * size; };
  auto exchange = [&](int64_t i, int64_t j) { std::swap_ranges(at(i), at(i) + size, at(j)); };
  std::vector<uint8_t> pivot(size);
  std::vector<std::pair<int64_t, int64_t>> stack;
  // Indexes are signed because lt - 1 becomes -1 when nothing sorts before the pivot at the left
  // edge.
  if (n > 1) stack.push_back({0, n - 1});
  while (!stack.empty()) {
    auto [lo, hi] = stack.back();
    stack.pop_back();
    while (hi - lo + 1 > 3) {
      const int64_t d = hi - lo;
      // The divisor runs from 1 to 16, so the pivot stays within lo..hi: d = 16 divides by 1 and
      // takes the last record, d = 17 divides by 2 and takes lo + 8. The pivot is copied because
      // the exchanges below move the records.
      std::memcpy(pivot.data(), at(lo + d / ((d % 16) + 1)), size);
      int64_t lt = lo, gt = hi, i = lo;
      // During the loop lo..lt-1 sorts before the pivot, lt..i-1 equals it, gt+1..hi sorts after
      // it and i..gt is still untested. An exchange with gt leaves i alone, as the record brought
      // in has not been compared yet.
      while (i <= gt) {
        const int r = compare_records(k, at(i), pivot.data());
        if (r == kRecordFirst)
          exchange(lt++, i++);
        else if (r == kRecordSecond)
          exchange(i, gt--);
        else
          ++i;
      }
      std::pair<int64_t, int64_t> left{lo, lt - 1}, right{gt + 1, hi};
      // The larger side waits on the stack and the loop goes on with the smaller, which is at most
      // half the range, so the stack stays shallow. On equal sizes the left side counts as larger.
      // An empty larger side is not pushed.
      const bool left_larger = lt - lo >= hi - gt;
      auto larger = left_larger ? left : right, smaller = left_larger ? right : left;
      if (larger.second >= larger.first) stack.push_back(larger);
      std::tie(lo, hi) = smaller;
    }
    // Two or three records are left: compare the first pair, the second pair, then the first
    // again. 3 1 2 becomes 1 3 2, then 1 2 3. Equal neighbours are not exchanged.
    if (hi > lo) {
      if (compare_records(k, at(lo), at(lo + 1)) == kRecordSecond) exchange(lo, lo + 1);
      if (hi == lo + 2) {
        if (compare_records(k, at(lo + 1), at(lo + 2)) == kRecordSecond) exchange(lo + 1, lo + 2);
        if (compare_records(k, at(lo), at(lo + 1)) == kRecordSecond) exchange(lo, lo + 1);
      }
    }
  }
}

TEST(RecordSort, EqualKeysEndWhereMovingTheRecordsPutsThem) {
  // A single TEXT key (12 bytes, case folded), a single INTEGER key and two
  // keys, each over keys with many ties and payloads that tell them apart.
  SortKeys text;
  text.keys.push_back(SortKey{0, 4, 12, kText, false, 0});
  text.record_size = 16;
  SortKeys text_desc = text;
  text_desc.keys[0].descending = true;
  std::mt19937 rng(11);
  for (const SortKeys& k : {text, text_desc, integer_keys(), integer_keys(true), integer_then_text(false, true)}) {
    // Counts 2 and 3 take only the short path. 17 and 961 give d = 16 and d = 960, both multiples
    // of 16, so the first pivot is the last record; with 3000 it is the one at index 374.
    for (uint32_t count : {2u, 3u, 17u, 961u, 3000u}) {
      std::vector<uint8_t> recs(size_t(count) * k.record_size);
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t* r = &recs[size_t(i) * k.record_size];
        put_le32(r, i);
        // Upper and lower case fold together and the blank stands twice, so text keys often tie
        // while their bytes differ.
        for (uint32_t b = 4; b < k.record_size; ++b) r[b] = uint8_t("aAbB  "[rng() % 6]);
        if (rng() % 50 == 0) put_le32(r + 4, 0x7FFFFFFFu);  // a null key
      }
      std::vector<uint8_t> want = recs;
      reference_sort(want, k);
      std::vector<uint8_t> spare(k.record_size);
      ASSERT_TRUE(sort_records(recs.data(), count, k, spare.data(), nullptr));
      EXPECT_EQ(recs, want) << count << " records of " << k.record_size;
    }
  }
}

TEST(RecordSort, AbortPromptEvery51PopsStopsTheSort) {
  // 4000 random keys keep the sort busy long enough for a second prompt, where the answer turns
  // true. sort_records then returns false and asks no more.
  std::vector<int32_t> in(4000);
  std::mt19937 rng(3);
  for (auto& v : in) v = int32_t(rng());
  auto recs = records_of(in);
  uint8_t spare[8];
  int asked = 0;
  EXPECT_FALSE(sort_records(recs.data(), uint32_t(in.size()), integer_keys(), spare, [&] { return ++asked == 2; }));
  EXPECT_EQ(asked, 2);
}

// Temporary files in memory; creation or the n-th write can be made to fail.
class MemoryFiles final : public SortFileSystem {
 public:
  // In both counters -1 means no limit, 0 fails the call, and a positive value is the number of
  // calls that still succeed.
  bool create(SortFile& f) override {
    if (creates_left == 0) return false;
    if (creates_left > 0) --creates_left;
    f.name = "T" + std::to_string(next_++);
    f.handle = next_;
    files[f.name];
    ++created;
    return true;
  }
  bool write_at(const SortFile& f, uint64_t offset, std::span<const uint8_t> bytes) override {
    if (writes_left == 0) return false;
    if (writes_left > 0) --writes_left;
    // The lookup with at throws for a file that was removed, so a write after removal does not go
    // unnoticed. A write past the end grows the file, with zeros in any gap.
    auto& b = files.at(f.name);
    if (b.size() < offset + bytes.size()) b.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), b.begin() + long(offset));
    return true;
  }
  uint32_t read_at(const SortFile& f, uint64_t offset, std::span<uint8_t> bytes) override {
    auto& b = files.at(f.name);
    if (offset >= b.size()) return 0;
    // Reads stop at the end of the file: 20 bytes asked at offset 90 of 100 return 10, and at
    // offset 100 return 0.
    uint32_t n = uint32_t(std::min<uint64_t>(bytes.size(), b.size() - offset));
    std::copy_n(b.begin() + long(offset), n, bytes.begin());
    return n;
  }
  void close_and_remove(SortFile& f) override {
    files.erase(f.name);
    f = SortFile{};
  }

  std::map<std::string, std::vector<uint8_t>> files;
  int creates_left = -1, writes_left = -1, created = 0;

 private:
  int next_ = 0;
};

struct RunResult {
  std::vector<int32_t> keys;
  std::vector<uint32_t> payloads;
  size_t runs = 0;
  bool in_memory = false;
};

// The sorted records of a finished sort, from memory or from its result
// file (which goes).
std::vector<uint8_t> sorted_bytes(SortRuns& runs, MemoryFiles& files) {
  if (runs.in_memory()) {
    auto m = runs.memory_result();
    return {m.begin(), m.end()};
  }
  // release_result hands the file to the caller, so it has to be removed here. The bytes are
  // copied first, because close_and_remove erases them.
  SortFile f = runs.release_result();
  std::vector<uint8_t> bytes = files.files.at(f.name);
  files.close_and_remove(f);
  return bytes;
}

// Sorts `in` through SortRuns with a buffer of `buffer_bytes`.
RunResult run_sort(const std::vector<int32_t>& in, uint32_t buffer_bytes, MemoryFiles& files, bool desc = false) {
  SortKeys k = integer_keys(desc);
  std::vector<uint8_t> buffer(buffer_bytes), spare(8);
  RunResult out;
  SortRuns runs(k, buffer, spare, files, nullptr);
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t* r = runs.next_record();
    put_le32(r, uint32_t(i));
    put_le32(r + 4, uint32_t(in[i]));
  }
  EXPECT_TRUE(runs.finish());
  out.runs = runs.runs_written();
  out.in_memory = runs.in_memory();
  std::vector<uint8_t> bytes = sorted_bytes(runs, files);
  bytes.resize(in.size() * 8);
  out.keys = keys_of(bytes);
  for (size_t i = 0; i < in.size(); ++i) out.payloads.push_back(le32(&bytes[i * 8]));
  return out;
}

TEST(SortRuns, BufferEdgeAndSeveralMergePasses) {
  std::mt19937 rng(11);
  std::vector<int32_t> in(1000);
  for (auto& v : in) v = int32_t(rng() % 500) - 250;
  std::vector<int32_t> want = in;
  std::sort(want.begin(), want.end());
  // Records per run are buffer / 8, rounded down: 7999 gives 999, leaving one record for a second
  // run; 116 gives 14, and 1000 / 14 rounds up to 72 runs; 1000 gives 125, hence 8 runs.
  struct Case {
    uint32_t buffer;
    size_t runs;
  } cases[] = {
      {8000, 0},  // exactly 1000 records: no run, no file
      {7999, 2},  // one record short: two runs, one merge
      {116, 72},  // the smallest buffer, 14 records a run: seven passes
      {1000, 8},
  };
  for (const Case& c : cases) {
    MemoryFiles files;
    RunResult r = run_sort(in, c.buffer, files);
    EXPECT_EQ(r.keys, want) << c.buffer;
    EXPECT_EQ(r.runs, c.runs) << c.buffer;
    EXPECT_EQ(r.in_memory, c.runs == 0);
    EXPECT_EQ(files.created, c.runs == 0 ? 0 : 2);
    EXPECT_TRUE(files.files.empty()) << c.buffer;  // nothing left behind
  }
  MemoryFiles files;
  RunResult r = run_sort(in, 116, files, true);
  std::reverse(want.begin(), want.end());
  EXPECT_EQ(r.keys, want);
}

TEST(SortRuns, EqualKeysComeFromTheLaterRunFirst) {
  // 40 equal records in runs of 14, 14 and 12: a tie takes the second run's
  // record, so the last run's records come first and the first run's last.
  std::vector<int32_t> in(40, 9);
  MemoryFiles files;
  RunResult r = run_sort(in, 116, files);
  ASSERT_EQ(r.runs, 3u);
  // Payloads 0 to 13 belong to run 0, 14 to 27 to run 1 and 28 to 39 to run 2. Pairwise, runs 0
  // and 1 merge to 1, 0, and run 2 then goes ahead of both: 12 places, then 14, then 14.
  auto run_of = [](uint32_t payload) { return payload / 14; };
  for (size_t i = 0; i < 40; ++i) {
    uint32_t expected_run = i < 12 ? 2 : (i < 26 ? 1 : 0);
    EXPECT_EQ(run_of(r.payloads[i]), expected_run) << i;
  }
}

// The merge as it was: runs merged pairwise pass after pass, a tie taking
// the second run's record, an odd last run copied; on records laid out as
// SortRuns writes its runs (each sorted by sort_records).
std::vector<uint8_t> pairwise_merged(std::span<const uint8_t> in, const SortKeys& k, uint32_t run_records) {
  const uint32_t r = k.record_size;
  std::vector<std::vector<uint8_t>> runs;
  std::vector<uint8_t> spare(r);
  for (size_t at = 0; at < in.size(); at += size_t(run_records) * r) {
    std::vector<uint8_t> run(in.begin() + long(at), in.begin() + long(std::min(in.size(), at + size_t(run_records) * r)));
    EXPECT_TRUE(sort_records(run.data(), uint32_t(run.size() / r), k, spare.data(), nullptr));
    runs.push_back(std::move(run));
  }
  while (runs.size() > 1) {
    std::vector<std::vector<uint8_t>> next;
    for (size_t i = 0; i < runs.size(); i += 2) {
      if (i + 1 == runs.size()) {
        next.push_back(runs[i]);
        break;
      }
      const std::vector<uint8_t>& a = runs[i];
      const std::vector<uint8_t>& b = runs[i + 1];
      std::vector<uint8_t> m;
      size_t x = 0, y = 0;
      while (x < a.size() && y < b.size()) {
        // A tie is not kRecordFirst, so it takes from b, the later run.
        const bool first = compare_records(k, &a[x], &b[y]) == kRecordFirst;
        const std::vector<uint8_t>& from = first ? a : b;
        size_t& at = first ? x : y;
        m.insert(m.end(), from.begin() + long(at), from.begin() + long(at + r));
        at += r;
      }
      m.insert(m.end(), a.begin() + long(x), a.end());
      m.insert(m.end(), b.begin() + long(y), b.end());
      next.push_back(std::move(m));
    }
    runs = std::move(next);
  }
  return runs.empty() ? std::vector<uint8_t>{} : runs[0];
}

// Random records with few distinct keys (so that ties abound), sorted
// through SortRuns and by the pairwise merge: the same bytes. Single TEXT
// and INTEGER keys (the direct comparators), descending, two keys, and
// records too large for one pass through the read budget.
TEST(SortRuns, OnePassMergeGivesThePairwiseOrder) {
  struct Case {
    const char* name;
    std::vector<SortKey> keys;
    uint32_t record_size, buffer, records;
  };
  // Buffer and record size set the run length: 116 / 8 = 14 records cut 3000 into 215 runs, 50000
  // / 16 = 3125 cut 20000 into 7, and 12300 / 4100 = 3 cut 800 into 267.
  const Case cases[] = {
      {"integer", {SortKey{0, 4, 4, kInteger, false, 0}}, 8, 116, 3000},
      {"integer descending", {SortKey{0, 4, 4, kDate, true, 0}}, 8, 1000, 3000},
      {"text", {SortKey{0, 4, 12, kText, false, 0}}, 16, 500, 4000},
      {"text descending", {SortKey{0, 4, 12, kText, true, 0}}, 16, 50000, 20000},
      {"two keys", {SortKey{0, 4, 4, kInteger, false, 0}, SortKey{4, 8, 4, kText, true, 1}}, 12, 300, 2000},
      {"currency", {SortKey{0, 4, 8, kCurrency, false, 0}}, 12, 240, 1000},
      {"large records, two passes", {SortKey{0, 4, 4, kInteger, false, 0}}, 4100, 12300, 800},
  };
  std::mt19937 rng(1988);
  // PARIS and paris tie once case is folded, and in a 4-byte key they are cut to PARI and pari.
  // The last text has the same bytes that put_le32 writes for 0x7FFFFFFF.
  const char* texts[] = {"PARIS", "paris", "PARMA", "OSLO", "", "\xe9t\xe9", "\xff\xff\xff\x7f"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SortKeys k;
    k.keys = c.keys;
    k.record_size = c.record_size;
    std::vector<uint8_t> in(size_t(c.records) * c.record_size, 0);
    for (uint32_t i = 0; i < c.records; ++i) {
      uint8_t* rec = &in[size_t(i) * c.record_size];
      put_le32(rec, i);
      for (const SortKey& key : c.keys) {
        uint8_t* slot = rec + key.record_offset;
        if (key.type == kText) {
          const char* t = texts[rng() % std::size(texts)];
          std::fill(slot, slot + key.size, uint8_t(' '));
          std::memcpy(slot, t, std::min<size_t>(std::strlen(t), key.size));
        } else {
          for (uint32_t b = 0; b < key.size; ++b) slot[b] = uint8_t(rng() % 3);
          if (rng() % 8 == 0) put_le32(slot, 0x7FFFFFFFu);
        }
      }
    }
    MemoryFiles files;
    std::vector<uint8_t> buffer(c.buffer), spare(c.record_size);
    SortRuns runs(k, buffer, spare, files, nullptr);
    for (uint32_t i = 0; i < c.records; ++i)
      std::memcpy(runs.next_record(), &in[size_t(i) * c.record_size], c.record_size);
    ASSERT_TRUE(runs.finish());
    // The reference needs the same run length as SortRuns, since runs cut elsewhere could leave
    // ties in another order.
    EXPECT_TRUE(sorted_bytes(runs, files) == pairwise_merged(in, k, c.buffer / c.record_size));
    EXPECT_TRUE(files.files.empty());
  }
}

// The merge offers the abort prompt as often as the pairwise merge did (once
// before each pair of each pass): 72 runs take 36 + 18 + 9 + 5 + 3 + 2 + 1.
// Runs of 14 records sort without a prompt of their own.
TEST(SortRuns, MergeOffersTheAbortPromptAsOftenAsBefore) {
  std::vector<int32_t> in(1000);
  std::mt19937 rng(5);
  for (auto& v : in) v = int32_t(rng() % 100);
  // asked never equals 0, so that sort runs through all 74 prompts; 74 stops it at the last one
  // and 1 at the first.
  for (int stop_at : {0, 74, 1}) {
    MemoryFiles files;
    std::vector<uint8_t> buffer(116), spare(8);
    int asked = 0;
    bool finished = false;
    {
      // The block ends the sort's life before files is inspected. Nobody calls release_result
      // here, so after a finished sort the result file has to go with the SortRuns object.
      const SortKeys k = integer_keys();  // the sort keeps a reference
      SortRuns runs(k, buffer, spare, files, [&] { return ++asked == stop_at; });
      for (size_t i = 0; i < in.size(); ++i) put_le32(runs.next_record() + 4, uint32_t(in[i]));
      finished = runs.finish();
    }
    EXPECT_EQ(asked, stop_at == 0 ? 74 : stop_at);
    EXPECT_EQ(finished, stop_at == 0);
    EXPECT_TRUE(files.files.empty());
  }
}

TEST(SortRuns, RefusesBuffersTooSmallForCollectionOrMerge) {
  // The cases agree with two limits together: two records plus 100 bytes, and three records. 116
  // is 2 * 8 + 100; 500 reaches 2 * 200 + 100 but does not hold three records of 200, while 600
  // does.
  struct Case {
    uint32_t buffer, record;
    bool fits;
  } cases[] = {{116, 8, true}, {115, 8, false}, {2 * 100 + 100, 100, true}, {2 * 200 + 100, 200, false},
               {600, 200, true}};
  for (const Case& c : cases) EXPECT_EQ(SortRuns::buffer_fits(c.buffer, c.record), c.fits) << c.buffer;
  MemoryFiles files;
  std::vector<uint8_t> buffer(115), spare(8);
  SortKeys k = integer_keys();
  EXPECT_THROW(SortRuns(k, buffer, spare, files, nullptr), FatalError);
}

TEST(SortRuns, FailedFilesAndAbortsLeaveNothingBehind) {
  std::vector<int32_t> in(500);
  for (size_t i = 0; i < in.size(); ++i) in[i] = int32_t(in.size() - i);
  SortKeys k = integer_keys();
  struct Case {
    // The counts go to MemoryFiles: 0 creates fails the first file, 1 the second, and writes lets
    // that many succeed before one fails.
    int creates, writes;
    int abort_at;  // the abort prompt's call that answers -1, 0 never
  } cases[] = {{0, -1, 0}, {1, -1, 0}, {-1, 0, 0}, {-1, 5, 0}, {-1, 30, 0}, {-1, -1, 3}};
  for (const Case& c : cases) {
    MemoryFiles files;
    files.creates_left = c.creates;
    files.writes_left = c.writes;
    // 200 bytes hold 25 records, so 500 make 20 runs and the sort cannot stay in memory.
    std::vector<uint8_t> buffer(200), spare(8);
    int asked = 0;
    bool finished = true;
    // A failure may show as a null slot, a false finish or a FatalError. runs lives inside the try
    // block, so it is destroyed before files is checked.
    try {
      SortRuns runs(k, buffer, spare, files, [&] { return ++asked == c.abort_at; });
      for (size_t i = 0; i < in.size() && finished; ++i) {
        uint8_t* r = runs.next_record();
        if (!r) {
          finished = false;
          break;
        }
        put_le32(r + 4, uint32_t(in[i]));
      }
      if (finished) finished = runs.finish();
      if (finished) ADD_FAILURE() << "expected a failure " << c.creates << " " << c.writes;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.number, dbfatal::kWriteFailed);
      finished = false;
    }
    EXPECT_FALSE(finished);
    EXPECT_TRUE(files.files.empty()) << c.creates << " " << c.writes << " " << c.abort_at;
  }
}

TEST(build_sort_keys, ResolvesNamesAndRefusesBadLists) {
  Tables t;
  int16_t table = t.add_table("T", {{"A", kInteger}, {"NAME", kText, 5}, {"MEMO", kNote}, {"PRICE", kCurrency}});
  RecordingReporter reporter;
  SortKeys keys;
  // Names match without regard to case, and #1 picks the first column, A, by position.
  std::vector<SortColumn> list = {{"price", 0x0100}, {"name", 1}, {"#1", 0}};
  ASSERT_TRUE(build_sort_keys(list, t.catalog, table, reporter, keys));
  ASSERT_EQ(keys.keys.size(), 3u);
  EXPECT_FALSE(keys.keys[0].descending);  // only the low byte counts
  EXPECT_TRUE(keys.keys[1].descending);
  EXPECT_EQ(keys.keys[1].record_offset, 4 + 8);
  EXPECT_EQ(keys.keys[1].size, 6);  // declared 5 raised to even
  // Payload 4, PRICE 8, NAME 6 and A 4 make 22 bytes.
  EXPECT_EQ(keys.record_size, 4u + 8 + 6 + 4);

  struct Case {
    std::vector<SortColumn> list;
    int16_t error;
    std::string parameter;
  } cases[] = {
      {std::vector<SortColumn>(11, {"A", 0}), sorterr::kTooManyColumns, ""},
      {{{"A", 0}, {"NOPE", 0}}, sorterr::kColumnNotFound, "NOPE"},
      {{{"MEMO", 0}}, sorterr::kNoteColumn, ""},
  };
  for (const Case& c : cases) {
    reporter.errors.clear();
    reporter.parameters.clear();
    EXPECT_FALSE(build_sort_keys(c.list, t.catalog, table, reporter, keys));
    EXPECT_EQ(reporter.errors, std::vector<int16_t>{c.error});
    if (!c.parameter.empty()) {
      EXPECT_EQ(reporter.parameters, std::vector<std::string>{c.parameter});
    }
  }
  // Ten columns are still accepted, even the same one repeated; eleven were refused above.
  EXPECT_TRUE(build_sort_keys(std::vector<SortColumn>(10, {"A", 0}), t.catalog, table, reporter, keys));
}

TEST(SortBuffer, TakesAtMost50000AndLeavesTheReserve) {
  // 200000 less the reserve of 13312 would be 186688 and is cut to 50000. 13000 is below the
  // reserve and gives 0 rather than wrapping around as an unsigned difference would.
  EXPECT_EQ(sort_buffer_size(200000), 50000u);
  EXPECT_EQ(sort_buffer_size(13312 + 700), 700u);
  EXPECT_EQ(sort_buffer_size(13000), 0u);
}

}  // namespace
}  // namespace marlin
