#pragma once
// The output commands over a scripted console: values, control flow,
// variables, messages and a code pool, as the runtime puts them together.
// start() builds everything for one key script; call it once per test.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/show_commands.h"
#include "core/code_pool.h"
#include "core/control_flow.h"
#include "core/interpreter.h"
#include "core/messages.h"
#include "core/variables.h"
#include "tests/console/console_fixture.h"
#include "values/value.h"

namespace marlin::testing {

class OutputTest : public ConsoleTest {
 protected:
  void start(std::string_view keys = "") {
    use_keys(keys);
    ASSERT_TRUE(con().allocate_output_buffer());
    values_ = std::make_unique<ValueSpace>(memory_, settings_, clock_);
    ASSERT_TRUE(values_->arena().allocate(16000));
    in_ = std::make_unique<Interpreter>(memory_, table_);
    messages_ = std::make_unique<Messages>(con(), switches_, settings_);
    control_ = std::make_unique<ControlFlow>(*in_, values_->arena(), con(), switches_, *messages_);
    messages_->attach(*control_);
    vars_ = std::make_unique<VariableStore>(memory_, *values_, *control_, clock_);
    ASSERT_TRUE(vars_->allocate({}));
    pool_ = std::make_unique<CodePool>(memory_, *control_);
    out_ = std::make_unique<OutputCommands>(
        OutputServices{con(), *values_, *control_, *vars_, *pool_, *messages_, *files_, switches_, code_file_});
  }

  FarPtr text(std::string_view s) { return values_->new_text(s); }
  FarPtr integer(int32_t v) { return values_->new_integer(v); }
  // Pushes the entries in the order given (the last is on top).
  void push(std::initializer_list<FarPtr> entries) {
    for (FarPtr e : entries) in_->push(e);
  }
  // The statement is over: its stack entries go.
  void done() { in_->empty_region(); }
  // Every temporary goes (for loops that make many).
  void release_all() { values_->arena().restore({}); }
  int16_t pending() const { return control_->pending_error(); }

  // What the printer was sent, line by line; the printer starts empty again.
  std::vector<std::string> take_printed_lines() {
    std::vector<std::string> lines;
    std::string& b = printer_.bytes;
    for (size_t at = 0; at < b.size();) {
      size_t end = b.find("\r\n", at);
      if (end == std::string::npos) end = b.size();
      lines.push_back(b.substr(at, end - at));
      at = end + 2;
    }
    b.clear();
    return lines;
  }

  // The output file as the host sees it.
  std::string file_text(const std::string& host_name) { return host_file(host_name); }

  Settings settings_;
  RunSwitches switches_;
  OpcodeTable table_;
  CodeFile* code_file_ = nullptr;
  std::unique_ptr<ValueSpace> values_;
  std::unique_ptr<Interpreter> in_;
  std::unique_ptr<Messages> messages_;
  std::unique_ptr<ControlFlow> control_;
  std::unique_ptr<VariableStore> vars_;
  std::unique_ptr<CodePool> pool_;
  std::unique_ptr<OutputCommands> out_;
};

}  // namespace marlin::testing
