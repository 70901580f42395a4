// Which rows a fit takes, and the fit of a table of masses.
#include "table_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "count_table.h"
#include "fit_support.h"
#include "least_squares.h"
#include "report.h"

TEST(MassTable, FitsLog2MassAgainstLog2Side) {
  fit_table t;
  table_error e;
  ASSERT_TRUE(read_text("side mass\n1 1\n2 4\n4 16\n8 64\n16 200\n", &t, &e));
  fit_result fit;
  ASSERT_EQ(fit_rows(t, {0, 3, false, 0, 8}, &fit), table_fit_refusal::none);
  EXPECT_EQ(fit.range.start_radius, 0);
  EXPECT_EQ(fit.range.end_radius, 3);
  EXPECT_NEAR(fit.slope, 2, 1e-15);
  ASSERT_EQ(fit_rows(t, {0, 3, true, 0, 0}, &fit), table_fit_refusal::none);
  EXPECT_EQ(fit.range.end_radius, 3);  // the bend at 16 is left out
  EXPECT_NE(format_report(t, fit).find("side  mass  log2 mass"),
            std::string::npos);
}
