/*
 * Gives each test its own host directory mapped as drive D:, with an engine working on it and a
 * reporter that records what the engine says. SetUp builds path mapping, file access, memory and
 * engine in that order, because the later objects are constructed from the earlier ones. A test
 * then writes a database on the host side from schema text and CSV rows and works on it through
 * the engine. It can also read a file's raw bytes, alter them and write them back.
 */
#pragma once
// A scratch drive D: over a fresh host directory, an engine on it, and the
// tools to make databases there with kdf's writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "tools/kdf/schema.h"
#include "tools/kdf/table_io.h"

namespace marlin::testing {

// What the engine reported, in order.
struct RecordingReporter final : EngineReporter {
  std::vector<int16_t> errors;
  std::vector<std::string> parameters = std::vector<std::string>(8);
  std::vector<std::string> texts;  // warnings, notices and direct texts
  void set_pending_error(int16_t code) override { errors.push_back(code); }
  void set_message_parameter(std::string_view text, int k) override {
    // Parameter 0 starts a new message and wipes all eight, so it has to be set first: setting 1
    // and then 0 loses 1.
    if (k == 0) parameters.assign(8, "");
    if (k >= 0 && k < 8) parameters[size_t(k)] = std::string(text);
  }
  void warn_no_rows_satisfy() override {
    texts.push_back("no rows satisfy");
    // Recorded as an error too, so last_error() gives 2059 after this warning.
    errors.push_back(2059);
  }
  void notice_end_of_data() override {
    texts.push_back("end of data");
    errors.push_back(406);
  }
  void notice_database_exists() override { texts.push_back("database exists"); }
  void warn_read_only() override { texts.push_back("read-only"); }
  void show_text(std::string_view text) override { texts.emplace_back(text); }
  void warn_column_truncated(std::string_view column) override { texts.push_back("truncated " + std::string(column)); }
  int16_t last_error() const { return errors.empty() ? 0 : errors.back(); }
};

// A condition written directly in C++: accepts rows for which `test` holds.
struct LambdaCondition final : RowCondition {
  // Must be set before the first evaluate(): calling an empty std::function throws.
  std::function<bool(const TableInfo&, FarPtr, int16_t)> test;
  int evaluated = 0;
  RowVerdict evaluate(const TableInfo& t, FarPtr data, int16_t length, int32_t& ordinal) override {
    // Counted before the test, so rejected rows are included.
    ++evaluated;
    if (!test(t, data, length)) return RowVerdict::kRejected;
    ++ordinal;
    return RowVerdict::kAccepted;
  }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Two random numbers in the name keep test processes running side by side out of each other's
    // directories.
    root_ = std::filesystem::temp_directory_path() / ("marlin-engine-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root_);
    platform::DriveMap m;
    m.map('D', root_.string());
    paths_ = std::make_unique<platform::DosPaths>(m, root_.string());
    files_ = std::make_unique<platform::DosFiles>(*paths_);
    memory_ = std::make_unique<EngineMemory>(mem_);
    memory_->split_memory(42000, 0);
    engine_ = std::make_unique<Engine>(mem_, *files_, *paths_, settings_, reporter_);
    engine_->attach_memory(*memory_);
  }
  void TearDown() override {
    // The engine goes before the files it was built on, and both go before the directory is
    // removed.
    engine_.reset();
    files_.reset();
    std::filesystem::remove_all(root_);
  }

  std::string host(const std::string& rel) const { return (root_ / rel).string(); }
  Database& db() { return engine_->database(); }
  Selections& sel() { return engine_->selections(); }

  // Makes database `name` in the scratch directory from a schema and, per
  // table, CSV text.
  void make_database(const std::string& name, const std::string& schema,
                     const std::vector<std::pair<std::string, std::string>>& rows = {}) {
    // A failed ASSERT_ leaves only this function; the calling test runs on with no database
    // written.
    std::string why;
    auto s = kdf::parse_schema(schema, &why);
    ASSERT_TRUE(s) << why;
    auto store = kdf::build_database(*s, kDefaultPasswordKey, &why);
    ASSERT_TRUE(store) << why;
    Settings st = kdf::settings_of(*store);
    FormContext forms{st, 1988, nullptr};
    // Zero loaded rows is accepted, and only a negative result is a failure.
    for (const auto& [table, csv] : rows) ASSERT_GE(kdf::load_csv(*store, table, csv, kdf::CsvOptions{table + ".csv", true}, forms, &why), 0) << why;
    ASSERT_TRUE(store->write(host(name), &why)) << why;
  }
  std::vector<uint8_t> read_host(const std::string& rel) const {
    // A file that cannot be opened reads as an empty vector, not as a failure.
    std::ifstream in(host(rel), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void write_host(const std::string& rel, const std::vector<uint8_t>& bytes) const {
    std::ofstream(host(rel), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Members are destroyed in reverse order, so engine_ stays last and mem_ stays ahead of what
  // uses it.
  std::filesystem::path root_;
  AddressSpace mem_;
  Settings settings_;
  RecordingReporter reporter_;
  std::unique_ptr<platform::DosPaths> paths_;
  std::unique_ptr<platform::DosFiles> files_;
  std::unique_ptr<EngineMemory> memory_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace marlin::testing
