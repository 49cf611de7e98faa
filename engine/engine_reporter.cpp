/*
 * Passes the engine's reports on, each call going straight to one collaborator: pending errors and
 * the release of temporaries to the control flow, warnings, notices and message parameters to the
 * messages, plain text to the console. It holds only references, so these three objects must
 * outlive the reporter.
 */
#include "engine/engine_reporter.h"

#include "core/console_port.h"
#include "core/control_flow.h"
#include "core/messages.h"

namespace marlin {

void CoreEngineReporter::set_pending_error(int16_t code) { control_.set_pending_error(code); }
void CoreEngineReporter::set_message_parameter(std::string_view text, int k) {
  messages_.set_message_parameter(text, k);
}
void CoreEngineReporter::warn_no_rows_satisfy() { messages_.warn_no_rows_satisfy(); }
void CoreEngineReporter::notice_end_of_data() { messages_.notice_end_of_data(); }
void CoreEngineReporter::notice_database_exists() { messages_.notice_database_exists(); }
void CoreEngineReporter::warn_read_only() { messages_.warn_read_only(); }
void CoreEngineReporter::show_text(std::string_view text) { console_.put_string(text); }
void CoreEngineReporter::release_statement_temporaries() { control_.release_statement_temporaries(); }
void CoreEngineReporter::warn_column_truncated(std::string_view column) { messages_.warn_column_truncated(column); }

}  // namespace marlin
