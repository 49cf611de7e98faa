// Opcode 192 in conditions: a column of the row, else a Variable, else the
// name itself; whatever it finds besides a column clears the pending
// ErrorCode.
#include <gtest/gtest.h>

#include "conditions_fixture.h"

namespace marlin::testing {
namespace {

class ColumnOrVariableTest : public ConditionsTest {};

// A word of more than 8 characters is no name at all: the lookup finds no
// column, so the pending ErrorCode goes as it does for a word that names no
// column.
TEST_F(ColumnOrVariableTest, EveryNameThatIsNoColumnClearsThePendingErrorCode) {
  open("table T\n  N INTEGER\n  NAME TEXT 12\n", {{"T", "N,NAME\n1,LONGNAMEXYZ\n2,NOCOLUMN\n"}});
  const std::pair<const char*, std::vector<int32_t>> cases[] = {{"NAME = (LONGNAMEXYZ)", {1}},
                                                                {"NAME = (NOCOLUMN)", {2}}};
  for (const auto& [text, rows] : cases) {
    cf->set_pending_error(123);
    EXPECT_EQ(select(text, "T"), rows) << text;
    EXPECT_EQ(cf->pending_error(), 0) << text;
  }
}

}  // namespace
}  // namespace marlin::testing
