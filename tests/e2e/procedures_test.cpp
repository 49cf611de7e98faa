// Whole runs that call the demo application's procedures: arguments by level,
// recursion through the code pool, list arguments, and a name that is not in
// the directory.
#include "e2e_harness.h"

namespace marlin::e2e {
namespace {

// A main block that runs FACT with N and TALLY with 1, 2, 3, then ends with
// fatal error 0 (BAD) when RESULT, TOTAL or the argument variables left
// behind are not what they should be.
std::string main_block(int n, int expected_result) {
  return R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST fact
        CONST tools
        CONST n
        RUN 0x81
        EOS
        DATA {
            CONST result
            FETCH
            CONST expect
            EQ
            COND
        }
        TEST wrong
        CONST tally
        CONST tools
        INT8 1
        INT8 2
        INT8 3
        RUN 0x83
        EOS
        DATA {
            CONST total
            FETCH
            CONST six
            EQ
            COND
        }
        TEST wrong
        DATA {                  ; TALLY replaced %1-1; FACT's second level stays
            CONST level1
            FETCH
            CONST one
            EQ
            AND                 ; FALSE: not satisfied
            CONST level2
            FETCH
            CONST below
            EQ
            COND
        }
        TEST wrong
        RET
wrong:  BAD
fact:   .text "FACT"
tally:  .text "TALLY"
tools:  .text "TOOLS"
result: .text "RESULT"
total:  .text "TOTAL"
level1: .text "%1-1"
level2: .text "%1-2"
one:    .integer 1
n:      .integer )" + std::to_string(n) + R"(
below:  .integer )" + std::to_string(n - 1) + R"(
expect: .integer )" + std::to_string(expected_result) + R"(
six:    .integer 6
.end
)";
}

class ProcedureRuns : public EndToEnd {
 protected:
  std::string demo_procedures() const {
    std::ifstream in(fs::path(source_) / "apps" / "demo" / "procedures.asm");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ProcedureRuns, RecursiveFactorialAndArgumentsByLevel) {
  std::string procedures = demo_procedures();
  ASSERT_FALSE(procedures.empty());
  assemble(main_block(10, 3628800) + procedures);
  add_message_file();
  link_runtime();
  RunResult r = run();
  EXPECT_EQ(r.exit_code, 0) << r.screen << r.errors;

  // A wrong expectation reaches BAD: the check itself can fail.
  assemble(main_block(5, 121) + procedures);
  EXPECT_EQ(run().exit_code, 1);
}

TEST_F(ProcedureRuns, AProcedureNotInTheDirectoryIsFatalErrorFour) {
  std::string procedures = demo_procedures();
  std::string source = main_block(3, 6) + procedures;
  // Block names compare exactly: "fact" is not "FACT".
  source.replace(source.find("fact:   .text \"FACT\""), 20, "fact:   .text \"fact\"");
  assemble(source);
  add_message_file();
  link_runtime();
  RunResult r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.line(0).find("4"), std::string::npos) << r.screen;
  EXPECT_EQ(r.errors, "marlin: fatal error 4\n");
}

}  // namespace
}  // namespace marlin::e2e
