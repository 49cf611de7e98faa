#pragma once
// The applications of the ways-out runs: each routes its output to KEPT.TXT,
// writes one line there, then ends as its last part says.
#include <string>

namespace marlin::e2e {

inline const char kKeptLine[] = "written before the end";

inline std::string writes_then(const std::string& ending) {
  return R"(
.section "MARLIN.APP"
.block "MARLIN"
        CONST file_name
        ROUTE 0
        EOS
        CONST head
        WRITE 1
        EOS
)" + ending + R"(
file_name: .text "kept.txt"
head:      .text ")" + kKeptLine + R"("
.end
)";
}

// Endings that never end by themselves: statements, and key waits.
inline const char kStatementLoop[] = "again:  EOS\n        JMP again";
inline const char kKeyLoop[] = "again:  WAITKEY\n        EOS\n        JMP again";

}  // namespace marlin::e2e
