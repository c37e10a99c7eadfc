#include <gtest/gtest.h>

#include "models/flow.h"
#include "models/model_json.h"
#include "models/workspace.h"

using namespace tolvex;

TEST(FlowJson, RoundTripAndDefaults) {
    const Json in = Json::parse(R"({"id": "f1", "name": "Alta", "description": "d",
        "steps": [{"id": "s1", "kind": "request", "z": 1, "a": 2}]})");
    const Flow f = Flow::fromJson(in);
    EXPECT_EQ(f.toJson(), in);
    EXPECT_FALSE(f.path.has_value());

    const Flow bare = Flow::fromJson(Json::parse(R"({"name": 3})"));
    EXPECT_EQ(bare.id, "");
    EXPECT_EQ(bare.name, "3");
    EXPECT_EQ(compactJson(bare.toJson()), R"({"id":"","name":"3","steps":[]})");
    EXPECT_THROW(Flow::fromJson(Json::parse(R"({"steps": [{}, 1]})")), ModelFormatError);
}
