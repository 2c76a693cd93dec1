#include <gtest/gtest.h>

#include "layout/tree.h"

namespace layout {
namespace {

TEST(Tree, Placeholder) { Tree t; EXPECT_EQ(t.node_count(), 0u); }

}  // namespace
}  // namespace layout
