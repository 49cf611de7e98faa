// Index keys, ordered scans, exact search and damaged pages, over trees that
// kdf's writer builds (narrow nodes make deep trees from few rows).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <numeric>

#include "base/little_endian.h"
#include "engine/index/index_lookup.h"
#include "engine/index/index_scan.h"
#include "tools/kdf/index_builder.h"
#include "tools/kdf/schema.h"
#include "tools/kdf/table_io.h"
#include "engine/password_scramble.h"
#include "values/type_code.h"

namespace marlin::testing {
namespace {

// Takes the low n bytes of v, lowest first, for n up to 8: 0x7FFFFFFF in 4 bytes is FF FF FF 7F.
std::vector<uint8_t> le_bytes(uint64_t v, int n) {
  std::vector<uint8_t> b(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) b[size_t(i)] = uint8_t(v >> (8 * i));
  return b;
}
// The text must not be longer than size, since the copy does not check it; the rest of the slot
// stays blank.
std::vector<uint8_t> text_slot(std::string_view s, size_t size) {
  std::vector<uint8_t> b(size, ' ');
  std::copy(s.begin(), s.end(), b.begin());
  return b;
}
uint32_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }
// CURRENCY digits (base 10000, least significant first).
std::vector<uint8_t> currency(int16_t d0, int16_t d1, int16_t d2, int16_t d3) {
  // Two bytes a digit, so currency(1234, 0, 0, 0) starts D2 04. A negative amount has its sign on
  // each nonzero digit: -1 and -2 make -1 - 2 * 10000 = -20001.
  std::vector<uint8_t> b(8);
  put_le16(&b[0], uint16_t(d0));
  put_le16(&b[2], uint16_t(d1));
  put_le16(&b[4], uint16_t(d2));
  put_le16(&b[6], uint16_t(d3));
  return b;
}
// The array type admits only four characters and the terminator, so a shorter key has to spell out
// its zero bytes, as in "AB\0\0".
IndexKey key_of(const char (&k)[5]) { return le32(reinterpret_cast<const uint8_t*>(k)); }

// Each case pairs a stored slot with its 4-byte key. In ABCDEF the fifth and sixth characters are
// added to the third and fourth: 0x43 + 0x45 = 0x88 and 0x44 + 0x46 = 0x8A. The CURRENCY case of
// four ones tells rounding at each step from rounding once at the end: 100010001 already becomes
// 100010000 in single precision. A DOUBLE whose high word is 0x7FFFFFFF gets 0x7FFFFFFE instead.
TEST(IndexKeys, ByType) {
  const std::vector<uint8_t> null4 = le_bytes(0x7FFFFFFF, 4);
  const std::vector<uint8_t> null8 = le_bytes(0x7FFFFFFF, 8);
  struct Case {
    const char* what;
    int16_t type;
    int16_t length;
    std::vector<uint8_t> slot;
    IndexKey key;
  } cases[] = {
      {"integer", kInteger, 4, le_bytes(uint32_t(-5), 4), uint32_t(-5)},
      {"negative real", kReal, 4, le_bytes(float_bits(-2.5f), 4), float_bits(-2.5f)},
      {"date", kDate, 4, le_bytes(2154931, 4), 2154931},
      {"time", kTime, 4, le_bytes(3600, 4), 3600},
      {"null integer", kInteger, 4, null4, kNullKey},
      {"null text of 2", kText, 2, null4, kNullKey},
      {"null currency", kCurrency, 8, null8, kNullKey},
      {"null double", kDouble, 8, null8, kNullKey},
      {"text folded, blanks dropped", kText, 8, text_slot("ab", 8), key_of("AB\0\0")},
      {"one character", kText, 6, text_slot("x", 6), key_of("X\0\0\0")},
      {"empty text", kText, 6, text_slot("", 6), 0},
      {"four characters exact", kText, 4, text_slot("abcd", 4), key_of("ABCD")},
      {"later characters summed alternately", kText, 8, text_slot("ABCDEF", 8),
       le32(std::array<uint8_t, 4>{'A', 'B', uint8_t('C' + 'E'), uint8_t('D' + 'F')}.data())},
      {"sums wrap at 256", kText, 6, text_slot("AB\xF0\x01\x21", 6),
       le32(std::array<uint8_t, 4>{'A', 'B', uint8_t(0xF0 + 0x21), 1}.data())},
      {"declared length limits the text", kText, 3, text_slot("ABCZ", 4), key_of("ABC\0")},
      {"currency 12.34 (digits 1234)", kCurrency, 8, currency(1234, 0, 0, 0), float_bits(1234.0f)},
      {"negative currency", kCurrency, 8, currency(-1, -2, 0, 0), float_bits(-20001.0f)},
      {"currency rounded each step", kCurrency, 8, currency(1, 1, 1, 1),
       float_bits(float(double(float(double(float(10000.0 + 1)) * 10000.0 + 1)) * 10000.0 + 1))},
      {"double by its high word", kDouble, 8, le_bytes(std::bit_cast<uint64_t>(-3.25), 8),
       uint32_t(std::bit_cast<uint64_t>(-3.25) >> 32)},
      {"0x7FFFFFFF replaced (an integer)", kInteger, 4, le_bytes(0x7FFFFFFE, 4), 0x7FFFFFFE},
      {"0x7FFFFFFF replaced (a double's high word)", kDouble, 8, le_bytes(0x7FFFFFFF00000010ull, 8), 0x7FFFFFFE},
      {"0x7FFFFFFF replaced (text)", kText, 4, le_bytes(0x7FFFFFFF, 4), kNullKey},
      {"slot too short reads as null", kCurrency, 8, le_bytes(1, 4), kNullKey},
  };
  for (const Case& c : cases) EXPECT_EQ(make_key(c.slot, c.type, c.length), c.key) << c.what;
  // Case and trailing blanks do not change a TEXT key; swapping the third and
  // fifth characters of a longer text does not either (a collision).
  EXPECT_EQ(make_key(text_slot("Smith ", 8), kText, 8), make_key(text_slot("SMITH", 8), kText, 8));
  // 0x43 + 0x45 and 0x45 + 0x43 both give 0x88, so a search by key can name rows with another
  // text.
  EXPECT_EQ(make_key(text_slot("ABCDEF", 8), kText, 8), make_key(text_slot("ABEDCF", 8), kText, 8));
}

// The result is 0 for equal, 1 when the first key is lower and 2 when it is higher. REAL keys
// cannot be compared as integers: -1.0 is 0xBF800000 and -0.5 is 0xBF000000, which as signed
// numbers stand the wrong way round.
TEST(IndexKeys, Comparators) {
  struct Case {
    int16_t type;
    IndexKey a, b;
    int order;
  } cases[] = {
      {kInteger, uint32_t(-1), 1, 1},
      {kInteger, kNullKey, 999999999, 2},  // nulls after every INTEGER
      {kDate, 5, 5, 0},
      {kReal, float_bits(-1.0f), float_bits(-0.5f), 1},
      {kReal, float_bits(-0.5f), float_bits(0.25f), 1},
      {kReal, float_bits(3.0f), float_bits(2.0f), 2},
      {kCurrency, float_bits(-20001.0f), float_bits(-1.0f), 1},
      {kDouble, uint32_t(std::bit_cast<uint64_t>(-1.0) >> 32), uint32_t(std::bit_cast<uint64_t>(1.0) >> 32), 1},
      {kText, key_of("AB\0\0"), key_of("AC\0\0"), 1},
      {kText, key_of("A\x80\0\0"), key_of("A\x01\0\0"), 1},  // bytes as signed characters
      {kText, kUpperBoundKey, key_of("\x7F\x7F\x7F\x7F"), 2},
      {kText, key_of("ZZZZ"), kUpperBoundKey, 1},
      {kText, kNullKey, key_of("NULL"), 2},  // the null key sorts among the texts
  };
  for (const Case& c : cases) EXPECT_EQ(compare_keys(c.type, c.a, c.b), c.order) << c.type << " " << c.a << " " << c.b;
}

// A table T with an INTEGER column N (indexed) holding `values` in row order
// (INT32_MIN: null), built with nodes of `fanout` entries.
struct Tree {
  kdf::Store store;
  // The source that file reads from; replace both together, as reload() does.
  std::unique_ptr<MemoryByteSource> bytes;
  IndexFile file;
  // Page number of the root, counted from 1 like all page numbers here.
  int32_t anchor = 0;
  std::vector<int32_t> positions;  // of the rows in row order

  // Appends the rows first and builds the index over them afterwards. The checks are EXPECT_
  // because gtest's ASSERT_ returns from the function, which a constructor does not allow.
  Tree(const std::vector<int32_t>& values, int fanout, const char* type = "INTEGER") {
    std::string why;
    auto schema = kdf::parse_schema(std::string("table T\n  N ") + type + "\n", &why);
    EXPECT_TRUE(schema) << why;
    store = *kdf::build_database(*schema, kDefaultPasswordKey, &why);
    for (int32_t v : values) {
      // INT32_MIN is written as the null marker 0x7FFFFFFF, so it cannot serve as an ordinary
      // value.
      std::vector<uint8_t> data = le_bytes(v == INT32_MIN ? 0x7FFFFFFF : uint32_t(v), 4);
      // The returned position is what scans and lookups deliver, so results are compared by
      // position and not by value.
      positions.push_back(store.append_row(0, data));
    }
    EXPECT_TRUE(kdf::build_index(store, "T", "N", &why, {fanout})) << why;
    reload();
  }
  // Needed after each change to store.index, so that later scans read the changed pages; the
  // anchor is fetched again because building the index sets it.
  void reload() {
    anchor = store.catalog.columns[0].index_anchor;
    bytes = std::make_unique<MemoryByteSource>(store.index);
    file = IndexFile(*bytes, int32_t(store.index.size() / 512));
  }
  // Opening a scan goes down to a leaf, and the cursor keeps the number of steps below the root: 0
  // when the root is itself the leaf.
  int depth() {
    IndexCursor c;
    open_index_scan(file, anchor, kInteger, c, IndexDirection::kAscending, IndexRange::whole());
    return c.depth;
  }
  std::vector<int32_t> scan(IndexDirection d, const IndexRange& r, bool* damaged = nullptr) {
    IndexCursor c;
    open_index_scan(file, anchor, store.catalog.columns[0].type, c, d, r);
    std::vector<int32_t> out;
    while (std::optional<int32_t> at = next_index_row(c)) out.push_back(*at);
    // A scan stops the same way at its end and at a damaged page; only this flag tells the two
    // apart.
    if (damaged) *damaged = c.damaged;
    return out;
  }
  // Page n starts at byte (n - 1) * 512, so page 3 is at 1024. The result is a copy, and changes
  // to it count only after put_page().
  IndexPage page(int32_t n) const {
    IndexPage p;
    std::copy_n(store.index.begin() + (n - 1) * 512, 512, p.begin());
    return p;
  }
  void put_page(int32_t n, const IndexPage& p) {
    std::copy(p.begin(), p.end(), store.index.begin() + (n - 1) * 512);
    reload();
  }
};

// The positions the rows with values in [lo, hi] (bounds as given) have, in
// key order and, within a key, row order; descending reverses the keys only.
std::vector<int32_t> expected(const Tree& t, const std::vector<int32_t>& values, int64_t lo, int64_t hi, bool inc_lo,
                              bool inc_hi, bool descending) {
  // The map sorts the keys, and appending in row order keeps the rows of one key in that order,
  // with no index involved.
  std::map<int64_t, std::vector<int32_t>> by_key;
  for (size_t i = 0; i < values.size(); ++i) {
    // A null takes part under its key's signed value. The 64-bit type lets INT64_MIN and INT64_MAX
    // stand for no bound, as no key can equal them.
    int64_t v = values[i] == INT32_MIN ? int64_t(int32_t(kNullKey)) : values[i];
    if (v < lo || v > hi || (v == lo && !inc_lo) || (v == hi && !inc_hi)) continue;
    by_key[v].push_back(t.positions[i]);
  }
  std::vector<int32_t> out;
  auto add = [&](const std::vector<int32_t>& p) { out.insert(out.end(), p.begin(), p.end()); };
  if (descending)
    for (auto it = by_key.rbegin(); it != by_key.rend(); ++it) add(it->second);
  else
    for (auto& [k, p] : by_key) add(p);
  return out;
}

// 7919 is prime, so for smaller n the products modulo n give each of 0 to n - 1 once, in mixed
// order. Taking them modulo `modulo` then makes duplicates, and the last step makes about a third
// negative: n = 10 and modulo = 10 start with -3, 6, 5.
std::vector<int32_t> shuffled_values(int n, int modulo) {
  std::vector<int32_t> v(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) v[size_t(i)] = int32_t((int64_t(i) * 7919 % n) % modulo) - modulo / 3;
  return v;
}

// The values of a case are all different, so each row has its own leaf entry, and one more entry
// holds the upper bound. The depth follows from that: 40 rows make 41 entries, more than 3 * 3 * 3
// = 27 but within 81, so four levels and depth 3.
TEST(IndexScan, EveryDepthWholeRangeBothDirections) {
  struct Case {
    int rows, fanout, depth;
  } cases[] = {{10, 42, 0}, {60, 42, 1}, {40, 3, 3}, {200, 3, 4}, {3000, 42, 2}, {30, 2, 4}, {50, 3, 3}};
  for (const Case& c : cases) {
    std::vector<int32_t> values = shuffled_values(c.rows, c.rows);
    Tree t(values, c.fanout);
    EXPECT_EQ(t.depth(), c.depth) << c.rows << "/" << c.fanout;
    EXPECT_EQ(t.scan(IndexDirection::kAscending, IndexRange::whole()),
              expected(t, values, INT64_MIN, INT64_MAX, true, true, false));
    EXPECT_EQ(t.scan(IndexDirection::kDescending, IndexRange::whole()),
              expected(t, values, INT64_MIN, INT64_MAX, true, true, true));
  }
  // Five levels: the deepest tree that can be scanned.
  Tree five(shuffled_values(31, 31), 2);
  // 31 rows and the bound entry make 32, exactly what five levels of two can hold.
  EXPECT_EQ(five.depth(), 4);
  Tree wider(shuffled_values(32, 32), 3);
  std::string why;
  EXPECT_FALSE(kdf::build_index(wider.store, "T", "N", &why, {2}));  // 33 entries need six levels of two
  // Checks the reason too, so that a refusal on other grounds does not pass.
  EXPECT_NE(why.find("five levels"), std::string::npos);
}

TEST(IndexScan, BoundsInclusiveAndExclusiveBothDirections) {
  std::vector<int32_t> values = shuffled_values(300, 40);  // keys -13..26, each about 7 times
  values[5] = INT32_MIN;
  // The 40 keys, the null key and the bound make 42 entries: a single node of 42, but four levels
  // of 3, where bounds often fall on the border between nodes.
  for (int fanout : {3, 42}) {
    Tree t(values, fanout);
    // Besides ranges inside the keys there is the full range, a single key, one range wholly
    // below, one wholly above and one running past the highest key.
    for (auto [lo, hi] : {std::pair{-13, 26}, {0, 0}, {3, 9}, {-20, -14}, {27, 40}, {-2, 5}, {25, 1000}}) {
      for (int inc = 0; inc < 4; ++inc) {
        // Bit 0 includes the low bound and bit 1 the high one, so the four rounds cover each
        // combination; for 0..0 only round 3 finds rows.
        bool il = inc & 1, ih = inc & 2;
        for (auto d : {IndexDirection::kAscending, IndexDirection::kDescending}) {
          EXPECT_EQ(t.scan(d, IndexRange::between(uint32_t(lo), uint32_t(hi), il, ih)),
                    expected(t, values, lo, hi, il, ih, d == IndexDirection::kDescending))
              << fanout << ": " << lo << ".." << hi << " " << il << ih << " " << int(d);
        }
      }
    }
    // The null key is found like any other.
    EXPECT_EQ(t.scan(IndexDirection::kAscending, IndexRange::equal(kNullKey)), std::vector<int32_t>{t.positions[5]});
  }
}

TEST(IndexScan, OneKeyOutsideTheBoundsIsSkippedOnlyFirst) {
  // Keys 10, 20, 30 in one leaf. An exclusive low bound of 10 stands on 10,
  // skips it and delivers 20; an empty range between two keys delivers
  // nothing after skipping one.
  Tree t({10, 20, 30}, 42);
  EXPECT_EQ(t.scan(IndexDirection::kAscending, IndexRange::between(10, 30, false, false)),
            std::vector<int32_t>{t.positions[1]});
  // The scan stands on 20, the first key not below 11, and skips it; 30 is outside as well and
  // ends the scan.
  EXPECT_TRUE(t.scan(IndexDirection::kAscending, IndexRange::between(11, 19)).empty());
  // Descending from 25: stands on 30, skips it, delivers 20 and 10.
  EXPECT_EQ(t.scan(IndexDirection::kDescending, IndexRange::between(0, 25)),
            (std::vector<int32_t>{t.positions[1], t.positions[0]}));
  // The retry flag: once a key was skipped, the next key outside ends the scan.
  IndexCursor c;
  // Key 10 is excluded by its low bound and skipped, which sets retry; 20 then lies above the high
  // bound. The empty result is a normal end, so damaged stays false.
  open_index_scan(t.file, t.anchor, kInteger, c, IndexDirection::kAscending, IndexRange::between(10, 10, false, true));
  EXPECT_FALSE(next_index_row(c));
  EXPECT_TRUE(c.retry);
  EXPECT_FALSE(c.damaged);
}

TEST(IndexScan, DuplicateChainsAcrossPagesInRowOrder) {
  // 150 rows of key 7 need three duplicate pages; 3 rows of key 1 share one.
  std::vector<int32_t> values(150, 7);
  // The rows of key 1 split the run of sevens, so the chain of 7 has to link rows that are not
  // neighbours. A duplicate page has 64 slots: 150 rows fill two and take 22 of the third, where
  // three more fit.
  values.insert(values.begin() + 20, {1, 1, 1});
  values.push_back(9);
  Tree t(values, 42);
  auto all = t.scan(IndexDirection::kAscending, IndexRange::whole());
  EXPECT_EQ(all, expected(t, values, INT64_MIN, INT64_MAX, true, true, false));
  // Equal bounds must still deliver the whole chain, across its pages, when scanning backwards.
  EXPECT_EQ(t.scan(IndexDirection::kDescending, IndexRange::equal(7)).size(), 150u);

  IndexLookup look;
  look.open(t.file, t.anchor, kInteger);
  // A key with several rows leads to a chain that is read separately, while the entry of a single
  // row, like that of 9, names the row itself.
  FoundKey f = look.find_key(7);
  ASSERT_EQ(f.result, FindResult::kChain);
  std::vector<int32_t> rows;
  ASSERT_TRUE(look.read_duplicates(f.entry.chain, rows));
  EXPECT_EQ(rows, expected(t, values, 7, 7, true, true, false));
  EXPECT_EQ(look.find_key(9).result, FindResult::kOneRow);
  EXPECT_EQ(look.find_key(8).result, FindResult::kNotFound);
  // Above the highest key only the bound entry is left, and it must not pass for a match.
  EXPECT_EQ(look.find_key(100).result, FindResult::kNotFound);
}

TEST(IndexLookup, FindsEveryKeyThroughTheCaches) {
  std::vector<int32_t> values = shuffled_values(2000, 600);
  Tree t(values, 5);
  IndexLookup look;
  look.open(t.file, t.anchor, kInteger);
  // The keys run from -200 to 399, so the loop also asks for 50 missing keys on either side.
  for (int32_t k = -250; k < 450; ++k) {
    std::vector<int32_t> rows;
    // A missing key succeeds with no rows; false is kept for damage.
    ASSERT_TRUE(look.rows_of(uint32_t(k), rows));
    auto want = expected(t, values, k, k, true, true, false);
    ASSERT_EQ(rows, want) << k;
  }
  // Repeating a lookup reads no page again.
  look.open(t.file, t.anchor, kInteger);
  std::vector<int32_t> rows;
  look.rows_of(17, rows);
  // The first lookup may read pages, so only the difference between the two counts matters.
  int reads = look.page_reads();
  look.rows_of(17, rows);
  EXPECT_EQ(look.page_reads(), reads);
}

TEST(IndexScan, RealKeysInValueOrder) {
  // Negative REAL values order by magnitude reversed.
  std::vector<float> reals = {-2.5f, 3.0f, -0.5f, 0.0f, -100.0f, 7.25f};
  std::string why;
  auto schema = kdf::parse_schema("table T\n  N REAL\n", &why);
  kdf::Store store = *kdf::build_database(*schema, kDefaultPasswordKey, &why);
  std::vector<int32_t> pos;
  // The rows are built by hand because Tree takes whole numbers and would store them as integer
  // bits.
  for (float f : reals) pos.push_back(store.append_row(0, le_bytes(float_bits(f), 4)));
  ASSERT_TRUE(kdf::build_index(store, "T", "N", &why));
  MemoryByteSource bytes(store.index);
  IndexFile file(bytes, int32_t(store.index.size() / 512));
  IndexCursor c;
  // -2.5, -0.5 and 0.0 lie in the range; -100.0 is below it, and 3.0 and 7.25 are above.
  open_index_scan(file, store.catalog.columns[0].index_anchor, kReal, c, IndexDirection::kAscending,
                IndexRange::between(float_bits(-3.0f), float_bits(1.0f)));
  std::vector<int32_t> got;
  while (std::optional<int32_t> at = next_index_row(c)) got.push_back(*at);
  EXPECT_EQ(got, (std::vector<int32_t>{pos[0], pos[2], pos[3]}));
}

// Each of the keys -6 to 13 has exactly two rows, so all rows are reached through chains, and
// damage to duplicate pages shows as surely as damage to the tree. A scan has to stop by itself
// and report the damage, in either direction.
TEST(IndexScan, DamagedIndexEndsCleanly) {
  // Three levels of nodes of 3 entries, and a chain.
  std::vector<int32_t> values = shuffled_values(40, 20);
  struct Case {
    const char* what;
    std::function<void(Tree&)> damage;
  } cases[] = {
      {"child pointer outside the file",
       [](Tree& t) {
         IndexPage root = t.page(t.anchor);
         IndexEntry e = read_entry(root, 0);
         // Entries above the leaves hold the child's page number negated; this one names a page
         // past the last.
         e.pointer = -int32_t(t.store.index.size() / 512 + 5);
         write_entry(root, 0, e);
         t.put_page(t.anchor, root);
       }},
      {"root without its bound",
       [](Tree& t) {
         IndexPage root = t.page(t.anchor);
         // The bound entry closes the root's list of entries; with an ordinary key in its place,
         // nothing marks the end for a search.
         int last = find_last_entry(root, kUpperBoundKey);
         IndexEntry e = read_entry(root, last);
         e.key = 12345;
         write_entry(root, last, e);
         t.put_page(t.anchor, root);
       }},
      {"a page that points to itself",
       [](Tree& t) {
         IndexPage root = t.page(t.anchor);
         IndexEntry e = read_entry(root, 0);
         IndexPage child = t.page(-e.pointer);
         IndexEntry ce = read_entry(child, 0);
         // e.pointer already names the child, so going down from the child arrives at the child
         // again and never at a leaf.
         ce.pointer = e.pointer;  // the child leads to itself
         write_entry(child, 0, ce);
         t.put_page(-e.pointer, child);
       }},
      {"a duplicate chain that loops",
       [](Tree& t) {
         // Every element of the first duplicate page leads to slot 0.
         IndexPage p = t.page(1);
         for (int s = 0; s < 64; ++s) {
           ChainElement el = read_element(p, s);
           // Slot 0 now leads to itself, so a chain followed without a limit would never end.
           el.next = ChainLink{1, 0};
           write_element(p, s, el);
         }
         t.put_page(1, p);
       }},
      {"a chain element beyond the page",
       [](Tree& t) {
         IndexPage p = t.page(1);
         ChainElement el = read_element(p, 0);
         // Slots run from 0 to 63, so 200 lies outside the page although the page number is valid.
         el.next = ChainLink{1, 200};
         write_element(p, 0, el);
         t.put_page(1, p);
       }},
      {"an index file cut short", [](Tree& t) {
         // 700 bytes take away the last page and part of the one before it. The page count below
         // still comes from the full size, so page numbers look valid and it is the read that
         // fails. A reload() would undo this, as store.index is unchanged.
         t.bytes = std::make_unique<MemoryByteSource>(std::vector<uint8_t>(t.store.index.begin(), t.store.index.end() - 700));
         t.file = IndexFile(*t.bytes, int32_t(t.store.index.size() / 512));
       }},
  };
  // Each case damages a tree of its own, so no damage carries over.
  for (const Case& c : cases) {
    Tree t(values, 3);
    // The chain cases overwrite page 1 and rely on this. Row 0 has the value -6, the lowest key,
    // so its chain takes the first slot.
    ASSERT_EQ(read_element(t.page(1), 0).position, t.positions[0]) << "the first page is a duplicate page";
    c.damage(t);
    bool damaged = false;
    for (auto d : {IndexDirection::kAscending, IndexDirection::kDescending}) {
      std::vector<int32_t> got = t.scan(d, IndexRange::whole(), &damaged);
      EXPECT_TRUE(damaged) << c.what << " " << int(d);
      // Rows may come twice before the damage is noticed, but no more than the real rows plus 64
      // for each page of the file.
      EXPECT_LE(got.size(), values.size() + 64 * size_t(t.file.page_count())) << c.what;
    }
    IndexLookup look;
    look.open(t.file, t.anchor, kInteger);
    bool any_damage = false;
    // The range covers all keys from -6 to 13. Lookups that miss the damaged part may still
    // succeed, so one failure is enough.
    for (int32_t k = -10; k < 20; ++k) {
      std::vector<int32_t> rows;
      if (!look.rows_of(uint32_t(k), rows)) any_damage = true;
    }
    EXPECT_TRUE(any_damage) << c.what;
  }
}

}  // namespace
}  // namespace marlin::testing
