#pragma once
// The applications of the ways-out runs: each routes its output to KEPT.TXT,
// writes one line there, then ends as its last part says.
#include <string>

namespace marlin::e2e {

inline const char kKeptLine[] = "written before the end";

// Routes the output to `target` (a file name, or PRINTER), writes `line`
// (label `head`), then goes on as `ending` says.
inline std::string routes_writes_then(const std::string& target, const std::string& line,
                                      const std::string& ending = "        RET") {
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
file_name: .text ")" + target + R"("
head:      .text ")" + line + R"("
.end
)";
}

inline std::string writes_then(const std::string& ending) { return routes_writes_then("kept.txt", kKeptLine, ending); }

// A file the tests make before a run of `erases_running_marker`: it is gone
// once the run has written its line and goes on into its ending.
inline const char kRunningMarker[] = "RUNNING.TXT";
inline std::string erases_running_marker(const std::string& ending) {
  return "        CONST running\n        ERASE\n        EOS\n" + ending + "\nrunning:   .text \"" + kRunningMarker + "\"";
}
// Whether KEPT.TXT of writes_then(erases_running_marker(...)) is whole: the
// line, then the erase's notice of the marker.
inline bool kept_line_and_erase_notice(const std::string& kept) {
  return kept.starts_with(std::string(kKeptLine) + "\r\nDeleting file ") &&
         kept.ends_with(std::string("\\") + kRunningMarker + "\r\n\x1a");
}

// Endings that never end by themselves: statements, and key waits.
inline const char kStatementLoop[] = "again:  EOS\n        JMP again";
inline const char kKeyLoop[] = "again:  WAITKEY\n        EOS\n        JMP again";
// Loops that never reach the end of a statement: a jump back, and a
// recursion (each turn calls the block again).
inline const char kBusyLoop[] = "again:  JMP again";
// Printing without end: to a printer command that never reads, the writes
// soon find the pipe full.
inline const char kPrinterLoop[] = R"(        CONST printer_kw
        ROUTE 0
        EOS
again:  CONST head
        WRITE 1
        EOS
        JMP again
printer_kw: .text "PRINTER")";

}  // namespace marlin::e2e
