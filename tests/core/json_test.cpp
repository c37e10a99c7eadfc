#include <gtest/gtest.h>
#include "core/json.h"
using namespace tolvex;
TEST(PrettyJson, EmptyObject) { EXPECT_EQ(prettyJson(Json::object()), "{}"); }
