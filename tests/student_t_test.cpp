// The t quantiles of the 95% interval and the distribution behind them.
#include "student_t.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>

#include "util/number_text.h"

namespace {

struct quantile_case {
  int32_t df;
  const char* t;  // the 97.5% quantile to six digits
};

// Names the case in test reports, instead of its bytes.
void PrintTo(const quantile_case& c, std::ostream* os) { *os << "df " << c.df; }

class TQuantile : public testing::TestWithParam<quantile_case> {};

TEST_P(TQuantile, MatchesPublishedValue) {
  EXPECT_EQ(format_number(t_quantile_95(GetParam().df)), GetParam().t);
}

const quantile_case quantile_cases[] = {
    {1, "12.7062"}, {2, "4.30265"}, {3, "3.18245"},  {4, "2.77645"},
    {5, "2.57058"}, {10, "2.22814"}, {30, "2.04227"}, {61, "1.99962"},
    {1000, "1.96234"},
};
INSTANTIATE_TEST_SUITE_P(Df, TQuantile, testing::ValuesIn(quantile_cases));

TEST(TCentralProbability, ClosedFormsForOddAndEvenDf) {
  EXPECT_NEAR(t_central_probability(1, 1), 0.5, 1e-15);  // Cauchy
  EXPECT_NEAR(t_central_probability(2, 2), 2 / std::sqrt(6.0), 1e-15);
  EXPECT_NEAR(t_central_probability(std::sqrt(3.0), 3),
              0.5 + 1 / std::acos(-1.0), 1e-15);
  EXPECT_EQ(t_central_probability(0, 7), 0);
}

}  // namespace
